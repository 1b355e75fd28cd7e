/*
 * Decodes Ogg Vorbis through libvorbisfile and encodes 16-bit PCM with libvorbis and libogg. Open
 * hands a stdio stream to the decoder, and open_ then guards the calls that touch decoder state,
 * so queries on a closed object answer 0 or OV_EREAD. EncodeOggVorbis stands apart and keeps its
 * whole state in locals. The class header has to precede the libvorbis ones: those define macros
 * with the same OV_ names, which would garble its constants.
 */
#include "platform/dsound/PL_Vorbis.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/PL_Files.h"

namespace platform {

namespace {

size_t readStream(void* destination, size_t size, size_t count, void* stream) {
  return std::fread(destination, size, count, static_cast<std::FILE*>(stream));
}
int seekStream(void* stream, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence);
}
int closeStream(void* stream) {
  return std::fclose(static_cast<std::FILE*>(stream));
}
long tellStream(void* stream) {
  return static_cast<long>(ftello(static_cast<std::FILE*>(stream)));
}

}  // namespace

struct OggVorbisFile::State {
  OggVorbis_File file;
};

OggVorbisFile::OggVorbisFile() : state_(std::make_unique<State>()) {}
OggVorbisFile::~OggVorbisFile() {
  Clear();
}

int OggVorbisFile::Open(const std::string& path) {
  Clear();
  std::FILE* stream = std::fopen(ResolvePath(path).c_str(), "rb");
  if (!stream) return OV_EREAD;
  ov_callbacks callbacks{readStream, seekStream, closeStream, tellStream};
  int result = ov_open_callbacks(stream, &state_->file, nullptr, 0, callbacks);
  if (result != 0) {
    std::fclose(stream);  // a failed open leaves the stream to us
    return result;
  }
  // Set just after success, so Clear never closes a stream that a failed open has already closed.
  open_ = true;
  return 0;
}

int OggVorbisFile::Channels() const {
  // -1 asks for the current link, so the answer can change while a chained file plays.
  vorbis_info* info = open_ ? ov_info(&state_->file, -1) : nullptr;
  return info ? info->channels : 0;
}

long OggVorbisFile::Rate() const {
  vorbis_info* info = open_ ? ov_info(&state_->file, -1) : nullptr;
  return info ? info->rate : 0;
}

int64_t OggVorbisFile::PcmTotal(int link) const {
  if (!open_) return 0;
  // A link of -1 sums all links; an error, such as an unseekable stream, counts as 0.
  ogg_int64_t total = ov_pcm_total(&state_->file, link);
  return total < 0 ? 0 : total;
}

long OggVorbisFile::Read(char* buffer, int bytes) {
  if (!open_) return OV_EREAD;
  int section = 0;
  // 0, 2, 1 mean little-endian, two-byte, signed. A call may return fewer bytes than asked, so
  // callers loop; 4096 bytes of stereo are 1024 frames.
  return ov_read(&state_->file, buffer, bytes, 0, 2, 1, &section);
}

int OggVorbisFile::TimeSeek(double seconds) {
  return open_ ? ov_time_seek(&state_->file, seconds) : OV_EREAD;
}
int64_t OggVorbisFile::RawTell() const {
  return open_ ? ov_raw_tell(&state_->file) : 0;
}
int64_t OggVorbisFile::RawTotal() const {
  return open_ ? ov_raw_total(&state_->file, -1) : 0;
}

void OggVorbisFile::Clear() {
  if (open_) ov_clear(&state_->file);  // also closes the stream
  open_ = false;
}

bool EncodeOggVorbis(const std::string& path, const int16_t* samples, int64_t frames, int channels, long rate,
                     float quality) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    std::fclose(out);
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  // dsp refers to info and block to dsp, so they are built in this order and cleared in reverse.
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x5645534B);  // fixed serial: the same input gives the same file
  ogg_packet header, headerComment, headerCode;
  // The three headers must lead the stream; flushing them below makes the audio start on a fresh
  // page, as Ogg Vorbis requires.
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  bool ok = true;
  // ok stays false after a short write: later pages are skipped, but encoding runs on to the
  // common cleanup.
  auto writePage = [&] {
    ok = ok && std::fwrite(page.header, 1, page.header_len, out) == size_t(page.header_len) &&
         std::fwrite(page.body, 1, page.body_len, out) == size_t(page.body_len);
  };
  while (ogg_stream_flush(&stream, &page) != 0) writePage();

  const int64_t step = 1024;
  // 2500 frames go in as 1024, 1024 and 452; the fourth pass finds none left and marks the end.
  for (int64_t done = 0;; done += step) {
    int64_t count = frames - done < step ? frames - done : step;
    if (count <= 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) writePage();
      }
    }
    // Leaves only after the blocks released by the end mark have been drained.
    if (count <= 0) break;
  }
  while (ogg_stream_flush(&stream, &page) != 0) writePage();
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  // fclose stands first so that it runs even when ok is false; a failure to write out buffered
  // data counts too.
  return std::fclose(out) == 0 && ok;
}

}  // namespace platform
