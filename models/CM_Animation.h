// Key-frame animation: a component that plays one matrix-key track of a CM
// model on a render unit, and the animated object, a unit made of one
// geometry object of a model with its own playback (play, pause, loop,
// discard at the end) and a material that effects fade. Tracks run at 30
// frames a second.
#pragma once

#include <cstdint>
#include <string>

#include "models/CM_Records.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"
#include "render/RE_Updater.h"

constexpr float kAnimationFramesPerSecond = 30.0f;

// Takes the key colour and value of each tick.
class IKeyColourTarget {
 public:
  virtual void SetKeyColour(const D3DCOLORVALUE& colour, float value) = 0;

 protected:
  ~IKeyColourTarget() = default;
};

class SimpleKeyAnimationClass : public ClamClass, public IKeyAnimation, public IUpdatableInterface {
 public:
  // On the carrier (a unit's IRenderUnitTransform), without a track yet;
  // registered with the global updater, which ticks key animations last.
  static SimpleKeyAnimationClass* Create(IEngineObject* carrier, const std::string& trackName);

  bool SetTrack(CMAnimationTrackStruct* track) override;
  void Tick(float dt) override;  // nothing while the game is paused or without a track
  void AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }
  int32_t GetCurrentKey() override { return currentKey_; }
  int32_t GetKeyCount() override { return frameCount_; }
  void SetFlags(uint32_t flags) override { flags_ = flags; }
  void GetMatrix(D3DMATRIX& out) override;
  ICreateCopy* CreateCopy(TBaseRenderUnit* newCarrier) override;  // same track, name and flags
  void Free() override;

  const std::string& GetTrackName() const { return trackName_; }
  CMAnimationTrackStruct* GetTrack() const { return track_; }
  uint32_t GetFlags() const { return flags_; }
  float GetTime() const { return time_; }
  float GetLength() const { return length_; }
  float GetProgress() const { return progress_; }
  void SetColourTarget(IKeyColourTarget* target) { colourTarget_ = target; }

 protected:
  explicit SimpleKeyAnimationClass(IEngineObject* carrier) : ClamClass(carrier) {}

 private:
  std::string trackName_;
  CMAnimationTrackStruct* track_ = nullptr;  // the model tree's
  int32_t frameCount_ = 0;
  float length_ = 0.0f;  // seconds
  float time_ = 0.0f;    // seconds
  float progress_ = 0.0f;
  int32_t currentKey_ = 0;
  uint32_t flags_ = 0;
  IKeyColourTarget* colourTarget_ = nullptr;
};

// The lights of an animated unit: its parent's with BRU2_PARENTLIGHTS, the
// environment's sun for mask 2, and a point light per lamp child for mask 4.
void CM_SetupAnimatedLights(TBaseRenderUnit* unit, uint64_t mask);

// Playback flags of AnimatedObjClass.
constexpr uint64_t ANIM_PLAYING = 1;
constexpr uint64_t ANIM_LOOP = 8;
constexpr uint64_t ANIM_PAUSED = 16;
constexpr uint64_t ANIM_DISCARD = 32;  // the unit discards itself when playback ends

constexpr uint64_t BRU_ANIMATEDOBJ = 0x8000;

// A unit drawing one geometry object of a model with a working copy of its
// first material, and playback over the tracks of the unit's CM tree (its
// ".cma" file, or the model itself).
class AnimatedObjClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<AnimatedObjClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetupLights(uint64_t mask) override;
  void Tick(float dt) override;

  // Model folder + "/" + meshId + ".cm" (folder: mesh[meshId].path), the
  // tracks from the ".cma" beside it when there is one. roFlags go to CreateRO.
  void Load(const std::string& meshId, const std::string& objectName, uint64_t roFlags);
  void Play(float startTime);  // seconds
  void SetAnimFlags(uint64_t flags) { animFlags_ |= flags; }
  bool HasAnimFlags(uint64_t flags) const { return (animFlags_ & flags) != 0; }
  uint64_t AnimFlags() const { return animFlags_; }
  void SetPaused(bool paused);
  // time ÷ length; without tracks 0, then 1 once playback has ended.
  float GetProgress() const { return progress_; }
  int32_t GetFrameIndex() const { return frameIndex_; }
  float GetTime() const { return time_; }
  float GetLength() const { return length_; }
  TRenderObject* GetFirstRO();
  // The saved material's colours become white and the working colours that
  // white × factor.
  void SetIntensity(float factor);
  const D3DMATERIAL9& SavedMaterial() const { return savedMaterial_; }
  const D3DMATERIAL9& WorkingMaterial() const { return workingMaterial_; }

 private:
  void saveRoMaterial();
  bool hasTracks() const;

  uint64_t animFlags_ = 0;
  float progress_ = 0.0f;
  int32_t frameIndex_ = 0;
  D3DMATERIAL9 savedMaterial_{};
  D3DMATERIAL9 workingMaterial_{};
  float time_ = 0.0f;
  float length_ = 0.0f;
  bool ended_ = false;  // playback ran to its end since the last Play
};
