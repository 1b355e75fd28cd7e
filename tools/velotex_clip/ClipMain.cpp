// vesk-clip <file> <container> <video codec|-> <width> <height> <frames> <fps> [<sound codec> <seconds>]
// Writes a clip of our own: colour bars sliding by one step a frame over a
// vertical gradient, and a soft tone when a sound codec is given.
// vesk-clip --frames <folder> <file> <container> <video codec> <width> <height> <fps>
// Encodes the 24-bit BMP files of a folder (the engine's frame capture), in
// the order of their names, each cut to the clip's shape about its middle and
// scaled down to its size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/video/PL_ClipWriter.h"

namespace {

// A bottom-up 24-bit BMP read into top-down RGB rows; false for any other file.
bool readBmp(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Reads a little-endian number of up to four bytes, starting from its highest byte. It checks no
  // bounds, so the size test below has to come before any call.
  const auto field = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<size_t>(i)];
    return value;
  };
  // The two headers take 14 + 40 = 54 bytes. Offset 28 holds the bits per pixel and offset 30 the
  // compression, where 0 means plain pixels.
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M' || field(28, 2) != 24 || field(30, 4) != 0) return false;
  const uint32_t offset = field(10, 4);
  width = static_cast<int>(field(18, 4));
  height = static_cast<int>(field(22, 4));
  // A top-down BMP stores a negative height, so it is refused here along with empty and oversized
  // pictures.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and (15 + 3) /
  // 4 * 4 = 16 bytes in the file.
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  // Testing the offset first keeps the unsigned subtraction from wrapping round.
  if (offset > data.size() || data.size() - offset < rowBytes * static_cast<size_t>(height)) return false;
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    // The file starts with the bottom row, so with a height of 4 the top row is file row 3. The
    // index 2 - c below turns the stored blue, green, red into red, green, blue.
    const uint8_t* row = data.data() + offset + rowBytes * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = row[x * 3 + 2 - c];
  }
  return true;
}

// The middle of the picture in the clip's shape, each clip pixel the mean of
// the picture's pixels it covers.
std::vector<uint8_t> fitFrame(const std::vector<uint8_t>& rgb, int width, int height, int outWidth, int outHeight) {
  // Cross-multiplying compares the two shapes without dividing. A 1920x1080 picture for a 640x480
  // clip is too wide (921600 > 691200), so the width is cut to 1080 * 640 / 480 = 1440 and the
  // full height is kept.
  double cutWidth = width, cutHeight = height;
  if (cutWidth * outHeight > cutHeight * outWidth)
    cutWidth = cutHeight * outWidth / outHeight;
  else
    cutHeight = cutWidth * outHeight / outWidth;
  // Half of what is cut goes from each side: (1920 - 1440) / 2 = 240 columns on the left in that
  // example.
  const double left = (width - cutWidth) / 2, top = (height - cutHeight) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * 3);
  for (int y = 0; y < outHeight; ++y)
    for (int x = 0; x < outWidth; ++x) {
      // Each clip pixel starts where the one before it ended, so no column is skipped. With 2.25
      // picture columns per clip pixel, x = 0 covers columns 240 and 241, and x = 1 covers 242 and
      // 243. The max keeps at least one column when a small picture is enlarged.
      const int x0 = static_cast<int>(left + cutWidth * x / outWidth);
      const int x1 = std::max(x0 + 1, static_cast<int>(left + cutWidth * (x + 1) / outWidth));
      const int y0 = static_cast<int>(top + cutHeight * y / outHeight);
      const int y1 = std::max(y0 + 1, static_cast<int>(top + cutHeight * (y + 1) / outHeight));
      uint32_t sum[3] = {0, 0, 0}, count = 0;
      for (int sy = y0; sy < std::min(y1, height); ++sy)
        for (int sx = x0; sx < std::min(x1, width); ++sx, ++count)
          for (int c = 0; c < 3; ++c) sum[c] += rgb[(static_cast<size_t>(sy) * width + sx) * 3 + c];
      for (int c = 0; c < 3; ++c)
        out[(static_cast<size_t>(y) * outWidth + x) * 3 + c] = static_cast<uint8_t>(count ? sum[c] / count : 0);
    }
  return out;
}

// Exit codes are 2 for wrong arguments and 1 for a failure while reading or writing. The first
// unreadable picture or refused frame ends the encoding.
int encodeFrames(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr,
                 "usage: vesk-clip --frames <folder> <file> <container> <video codec> <width> <height> <fps>\n");
    return 2;
  }
  std::vector<std::string> files;
  std::error_code error;
  // With the error code passed in, a folder that cannot be opened gives an empty list instead of
  // an exception, and the test for no files reports it. The extension must match in lower case on
  // a case-sensitive system.
  for (const auto& entry : std::filesystem::directory_iterator(argv[2], error))
    if (entry.path().extension() == ".bmp") files.push_back(entry.path().string());
  // A directory is listed in no particular order. Names are compared as text, so "10.bmp" comes
  // before "2.bmp" and frame numbers need leading zeros.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "vesk-clip: no BMP files in %s\n", argv[2]);
    return 1;
  }
  platform::ClipSpec spec;
  spec.path = argv[3];
  spec.container = argv[4];
  spec.videoCodec = argv[5];
  spec.width = std::atoi(argv[6]);
  spec.height = std::atoi(argv[7]);
  spec.framesPerSecond = std::atoi(argv[8]);
  // atoi gives 0 for text that is no number, so this catches such arguments as well. fitFrame
  // divides by both sizes and relies on them being above 0.
  if (spec.width <= 0 || spec.height <= 0 || spec.framesPerSecond <= 0) {
    std::fprintf(stderr, "vesk-clip: the size and rate must be above 0\n");
    return 2;
  }
  platform::ClipWriter writer;
  std::string text;
  if (!writer.Open(spec, text)) {
    std::fprintf(stderr, "vesk-clip: %s\n", text.c_str());
    return 1;
  }
  bool ok = true;
  for (const std::string& file : files) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!readBmp(file, width, height, rgb)) {
      std::fprintf(stderr, "vesk-clip: %s is no 24-bit BMP\n", file.c_str());
      ok = false;
      break;
    }
    if (!writer.AddFrame(fitFrame(rgb, width, height, spec.width, spec.height))) {
      ok = false;
      break;
    }
  }
  // Close stands first so that it runs even after a failed frame; with the operands swapped, &&
  // would skip it.
  ok = writer.Close() && ok;
  if (!ok) std::fprintf(stderr, "vesk-clip: cannot write %s\n", spec.path.c_str());
  return ok ? 0 : 1;
}

// Returns top-down RGB rows, the same layout fitFrame produces for AddFrame.
std::vector<uint8_t> pattern(int index, int width, int height) {
  static const uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                     {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Seven equal bars move left by two pixels a frame. At width 700 the second bar starts at x
      // = 100 in frame 0 and at x = 98 in frame 1. The remainder brings the first bar back in at
      // the right: x = 699 in frame 1 gives 701 * 7 / 700 = 7, which becomes bar 0.
      const uint8_t* bar = bars[((x + index * 2) * 7 / width) % 7];
      // Brightness rises from 128 of 255 in the top row to the full 255 in the bottom row, so a
      // bar value of 235 starts at 117. The max avoids a division by zero for a clip one row high.
      int shade = 128 + 127 * y / std::max(1, height - 1);
      for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(bar[c] * shade / 255));
    }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--frames") return encodeFrames(argc, argv);
  if (argc != 8 && argc != 10) {
    std::fprintf(stderr,
                 "usage: vesk-clip <file> <container> <video codec|-> <width> <height> <frames> <fps> "
                 "[<sound codec> <seconds>]\n");
    return 2;
  }
  platform::ClipSpec spec;
  spec.path = argv[1];
  spec.container = argv[2];
  // A dash leaves the codec empty, which skips the frame loop below and so makes a clip without
  // pictures.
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
    // The sample rate is the one ClipSpec starts with, as no argument sets it. The whole tone is
    // built in memory and added in one call after the last frame.
    std::vector<float> tone(static_cast<size_t>(seconds * spec.sampleRate));
    for (size_t i = 0; i < tone.size(); ++i) {
      double t = static_cast<double>(i) / spec.sampleRate;
      // The volume rises over the first tenth of a second and falls over the last, since t = 0.05
      // gives 0.5 and t = 0.1 gives 1. This avoids a click at either end. A tone shorter than 0.2
      // seconds never reaches full volume.
      double fade = std::min(1.0, std::min(t, seconds - t) * 10.0);
      tone[i] = static_cast<float>(0.25 * fade * std::sin(2 * M_PI * 330.0 * t));
    }
    ok = writer.AddSound(tone);
  }
  ok = writer.Close() && ok;
  if (!ok) std::fprintf(stderr, "vesk-clip: cannot write %s\n", spec.path.c_str());
  return ok ? 0 : 1;
}
