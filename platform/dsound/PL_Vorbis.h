// Ogg Vorbis decoding (libvorbisfile) on the program's own file stream, and
// an encoder for the sounds we make ourselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// libvorbisfile's result codes the sound engine names.
constexpr int OV_EREAD = -128;
constexpr int OV_EFAULT = -129;
constexpr int OV_ENOTVORBIS = -132;
constexpr int OV_EBADHEADER = -133;
constexpr int OV_EVERSION = -134;

class OggVorbisFile {
 public:
  OggVorbisFile();
  ~OggVorbisFile();
  OggVorbisFile(const OggVorbisFile&) = delete;
  OggVorbisFile& operator=(const OggVorbisFile&) = delete;

  // Opens the file read-only and the decoder on it through read, seek, close
  // and tell callbacks; 0 or a decoder code (OV_EREAD when the file does not
  // open). The stream is closed by Clear.
  int Open(const std::string& path);
  bool IsOpen() const { return open_; }
  int Channels() const;
  long Rate() const;
  int64_t PcmTotal(int link) const;    // sample frames of one logical stream
  long Read(char* buffer, int bytes);  // 16-bit signed little-endian; 0 at the end, < 0 on a damaged part
  int TimeSeek(double seconds);
  int64_t RawTell() const;
  int64_t RawTotal() const;
  void Clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool open_ = false;
};

// Writes interleaved 16-bit PCM as an Ogg Vorbis file; quality -0.1..1.
bool EncodeOggVorbis(const std::string& path, const int16_t* samples, int64_t frames, int channels, long rate,
                     float quality);

}  // namespace platform
