// The video node: a viewport node whose unit plays a clip; at the clip's end
// it loops or hides the clip and runs its CALLBACK.
#pragma once

#include <string>

#include "interface/IE_ViewportNodes.h"

class TGameEvent;

class TVideoNode : public TViewportNode {
 public:
  TVideoNode();
  bool SetProperty(const std::string& name, const std::string& value) override;  // "VIDEOCLIP", "CALLBACK"
  bool GetProperty(const std::string& name, std::string& value) override;
  // The clip's unit gets the end-of-clip event.
  void SetContent(const std::string& name) override;

  // "LOOP" loops the clip; any other text is the Lua run at its end.
  void SetCallback(const std::string& text);
  // The event's own step at the clip's end (the event then runs its text):
  // unless looping, the clip is hidden and the frame-time clamp is on again.
  void OnClipEnd();
  bool GetLoop() const { return loop_; }
  bool finished = false;  // a clip ended here (not looping) since the desktop started it
  TGameEvent* GetEndEvent() const { return endEvent_; }

 protected:
  ~TVideoNode() override;

  bool loop_ = false;
  TGameEvent* endEvent_ = nullptr;  // owned
};

void IE_RegisterVideoNodeClasses();
