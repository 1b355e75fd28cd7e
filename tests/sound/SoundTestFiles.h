// Small sound files made by the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dsound/PL_Vorbis.h"

namespace sound_test {

// Appends the lowest byte first, as RIFF files store numbers: 0x01020304 becomes 04 03 02 01.
inline void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void put16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
// The id must be four characters, since nothing here pads it. Passing a declaredSize makes the
// header disagree with the body, such as 1000 over 4 bytes; UINT32_MAX means the true size.
inline std::string chunk(const std::string& id, const std::string& body, uint32_t declaredSize = UINT32_MAX) {
  std::string out = id;
  put32(out, declaredSize == UINT32_MAX ? uint32_t(body.size()) : declaredSize);
  out += body;
  // RIFF chunks start at even offsets. The pad byte is not counted in the size: "abc" declares 3
  // and takes 4.
  if (body.size() & 1) out.push_back('\0');
  return out;
}
// Builds the 16-byte PCM format body. UINT32_MAX derives the byte rate, 22050 * 2 = 44100 for
// 16-bit mono, while any other value, 0 included, is written as given.
inline std::string fmtBody(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t byteRate = UINT32_MAX) {
  std::string body;
  put16(body, 1);
  put16(body, channels);
  put32(body, rate);
  uint16_t align = uint16_t(channels * bits / 8);
  put32(body, byteRate == UINT32_MAX ? rate * align : byteRate);
  put16(body, align);
  put16(body, bits);
  return body;
}
inline std::string riff(const std::string& chunks) {
  std::string out = "RIFF";
  // The size covers "WAVE" and the chunks, but not the 8 bytes before them.
  put32(out, uint32_t(4 + chunks.size()));
  return out + "WAVE" + chunks;
}
// 16-bit PCM bytes of a sine tone.
inline std::string toneBytes(uint32_t frames, uint16_t channels, double amplitude = 12000, double hz = 441) {
  std::string out;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c)
      put16(out, uint16_t(int16_t(amplitude * std::sin(f * 2 * M_PI * hz / 44100.0))));
  return out;
}
inline std::string toneWave(uint32_t frames, uint16_t channels, double amplitude = 12000, double hz = 441) {
  return riff(chunk("fmt ", fmtBody(channels, 44100, 16)) + chunk("data", toneBytes(frames, channels, amplitude, hz)));
}
inline void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}
inline bool writeToneOgg(const std::string& path, uint32_t frames, int channels, double amplitude = 12000,
                         double hz = 441) {
  // Interleaved like toneBytes and using the same formula, with equal samples in each channel.
  std::vector<int16_t> samples(size_t(frames) * channels);
  for (uint32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      samples[size_t(f) * channels + c] = int16_t(amplitude * std::sin(f * 2 * M_PI * hz / 44100.0));
  return platform::EncodeOggVorbis(path, samples.data(), frames, channels, 44100, 0.3f);
}

}  // namespace sound_test
