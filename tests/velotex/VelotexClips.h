// Small clips written by the tests: every pixel of every frame is known, so
// the frames that reach a renderer can be identified and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/PL_DShow.h"

namespace vesk_test {

// The colour of pixel (x, y) of frame `index`, top row y = 0: red, green, blue.
struct Rgb {
  uint8_t red, green, blue;
};
Rgb ClipPixel(int index, int x, int y);

struct ClipRequest {
  std::string container = "avi";
  std::string videoCodec = "ffv1";
  std::string audioCodec;
  int width = 6;
  int height = 4;
  int frames = 10;
  int framesPerSecond = 10;
  double soundSeconds = 0;  // a tone of this length
};

ClipRequest VideoClip(const std::string& container, const std::string& codec, int width = 6, int height = 4,
                      int frames = 10, int framesPerSecond = 10);
ClipRequest SoundClip(const std::string& container, const std::string& codec, double seconds);

// Writes the clip into `folder` as `name`; returns its path, "" on failure.
std::string WriteClip(const std::string& folder, const std::string& name, const ClipRequest& request);

// The index of the frame a bottom-up RGB24 sample shows: read back from its
// top-left pixel (exact clips only).
int FrameIndexOfSample(const std::vector<uint8_t>& bits, int width, int height);

constexpr REFERENCE_TIME kMs = 10'000;  // 100 ns units per millisecond

}  // namespace vesk_test
