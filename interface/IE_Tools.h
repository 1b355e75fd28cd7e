// The interface's service object: the frame-time clamp and frame counter of
// the core's frame, the program's version text and the fault output that the
// sound engine logs through.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_Node.h"

class TiTools {
 public:
  // Counts frames (frames per second every accumulated 1000 ms) and, while
  // the clamp is on, cuts the time to maxlag.
  void ClampFrameTime(float& frameTimeMs);
  void ReportText(const std::string& text);  // "errlog.txt" only, no flags
  void ReadVersion();
  const std::string& GetVersion() const { return version_; }
  // The interface's fault output: a full tree dump, then the report; level 2
  // shuts the program down ("mh"), any other level goes on ("m").
  void Fault(const std::string& text, int32_t level);
  // Sets the Lua global slf to the node's name, then runs the text.
  void RunHook(const std::string& nodeName, const std::string& text);
  bool IsDoubleClick() const;  // the desktop's double-click flag
  uint8_t GetModifiers() const;  // the desktop's live modifier flags

  bool clampOn = true;  // off while a video plays
  int32_t maxLag = 1000;
  int32_t framesPerSecond = 0;
  std::string currentControl;  // the node whose hook ran last
  uint8_t dumpFilter = 0;      // TDumpFilter of the desktop's tree dump
  THashEngine nameIndex;

 private:
  std::string version_ = "Unknow";
  int32_t frameCount_ = 0;
  float countedMs_ = 0.0f;
};

extern TiTools* gTiTools;

// The interface's part of the start-up: creates its service objects.
void IE_InitInterfaceEngine();
