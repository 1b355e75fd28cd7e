// A media file opened for playback: demultiplexing and decoding of its first
// video and first audio stream, frames converted to bottom-up RGB24 and sound
// to interleaved 16-bit samples. Times are in 100 ns units from the clip start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr int64_t kVideoTimeUnitsPerSecond = 10'000'000;

struct MediaStreamInfo {
  bool hasVideo = false;
  bool hasAudio = false;
  int width = 0;  // of the first video frame (or the stream's header)
  int height = 0;
  int64_t duration = 0;  // the clip's length; 0 when neither stream is usable
  int sampleRate = 0;    // of the sound output, at most two channels
  int channels = 0;
};

// One decoded unit of the clip, in decoding order of the interleaved file.
struct MediaItem {
  enum Kind { kEnd, kVideo, kAudio } kind = kEnd;
  int64_t time = 0;              // start on the clip's time line
  int64_t duration = 0;          // a video frame's display time (its nominal length when unknown)
  std::vector<int16_t> samples;  // kAudio: interleaved, Info().channels per frame
};

class MediaDecoder {
 public:
  MediaDecoder();
  ~MediaDecoder();
  MediaDecoder(const MediaDecoder&) = delete;
  MediaDecoder& operator=(const MediaDecoder&) = delete;

  // Opens `path` (through ResolvePath). On failure returns false with the
  // reason in `error`; the decoder stays closed.
  bool Open(const std::string& path, std::string& error);
  // Opens a file image kept in memory (the bytes must outlive the decoder).
  bool OpenMemory(const uint8_t* data, size_t size, std::string& error);
  bool IsOpen() const;
  const MediaStreamInfo& Info() const;

  // Decodes on until the next video frame or block of sound; kEnd at the end
  // of the file or at a read or decoding error past the start.
  MediaItem Next();
  // Writes the last video frame returned by Next as RGB24 (bytes blue, green,
  // red) rows of `pitch` bytes, bottom row first, scaled to width x height
  // whatever the frame's own size is. False without a frame.
  bool ConvertFrame(int width, int height, uint8_t* bits, int pitch);
  // Moves back to the key frame at or before `time` and drops what was
  // decoded; Next continues from there.
  bool Seek(int64_t time);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
