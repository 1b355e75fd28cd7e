// Writes small clips of our own (test clips, the demo clip): RGB frames and
// mono sound encoded into a container chosen by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ClipSpec {
  std::string path;
  std::string container;   // "avi", "matroska", "ogg"
  std::string videoCodec;  // "ffv1", "rawvideo", "libtheora"; "" for none
  int width = 0;
  int height = 0;
  int framesPerSecond = 25;
  std::string audioCodec;  // "libvorbis", "pcm_s16le"; "" for none
  int sampleRate = 22050;
};

class ClipWriter {
 public:
  ClipWriter();
  ~ClipWriter();
  ClipWriter(const ClipWriter&) = delete;
  ClipWriter& operator=(const ClipWriter&) = delete;

  bool Open(const ClipSpec& spec, std::string& error);
  // One frame of width x height pixels, top row first, 3 bytes each in the
  // order red, green, blue.
  bool AddFrame(const std::vector<uint8_t>& rgb);
  bool AddSound(const std::vector<float>& samples);  // mono, -1..1
  bool Close();                                      // flushes the encoders and writes the trailer

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
