/*
 * Plays DirectSound buffers through OpenAL. A playing Buffer copies its byte ring in small chunks
 * onto the queue of an OpenAL source, and Pump() recycles the chunks already heard and queues new
 * ones, driven by the Device's thread or by Render(). Play cursors are worked back from the
 * source's sample offset. 3D settings are held in an applied and a pending set, so that deferred
 * changes take effect together on a commit. Code that touches OpenAL first takes gAL and then
 * makes its device's context current, because both are shared by the whole process. A Buffer holds
 * a reference on its Device, so the context outlives the sources made in it.
 */
#include "platform/dsound/PL_DSound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PL_Refusals.h"
#include "platform/PL_System.h"

namespace {

// A refused call: the test support sees it; the result goes back unchanged.
HRESULT refuse(HRESULT result, const char* what) {
  PL_NoteRefusal("DirectSound", what, result);
  return result;
}

// Every OpenAL call and every buffer's state, from any thread: the main
// thread, the engine's sound thread and our pump.
std::recursive_mutex gAL;
// DirectSoundCreate8 reads both switches while it creates a device; changing them later leaves an
// existing device as it is.
std::atomic<bool> gLoopbackMode{false};
std::atomic<bool> gOutputMissing{false};

// fill() stops once 1024 + 2048 = 3072 frames are queued, which is three full chunks or about 70
// ms at 44100 Hz. The pump must come back before that runs out, or the source stops and Pump() has
// to restart it.
constexpr uint32_t kChunkFrames = 1024;  // one OpenAL buffer of a playing sound
constexpr uint32_t kAheadFrames = 2048;  // queued beyond the chunk being heard
constexpr unsigned kPumpPeriodMs = 5;
// Must stay well below the 3072 queued frames: Render() refills the queues only between steps, so
// a larger step could drain a source in the middle of one.
constexpr uint32_t kRenderStep = 256;  // frames mixed between two pumps in loopback
// Metres per second; ApplyListener converts it to the application's own distance unit.
constexpr float kSpeedOfSound = 343.3f;

// Extension entry points, null until loadLoopbackFunctions() has found them. Render() calls
// pRenderSamples unchecked, which holds because it runs only for loopback and silent devices, and
// those are created after a successful load.
LPALCLOOPBACKOPENDEVICESOFT pLoopbackOpenDevice = nullptr;
LPALCRENDERSAMPLESSOFT pRenderSamples = nullptr;

// Looks the functions up once and keeps them; a failed lookup is tried again at the next call. The
// caller holds gAL, which guards the two pointers.
bool loadLoopbackFunctions() {
  if (!pLoopbackOpenDevice) {
    pLoopbackOpenDevice =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    pRenderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  }
  return pLoopbackOpenDevice && pRenderSamples;
}

// Hundredths of a decibel to a linear gain; the minimum is silence.
float gainOf(LONG millibels) {
  // 2000 is 100 units per decibel times 20 decibels per factor of ten: -2000 gives 0.1 and -600
  // about 0.5. The minimum needs its own case, as the formula would leave a small gain above zero.
  return millibels <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

float lengthOf(const D3DVECTOR& v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// DirectSound is left-handed, OpenAL right-handed: z is mirrored on the way in.
void setMirrored(ALuint source, ALenum param, const D3DVECTOR& v) {
  // ApplyListener mirrors the listener's vectors in the same way. The two must agree, or sounds in
  // front would be heard from behind.
  alSource3f(source, param, v.x, v.y, -v.z);
}

// A Buffer keeps two of these: what the source uses now and what the next commit will bring. The
// defaults give full volume up to distance 1 and practically no far limit.
struct Params3D {
  D3DVECTOR position{0, 0, 0};
  D3DVECTOR velocity{0, 0, 0};
  float minDistance = 1.0f;
  float maxDistance = 1.0e9f;
  DWORD mode = DS3DMODE_NORMAL;
};

// The listener's counterpart to Params3D. The default front of +z becomes -z once mirrored, which
// is the direction an OpenAL listener faces by default.
struct ListenerParams {
  D3DVECTOR position{0, 0, 0};
  D3DVECTOR velocity{0, 0, 0};
  D3DVECTOR front{0, 0, 1};
  D3DVECTOR top{0, 1, 0};
  float distanceFactor = 1.0f;
  float rolloffFactor = 1.0f;
  float dopplerFactor = 1.0f;
};

// Remembers which ring bytes a queued OpenAL buffer was filled from, so that cursor() can turn the
// source's sample offset into a ring position. The length is in frames because OpenAL reports the
// offset in frames.
struct Chunk {
  ALuint alBuffer;
  DWORD ringOffset;  // where its bytes came from
  DWORD frames;
};

class Device;

// A secondary buffer. It owns an OpenAL source only while it plays, so stopped buffers use up none
// of the limited sources; volume and 3D settings are therefore kept here and applied anew whenever
// a source is made. Play, Stop and SetCurrentPosition change the state, and Pump() notices when a
// one-shot sound ends.
class Buffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer {
 public:
  Buffer(Device* device, DWORD flags, const WAVEFORMATEX& format, std::shared_ptr<std::vector<uint8_t>> data);

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT QueryInterface(DSInterface which, void** result) override;

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;
  HRESULT GetVolume(LONG* millibels) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(const WAVEFORMATEX*) override {
    return refuse(DSERR_INVALIDPARAM, "Buffer::SetFormat: not supported");
  }
  HRESULT SetVolume(LONG millibels) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override;

  HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
  HRESULT SetMinDistance(float distance, DWORD apply) override;
  HRESULT SetMaxDistance(float distance, DWORD apply) override;
  HRESULT SetMode(DWORD mode, DWORD apply) override;
  HRESULT GetPosition(D3DVECTOR* position) override;
  HRESULT GetMinDistance(float* distance) override;
  HRESULT GetMaxDistance(float* distance) override;

  // Called under gAL with the device's context current.
  void Pump();
  void CommitDeferred();
  void ApplySourceParams();
  void ApplyGain();
  bool Is3D() const { return (flags_ & DSBCAPS_CTRL3D) != 0; }
  DWORD Flags() const { return flags_; }
  const WAVEFORMATEX& Format() const { return format_; }
  std::shared_ptr<std::vector<uint8_t>> Data() const { return data_; }
  LONG Volume() const { return volume_; }

 private:
  // Private, so that Release() is the way to destroy a buffer: the destructor needs gAL held and
  // the device's context current.
  ~Buffer();
  template <typename Change>
  HRESULT change3D(DWORD apply, Change change);
  bool startSource();
  void releaseSource();
  void reap();
  void fill();
  DWORD cursor();
  DWORD size() const { return static_cast<DWORD>(data_->size()); }

  Device* device_;
  // Starts at 1: that reference belongs to whoever created the buffer.
  std::atomic<ULONG> refs_{1};
  DWORD flags_;
  // Checked by validFormat before the buffer is created, so nBlockAlign is 1, 2 or 4 and can be
  // divided by.
  WAVEFORMATEX format_;
  // Holds a whole number of frames and keeps its size for life; positions and wraps are computed
  // from that size.
  std::shared_ptr<std::vector<uint8_t>> data_;  // shared with duplicates
  LONG volume_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  // While playing it runs ahead of what is heard by the queued frames. It may equal size() once a
  // one-shot sound is fully queued, so readers turn that value into 0.
  DWORD readPos_ = 0;  // next byte to queue; the position while stopped
  ALuint source_ = 0;  // only while playing
  // Oldest first, in the same order as the source's own queue; reap() and cursor() depend on the
  // two matching.
  std::deque<Chunk> queue_;
  // OpenAL buffers that have been played and taken off the source, kept for fill() to use again.
  std::vector<ALuint> spare_;
  Params3D applied_, pending_;
  bool hasPending_ = false;
  // Lets the caller write at leisure without holding gAL while the pump goes on reading data_.
  std::vector<uint8_t> stage_;  // what Lock hands out, copied in at Unlock
  DWORD lockOffset_ = 0;
  bool locked_ = false;
};

// The primary buffer and its listener; they live as long as the device.
class PrimaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DListener {
 public:
  // Runs while the Device is still being constructed, so it may only store the pointer and not use
  // it.
  explicit PrimaryBuffer(Device* device) : device_(device) {}
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryInterface(DSInterface which, void** result) override;

  HRESULT GetCurrentPosition(DWORD*, DWORD*) override {
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::GetCurrentPosition: not supported");
  }
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;
  HRESULT GetVolume(LONG* millibels) override;
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::GetStatus: no status pointer");
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;  // the mixer always runs
    return S_OK;
  }
  HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::Lock: not supported");
  }
  // Play and Stop succeed without effect, in keeping with GetStatus, which reports a running mixer
  // in either case.
  HRESULT Play(DWORD, DWORD, DWORD) override { return S_OK; }
  HRESULT SetCurrentPosition(DWORD) override {
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::SetCurrentPosition: not supported");
  }
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetVolume(LONG millibels) override;
  HRESULT Stop() override { return S_OK; }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override {
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::Unlock: not supported");
  }

  HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
  HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
  HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                         DWORD apply) override;
  HRESULT SetDistanceFactor(float factor, DWORD apply) override;
  HRESULT SetRolloffFactor(float factor, DWORD apply) override;
  HRESULT SetDopplerFactor(float factor, DWORD apply) override;
  HRESULT GetAllParameters(DS3DLISTENER* parameters) override;
  HRESULT CommitDeferredSettings() override;

 private:
  template <typename Change>
  HRESULT changeListener(DWORD apply, Change change);
  // Not counted: this object is a member of the device, and a reference to its own owner would
  // keep the device from ever being destroyed.
  Device* device_;
};

// Output plays on a real device and Silent on a loopback device whose mix is thrown away; both
// have a pump thread. Loopback has no thread, so its sounds advance only when RenderLoopback asks
// for frames.
enum class DeviceMode { Output, Loopback, Silent };

// Owns the OpenAL device and context, the primary buffer, the listener state and, outside loopback
// mode, the pump thread. It is destroyed when the last reference goes, whether that was held by
// the application, by a Buffer or through the primary buffer.
class Device final : public IDirectSound8 {
 public:
  Device(DeviceMode mode, ALCdevice* alDevice, ALCcontext* context);

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT QueryInterface(DSInterface, void**) override { return E_NOINTERFACE; }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, void* outer) override;
  HRESULT GetCaps(DSCAPS* caps) override;
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }

  // The current context belongs to the process, so another device may have switched it. Call this
  // after taking gAL and keep the lock until the OpenAL calls are done.
  void MakeCurrent() { alcMakeContextCurrent(context_); }
  // The list holds plain pointers without a reference, since a counted one would keep buffers from
  // ever reaching zero. Adding and removing need gAL, because the pump walks the list.
  void Register(Buffer* buffer) { buffers_.push_back(buffer); }
  void Unregister(Buffer* buffer) {
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
  }
  void PumpAll() {
    for (Buffer* buffer : buffers_) buffer->Pump();
  }
  void ApplyListener();
  void CommitAll();
  bool Render(int16_t* out, uint32_t frames);

  // Works like a Buffer's applied_ and pending_. Buffers read listenerApplied for their rolloff
  // and their muting by distance.
  ListenerParams listenerApplied, listenerPending;
  bool listenerHasPending = false;
  LONG masterVolume = 0;
  // Stereo at 16 bits: 2 * 16 / 8 = 4 bytes a frame and 44100 * 4 = 176400 bytes a second. It is
  // only handed back by the primary buffer's GetFormat.
  WAVEFORMATEX primaryFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  // One scratch area serves all the buffers, which works because fill() runs under gAL and OpenAL
  // copies the bytes out before the next chunk is gathered.
  std::vector<uint8_t> gather;  // one chunk's bytes on their way to OpenAL
  DeviceMode mode;

 private:
  ~Device();
  void pumpLoop();

  std::atomic<ULONG> refs_{1};
  ALCdevice* alDevice_;
  ALCcontext* context_;
  PrimaryBuffer primary_{this};
  std::vector<Buffer*> buffers_;
  std::thread pump_;
  std::atomic<bool> stopPump_{false};
};

// Expects a format that passed validFormat: anything but mono counts as stereo, and anything but 8
// bits as 16.
ALenum alFormatOf(const WAVEFORMATEX& format) {
  if (format.nChannels == 1) return format.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return format.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Accepts 8- or 16-bit PCM, mono or stereo, with a matching frame size, for example 2 * 16 / 8 = 4
// for 16-bit stereo. The rate limits are the ones GetCaps reports, so change them together.
bool validFormat(const WAVEFORMATEX* format) {
  return format && format->wFormatTag == WAVE_FORMAT_PCM && (format->nChannels == 1 || format->nChannels == 2) &&
         (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) &&
         format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8 && format->nSamplesPerSec >= 100 &&
         format->nSamplesPerSec <= 200000;
}

// ---- Buffer ----

Buffer::Buffer(Device* device, DWORD flags, const WAVEFORMATEX& format, std::shared_ptr<std::vector<uint8_t>> data)
    : device_(device), flags_(flags), format_(format), data_(std::move(data)) {
  // Keeps the device and its context alive until Release() has deleted this buffer's OpenAL
  // objects.
  device_->AddRef();
  device_->Register(this);
}

// Unregisters first, so that the pump no longer finds this buffer, then frees the OpenAL objects.
// Release() has already taken gAL and set the context.
Buffer::~Buffer() {
  device_->Unregister(this);
  releaseSource();
}

// The device pointer is copied out because the member is gone after the delete. The device is
// released only after gAL is free: its destructor waits for the pump thread, which itself needs
// gAL to finish its round.
ULONG Buffer::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    Device* device = device_;
    {
      std::lock_guard<std::recursive_mutex> guard(gAL);
      device->MakeCurrent();
      delete this;
    }
    device->Release();  // outside the lock: the last release joins the pump
  }
  return left;
}

// The two interfaces are separate base classes at different addresses, so each answer is cast to
// the requested one before it becomes a void pointer. A buffer created without DSBCAPS_CTRL3D has
// no 3D interface.
HRESULT Buffer::QueryInterface(DSInterface which, void** result) {
  if (!result) return refuse(DSERR_INVALIDPARAM, "Buffer::QueryInterface: no result pointer");
  *result = nullptr;
  if (which == DSInterface::SoundBuffer || which == DSInterface::SoundBuffer8)
    *result = static_cast<IDirectSoundBuffer8*>(this);
  else if (which == DSInterface::Sound3DBuffer && Is3D())
    *result = static_cast<IDirectSound3DBuffer*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// Makes a source and starts it at readPos_. An error left by an earlier call is cleared first, or
// it would be taken for a failure here. Settings and data go in before the start, so the first
// mixed frames already have the right place and gain, and the source doesn't stop at once on an
// empty queue.
bool Buffer::startSource() {
  alGetError();
  alGenSources(1, &source_);
  if (alGetError() != AL_NO_ERROR) {
    source_ = 0;
    return false;
  }
  ApplySourceParams();
  fill();
  alSourcePlay(source_);
  return true;
}

// The order matters: OpenAL refuses to delete a buffer that is still attached to a source, so the
// source is stopped, emptied and deleted first. Does no harm without a source. readPos_ is left
// alone, so a caller that wants the audible position must read cursor() beforehand.
void Buffer::releaseSource() {
  if (source_) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    source_ = 0;
  }
  for (const Chunk& chunk : queue_) alDeleteBuffers(1, &chunk.alBuffer);
  queue_.clear();
  if (!spare_.empty()) alDeleteBuffers(static_cast<ALsizei>(spare_.size()), spare_.data());
  spare_.clear();
}

// Moves the chunks that have been played from the source to spare_. OpenAL gives them back oldest
// first, so each one matches the front of queue_.
void Buffer::reap() {
  if (!source_) return;
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed && !queue_.empty(); ++i) {
    ALuint done = 0;
    alSourceUnqueueBuffers(source_, 1, &done);
    queue_.pop_front();
    spare_.push_back(done);
  }
}

// Tops the queue up to 3072 frames from readPos_. A one-shot sound of 5000 bytes in 16-bit mono
// has 2500 frames and is queued as 1024, 1024 and 452; the next pass finds 0 frames left and ends
// the loop. A looping sound always gets full chunks.
void Buffer::fill() {
  const DWORD align = format_.nBlockAlign;
  uint32_t queued = 0;
  for (const Chunk& chunk : queue_) queued += chunk.frames;
  while (queued < kChunkFrames + kAheadFrames) {
    DWORD frames = kChunkFrames;
    // The inner min keeps the unsigned subtraction from going below zero.
    if (!looping_) frames = std::min<DWORD>(frames, (size() - std::min(readPos_, size())) / align);
    if (frames == 0) break;
    DWORD bytes = frames * align;
    std::vector<uint8_t>& gather = device_->gather;
    gather.resize(bytes);
    DWORD start = readPos_;
    // With a ring of 1000 bytes in 8-bit mono, a chunk of 1024 copies 1000 bytes, wraps, copies 24
    // more and leaves readPos_ at 24.
    for (DWORD done = 0; done < bytes;) {  // a looping chunk may wrap the ring, even more than once
      DWORD part = std::min(bytes - done, size() - readPos_);
      std::memcpy(gather.data() + done, data_->data() + readPos_, part);
      done += part;
      readPos_ += part;
      // Also covers a one-shot sound that was queued to its end and then switched to looping by a
      // second Play: readPos_ equals size(), the first pass copies 0 bytes, and this line sends it
      // back to the start.
      if (readPos_ >= size() && looping_) readPos_ = 0;
    }
    ALuint alBuffer = 0;
    if (!spare_.empty()) {
      alBuffer = spare_.back();
      spare_.pop_back();
    } else {
      alGenBuffers(1, &alBuffer);
    }
    // OpenAL takes its own copy here. Bytes written to this part of the ring later are not heard
    // until a looping sound comes round to them again.
    alBufferData(alBuffer, alFormatOf(format_), gather.data(), static_cast<ALsizei>(bytes),
                 static_cast<ALsizei>(format_.nSamplesPerSec));
    alSourceQueueBuffers(source_, 1, &alBuffer);
    queue_.push_back({alBuffer, start, frames});
    queued += frames;
  }
}

// Finds the ring byte being heard by walking the queue with the source's offset, which counts from
// the oldest chunk still queued. With chunks of 1024 frames from bytes 0, 2048 and 4096 in 16-bit
// mono, offset 1500 lies 476 frames into the second, so the result is 2048 + 952 = 3000. The
// remainder handles chunks that wrap.
DWORD Buffer::cursor() {
  // With nothing queued, readPos_ itself is the position, and the end of the ring is reported as
  // 0.
  if (!source_ || queue_.empty()) return readPos_ >= size() ? 0 : readPos_;
  ALint offset = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
  DWORD frames = static_cast<DWORD>(std::max(offset, 0));
  for (const Chunk& chunk : queue_) {
    if (frames < chunk.frames) return (chunk.ringOffset + frames * format_.nBlockAlign) % size();
    frames -= chunk.frames;
  }
  return readPos_ >= size() ? 0 : readPos_;
}

// Keeps a playing sound supplied and finds out how it stands. Played chunks are reaped before
// filling, so that they are not counted as queued and their OpenAL buffers can be used again. If
// the source has stopped after that, an empty queue means a one-shot sound has ended; a looping
// one always has something queued.
void Buffer::Pump() {
  if (!playing_ || !source_) return;
  reap();
  fill();
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) return;
  if (!queue_.empty()) {
    alSourcePlay(source_);  // the pump came late: go on with what is queued
    return;
  }
  // A one-shot sound has played to its end; it starts again from 0.
  playing_ = false;
  readPos_ = 0;
  releaseSource();
}

// The looping flag is taken over even when the sound is already playing, without restarting it. A
// stopped sound goes on from readPos_. When no source can be had, the buffer stays stopped.
HRESULT Buffer::Play(DWORD, DWORD, DWORD flags) {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  if (playing_) return S_OK;
  if (readPos_ >= size()) readPos_ = 0;
  if (!startSource()) return refuse(DSERR_ALLOCATED, "Buffer::Play: no OpenAL source free");
  playing_ = true;
  return S_OK;
}

HRESULT Buffer::Stop() {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  if (!playing_) return S_OK;
  reap();
  // Must come before releaseSource(), which discards the queue. It moves readPos_ back from the
  // last queued byte to the one being heard, so the queued but unheard part is played on the next
  // Play.
  readPos_ = cursor();
  releaseSource();
  playing_ = false;
  return S_OK;
}

HRESULT Buffer::SetCurrentPosition(DWORD position) {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  if (position >= size()) return refuse(DSERR_INVALIDPARAM, "Buffer::SetCurrentPosition: position past the buffer");
  // Rounds down to a whole frame: 1003 with 4-byte frames becomes 1000. Starting inside a frame
  // would swap channels or split samples.
  position -= position % format_.nBlockAlign;
  if (!playing_) {
    readPos_ = position;
    return S_OK;
  }
  // The queued chunks belong to the old place, so the source is dropped and built again from the
  // new one.
  releaseSource();
  readPos_ = position;
  if (!startSource()) playing_ = false;
  return S_OK;
}

HRESULT Buffer::GetStatus(DWORD* status) {
  if (!status) return refuse(DSERR_INVALIDPARAM, "Buffer::GetStatus: no status pointer");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  // A sound may have ended since the last pump. This matters most in loopback mode, where no
  // thread pumps between two renders.
  Pump();
  *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
  return S_OK;
}

// Either pointer may be null. While the sound plays, the write cursor is where fill() will read
// next, at most 3072 frames ahead of the play cursor around the ring; when it is stopped, both are
// the same.
HRESULT Buffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  Pump();
  reap();
  DWORD play = cursor();
  if (playCursor) *playCursor = play;
  // Bytes already handed to the mixer are past the write cursor's reach.
  if (writeCursor) *writeCursor = playing_ ? (readPos_ >= size() ? 0 : readPos_) : play;
  return S_OK;
}

// A call without a format pointer only asks for the size needed; otherwise the copy is cut to the
// caller's size.
HRESULT Buffer::GetFormat(WAVEFORMATEX* format, DWORD bytes, DWORD* written) {
  DWORD count = std::min<DWORD>(bytes, sizeof(WAVEFORMATEX));
  if (format) std::memcpy(format, &format_, count);
  if (written) *written = format ? count : sizeof(WAVEFORMATEX);
  return S_OK;
}

HRESULT Buffer::GetVolume(LONG* millibels) {
  if (!millibels) return refuse(DSERR_INVALIDPARAM, "Buffer::GetVolume: no volume pointer");
  if (!(flags_ & DSBCAPS_CTRLVOLUME))
    return refuse(DSERR_CONTROLUNAVAIL, "Buffer::GetVolume: the buffer has no volume control");
  *millibels = volume_;
  return S_OK;
}

HRESULT Buffer::SetVolume(LONG millibels) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME))
    return refuse(DSERR_CONTROLUNAVAIL, "Buffer::SetVolume: the buffer has no volume control");
  if (millibels < DSBVOLUME_MIN || millibels > DSBVOLUME_MAX)
    return refuse(DSERR_INVALIDPARAM, "Buffer::SetVolume: volume outside DSBVOLUME_MIN..DSBVOLUME_MAX");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  volume_ = millibels;
  // Without a source this does nothing; the stored volume is then applied when startSource() makes
  // one.
  ApplyGain();
  return S_OK;
}

// Hands out a copy of the range instead of the ring itself. For a ring of 1000 bytes, offset 900
// and 300 bytes give a first region of 100 and a second of 200, which stands for the start of the
// ring. Both regions lie one after the other in stage_.
HRESULT Buffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                     DWORD flags) {
  if (!region1 || !bytes1) return refuse(DSERR_INVALIDPARAM, "Buffer::Lock: no region pointer");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    DWORD play = 0;
    // Takes gAL a second time on the same thread, which is why the mutex is recursive. The write
    // cursor replaces the caller's offset.
    GetCurrentPosition(&play, &offset);
  }
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size();
  if (locked_ || bytes == 0 || bytes > size() || offset >= size())
    return refuse(DSERR_INVALIDPARAM, "Buffer::Lock: already locked, or the range is empty or outside the buffer");
  DWORD first = std::min(bytes, size() - offset);
  DWORD second = bytes - first;
  if (second > 0 && (!region2 || !bytes2))
    return refuse(DSERR_INVALIDPARAM, "Buffer::Lock: the range wraps and no second region pointer is given");
  stage_.resize(bytes);
  // The current content goes in first, so bytes the caller leaves untouched come back unchanged at
  // Unlock.
  std::memcpy(stage_.data(), data_->data() + offset, first);
  std::memcpy(stage_.data() + first, data_->data(), second);
  lockOffset_ = offset;
  locked_ = true;
  *region1 = stage_.data();
  *bytes1 = first;
  if (region2) *region2 = second ? stage_.data() + first : nullptr;
  if (bytes2) *bytes2 = second;
  return S_OK;
}

// Copies the staged bytes into the ring: in the example at Lock, 100 bytes go to offset 900 and
// 200 to offset 0. The first region's pointer must be the one Lock gave out; after a refusal the
// buffer is still locked.
HRESULT Buffer::Unlock(void* region1, DWORD bytes1, void*, DWORD bytes2) {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  if (!locked_ || region1 != stage_.data() || bytes1 + bytes2 > stage_.size())
    return refuse(DSERR_INVALIDPARAM, "Buffer::Unlock: not locked, or the region is not the locked one");
  DWORD first = std::min<DWORD>(bytes1, size() - lockOffset_);
  std::memcpy(data_->data() + lockOffset_, stage_.data(), first);
  std::memcpy(data_->data(), stage_.data() + first, std::min<DWORD>(bytes2, stage_.size() - first));
  locked_ = false;
  return S_OK;
}

// Runs one setter's change on the parameter sets. An immediate change goes into both, because a
// later commit copies the whole pending set over the applied one and would otherwise undo it.
// Other deferred values keep waiting.
template <typename Change>
HRESULT Buffer::change3D(DWORD apply, Change change) {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  change(pending_);
  if (apply == DS3D_DEFERRED) {
    hasPending_ = true;
    return S_OK;
  }
  change(applied_);
  ApplySourceParams();
  return S_OK;
}

HRESULT Buffer::SetPosition(float x, float y, float z, DWORD apply) {
  return change3D(apply, [&](Params3D& p) { p.position = {x, y, z}; });
}
HRESULT Buffer::SetVelocity(float x, float y, float z, DWORD apply) {
  return change3D(apply, [&](Params3D& p) { p.velocity = {x, y, z}; });
}
HRESULT Buffer::SetMinDistance(float distance, DWORD apply) {
  // Written as a negated comparison so that a NaN is refused too.
  if (!(distance >= 0.0f)) return refuse(DSERR_INVALIDPARAM, "Buffer::SetMinDistance: negative distance");
  return change3D(apply, [&](Params3D& p) { p.minDistance = distance; });
}
HRESULT Buffer::SetMaxDistance(float distance, DWORD apply) {
  if (!(distance >= 0.0f)) return refuse(DSERR_INVALIDPARAM, "Buffer::SetMaxDistance: negative distance");
  return change3D(apply, [&](Params3D& p) { p.maxDistance = distance; });
}
HRESULT Buffer::SetMode(DWORD mode, DWORD apply) {
  if (mode > DS3DMODE_DISABLE) return refuse(DSERR_INVALIDPARAM, "Buffer::SetMode: unknown mode");
  return change3D(apply, [&](Params3D& p) { p.mode = mode; });
}
HRESULT Buffer::GetPosition(D3DVECTOR* position) {
  if (!position) return refuse(DSERR_INVALIDPARAM, "Buffer::GetPosition: no position pointer");
  *position = applied_.position;
  return S_OK;
}
HRESULT Buffer::GetMinDistance(float* distance) {
  if (!distance) return refuse(DSERR_INVALIDPARAM, "Buffer::GetMinDistance: no distance pointer");
  *distance = applied_.minDistance;
  return S_OK;
}
HRESULT Buffer::GetMaxDistance(float* distance) {
  if (!distance) return refuse(DSERR_INVALIDPARAM, "Buffer::GetMaxDistance: no distance pointer");
  *distance = applied_.maxDistance;
  return S_OK;
}

// Settings are applied even when nothing was pending here, since the listener may have changed in
// the same commit.
void Buffer::CommitDeferred() {
  if (hasPending_) {
    applied_ = pending_;
    hasPending_ = false;
  }
  ApplySourceParams();
}

// Brings the source in line with applied_. Without a source it does nothing; startSource() calls
// it again, so changes made while stopped are not lost.
void Buffer::ApplySourceParams() {
  if (!source_) return;
  bool positional = Is3D() && applied_.mode != DS3DMODE_DISABLE;
  if (positional) {
    alSourcei(source_, AL_SOURCE_RELATIVE, applied_.mode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
    setMirrored(source_, AL_POSITION, applied_.position);
    setMirrored(source_, AL_VELOCITY, applied_.velocity);
    alSourcef(source_, AL_REFERENCE_DISTANCE, applied_.minDistance);
    alSourcef(source_, AL_MAX_DISTANCE, applied_.maxDistance);
    // DirectSound has one rolloff for the listener, OpenAL one for each source, so the listener's
    // value is copied to the source.
    alSourcef(source_, AL_ROLLOFF_FACTOR, device_->listenerApplied.rolloffFactor);
  } else {
    // A sound without 3D is pinned to the listener with no rolloff, so that the listener's
    // movement and distance leave it unchanged.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
    alSource3f(source_, AL_VELOCITY, 0, 0, 0);
    alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
  }
  ApplyGain();
}

// Combines the volume with the cutoff at maximum distance. With the listener at x = 10, a sound at
// x = 40 and a maximum of 25, the distance is 30 and the gain 0. In head-relative mode the
// position already is the offset from the listener, so nothing is subtracted.
void Buffer::ApplyGain() {
  if (!source_) return;
  float gain = gainOf(volume_);
  if (Is3D() && (flags_ & DSBCAPS_MUTE3DATMAXDISTANCE) && applied_.mode != DS3DMODE_DISABLE) {
    D3DVECTOR offset = applied_.position;
    if (applied_.mode == DS3DMODE_NORMAL) {
      const D3DVECTOR& listener = device_->listenerApplied.position;
      offset = {offset.x - listener.x, offset.y - listener.y, offset.z - listener.z};
    }
    if (lengthOf(offset) > applied_.maxDistance) gain = 0.0f;  // OpenAL would only clamp here
  }
  alSourcef(source_, AL_GAIN, gain);
}

// ---- PrimaryBuffer ----

ULONG PrimaryBuffer::AddRef() {
  // The count is the device's own, so a caller holding just the primary buffer or its listener
  // keeps the device alive, and its last Release destroys the device.
  return device_->AddRef();
}
ULONG PrimaryBuffer::Release() {
  return device_->Release();
}

HRESULT PrimaryBuffer::QueryInterface(DSInterface which, void** result) {
  if (!result) return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::QueryInterface: no result pointer");
  *result = nullptr;
  if (which == DSInterface::SoundBuffer || which == DSInterface::SoundBuffer8)
    *result = static_cast<IDirectSoundBuffer8*>(this);
  else if (which == DSInterface::Sound3DListener)
    *result = static_cast<IDirectSound3DListener*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD bytes, DWORD* written) {
  DWORD count = std::min<DWORD>(bytes, sizeof(WAVEFORMATEX));
  if (format) std::memcpy(format, &device_->primaryFormat, count);
  if (written) *written = format ? count : sizeof(WAVEFORMATEX);
  return S_OK;
}

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (!validFormat(format)) return refuse(DSERR_BADFORMAT, "PrimaryBuffer::SetFormat: unsupported format");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->primaryFormat = *format;  // OpenAL mixes at the output's own rate
  return S_OK;
}

HRESULT PrimaryBuffer::GetVolume(LONG* millibels) {
  if (!millibels) return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::GetVolume: no volume pointer");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  *millibels = device_->masterVolume;
  return S_OK;
}

HRESULT PrimaryBuffer::SetVolume(LONG millibels) {
  if (millibels < DSBVOLUME_MIN || millibels > DSBVOLUME_MAX)
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::SetVolume: volume outside DSBVOLUME_MIN..DSBVOLUME_MAX");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  device_->masterVolume = millibels;
  // The listener's gain multiplies each source's own gain, so the buffers need no update.
  alListenerf(AL_GAIN, gainOf(millibels));
  return S_OK;
}

// Follows the scheme of Buffer::change3D: an immediate change goes into both sets, a deferred one
// waits for CommitDeferredSettings. ApplyListener then updates the playing buffers as well.
template <typename Change>
HRESULT PrimaryBuffer::changeListener(DWORD apply, Change change) {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  change(device_->listenerPending);
  if (apply == DS3D_DEFERRED) {
    device_->listenerHasPending = true;
    return S_OK;
  }
  change(device_->listenerApplied);
  device_->ApplyListener();
  return S_OK;
}

HRESULT PrimaryBuffer::SetPosition(float x, float y, float z, DWORD apply) {
  return changeListener(apply, [&](ListenerParams& p) { p.position = {x, y, z}; });
}
HRESULT PrimaryBuffer::SetVelocity(float x, float y, float z, DWORD apply) {
  return changeListener(apply, [&](ListenerParams& p) { p.velocity = {x, y, z}; });
}
HRESULT PrimaryBuffer::SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                      DWORD apply) {
  return changeListener(apply, [&](ListenerParams& p) {
    p.front = {frontX, frontY, frontZ};
    p.top = {topX, topY, topZ};
  });
}
HRESULT PrimaryBuffer::SetDistanceFactor(float factor, DWORD apply) {
  // ApplyListener divides by this factor, so zero is refused, and so is a NaN.
  if (!(factor > 0.0f)) return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::SetDistanceFactor: factor not above 0");
  return changeListener(apply, [&](ListenerParams& p) { p.distanceFactor = factor; });
}
HRESULT PrimaryBuffer::SetRolloffFactor(float factor, DWORD apply) {
  if (!(factor >= 0.0f && factor <= 10.0f))
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::SetRolloffFactor: factor outside 0..10");
  return changeListener(apply, [&](ListenerParams& p) { p.rolloffFactor = factor; });
}
HRESULT PrimaryBuffer::SetDopplerFactor(float factor, DWORD apply) {
  if (!(factor >= 0.0f && factor <= 10.0f))
    return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::SetDopplerFactor: factor outside 0..10");
  return changeListener(apply, [&](ListenerParams& p) { p.dopplerFactor = factor; });
}

HRESULT PrimaryBuffer::GetAllParameters(DS3DLISTENER* parameters) {
  if (!parameters) return refuse(DSERR_INVALIDPARAM, "PrimaryBuffer::GetAllParameters: no parameters pointer");
  std::lock_guard<std::recursive_mutex> guard(gAL);
  const ListenerParams& p = device_->listenerApplied;
  *parameters = {sizeof(DS3DLISTENER), p.position,      p.velocity,     p.front, p.top,
                 p.distanceFactor,     p.rolloffFactor, p.dopplerFactor};
  return S_OK;
}

HRESULT PrimaryBuffer::CommitDeferredSettings() {
  std::lock_guard<std::recursive_mutex> guard(gAL);
  device_->MakeCurrent();
  device_->CommitAll();
  return S_OK;
}

// ---- Device ----

Device::Device(DeviceMode deviceMode, ALCdevice* alDevice, ALCcontext* context)
    : mode(deviceMode), alDevice_(alDevice), context_(context) {
  MakeCurrent();
  // Within minDistance a sound has full gain; beyond it the gain falls off inversely. With
  // minDistance 10 and rolloff 1, a sound at distance 20 gets 10 / (10 + 10) = 0.5. Past
  // maxDistance the gain stays where it is.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  ApplyListener();
  // Started last, when all members exist. DirectSoundCreate8 still holds gAL at this point, so the
  // thread's first round waits until creation is done.
  if (mode != DeviceMode::Loopback) pump_ = std::thread([this] { pumpLoop(); });
}

// The thread is joined before gAL is taken, since it needs the lock to finish its round. No Buffer
// is left by now, as each holds a reference. The context is made non-current before it is
// destroyed.
Device::~Device() {
  stopPump_ = true;
  if (pump_.joinable()) pump_.join();
  std::lock_guard<std::recursive_mutex> guard(gAL);
  if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
  alcDestroyContext(context_);
  alcCloseDevice(alDevice_);
}

// Don't drop the last reference with gAL held: the destructor would wait for a pump thread that is
// waiting for the lock.
ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Sleeps without the lock, so other threads get their turn, then pumps under it. In Silent mode it
// also mixes as many frames as real time has passed, carrying the fraction over: if the rate were
// 44100, 5 ms would owe 220.5 frames, of which 220 are mixed and 0.5 stays.
void Device::pumpLoop() {
  std::vector<int16_t> discard;
  auto last = std::chrono::steady_clock::now();
  double owedFrames = 0;
  while (!stopPump_) {
    platform::Sleep(kPumpPeriodMs);
    std::lock_guard<std::recursive_mutex> guard(gAL);
    MakeCurrent();
    PumpAll();
    if (mode == DeviceMode::Silent) {
      // No output: mix into nothing at the real-time rate so sounds advance.
      auto now = std::chrono::steady_clock::now();
      owedFrames += std::chrono::duration<double>(now - last).count() * platform::dsound::kLoopbackRate;
      last = now;
      uint32_t frames = static_cast<uint32_t>(std::min(owedFrames, 8192.0));
      // Limits the catching up after a stall: of 20000 owed frames 8192 are mixed now, 8192 stay
      // owed and 3616 are dropped.
      owedFrames = std::min(owedFrames - frames, 8192.0);
      discard.resize(frames * 2);
      if (frames) Render(discard.data(), frames);
    }
  }
}

// Mixes in steps and pumps before each, so queues are refilled and ended sounds released along the
// way; 600 frames become 256, 256 and 88. The output is interleaved stereo, hence two samples a
// frame.
bool Device::Render(int16_t* out, uint32_t frames) {
  for (uint32_t done = 0; done < frames;) {
    uint32_t step = std::min(kRenderStep, frames - done);
    PumpAll();
    pRenderSamples(alDevice_, out + 2 * done, static_cast<ALCsizei>(step));
    done += step;
  }
  return true;
}

void Device::ApplyListener() {
  const ListenerParams& p = listenerApplied;
  alListener3f(AL_POSITION, p.position.x, p.position.y, -p.position.z);
  alListener3f(AL_VELOCITY, p.velocity.x, p.velocity.y, -p.velocity.z);
  // OpenAL wants the front vector first and the top vector after it in one array.
  ALfloat orientation[6] = {p.front.x, p.front.y, -p.front.z, p.top.x, p.top.y, -p.top.z};
  alListenerfv(AL_ORIENTATION, orientation);
  alListenerf(AL_GAIN, gainOf(masterVolume));
  alDopplerFactor(p.dopplerFactor);
  // With distances in feet, a factor of 0.3048 gives 343.3 / 0.3048, about 1126 units a second.
  alSpeedOfSound(kSpeedOfSound / p.distanceFactor);             // distances are in units of distanceFactor metres
  for (Buffer* buffer : buffers_) buffer->ApplySourceParams();  // rolloff and muting follow the listener
}

// The listener's set is copied first because CommitDeferred computes rolloff and muting from
// listenerApplied.
void Device::CommitAll() {
  if (listenerHasPending) {
    listenerApplied = listenerPending;
    listenerHasPending = false;
  }
  for (Buffer* buffer : buffers_) buffer->CommitDeferred();
  ApplyListener();
}

HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** result, void*) {
  if (!description || !result)
    return refuse(DSERR_INVALIDPARAM, "Device::CreateSoundBuffer: no description or result pointer");
  *result = nullptr;
  if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (description->dwBufferBytes != 0 || description->lpwfxFormat)
      return refuse(DSERR_INVALIDPARAM, "Device::CreateSoundBuffer: a primary buffer takes no size or format");
    // There is one primary buffer for each device; a request only adds a reference to it.
    primary_.AddRef();
    *result = &primary_;
    return S_OK;
  }
  const WAVEFORMATEX* format = description->lpwfxFormat;
  if (!validFormat(format)) return refuse(DSERR_BADFORMAT, "Device::CreateSoundBuffer: unsupported format");
  // OpenAL places only mono sounds in space; a stereo one would play as if it had no position.
  if ((description->dwFlags & DSBCAPS_CTRL3D) && format->nChannels != 1)
    return refuse(DSERR_INVALIDPARAM, "Device::CreateSoundBuffer: a 3D buffer must be mono");
  // Cut to whole frames before the limits are checked: 1003 bytes with 4-byte frames become 1000.
  DWORD bytes = description->dwBufferBytes - description->dwBufferBytes % format->nBlockAlign;
  if (bytes < 4 || bytes > 0x0FFFFFFF)
    return refuse(DSERR_INVALIDPARAM, "Device::CreateSoundBuffer: buffer size outside 4..0x0FFFFFFF bytes");
  // Needed for the Buffer constructor, which adds itself to the list the pump walks.
  std::lock_guard<std::recursive_mutex> guard(gAL);
  MakeCurrent();
  // Starts as silence: 8-bit PCM is unsigned with its middle at 128, 16-bit PCM is signed around
  // 0.
  auto data = std::make_shared<std::vector<uint8_t>>(bytes, format->wBitsPerSample == 8 ? 128 : 0);
  *result = new Buffer(this, description->dwFlags, *format, std::move(data));
  return S_OK;
}

HRESULT Device::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) {
  if (!original || !duplicate)
    return refuse(DSERR_INVALIDPARAM, "Device::DuplicateSoundBuffer: no original or duplicate pointer");
  *duplicate = nullptr;
  void* asBuffer8 = nullptr;
  if (FAILED(original->QueryInterface(DSInterface::SoundBuffer8, &asBuffer8)))
    return refuse(DSERR_INVALIDPARAM, "Device::DuplicateSoundBuffer: the original is not a sound buffer");
  original->Release();  // only asked to learn the object behind it
  // The void pointer must first go back to the type QueryInterface stored in it; only then can the
  // dynamic cast tell a Buffer from the primary buffer.
  auto* source = dynamic_cast<Buffer*>(static_cast<IDirectSoundBuffer8*>(asBuffer8));
  if (!source)
    return refuse(DSERR_INVALIDPARAM,
                  "Device::DuplicateSoundBuffer: the primary buffer cannot be duplicated");  // the primary buffer
  std::lock_guard<std::recursive_mutex> guard(gAL);
  MakeCurrent();
  // Shares the sample bytes, so a write through either buffer reaches both, but has its own
  // position, source and playing state.
  auto* copy = new Buffer(this, source->Flags(), source->Format(), source->Data());
  copy->SetVolume(source->Volume());
  *duplicate = copy;
  return S_OK;
}

HRESULT Device::GetCaps(DSCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS))
    return refuse(DSERR_INVALIDPARAM, "Device::GetCaps: no caps record or a wrong dwSize");
  *caps = DSCAPS{};
  caps->dwSize = sizeof(DSCAPS);
  caps->dwMinSecondarySampleRate = 100;  // everything mixes in software
  caps->dwMaxSecondarySampleRate = 200000;
  caps->dwPrimaryBuffers = 1;
  return S_OK;
}

}  // namespace

// Chooses the device's mode. Normally the default output is opened, and failure is reported to the
// caller. In loopback mode or when headless, a loopback device is opened instead; headless turns
// Output into Silent, which adds the thread that keeps sounds moving.
HRESULT DirectSoundCreate8(const GUID*, IDirectSound8** result, void*) {
  if (!result) return refuse(DSERR_INVALIDPARAM, "DirectSoundCreate8: no result pointer");
  *result = nullptr;
  std::lock_guard<std::recursive_mutex> guard(gAL);
  DeviceMode mode = gLoopbackMode ? DeviceMode::Loopback : DeviceMode::Output;
  ALCdevice* alDevice = nullptr;
  ALCcontext* context = nullptr;
  if (mode == DeviceMode::Output && !platform::IsHeadless()) {
    alDevice = gOutputMissing ? nullptr : alcOpenDevice(nullptr);
    if (alDevice) context = alcCreateContext(alDevice, nullptr);
    // Without a context the opened device is closed and counts as missing.
    if (alDevice && !context) {
      alcCloseDevice(alDevice);
      alDevice = nullptr;
    }
    // DirectSound's answer on a machine without sound hardware: the engine
    // then goes silent itself instead of playing into nothing.
    if (!alDevice) return refuse(DSERR_NODRIVER, "DirectSoundCreate8: no output device opens");
  }
  if (!alDevice) {
    if (mode == DeviceMode::Output) mode = DeviceMode::Silent;
    if (!loadLoopbackFunctions()) return refuse(DSERR_NODRIVER, "DirectSoundCreate8: OpenAL has no loopback device");
    alDevice = pLoopbackOpenDevice(nullptr);
    if (!alDevice) return refuse(DSERR_NODRIVER, "DirectSoundCreate8: no loopback device opens");
    // Stereo 16-bit samples are what Render() writes to its int16_t output, and the rate is the
    // one pumpLoop counts owed frames in. HRTF is turned off so that it doesn't alter the mix.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 static_cast<ALCint>(platform::dsound::kLoopbackRate),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 0};
    context = alcCreateContext(alDevice, attributes);
    if (!context) {
      alcCloseDevice(alDevice);
      return refuse(DSERR_NODRIVER, "DirectSoundCreate8: no loopback context");
    }
  }
  *result = new Device(mode, alDevice, context);
  return S_OK;
}

namespace platform::dsound {

void SetLoopbackMode(bool on) {
  gLoopbackMode = on;
}

// Has no effect in loopback or headless mode, where the default output is not opened.
void SetOutputMissing(bool on) {
  gOutputMissing = on;
}

// Advances a loopback device by the given frames and writes them to out, which must hold 2 *
// frames samples. Other modes are turned away: an Output device has no render function to call,
// and a Silent one is already rendered by its own thread.
bool RenderLoopback(IDirectSound8* device, int16_t* out, uint32_t frames) {
  auto* impl = dynamic_cast<Device*>(device);
  if (!impl || impl->mode != DeviceMode::Loopback || !out) return false;
  std::lock_guard<std::recursive_mutex> guard(gAL);
  impl->MakeCurrent();
  return impl->Render(out, frames);
}

}  // namespace platform::dsound
