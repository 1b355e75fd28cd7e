// Cinematic morph-animated object: the unit of talking heads, inventory item
// models and short clips shown in an interface viewport. It plays either a
// clip of "cinematics/" through the video renderer or a morphing model whose
// vertex animation comes from a ".cma" file (or a second model), with its
// parts, and a camera track for the viewport's camera when the animation
// carries two cameras.
#pragma once

#include <cstdint>
#include <string>

#include "models/CM_Multirole.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Updater.h"

class CameraAdapterClass;
class CMTreeClass;
class VideoRendererClass;

constexpr uint64_t MORPH_PLAYING = 1;
constexpr uint64_t MORPH_LOOP = 8;
constexpr uint64_t MORPH_PAUSED = 16;

constexpr uint64_t MORPH_SCENE_BACKGROUND = 1;  // Load flags: the background from the second model
constexpr uint64_t MORPH_SCENE_AMBIENT = 2;     // Load flags: the viewport's ambient colour from the second model

// The render unit's own tick under another name, so that the updater's Tick
// of the same signature can mean something else.
class TMorphedUnitTick : public TBaseRenderUnit {
 public:
  void Tick(float dt) final { UnitTick(dt); }

 protected:
  virtual void UnitTick(float dt) { TBaseRenderUnit::Tick(dt); }
};

class TMorphedUpdatable : public IUpdatableInterface {
 public:
  void Tick(float dt) final { UpdaterTick(dt); }
  void AfterTick() override {}

 protected:
  virtual void UpdaterTick(float dt) = 0;
};

class TMorphedAnimatedObjClass : public TMorphedUnitTick, public TMorphedUpdatable, public IVideoCarrier {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TMorphedAnimatedObjClass>; }
  void Setup(TBaseRenderUnit* parent) override;  // registers with the updater
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void RenderSelf() override;
  void SetVisible(bool on) override;  // also starts or stops the clip
  void SetupLights(uint64_t mask) override;
  TEngineObject* _GetSelf() override { return this; }

  // The clip cinematics/<meshId>.avi, .wmv or .ogg when one exists; else the
  // morphing object of the model mesh[meshId], animated from the ".cma"
  // beside it or from the second model, with eyes, head parts, lamps and
  // background when withParts. Flags: MORPH_SCENE_*.
  void Load(const std::string& meshId, const std::string& name, uint64_t flags, bool withParts,
            const std::string& objectName, const std::string& secondMeshId);
  void Play(float startTime);   // seconds
  void SetPaused(bool paused);  // and the linked object's, down the chain
  void SetLoop(bool loop);      // and the linked object's and the clip's
  // `other` follows this object's pause, loop and visibility; not owned.
  void LinkObject(TMorphedAnimatedObjClass* other);
  void GetVideoRenderer(IZkVideoRenderer*& out) override;

  CMTreeClass* GetModelTree() const { return modelTree_; }
  CameraAdapterClass* GetCameraAdapter() const { return cameraAdapter_; }
  TMorphedAnimatedObjClass* GetLinkedObject() const { return linked_; }
  uint64_t AnimFlags() const { return animFlags_; }
  float GetProgress() const { return progress_; }
  int32_t GetFrameIndex() const { return frameIndex_; }
  float GetTime() const { return time_; }
  float GetLength() const { return length_; }
  int64_t LastRenderedFrame() const { return lastRenderedFrame_; }

 protected:
  void UnitTick(float dt) override;
  void UpdaterTick(float dt) override { TickTree(dt); }

 private:
  bool loadClip(const std::string& meshId);
  void createEyes(CMTreeClass* model, CMTreeClass* animation);
  void createHeadParts(CMTreeClass* animation, CMTreeClass* model);
  void calcCurFrame();
  bool hasTracks() const;

  uint64_t animFlags_ = 0;
  float progress_ = 0.0f;
  int32_t frameIndex_ = 0;
  CMTreeClass* modelTree_ = nullptr;
  CameraAdapterClass* cameraAdapter_ = nullptr;
  VideoRendererClass* video_ = nullptr;
  int64_t lastRenderedFrame_ = -1;
  float time_ = 0.0f;    // seconds
  float length_ = 0.0f;  // seconds
  TMorphedAnimatedObjClass* linked_ = nullptr;
};

// Registers the class with the class registry.
void CM_RegisterMorphedAnimation();
