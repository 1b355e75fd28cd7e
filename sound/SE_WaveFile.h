// Sound files: RIFF WAVE, or a same-named Ogg Vorbis file decoded on the fly,
// read as PCM whole or in blocks of any size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dsound/PL_DSound.h"
#include "platform/dsound/PL_Vorbis.h"

class WaveFileBase {
 public:
  virtual ~WaveFileBase() = default;
  virtual bool LoadHeader(const std::string& fileName) = 0;
  virtual int32_t Read(uint8_t* destination, int32_t count) = 0;  // bytes delivered
  virtual void Close() = 0;
  virtual void Rewind() = 0;
  virtual bool IsAtStart() = 0;
  virtual bool IsEof() = 0;

  const std::string& GetFileName() const { return fileName_; }  // the file actually read
  int32_t GetDataSize() const { return dataSize_; }
  WAVEFORMATEX& GetFormat() { return format_; }
  int32_t GetDuration() const { return duration_; }  // ms
  uint8_t GetSilenceByte() const { return format_.wBitsPerSample == 8 ? 128 : 0; }

 protected:
  std::string fileName_;
  int64_t dataOffset_ = 0;  // 0 for Ogg Vorbis
  int32_t dataSize_ = 0;
  WAVEFORMATEX format_{};
  int32_t duration_ = 0;
};

class TWaveFile3 : public WaveFileBase {
 public:
  static constexpr int32_t kDecodeBufferBytes = 16384;

  ~TWaveFile3() override;
  // A same-named ".ogg" file wins over the name given. False for a file that
  // is not WAVE or whose chunks do not fit in it; a missing file or a
  // decoder that refuses the stream is reported ("mhl").
  bool LoadHeader(const std::string& fileName) override;
  int32_t Read(uint8_t* destination, int32_t count) override;
  void Close() override;
  void Rewind() override;
  bool IsAtStart() override;
  bool IsEof() override;  // Ogg: the decoder reached the end; carry-over bytes still come with the next Read
  bool IsOgg() const { return ogg_; }

 private:
  bool loadOgg(const std::string& twin);
  bool loadWave(const std::string& name);
  int32_t readOgg(uint8_t* destination, int32_t count);

  bool ogg_ = false;
  std::FILE* file_ = nullptr;
  int64_t fileSize_ = 0;
  platform::OggVorbisFile decoder_;
  std::vector<uint8_t> decodeBuffer_;
  int32_t carryOffset_ = 0;
  int32_t carryCount_ = 0;
  bool oggEnded_ = false;
};

// The name with its last three characters replaced by "ogg"; empty when the
// name is shorter than three.
std::string OggTwinName(const std::string& name);
bool SoundFileExists(const std::string& name);
int32_t SoundDuration(const std::string& name);  // ms; a missing file is reported ("mhl") and gives 0
