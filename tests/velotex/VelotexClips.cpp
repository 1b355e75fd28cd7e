/*
 * Builds test clips whose pixels follow a formula, and reads a frame number back out of a decoded
 * sample. A request from VideoClip or SoundClip goes to WriteClip, which paints each frame with
 * ClipPixel and hands it to the platform's clip writer. FrameIndexOfSample inverts the red formula
 * of ClipPixel, so the 5 and the 12 must change in both places together.
 */
#include "tests/velotex/VelotexClips.h"

#include <cmath>

#include "platform/video/PL_ClipWriter.h"

namespace vesk_test {

// Red depends on the frame alone and stays unique up to index 20 (245); index 21 gives 257, which
// wraps to 1.
Rgb ClipPixel(int index, int x, int y) {
  return Rgb{static_cast<uint8_t>(index * 12 + 5), static_cast<uint8_t>(x * 30 + y * 3),
             static_cast<uint8_t>(y * 50 + x)};
}

ClipRequest VideoClip(const std::string& container, const std::string& codec, int width, int height, int frames,
                      int framesPerSecond) {
  ClipRequest request;
  request.container = container;
  request.videoCodec = codec;
  request.width = width;
  request.height = height;
  request.frames = frames;
  request.framesPerSecond = framesPerSecond;
  return request;
}

ClipRequest SoundClip(const std::string& container, const std::string& codec, double seconds) {
  ClipRequest request;
  request.container = container;
  // The request's default codec is a video one; left in place, it would make WriteClip add frames.
  request.videoCodec = "";
  request.audioCodec = codec;
  request.soundSeconds = seconds;
  return request;
}

std::string WriteClip(const std::string& folder, const std::string& name, const ClipRequest& request) {
  platform::ClipSpec spec;
  spec.path = folder + "/" + name;
  spec.container = request.container;
  spec.videoCodec = request.videoCodec;
  spec.width = request.width;
  spec.height = request.height;
  spec.framesPerSecond = request.framesPerSecond;
  spec.audioCodec = request.audioCodec;
  platform::ClipWriter writer;
  std::string error;
  if (!writer.Open(spec, error)) return "";
  if (!request.videoCodec.empty()) {
    for (int index = 0; index < request.frames; ++index) {
      std::vector<uint8_t> rgb;
      for (int y = 0; y < request.height; ++y)
        for (int x = 0; x < request.width; ++x) {
          Rgb pixel = ClipPixel(index, x, y);
          rgb.insert(rgb.end(), {pixel.red, pixel.green, pixel.blue});
        }
      if (!writer.AddFrame(rgb)) return "";
    }
  }
  if (!request.audioCodec.empty()) {
    std::vector<float> tone(static_cast<size_t>(request.soundSeconds * spec.sampleRate));
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(i * 2 * M_PI * 440.0 / spec.sampleRate);
    if (!writer.AddSound(tone)) return "";
  }
  return writer.Close() ? spec.path : "";
}

int FrameIndexOfSample(const std::vector<uint8_t>& bits, int width, int height) {
  // Rows are padded to a multiple of four bytes: width 5 gives 15, rounded up to 16.
  int pitch = (width * 3 + 3) & ~3;
  if (height <= 0 || bits.size() < static_cast<size_t>(pitch) * height) return -1;
  // The top row of the picture is the last row of a bottom-up sample.
  uint8_t red = bits[static_cast<size_t>(height - 1) * pitch + 2];
  return (red - 5) / 12;
}

}  // namespace vesk_test
