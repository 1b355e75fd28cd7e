// vesk-clip <file> <container> <video codec|-> <width> <height> <frames> <fps> [<sound codec> <seconds>]
// Writes a clip of our own: colour bars sliding by one step a frame over a
// vertical gradient, and a soft tone when a sound codec is given.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/PL_ClipWriter.h"

namespace {

std::vector<uint8_t> pattern(int index, int width, int height) {
  static const uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                     {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* bar = bars[((x + index * 2) * 7 / width) % 7];
      int shade = 128 + 127 * y / std::max(1, height - 1);
      for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(bar[c] * shade / 255));
    }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 10) {
    std::fprintf(stderr,
                 "usage: vesk-clip <file> <container> <video codec|-> <width> <height> <frames> <fps> "
                 "[<sound codec> <seconds>]\n");
    return 2;
  }
  platform::ClipSpec spec;
  spec.path = argv[1];
  spec.container = argv[2];
  spec.videoCodec = std::string(argv[3]) == "-" ? "" : argv[3];
  spec.width = std::atoi(argv[4]);
  spec.height = std::atoi(argv[5]);
  int frames = std::atoi(argv[6]);
  spec.framesPerSecond = std::atoi(argv[7]);
  double seconds = 0;
  if (argc == 10) {
    spec.audioCodec = argv[8];
    seconds = std::atof(argv[9]);
  }
  platform::ClipWriter writer;
  std::string error;
  if (!writer.Open(spec, error)) {
    std::fprintf(stderr, "vesk-clip: %s\n", error.c_str());
    return 1;
  }
  bool ok = true;
  if (!spec.videoCodec.empty())
    for (int index = 0; index < frames && ok; ++index) ok = writer.AddFrame(pattern(index, spec.width, spec.height));
  if (ok && !spec.audioCodec.empty()) {
    std::vector<float> tone(static_cast<size_t>(seconds * spec.sampleRate));
    for (size_t i = 0; i < tone.size(); ++i) {
      double t = static_cast<double>(i) / spec.sampleRate;
      double fade = std::min(1.0, std::min(t, seconds - t) * 10.0);
      tone[i] = static_cast<float>(0.25 * fade * std::sin(2 * M_PI * 330.0 * t));
    }
    ok = writer.AddSound(tone);
  }
  ok = writer.Close() && ok;
  if (!ok) std::fprintf(stderr, "vesk-clip: cannot write %s\n", spec.path.c_str());
  return ok ? 0 : 1;
}
