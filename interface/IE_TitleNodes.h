// Titles: labels that on "SHOW" wait, fade in, stay and fade out by
// themselves, their child titles with them; and the typewriter, a title that
// types its text in once it has faded in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_LabelNodes.h"

class TTitleNode : public TLabelNode {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void ExeMethod(const std::string& command) override;  // "SHOW"
  void FadeInComplete() override;                       // the show time, then the fade-out
  void FadeOutComplete() override;                      // the end of the showing

  // Waits ACTIVATIONTIME, fades in over FADEINTIME, stays SHOWTIME and fades
  // out over FADEOUTTIME; the child titles, last to first, do the same.
  virtual void Show();
  bool IsShowing() const { return showing_; }

 protected:
  ~TTitleNode() override = default;

  int32_t fadeInTime_ = 100;
  int32_t fadeOutTime_ = 100;
  int32_t activationTime_ = 0;
  int32_t showTime_ = 800;
  bool showing_ = false;
};

class TTypeNode : public TTitleNode {
 public:
  // "TEXT" is the text to type, not shown at once; "TYPETIME" the
  // milliseconds per character.
  bool SetProperty(const std::string& name, const std::string& value) override;
  void Show() override;  // the label empty until typing starts
  void FadeInComplete() override;
  // While typing, one more character per TYPETIME (all at once for 0 or
  // less); a "#x" markup pair comes whole.
  void Tick(int32_t ms) override;
  bool IsTyping() const { return typing_; }

 protected:
  ~TTypeNode() override = default;

  void startTyping();

  bool typing_ = false;
  int32_t typeTime_ = 100;
  std::string textToType_;
  int32_t typedTime_ = 0;
  std::vector<size_t> unitEnds_;  // byte ends of the decoded text's characters
  std::string decoded_;
};

void IE_RegisterTitleNodeClasses();
