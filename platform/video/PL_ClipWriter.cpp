/*
 * Encodes RGB frames and mono float sound with libavcodec and muxes them with libavformat. Open
 * sets up the encoders and writes the header, AddFrame and AddSound may then come in either order,
 * and Close flushes what the encoders hold before the trailer. Pictures and sound blocks take the
 * same path: into a frame, to the encoder, and through drain to the muxer. Timestamps come from
 * running counts of frames and samples, not from a clock.
 */
#include "platform/video/PL_ClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace platform {

namespace {

// Exact RGB layouts first, so lossless codecs keep every pixel.
AVPixelFormat pickPixelFormat(const AVCodec* codec) {
  const AVPixelFormat preferred[] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_0RGB32, AV_PIX_FMT_RGB32, AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_YUV420P};
  if (!codec->pix_fmts) return AV_PIX_FMT_BGR24;
  for (AVPixelFormat format : preferred)
    for (const AVPixelFormat* supported = codec->pix_fmts; *supported != AV_PIX_FMT_NONE; ++supported)
      if (*supported == format) return format;
  return codec->pix_fmts[0];
}

}  // namespace

struct ClipWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t videoIndex = 0;
  int64_t audioSamples = 0;
  std::vector<float> pendingSound;
  bool headerWritten = false;
  bool closed = false;

  // Runs on half-built states too, when Open fails: the free functions accept null. After Close,
  // pb is already null and is skipped.
  ~State() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  bool drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      int code = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more input, EOF that a flush is complete; both end the loop
      // as success.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return false;
      // The muxer may have replaced the stream's time base when the header was written. In a
      // 1/1000 base, frame 3 at 25 per second becomes 120.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, so it can be refilled
      // without an unref.
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }

  bool encodeSound(int count) {
    AVFrame* block = av_frame_alloc();
    if (!block) return false;
    block->nb_samples = count;
    block->format = audio->sample_fmt;
    av_channel_layout_copy(&block->ch_layout, &audio->ch_layout);
    block->sample_rate = audio->sample_rate;
    bool ok = av_frame_get_buffer(block, 0) >= 0;
    if (ok) {
      for (int i = 0; i < count; ++i) {
        // 1.5 is cut to 1.0 and becomes 32767; unclamped it would not fit 16 bits. With one
        // channel, packed and planar floats lie alike in data[0].
        float value = std::clamp(pendingSound[i], -1.0f, 1.0f);
        if (audio->sample_fmt == AV_SAMPLE_FMT_S16)
          reinterpret_cast<int16_t*>(block->data[0])[i] = static_cast<int16_t>(value * 32767.0f);
        else
          reinterpret_cast<float*>(block->data[0])[i] = value;
      }
      block->pts = audioSamples;
      audioSamples += count;
      ok = avcodec_send_frame(audio, block) >= 0 && drain(audio, audioStream);
    }
    av_frame_free(&block);
    pendingSound.erase(pendingSound.begin(), pendingSound.begin() + count);
    return ok;
  }
};

ClipWriter::ClipWriter() = default;
ClipWriter::~ClipWriter() {
  // A clip left open still gets its trailer here, though the result is lost.
  if (state_ && state_->headerWritten && !state_->closed) Close();
}

bool ClipWriter::Open(const ClipSpec& spec, std::string& error) {
  // Built in a local, so an early return frees the partial setup and leaves state_ as it was.
  auto state = std::make_unique<State>();
  if (avformat_alloc_output_context2(&state->format, nullptr, spec.container.c_str(), spec.path.c_str()) < 0) {
    error = "unknown container " + spec.container;
    return false;
  }
  // Containers with this flag keep codec headers in the file header; the encoders must know before
  // they open.
  bool globalHeader = state->format->oformat->flags & AVFMT_GLOBALHEADER;
  if (!spec.videoCodec.empty()) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.videoCodec.c_str());
    if (!codec || !(state->video = avcodec_alloc_context3(codec))) {
      error = "no encoder " + spec.videoCodec;
      return false;
    }
    state->video->width = spec.width;
    state->video->height = spec.height;
    state->video->time_base = AVRational{1, spec.framesPerSecond};
    state->video->framerate = AVRational{spec.framesPerSecond, 1};
    state->video->pix_fmt = pickPixelFormat(codec);
    state->video->gop_size = spec.framesPerSecond;  // a key frame each second, to seek to
    if (spec.videoCodec == "libtheora")
      state->video->global_quality = 10 * FF_QP2LAMBDA, state->video->flags |= AV_CODEC_FLAG_QSCALE;
    if (globalHeader) state->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder opens first, since the stream's parameters are copied from what it settled on.
    if (avcodec_open2(state->video, codec, nullptr) < 0 ||
        !(state->videoStream = avformat_new_stream(state->format, nullptr)) ||
        avcodec_parameters_from_context(state->videoStream->codecpar, state->video) < 0) {
      error = "cannot open the encoder " + spec.videoCodec;
      return false;
    }
    state->videoStream->time_base = state->video->time_base;
    state->videoStream->avg_frame_rate = state->video->framerate;
  }
  if (!spec.audioCodec.empty()) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.audioCodec.c_str());
    if (!codec || !(state->audio = avcodec_alloc_context3(codec))) {
      error = "no encoder " + spec.audioCodec;
      return false;
    }
    state->audio->sample_rate = spec.sampleRate;
    state->audio->time_base = AVRational{1, spec.sampleRate};
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&state->audio->ch_layout, &mono);
    state->audio->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // encodeSound can fill just these three formats.
    if (state->audio->sample_fmt != AV_SAMPLE_FMT_S16 && state->audio->sample_fmt != AV_SAMPLE_FMT_FLT &&
        state->audio->sample_fmt != AV_SAMPLE_FMT_FLTP) {
      error = "unsupported sample format of " + spec.audioCodec;
      return false;
    }
    state->audio->bit_rate = 48000;
    if (globalHeader) state->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(state->audio, codec, nullptr) < 0 ||
        !(state->audioStream = avformat_new_stream(state->format, nullptr)) ||
        avcodec_parameters_from_context(state->audioStream->codecpar, state->audio) < 0) {
      error = "cannot open the encoder " + spec.audioCodec;
      return false;
    }
    state->audioStream->time_base = state->audio->time_base;
  }
  // The file is created only now, so an unknown codec name leaves none behind.
  if (avio_open(&state->format->pb, spec.path.c_str(), AVIO_FLAG_WRITE) < 0) {
    error = "cannot write " + spec.path;
    return false;
  }
  if (avformat_write_header(state->format, nullptr) < 0) {
    error = "cannot write the header of " + spec.path;
    return false;
  }
  state->headerWritten = true;
  state->frame = av_frame_alloc();
  state->packet = av_packet_alloc();
  state_ = std::move(state);
  return state_->frame && state_->packet;
}

bool ClipWriter::AddFrame(const std::vector<uint8_t>& rgb) {
  if (!state_ || !state_->video) return false;
  State& s = *state_;
  int width = s.video->width, height = s.video->height;
  // A longer buffer passes and its tail is ignored; 320 x 240 needs 230400 bytes. The cast keeps
  // the product out of int.
  if (rgb.size() < static_cast<size_t>(width) * height * 3) return false;
  // The encoder may still hold the last picture's buffer, so each picture gets a new one.
  av_frame_unref(s.frame);
  s.frame->format = s.video->pix_fmt;
  s.frame->width = width;
  s.frame->height = height;
  if (av_frame_get_buffer(s.frame, 0) < 0) return false;
  // Sizes match, so this converts only the pixel format; the cached context is reused from the
  // second frame on.
  s.scaler = sws_getCachedContext(s.scaler, width, height, AV_PIX_FMT_RGB24, width, height, s.video->pix_fmt, SWS_POINT,
                                  nullptr, nullptr, nullptr);
  const uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 3, 0, 0, 0};
  if (!s.scaler || sws_scale(s.scaler, planes, strides, 0, height, s.frame->data, s.frame->linesize) != height)
    return false;
  s.frame->pts = s.videoIndex++;
  return avcodec_send_frame(s.video, s.frame) >= 0 && s.drain(s.video, s.videoStream);
}

bool ClipWriter::AddSound(const std::vector<float>& samples) {
  if (!state_ || !state_->audio) return false;
  State& s = *state_;
  s.pendingSound.insert(s.pendingSound.end(), samples.begin(), samples.end());
  // A frame_size of 0 means any block length will do. With 1024, 1500 samples send one block and
  // leave 476 waiting.
  int block = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
  while (static_cast<int>(s.pendingSound.size()) >= block)
    if (!s.encodeSound(block)) return false;
  return true;
}

bool ClipWriter::Close() {
  if (!state_ || state_->closed) return false;
  State& s = *state_;
  // Set before the work, so the destructor does not try again after a failure.
  s.closed = true;
  // ok is tested last in each step, so a failure does not keep the later steps from running.
  bool ok = true;
  if (s.audio) {
    // Only the final block may be shorter than frame_size.
    if (!s.pendingSound.empty()) ok = s.encodeSound(static_cast<int>(s.pendingSound.size())) && ok;
    // A null frame tells the encoder that input has ended, and drain then runs to EOF.
    ok = avcodec_send_frame(s.audio, nullptr) >= 0 && s.drain(s.audio, s.audioStream) && ok;
  }
  if (s.video) ok = avcodec_send_frame(s.video, nullptr) >= 0 && s.drain(s.video, s.videoStream) && ok;
  ok = av_write_trailer(s.format) >= 0 && ok;
  ok = avio_closep(&s.format->pb) >= 0 && ok;
  return ok;
}

}  // namespace platform
