/*
 * Loads wave files into DirectSound buffers and plays them whole, as a ring refilled by halves, or
 * placed in 3D. Loading reads the file header first, because format and size must be known when
 * CreateBuffer fills the description; the virtual QueryBuffer8 then fetches the interfaces that
 * playback uses. A 3D sound and its link point at each other, and the side that ends first clears
 * both pointers. Position and velocity are only stored until CommitPosition hands them on.
 */
#include "sound/SE_Buffers.h"

#include <algorithm>
#include <cstring>

#include "sound/SE_SoundCore.h"

// ---- TCustomSoundBuffer ----

TCustomSoundBuffer::~TCustomSoundBuffer() {
  releaseBuffers();
}

// Both pointers are nulled, so CreateBuffer can call this before every new buffer and the
// destructor can call it again without a double release.
void TCustomSoundBuffer::releaseBuffers() {
  if (buffer8_) buffer8_->Release();
  if (buffer_) buffer_->Release();
  buffer8_ = nullptr;
  buffer_ = nullptr;
}

HRESULT TCustomSoundBuffer::Load(const std::string& fileName, bool loop) {
  fileName_ = fileName;
  if (loop)
    playFlags_ |= DSBPLAY_LOOPING;
  else
    playFlags_ &= ~DSBPLAY_LOOPING;
  return LoadSound();
}

// Needs bufferSize_, format_ and creationFlags_ already set. The description points at the format_
// member instead of copying it.
void TCustomSoundBuffer::FillDescription() {
  description_ = DSBUFFERDESC{};
  description_.dwSize = 36;
  description_.dwFlags = creationFlags_;
  description_.dwBufferBytes = static_cast<DWORD>(bufferSize_);
  description_.lpwfxFormat = &format_;
}

HRESULT TCustomSoundBuffer::CreateBuffer() {
  releaseBuffers();
  FillDescription();
  IDirectSound8* device = gSoundCore ? gSoundCore->Device() : nullptr;
  if (!device) return DSERR_UNINITIALIZED;  // the device did not come up
  HRESULT result = device->CreateSoundBuffer(&description_, &buffer_, nullptr);
  if (FAILED(result)) return result;
  return QueryBuffer8();
}

// Virtual so that the 3D class can fetch its extra interface at the same moment, both for a new
// buffer and for a duplicate.
HRESULT TCustomSoundBuffer::QueryBuffer8() {
  void* result = nullptr;
  HRESULT hr = buffer_ ? buffer_->QueryInterface(DSInterface::SoundBuffer8, &result) : DSERR_UNINITIALIZED;
  buffer8_ = static_cast<IDirectSoundBuffer8*>(result);
  return hr;
}

void TCustomSoundBuffer::Play() {
  paused_ = false;
  StartPlayback();
}

// Sends volume_ without the curve of SetVolume: after SetVolume(-5000) the device holds -833, and
// starting playback sets it to -5000.
HRESULT TCustomSoundBuffer::StartPlayback() {
  if (!buffer8_) return -1;
  buffer8_->SetVolume(volume_);
  return buffer8_->Play(0, 0, playFlags_);
}

HRESULT TCustomSoundBuffer::Stop() {
  return buffer8_ ? buffer8_->Stop() : -1;
}

// Stop leaves the play cursor where it is, which is what lets Play resume after Pause; the
// explicit rewind makes the next Play start from the beginning. The result is that of Stop alone.
HRESULT TCustomSoundBuffer::StopAndRewind() {
  if (!buffer8_) return -1;
  paused_ = false;
  HRESULT result = Stop();
  buffer8_->SetCurrentPosition(0);
  return result;
}

// The flag tells a paused sound from one that ran out: ResetEnded of the channel skips buffers
// that have it set.
void TCustomSoundBuffer::Pause() {
  paused_ = true;
  Stop();
}

bool TCustomSoundBuffer::GetPlaying() {
  if (!buffer8_) return false;
  DWORD status = 0;
  if (FAILED(buffer8_->GetStatus(&status))) {
    SoundReportError("TCustomSoundBuffer.GetPlaying: fdsb8.GetStatus", "mhl");
    return false;
  }
  return (status & DSBSTATUS_PLAYING) != 0;
}

void TCustomSoundBuffer::SetVolume(int32_t millibels) {
  volume_ = millibels;
  if (!buffer8_) return;
  // The curve is taken of the volume clamped to silence: lowered further
  // (the space channel's smart stop) it would divide by zero at -11000 and
  // turn positive, i.e. loud, below it.
  double v = std::clamp(millibels, -10000, 0);
  // Both ends stay fixed and the middle is raised: 0 gives 0, -1000 gives -1000 / 10 = -100, -5000
  // gives -5000 / 6 = -833, and -10000 gives -10000 / 1 = -10000.
  LONG curved = static_cast<LONG>(v / (11.0 + v / 1000.0));
  if (FAILED(buffer8_->SetVolume(curved))) volume_ = 0;
}

// Returns the curved value after SetVolume, so it differs from GetStoredVolume; without a device
// buffer it returns 0.
int32_t TCustomSoundBuffer::GetVolume() {
  LONG millibels = 0;
  if (buffer8_) buffer8_->GetVolume(&millibels);
  return millibels;
}

float TCustomSoundBuffer::GetPlayProgress() {
  if (IsLoop()) return 0.0f;
  // An empty sound counts as fully played, which also avoids the division by zero below.
  if (bufferSize_ == 0) return 1.0f;
  DWORD play = 0;
  if (buffer8_) buffer8_->GetCurrentPosition(&play, nullptr);
  return static_cast<float>(play) / static_cast<float>(bufferSize_);
}

// DuplicateSoundBuffer shares the sample memory but gives the copy its own cursor and play state.
// The result is never null: if the device refuses, the copy has no interfaces and its
// StartPlayback does nothing on the device. The notify callback, 3D distances and position are not
// carried over.
std::unique_ptr<TCustomSoundBuffer> TCustomSoundBuffer::Duplicate() {
  std::unique_ptr<TCustomSoundBuffer> copy = newOfSameClass();
  copy->volume_ = 0;
  copy->creationFlags_ = 0;
  copy->fileName_ = fileName_;
  copy->bufferSize_ = bufferSize_;
  copy->playFlags_ = playFlags_;
  copy->format_ = format_;
  IDirectSound8* device = gSoundCore ? gSoundCore->Device() : nullptr;
  if (device && buffer_ && SUCCEEDED(device->DuplicateSoundBuffer(buffer_, &copy->buffer_))) copy->QueryBuffer8();
  return copy;
}

void TCustomSoundBuffer::Notify(const std::string& text) {
  if (notify_) notify_(text);
}

// ---- TFastSoundBuffer ----

HRESULT TFastSoundBuffer::LoadSound() {
  // A missing file counts as success, so the channel keeps an entry for it; in a new buffer the
  // interfaces stay null and playback returns early.
  if (!SoundFileExists(fileName_)) return 0;
  reader_ = std::make_unique<TWaveFile3>();
  reader_->LoadHeader(fileName_);
  format_ = reader_->GetFormat();
  // Data that ends inside a frame: the device buffer holds whole frames, and
  // the copy fills exactly that.
  bufferSize_ = reader_->GetDataSize();
  // With 4-byte frames, 1001 bytes of data become 1000.
  if (format_.nBlockAlign > 0) bufferSize_ -= bufferSize_ % format_.nBlockAlign;
  HRESULT result = CreateBuffer();
  if (SUCCEEDED(result)) {
    void *region1 = nullptr, *region2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    result = buffer8_->Lock(0, static_cast<DWORD>(bufferSize_), &region1, &bytes1, &region2, &bytes2,
                            DSBLOCK_FROMWRITECURSOR);
    if (SUCCEEDED(result)) {
      // A negative count is treated as 0 below, so a failed read fills the whole region with
      // silence.
      int32_t got = reader_->Read(static_cast<uint8_t*>(region1), static_cast<int32_t>(bytes1));
      // A file shorter than its header says leaves silence, not old memory.
      if (got < static_cast<int32_t>(bytes1))
        std::memset(static_cast<uint8_t*>(region1) + std::max(got, 0), reader_->GetSilenceByte(),
                    bytes1 - std::max(got, 0));
      result = buffer8_->Unlock(region1, bytes1, region2, bytes2);
    }
  }
  // The samples now live in the device buffer, so the file is closed whether or not the steps
  // above succeeded.
  reader_->Close();
  return result;
}

HRESULT TFastSoundBuffer::StartPlayback() {
  HRESULT result = TCustomSoundBuffer::StartPlayback();
  // Set even when playback failed; ResetEnded then finds the instance not playing and frees it for
  // reuse.
  started = true;
  return result;
}

// ---- TStreamSoundBuffer ----

HRESULT TStreamSoundBuffer::LoadSound() {
  if (!SoundFileExists(fileName_)) return 0;
  if (reader_)
    reader_->Close();
  else
    reader_ = std::make_unique<TWaveFile3>();
  reader_->LoadHeader(fileName_);
  WAVEFORMATEX format = reader_->GetFormat();
  bool create = true;
  // The ring has a fixed size, so a file of the same format can reuse the device buffer; only a
  // first load or a changed format creates a new one.
  if (buffer8_) {
    WAVEFORMATEX current{};
    buffer8_->GetFormat(&current, sizeof(current), nullptr);
    create = current.nChannels != format.nChannels || current.wFormatTag != format.wFormatTag ||
             current.nSamplesPerSec != format.nSamplesPerSec || current.nAvgBytesPerSec != format.nAvgBytesPerSec ||
             current.wBitsPerSample != format.wBitsPerSample;
  }
  // Must come before CreateBuffer, whose description points at format_.
  format_ = format;
  if (create) {
    HRESULT result = CreateBuffer();
    if (FAILED(result)) {
      ShowDXError(result, "TStreamSoundBuffer.LoadSound: " + fileName_);
      return result;
    }
  }
  void *region1 = nullptr, *region2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  HRESULT result = buffer8_->Lock(0, kHalfBytes, &region1, &bytes1, &region2, &bytes2, 0);
  if (SUCCEEDED(result)) {
    int32_t got = std::max(reader_->Read(static_cast<uint8_t*>(region1), static_cast<int32_t>(bytes1)), 0);
    std::memset(static_cast<uint8_t*>(region1) + got, reader_->GetSilenceByte(), bytes1 - got);
    result = buffer8_->Unlock(region1, bytes1, region2, bytes2);
  }
  // Only half 0 is filled here. The cursor starts in half 0, so recording half 1 makes the first
  // Update see a change and fill half 1.
  currentHalf_ = 1;
  // The ring must wrap whatever loop flag was passed to Load, so the end of the sound is found
  // through endOfData_ and finished_, not by the device stopping.
  playFlags_ |= DSBPLAY_LOOPING;
  finished_ = false;
  endOfData_ = false;
  buffer8_->SetCurrentPosition(0);
  return result;
}

// Must run at least once per half of the ring, otherwise the cursor reaches old data. When the
// cursor has changed halves, the half it left is refilled with the next part of the file.
HRESULT TStreamSoundBuffer::Update() {
  if (!GetPlaying()) return 0;
  DWORD play = 0;
  HRESULT result = buffer8_->GetCurrentPosition(&play, nullptr);
  if (FAILED(result)) {
    ShowDXError(result, "Streamsound error: fdsb8.GetCurrentPosition()");
    return result;
  }
  // Positions 0 to 131071 are half 0, and 131072 onwards are half 1.
  int32_t cursorHalf = play > static_cast<DWORD>(kHalfBytes - 1) ? 1 : 0;
  if (cursorHalf == currentHalf_) return 0;
  // The previous refill got no data and wrote pure silence. The cursor has now left the half with
  // the last samples, so everything has been heard. LoadSound resets the flag.
  if (endOfData_) {
    finished_ = true;
    return 0;
  }
  DWORD offset = static_cast<DWORD>(currentHalf_ * kHalfBytes);
  void *region1 = nullptr, *region2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  result = buffer8_->Lock(offset, kHalfBytes, &region1, &bytes1, &region2, &bytes2, 0);
  if (FAILED(result)) {
    ShowDXError(result, "Streamsound error: fdsb8.Lock(): " + fileName_ + ", offset: " + std::to_string(offset));
  } else {
    int32_t got = std::max(reader_->Read(static_cast<uint8_t*>(region1), static_cast<int32_t>(bytes1)), 0);
    if (reader_->IsEof()) {
      // A partial last read still holds sound, so the end is recorded only when a refill brings
      // nothing.
      if (got == 0) endOfData_ = true;
      std::memset(static_cast<uint8_t*>(region1) + got, reader_->GetSilenceByte(), bytes1 - got);
    }
    result = buffer8_->Unlock(region1, bytes1, region2, bytes2);
    if (FAILED(result)) ShowDXError(result, "Streamsound error: fdsb8.UnLock()");
  }
  // Advances even after a failed Lock: that half repeats its old data, and the unread file data
  // goes into the next refill.
  currentHalf_ = cursorHalf;
  return result;
}

// ---- TCustom3DSoundBuffer ----

TCustom3DSoundBuffer::~TCustom3DSoundBuffer() {
  if (TDynamicLink* link = link_) {
    // Cleared first, so the ForgetLink call made from Free finds nothing left to do.
    link_ = nullptr;
    link->Free();
  }
}

// For example, (500, 300, 0) is stored as 500, 1500 and 1.
void TCustom3DSoundBuffer::SetDistances(int32_t minDistance, int32_t maxDistance, int32_t priorityWeight) {
  if (minDistance < 0) minDistance = 0;
  if (minDistance >= maxDistance) maxDistance = minDistance + 1000;
  if (priorityWeight < 1) priorityWeight = 1;
  minDistance_ = minDistance;
  maxDistance_ = maxDistance;
  priorityWeight_ = priorityWeight;
  ApplyDistances();
}

void TCustom3DSoundBuffer::SetPosition(const D3DVECTOR& position) {
  position_ = position;
  dirty_ = true;
}

void TCustom3DSoundBuffer::SetVelocity(const D3DVECTOR& velocity) {
  velocity_ = velocity;
  dirty_ = true;
}

// Several moves between two commits cost one device update. dirty_ starts true, so the first
// commit sends the initial position too.
void TCustom3DSoundBuffer::CommitPosition() {
  if (!dirty_) return;
  ApplyPosition();
  dirty_ = false;
}

ISoundObjectController* TCustom3DSoundBuffer::GetController(IEngineObject* owner) {
  if (link_) {
    Notify("TCustom3DSoundBuffer.GetController fault: link already exist. Index=" + std::to_string(playStamp_) +
           ", filename=" + fileName_);
    return nullptr;
  }
  if (!owner) return nullptr;
  link_ = new TDynamicLink(this, owner);
  return link_;
}

// Reached from ResetEnded when the sound has stopped, and from the link when its owner is gone. A
// looping sound would never end by itself, so it is stopped here; a one-shot may play out.
void TCustom3DSoundBuffer::OnPlayEnded() {
  if (TDynamicLink* link = link_) {
    link_ = nullptr;
    link->Release();
  }
  if (IsLoop()) StopAndRewind();
}

// The comparison keeps an old link from clearing a newer one.
void TCustom3DSoundBuffer::ForgetLink(TDynamicLink* link) {
  if (link_ == link) link_ = nullptr;
}

// ---- TFast3DSoundBuffer ----

TFast3DSoundBuffer::~TFast3DSoundBuffer() {
  if (buffer3D_) buffer3D_->Release();
}

void TFast3DSoundBuffer::FillDescription() {
  // The base call resets the whole description, so the algorithm must be set after it.
  TCustomSoundBuffer::FillDescription();
  description_.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
}

HRESULT TFast3DSoundBuffer::QueryBuffer8() {
  HRESULT result = TCustomSoundBuffer::QueryBuffer8();
  // releaseBuffers does not know this interface, so the one from the previous buffer is dropped
  // here.
  if (buffer3D_) {
    buffer3D_->Release();
    buffer3D_ = nullptr;
  }
  void* buffer3D = nullptr;
  if (buffer_ && SUCCEEDED(buffer_->QueryInterface(DSInterface::Sound3DBuffer, &buffer3D))) {
    buffer3D_ = static_cast<IDirectSound3DBuffer*>(buffer3D);
    buffer3D_->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED);
  }
  return result;
}

// Deferred settings take effect only when the listener commits them.
void TFast3DSoundBuffer::ApplyPosition() {
  if (!buffer3D_) return;
  buffer3D_->SetPosition(position_.x, position_.y, position_.z, DS3D_DEFERRED);
  buffer3D_->SetVelocity(velocity_.x, velocity_.y, velocity_.z, DS3D_DEFERRED);
}

void TFast3DSoundBuffer::ApplyDistances() {
  if (!buffer3D_) return;
  buffer3D_->SetMinDistance(static_cast<float>(minDistance_), DS3D_DEFERRED);
  buffer3D_->SetMaxDistance(static_cast<float>(maxDistance_), DS3D_DEFERRED);
}

// ---- TDynamicLink ----

TDynamicLink::TDynamicLink(TCustom3DSoundBuffer* buffer, IEngineObject* owner) : buffer_(buffer) {
  // Subscribing brings the owner's end to Message. The owner must not be null; GetController
  // checks that.
  owner->LinkSubscriber(this);
}

void TDynamicLink::SetPosAndVelocity(const D3DVECTOR& position, const D3DVECTOR& velocity) {
  // Null once the sound has ended, so later moves are ignored.
  if (!buffer_) return;
  buffer_->SetPosition(position);
  buffer_->SetVelocity(velocity);
}

void TDynamicLink::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg != EM_SENDER_IS_NO_LONGER_EXISTS) return;
  if (buffer_) buffer_->OnPlayEnded();  // the owner is gone
  TEngineObject::Message(sender, msg, param);
  NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
}

// Both pointers are cut before the base class runs, so neither side can reach the other
// afterwards.
void TDynamicLink::Release() {
  if (buffer_) buffer_->ForgetLink(this);
  buffer_ = nullptr;
  TEngineObject::Release();
}

void TDynamicLink::Free() {
  if (buffer_) buffer_->ForgetLink(this);
  buffer_ = nullptr;
  TEngineObject::Free();
}
