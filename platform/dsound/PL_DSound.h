// DirectSound 8 as the sound engine uses it: one device, a primary buffer
// with the 3D listener, secondary static, streamed and 3D buffers. Our own
// layer over OpenAL Soft; secondary buffers keep their bytes in memory, where
// Lock/Unlock write them, and are fed to OpenAL in small chunks just ahead of
// the play cursor, so rewriting a ring behind the cursor works as expected.
#pragma once

#include <cstdint>

#include "platform/PL_Com.h"
#include "platform/PL_D3DTypes.h"
#include "platform/PL_WinTypes.h"

#pragma pack(push, 1)
// PCM format record: the 18-byte little-endian layout stored in WAVE files.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr WORD WAVE_FORMAT_PCM = 1;

// Result codes beyond the generic ones; their names are in DXErrorName.
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x88780032);
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000A);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001E);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AA);

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr LONG DSBVOLUME_MIN = -10000;  // silence
constexpr LONG DSBVOLUME_MAX = 0;

constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;

// 3D algorithm: mixing without head-related filtering.
constexpr GUID DS3DALG_NO_VIRTUALIZATION = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

struct DS3DLISTENER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  D3DVECTOR vOrientFront;
  D3DVECTOR vOrientTop;
  float flDistanceFactor;
  float flRolloffFactor;
  float flDopplerFactor;
};

// The interfaces a buffer or the device can be asked for.
enum class DSInterface { SoundBuffer, SoundBuffer8, Sound3DBuffer, Sound3DListener };

class IDSUnknown {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;  // frees the object with its last reference
  virtual HRESULT QueryInterface(DSInterface which, void** result) = 0;

 protected:
  ~IDSUnknown() = default;
};

class IDirectSoundBuffer : public IDSUnknown {
 public:
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
  virtual HRESULT GetVolume(LONG* millibels) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  // Two regions, the second when the range wraps; the bytes reach the sound
  // at Unlock.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;  // no restart when playing
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;  // primary buffer only
  virtual HRESULT SetVolume(LONG millibels) = 0;              // -10000..0, else DSERR_INVALIDPARAM
  virtual HRESULT Stop() = 0;                                 // keeps the position
  virtual HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer {
 protected:
  ~IDirectSoundBuffer8() = default;
};

class IDirectSound3DBuffer : public IDSUnknown {
 public:
  virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
  virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;
  virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* position) = 0;  // the value in force
  virtual HRESULT GetMinDistance(float* distance) = 0;
  virtual HRESULT GetMaxDistance(float* distance) = 0;

 protected:
  ~IDirectSound3DBuffer() = default;
};

class IDirectSound3DListener : public IDSUnknown {
 public:
  virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
  virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                 DWORD apply) = 0;
  virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetRolloffFactor(float factor, DWORD apply) = 0;
  virtual HRESULT SetDopplerFactor(float factor, DWORD apply) = 0;
  virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;  // the values in force
  // Applies every deferred setting of the listener and of all 3D buffers.
  virtual HRESULT CommitDeferredSettings() = 0;

 protected:
  ~IDirectSound3DListener() = default;
};

class IDirectSound8 : public IDSUnknown {
 public:
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, void* outer) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  // A new buffer on the same bytes, with the original's flags and format.
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

 protected:
  ~IDirectSound8() = default;
};

// Opens the default output; DSERR_NODRIVER when none opens. Without a
// display the device mixes into nothing at the real-time rate, so sounds
// still advance.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** result, void* outer);

namespace platform::dsound {

constexpr uint32_t kLoopbackRate = 44100;  // stereo 16-bit frames

// While on, DirectSoundCreate8 makes devices that advance only when
// RenderLoopback is called: tests render exact sample counts.
void SetLoopbackMode(bool on);
// While on, DirectSoundCreate8 finds no output, as on a machine without
// sound hardware.
void SetOutputMissing(bool on);
// Mixes `frames` stereo frames of the device into `out` (2 × frames
// samples). False when the device was not made in loopback mode.
bool RenderLoopback(IDirectSound8* device, int16_t* out, uint32_t frames);

}  // namespace platform::dsound
