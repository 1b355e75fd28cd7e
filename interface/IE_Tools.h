// The interface's service object: the frame-time clamp and frame counter of
// the core's frame, the program's version text and the fault output that the
// sound engine logs through.
#pragma once

#include <cstdint>
#include <string>

class TiTools {
 public:
  // Counts frames (frames per second every accumulated 1000 ms) and, while
  // the clamp is on, cuts the time to maxlag.
  void ClampFrameTime(float& frameTimeMs);
  void ReportText(const std::string& text);  // "errlog.txt" only, no flags
  void ReadVersion();
  const std::string& GetVersion() const { return version_; }

  bool clampOn = true;  // off while a video plays
  int32_t maxLag = 1000;
  int32_t framesPerSecond = 0;

 private:
  std::string version_ = "Unknow";
  int32_t frameCount_ = 0;
  float countedMs_ = 0.0f;
};

extern TiTools* gTiTools;

// The interface's part of the start-up: creates its service objects.
void IE_InitInterfaceEngine();
