/*
 * Reads sound data as PCM from a WAVE file or from its Ogg twin behind one interface. LoadHeader
 * closes the previous file, picks the source and fills in format, size and duration; Read, Rewind
 * and IsEof then branch on ogg_. For WAVE the file position itself tells how much is left, while
 * for Ogg decoded bytes that did not fit the caller's block wait in decodeBuffer_ for the next
 * Read. SoundDuration uses a temporary reader for the header alone.
 */
#include "sound/SE_WaveFile.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/Logs.h"
#include "platform/PL_Files.h"
#include "sound/SE_SoundCore.h"

namespace {

// Consecutive decoder failures after which a stream counts as ended; a
// damaged page fails once, a broken decoder would fail for ever.
constexpr int kMaxDecodeFailures = 64;

// Codes outside this list give null, and loadOgg then fails without a report.
const char* decoderText(int code) {
  switch (code) {
    case platform::OV_EVERSION:
      return "Vorbis version mismatch.";
    case platform::OV_EBADHEADER:
      return "Invalid Vorbis bitstream header.";
    case platform::OV_ENOTVORBIS:
      return "Bitstream is not Vorbis data.";
    case platform::OV_EFAULT:
      return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case platform::OV_EREAD:
      return "A read from media returned an error.";
    default:
      return nullptr;
  }
}

// Builds the value from little-endian bytes whatever the host's order: 24 08 00 00 in hex gives
// 0x0824 = 2084.
uint32_t readU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// 88200 bytes at 176400 bytes a second give 500 ms. The rate must not be 0; both loaders refuse
// such a file before calling this.
int32_t durationMs(int64_t bytes, uint32_t bytesPerSecond) {
  return static_cast<int32_t>(std::llround(double(bytes) * 1000.0 / bytesPerSecond));
}

}  // namespace

std::string OggTwinName(const std::string& name) {
  // "step.wav" becomes "step.ogg", and a name already ending in "ogg" is its own twin, which is
  // how Ogg files named directly reach the decoder. The extension is taken to be three characters
  // long.
  return name.size() < 3 ? std::string() : name.substr(0, name.size() - 3) + "ogg";
}

bool SoundFileExists(const std::string& name) {
  if (platform::FileExists(name)) return true;
  std::string twin = OggTwinName(name);
  return !twin.empty() && platform::FileExists(twin);
}

int32_t SoundDuration(const std::string& name) {
  if (!SoundFileExists(name)) {
    ReportError("function SoundDuration fault. File not found - " + name, "mhl");
    return 0;
  }
  auto reader = std::make_unique<TWaveFile3>();
  reader->LoadHeader(name);
  // A file that exists but fails to load gives 0, since LoadHeader clears the duration before
  // trying.
  int32_t duration = reader->GetDuration();
  reader->Close();
  return duration;
}

TWaveFile3::~TWaveFile3() {
  Close();
}

bool TWaveFile3::LoadHeader(const std::string& fileName) {
  // Must come before ogg_ is reset, because Close looks at ogg_ to know whether the decoder has a
  // stream to clear.
  Close();
  ogg_ = false;
  fileName_ = fileName;
  dataOffset_ = 0;
  dataSize_ = 0;
  duration_ = 0;
  format_ = WAVEFORMATEX{};
  std::string twin = OggTwinName(fileName);
  if (!twin.empty() && platform::FileExists(twin)) return loadOgg(twin);
  if (platform::FileExists(fileName)) return loadWave(fileName);
  SoundReportError("Sound file not found: \"" + fileName + "\". Check game data.", "mhl");
  return false;
}

bool TWaveFile3::loadOgg(const std::string& twin) {
  fileName_ = twin;
  // Set before the stream opens, so after a refusal Read still takes the Ogg path, finds the
  // decoder not open and delivers 0 bytes.
  ogg_ = true;
  // The decoder is opened once; testing it open a second time would reopen a
  // stream that is open already.
  int result = decoder_.Open(twin);
  if (result != 0) {
    if (const char* text = decoderText(result)) SoundReportError(text, "mhl");
    return false;
  }
  int channels = decoder_.Channels();
  long rate = decoder_.Rate();
  // A rate or channel count of 0 would make the byte rate 0, and the duration is divided by it.
  if (channels < 1 || channels > 8 || rate <= 0) {
    decoder_.Clear();
    return false;
  }
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = static_cast<WORD>(channels);
  format_.nSamplesPerSec = static_cast<DWORD>(rate);
  format_.wBitsPerSample = 16;
  // Two bytes a sample: stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes a second.
  format_.nBlockAlign = static_cast<WORD>(2 * channels);
  format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
  format_.cbSize = 0;
  dataOffset_ = 0;
  int64_t bytes = decoder_.PcmTotal(0) * format_.nBlockAlign;
  // Sizes are kept in 32 bits, so a longer stream is capped just under 2 GiB, and the duration
  // follows the capped size. Reading Ogg does not depend on this figure.
  dataSize_ = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
  duration_ = durationMs(dataSize_, format_.nAvgBytesPerSec);
  // Allocated for the first Ogg file and kept for later ones.
  if (decodeBuffer_.empty()) decodeBuffer_.resize(kDecodeBufferBytes);
  oggEnded_ = false;
  carryOffset_ = 0;
  carryCount_ = 0;
  return true;
}

// Every chunk must lie inside the file; odd chunks are padded to even size.
bool TWaveFile3::loadWave(const std::string& name) {
  // After a false return the file stays open until the next Close, but offset and size are still
  // 0, so Read finds nothing left to deliver.
  file_ = std::fopen(platform::ResolvePath(name).c_str(), "rb");
  if (!file_) {
    SoundReportError("TWaveFile3.LoadHeader: cant open " + name, "mhl");
    return false;
  }
  std::fseek(file_, 0, SEEK_END);
  fileSize_ = ftello(file_);
  uint8_t header[8];
  if (std::fseek(file_, 8, SEEK_SET) != 0 || std::fread(header, 1, 4, file_) != 4 ||
      std::memcmp(header, "WAVE", 4) != 0)
    return false;
  bool haveFormat = false;
  // The first chunk follows the 12 bytes of file header. Chunks other than "fmt " and "data" are
  // stepped over.
  int64_t position = 12;
  while (position + 8 <= fileSize_) {
    if (std::fseek(file_, position, SEEK_SET) != 0 || std::fread(header, 1, 8, file_) != 8) return false;
    int64_t size = readU32(header + 4);
    int64_t body = position + 8;
    if (body + size > fileSize_) return false;  // a chunk, "data" too, that ends beyond the file
    if (std::memcmp(header, "fmt ", 4) == 0) {
      uint8_t record[16];
      if (size < 16 || std::fread(record, 1, 16, file_) != 16) return false;
      // Just the 16 bytes common to all WAVE formats are taken; extra format bytes are skipped,
      // hence cbSize 0.
      std::memcpy(&format_, record, 16);
      format_.cbSize = 0;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // The format must come before the data, as the duration is worked out here and the search
      // ends with this chunk.
      if (!haveFormat || format_.nAvgBytesPerSec == 0) return false;  // no rate to time it by
      dataOffset_ = body;
      dataSize_ = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
      duration_ = durationMs(dataSize_, format_.nAvgBytesPerSec);
      // Leaves the file at the first sample, where Read starts and where IsAtStart compares.
      std::fseek(file_, dataOffset_, SEEK_SET);
      return true;
    }
    // A chunk at 36 with 5 bytes has its body at 44, so the next one starts at 44 + 5 + 1 = 50.
    position = body + size + (size & 1);
  }
  return false;
}

int32_t TWaveFile3::Read(uint8_t* destination, int32_t count) {
  if (count <= 0) return 0;
  if (ogg_) return readOgg(destination, count);
  if (!file_) return 0;
  int64_t position = ftello(file_);
  // Counted to the end of the data chunk, not of the file, so chunks stored after the sound are
  // not played as samples.
  int64_t left = dataOffset_ + dataSize_ - position;
  if (left <= 0) return 0;
  size_t wanted = static_cast<size_t>(std::min<int64_t>(count, left));
  return static_cast<int32_t>(std::fread(destination, 1, wanted, file_));
}

int32_t TWaveFile3::readOgg(uint8_t* destination, int32_t count) {
  if (carryCount_ < 0) {
    SoundReportError("oggbufBytesToCopy<0", "mhl");
    carryCount_ = 0;
  }
  int32_t delivered = 0;
  // Leftovers go out first. The loop below is entered only once they are used up, which matters
  // because each decode overwrites decodeBuffer_.
  if (carryCount_ > 0) {
    int32_t part = std::min(carryCount_, count);
    std::memcpy(destination, decodeBuffer_.data() + carryOffset_, part);
    delivered = part;
    carryOffset_ += part;
    carryCount_ -= part;
  }
  int failures = 0;
  while (delivered < count && decoder_.IsOpen()) {
    long got = decoder_.Read(reinterpret_cast<char*>(decodeBuffer_.data()), kDecodeBufferBytes);
    if (got == 0) {
      oggEnded_ = true;
      break;
    }
    if (got < 0) {
      if (++failures >= kMaxDecodeFailures) {
        oggEnded_ = true;
        break;
      }
      continue;  // a damaged part: no bytes, go on
    }
    // Any good block starts the count again, so scattered damage does not end a long stream.
    failures = 0;
    int32_t newBytes = static_cast<int32_t>(got);
    int32_t used = std::min(newBytes, count - delivered);
    std::memcpy(destination + delivered, decodeBuffer_.data(), used);
    delivered += used;
    // If a decode gives 4096 bytes and 1000 are still wanted, the offset becomes 1000 and 3096
    // bytes wait for the next call.
    carryOffset_ = used;
    carryCount_ = newBytes - used;
  }
  return delivered;
}

void TWaveFile3::Close() {
  if (ogg_) decoder_.Clear();
  if (file_) {
    std::fclose(file_);
    // Cleared so that a second Close, such as the destructor's, does not close the same handle
    // again.
    file_ = nullptr;
  }
  carryCount_ = 0;
}

void TWaveFile3::Rewind() {
  if (ogg_) {
    // Leftover bytes belong to the old position and would otherwise be heard before the beginning.
    carryCount_ = 0;
    oggEnded_ = false;
    decoder_.TimeSeek(0.0);
  } else if (file_) {
    std::fseek(file_, dataOffset_, SEEK_SET);
  }
}

bool TWaveFile3::IsAtStart() {
  // An Ogg stream answers false even right after a rewind.
  return !ogg_ && file_ && ftello(file_) == dataOffset_;
}

bool TWaveFile3::IsEof() {
  // The decoder's raw position need not reach its raw total (it counts the
  // streams' pages, not the file), so the end is what the decoder said last.
  if (ogg_) return oggEnded_ || !decoder_.IsOpen();
  // Read stops exactly at this position, so equality is enough.
  return !file_ || ftello(file_) == dataOffset_ + dataSize_;
}
