#include "platform/video/PL_VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

#include "platform/PL_Files.h"

namespace platform {

namespace {

const AVRational kTimeBase100ns = {1, static_cast<int>(kVideoTimeUnitsPerSecond)};
constexpr int kIoBufferSize = 32 * 1024;
// Limits against hostile headers: a frame larger than this is refused before
// anything is allocated for it.
constexpr int kMaxFrameSide = 4096;
// The containers and codecs clips come in (the game's ".avi", ".wmv" and
// ".ogg" files, the Matroska and MPEG files of our tools and tests). FFmpeg
// reaches nothing else through a clip: other demuxers and decoders, still
// image ones among them, have crashed on files dressed up as clips.
constexpr const char* kClipFormats = "avi,asf,ogg,matroska,mpeg";
constexpr const char* kClipCodecs =
    "ffv1,rawvideo,mpeg1video,mpeg2video,mpeg4,msmpeg4,h264,wmv1,wmv2,wmv3,vc1,mjpeg,cinepak,"
    "theora,pcm_s16le,pcm_u8,adpcm_ms,mp2,mp2float,mp3,mp3float,wmav1,wmav2,vorbis";
// Frames a decoder may hold back for reordering (H.264 keeps up to 16).
constexpr size_t kMaxPendingStamps = 32;
// Sound blocks kept back after a seek while the first frame is awaited.
constexpr size_t kMaxHeldItems = 256;

std::string avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

struct MemoryFile {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size) {
  auto* file = static_cast<MemoryFile*>(opaque);
  int64_t left = file->size - file->position;
  if (left <= 0) return AVERROR_EOF;
  int count = static_cast<int>(std::min<int64_t>(left, size));
  std::memcpy(buffer, file->data + file->position, count);
  file->position += count;
  return count;
}

// avformat_open_input with the containers and codecs of clips only.
int openClipInput(AVFormatContext** format, const char* url) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kClipFormats, 0);
  av_dict_set(&options, "codec_whitelist", kClipCodecs, 0);
  int code = avformat_open_input(format, url, nullptr, &options);
  av_dict_free(&options);
  return code;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(opaque);
  if (whence & AVSEEK_SIZE) return file->size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = file->position;
      break;
    case SEEK_END:
      base = file->size;
      break;
    default:
      return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > file->size) return -1;
  file->position = target;
  return target;
}

}  // namespace

// FFmpeg's own chatter (format guesses, damaged packets) stays out of the
// program's output; failures are reported through our results.
static void quietLibraryLog() {
  static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
  (void)quiet;
}

struct MediaDecoder::State {
  MediaStreamInfo info;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  MemoryFile memory;
  int videoIndex = -1;
  int audioIndex = -1;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  // The input the resampler is set up for: a stream may change its channels,
  // sample format or rate between frames (MPEG audio can), and the resampler
  // reads as many planes as it was set up for.
  AVChannelLayout resamplerLayout = {};
  int resamplerFormat = -1;
  int resamplerRate = 0;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* lastVideo = nullptr;  // the frame ConvertFrame writes
  bool haveLastVideo = false;
  bool inputEnded = false;  // no more packets: the decoders are being drained
  bool videoDrained = false;
  bool audioDrained = false;
  int64_t nominalFrameTime = kVideoTimeUnitsPerSecond / 25;
  int64_t nextVideoTime = 0;  // for frames without a time stamp
  int64_t nextAudioTime = 0;
  int64_t origin = 0;  // the first time stamp of the clip's streams: its time 0
  // AVI stamps its chunks in decoding order only (one frame slot each): a
  // decoder that reorders frames (B-frames) returns them in presentation
  // order, so each frame it returns takes the smallest slot not yet taken.
  bool decodingOrderStamps = false;
  std::vector<int64_t> pendingStamps;  // the slots sent and not yet taken, a min-heap
  // Containers without an index (MPEG program streams) may seek past the
  // target or onto a frame the decoder cannot start from: the first frame
  // after a seek is checked, and one that comes after the target seeks again
  // further back, a second and then twice as far each time, at last to the
  // start (the player drops what precedes the target). Sound decoded
  // meanwhile waits with it, so none is given twice.
  bool landingPending = false;
  int64_t landingTarget = 0;
  int64_t landingBack = 0;  // how far before the target the last seek went
  std::deque<MediaItem> held;

  ~State() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&lastVideo);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  int64_t toTime(int64_t stamp, AVRational base) const {
    return stamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(stamp, base, kTimeBase100ns);
  }
  // A stream's stamp on the clip's time line.
  int64_t clipTime(int64_t stamp, AVRational base) const {
    return stamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : toTime(stamp, base) - origin;
  }

  AVCodecContext* openCodec(int index, std::string& error) {
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    int code = avcodec_parameters_to_context(context, stream->codecpar);
    if (code >= 0) {
      context->pkt_timebase = stream->time_base;
      context->thread_count = 1;
      AVDictionary* options = nullptr;
      av_dict_set(&options, "codec_whitelist", kClipCodecs, 0);
      code = avcodec_open2(context, codec, &options);
      av_dict_free(&options);
    }
    if (code < 0) {
      error = "cannot open the decoder: " + avErrorText(code);
      avcodec_free_context(&context);
    }
    return context;
  }

  bool openStreams(std::string& error) {
    int code = avformat_find_stream_info(format, nullptr);
    if (code < 0) {
      error = "cannot read the stream headers: " + avErrorText(code);
      return false;
    }
    videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex >= 0) {
      AVCodecParameters* par = format->streams[videoIndex]->codecpar;
      if (par->width <= 0 || par->height <= 0 || par->width > kMaxFrameSide || par->height > kMaxFrameSide)
        videoIndex = -1;
      else if (!(video = openCodec(videoIndex, error)))
        videoIndex = -1;
    }
    if (audioIndex >= 0 && !(audio = openCodec(audioIndex, error))) audioIndex = -1;
    if (audio && !openResampler()) {
      avcodec_free_context(&audio);
      audioIndex = -1;
    }
    if (videoIndex < 0 && audioIndex < 0) {
      if (error.empty()) error = "no video or sound stream that can be decoded";
      return false;
    }
    info.hasVideo = videoIndex >= 0;
    info.hasAudio = audioIndex >= 0;
    if (info.hasVideo) {
      info.width = video->width;
      info.height = video->height;
      AVRational rate = av_guess_frame_rate(format, format->streams[videoIndex], nullptr);
      if (rate.num > 0 && rate.den > 0)
        nominalFrameTime = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), kTimeBase100ns));
    }
    origin = clipOrigin();
    decodingOrderStamps = std::strcmp(format->iformat->name, "avi") == 0;
    info.duration = streamDuration();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    lastVideo = av_frame_alloc();
    return packet && frame && lastVideo;
  }

  bool openResampler() {
    if (audio->sample_rate <= 0 || audio->ch_layout.nb_channels <= 0) return false;
    int channels = audio->ch_layout.nb_channels >= 2 ? 2 : 1;
    if (!setResampler(channels, audio->sample_rate, audio->ch_layout, audio->sample_fmt, audio->sample_rate))
      return false;
    info.sampleRate = audio->sample_rate;
    info.channels = channels;
    return true;
  }

  bool setResampler(int outChannels, int outRate, AVChannelLayout& layout, int sampleFormat, int rate) {
    AVChannelLayout out = {};
    av_channel_layout_default(&out, outChannels);
    av_channel_layout_uninit(&resamplerLayout);
    resamplerFormat = -1;  // none until set up
    if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, outRate, &layout,
                            static_cast<AVSampleFormat>(sampleFormat), rate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0 || av_channel_layout_copy(&resamplerLayout, &layout) < 0)
      return false;
    resamplerFormat = sampleFormat;
    resamplerRate = rate;
    return true;
  }

  // A frame unlike the last sets the resampler up anew, still to the sound
  // format the clip announced; one it cannot take gives no sound.
  bool resamplerTakes(AVFrame* input) {
    if (input->ch_layout.nb_channels <= 0 || input->sample_rate <= 0) return false;
    if (input->format == resamplerFormat && input->sample_rate == resamplerRate &&
        av_channel_layout_compare(&input->ch_layout, &resamplerLayout) == 0)
      return true;
    return setResampler(info.channels, info.sampleRate, input->ch_layout, input->format, input->sample_rate);
  }

  // The earliest start of the used streams: clips whose stamps do not start
  // at 0 (an MPEG program stream starts at about half a second) play from
  // their first picture or sound all the same.
  int64_t clipOrigin() const {
    int64_t earliest = AV_NOPTS_VALUE;
    for (int index : {videoIndex, audioIndex}) {
      if (index < 0) continue;
      AVStream* stream = format->streams[index];
      int64_t start = toTime(stream->start_time, stream->time_base);
      if (start != AV_NOPTS_VALUE && (earliest == AV_NOPTS_VALUE || start < earliest)) earliest = start;
    }
    if (earliest == AV_NOPTS_VALUE && format->start_time != AV_NOPTS_VALUE)
      earliest = av_rescale_q(format->start_time, AVRational{1, AV_TIME_BASE}, kTimeBase100ns);
    return earliest == AV_NOPTS_VALUE ? 0 : earliest;
  }

  // The end of the longer of the used streams, from the container when it knows.
  int64_t streamDuration() const {
    int64_t longest = 0;
    for (int index : {videoIndex, audioIndex}) {
      if (index < 0) continue;
      AVStream* stream = format->streams[index];
      if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : clipTime(stream->start_time, stream->time_base);
        longest = std::max(longest, start + toTime(stream->duration, stream->time_base));
      }
    }
    if (longest <= 0 && format->duration != AV_NOPTS_VALUE && format->duration > 0)
      longest = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, kTimeBase100ns);
    return std::max<int64_t>(0, longest);
  }

  // One decoded frame from `context`, or false when it needs more input.
  bool receive(AVCodecContext* context, bool& drained) {
    if (!context || drained) return false;
    int code = avcodec_receive_frame(context, frame);
    if (code == 0) return true;
    if (code != AVERROR(EAGAIN)) drained = true;
    return false;
  }

  MediaItem takeVideo() {
    MediaItem item;
    item.kind = MediaItem::kVideo;
    int64_t stamp = frame->best_effort_timestamp;
    if (decodingOrderStamps && !pendingStamps.empty()) {
      std::pop_heap(pendingStamps.begin(), pendingStamps.end(), std::greater<>());
      stamp = pendingStamps.back();
      pendingStamps.pop_back();
    }
    stamp = clipTime(stamp, format->streams[videoIndex]->time_base);
    item.time = stamp == AV_NOPTS_VALUE ? nextVideoTime : stamp;
    int64_t length = toTime(frame->pkt_duration, format->streams[videoIndex]->time_base);
    item.duration = length > 0 && length != AV_NOPTS_VALUE ? length : nominalFrameTime;
    nextVideoTime = item.time + item.duration;
    av_frame_unref(lastVideo);
    av_frame_move_ref(lastVideo, frame);
    haveLastVideo = true;
    return item;
  }

  MediaItem takeAudio() {
    MediaItem item;
    item.kind = MediaItem::kAudio;
    int64_t stamp = clipTime(frame->best_effort_timestamp, format->streams[audioIndex]->time_base);
    item.time = stamp == AV_NOPTS_VALUE ? nextAudioTime : stamp;
    int capacity = resamplerTakes(frame) ? swr_get_out_samples(resampler, frame->nb_samples) : 0;
    if (capacity > 0) {
      item.samples.resize(static_cast<size_t>(capacity) * info.channels);
      uint8_t* out = reinterpret_cast<uint8_t*>(item.samples.data());
      int count =
          swr_convert(resampler, &out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      item.samples.resize(static_cast<size_t>(std::max(count, 0)) * info.channels);
      item.duration = static_cast<int64_t>(std::max(count, 0)) * kVideoTimeUnitsPerSecond / info.sampleRate;
    }
    nextAudioTime = item.time + item.duration;
    av_frame_unref(frame);
    return item;
  }

  // A packet the decoder drops leaves its stamp behind: the oldest goes
  // once more are kept than any decoder holds back.
  void keepStamp(int64_t stamp) {
    pendingStamps.push_back(stamp);
    std::push_heap(pendingStamps.begin(), pendingStamps.end(), std::greater<>());
    if (pendingStamps.size() > kMaxPendingStamps) {
      std::pop_heap(pendingStamps.begin(), pendingStamps.end(), std::greater<>());
      pendingStamps.pop_back();
    }
  }

  // Back to the key frame at or before `time` (clip time), or to the start.
  int seekTo(int64_t time) {
    int64_t target = av_rescale_q(time + origin, kTimeBase100ns, AVRational{1, AV_TIME_BASE});
    int code = avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
    if (code < 0) code = seekToStart();
    return code;
  }

  // A second before the first stamp: demuxers without an index land at the start.
  int seekToStart() {
    int64_t target = av_rescale_q(origin - kVideoTimeUnitsPerSecond, kTimeBase100ns, AVRational{1, AV_TIME_BASE});
    int code = avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
    if (code < 0) code = av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    return code;
  }

  // Drops what the decoders hold after a move in the file.
  void flushDecoders() {
    if (video) avcodec_flush_buffers(video);
    if (audio) avcodec_flush_buffers(audio);
    if (resampler) swr_init(resampler);
    inputEnded = videoDrained = audioDrained = false;
    haveLastVideo = false;
    nextVideoTime = nextAudioTime = 0;
    pendingStamps.clear();
    held.clear();
  }

  MediaItem next() {
    for (;;) {
      if (!landingPending && !held.empty()) {
        MediaItem item = std::move(held.front());
        held.pop_front();
        return item;
      }
      if (receive(video, videoDrained)) {
        MediaItem item = takeVideo();
        if (!landingPending) return item;
        landingPending = false;
        if (item.time <= landingTarget) {
          held.push_back(std::move(item));
          continue;
        }
        landingBack = landingBack ? landingBack * 2 : kVideoTimeUnitsPerSecond;
        landingPending = landingTarget - landingBack > 0;
        if (landingPending)
          seekTo(landingTarget - landingBack);
        else
          seekToStart();
        flushDecoders();
        continue;
      }
      if (receive(audio, audioDrained)) {
        MediaItem item = takeAudio();
        if (!landingPending) return item;
        held.push_back(std::move(item));
        if (held.size() >= kMaxHeldItems) landingPending = false;  // a clip whose picture has ended
        continue;
      }
      if (inputEnded) {
        if ((!video || videoDrained) && (!audio || audioDrained)) {
          if (held.empty()) return MediaItem{};
          landingPending = false;
        }
        continue;
      }
      int code = av_read_frame(format, packet);
      if (code < 0) {
        // End of the file (or an unreadable rest): drain what the decoders hold.
        inputEnded = true;
        if (video) avcodec_send_packet(video, nullptr);
        if (audio) avcodec_send_packet(audio, nullptr);
        continue;
      }
      AVCodecContext* target = packet->stream_index == videoIndex   ? video
                               : packet->stream_index == audioIndex ? audio
                                                                    : nullptr;
      if (target && target == video && decodingOrderStamps && packet->dts != AV_NOPTS_VALUE) keepStamp(packet->dts);
      // A damaged packet is dropped; the decoder goes on with the next one.
      if (target) avcodec_send_packet(target, packet);
      av_packet_unref(packet);
    }
  }
};

MediaDecoder::MediaDecoder() {
  quietLibraryLog();
}
MediaDecoder::~MediaDecoder() = default;

bool MediaDecoder::Open(const std::string& path, std::string& error) {
  state_.reset();
  auto state = std::make_unique<State>();
  std::string resolved = ResolvePath(path);
  int code = openClipInput(&state->format, resolved.c_str());
  if (code < 0) {
    error = "cannot open \"" + path + "\": " + avErrorText(code);
    return false;
  }
  if (!state->openStreams(error)) return false;
  state_ = std::move(state);
  return true;
}

bool MediaDecoder::OpenMemory(const uint8_t* data, size_t size, std::string& error) {
  state_.reset();
  auto state = std::make_unique<State>();
  state->memory = MemoryFile{data, static_cast<int64_t>(size), 0};
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  state->io =
      buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &state->memory, readMemory, nullptr, seekMemory) : nullptr;
  if (!state->io) {
    av_free(buffer);
    error = "out of memory";
    return false;
  }
  state->format = avformat_alloc_context();
  if (!state->format) {
    error = "out of memory";
    return false;
  }
  state->format->pb = state->io;
  int code = openClipInput(&state->format, nullptr);
  if (code < 0) {
    error = "cannot open the clip: " + avErrorText(code);
    return false;
  }
  if (!state->openStreams(error)) return false;
  state_ = std::move(state);
  return true;
}

bool MediaDecoder::IsOpen() const {
  return state_ != nullptr;
}

const MediaStreamInfo& MediaDecoder::Info() const {
  static const MediaStreamInfo kClosed;
  return state_ ? state_->info : kClosed;
}

MediaItem MediaDecoder::Next() {
  return state_ ? state_->next() : MediaItem{};
}

bool MediaDecoder::ConvertFrame(int width, int height, uint8_t* bits, int pitch) {
  if (!state_ || !state_->haveLastVideo || width <= 0 || height <= 0) return false;
  AVFrame* source = state_->lastVideo;
  if (source->width <= 0 || source->height <= 0) return false;
  state_->scaler =
      sws_getCachedContext(state_->scaler, source->width, source->height, static_cast<AVPixelFormat>(source->format),
                           width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!state_->scaler) return false;
  // Bottom-up rows: start at the last row and step backwards.
  uint8_t* planes[4] = {bits + static_cast<ptrdiff_t>(height - 1) * pitch, nullptr, nullptr, nullptr};
  int strides[4] = {-pitch, 0, 0, 0};
  return sws_scale(state_->scaler, source->data, source->linesize, 0, source->height, planes, strides) == height;
}

bool MediaDecoder::Seek(int64_t time) {
  if (!state_) return false;
  State& s = *state_;
  int code = s.seekTo(time);
  s.flushDecoders();
  s.landingPending = s.video && time > 0;
  s.landingTarget = time;
  s.landingBack = 0;
  return code >= 0;
}

}  // namespace platform
