// Particle: the one sprite of the effects, a camera-facing textured quad with
// a colour, a size and a life, moving with a velocity slowed by friction,
// optionally cycling through a texture sequence or carrying a small model.
// Particles are drawn by the root's sprite renderers, come from the particle
// pool and go back to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "fx/FX_Base.h"
#include "models/CM_Lamps.h"
#include "render/RE_CameraInterfaces.h"
#include "render/RE_Clam.h"
#include "render/RE_Sprites.h"

// Material types of sprites; they choose the sprite renderer.
constexpr int32_t FX_MATERIAL_DEFAULT = 1;
constexpr int32_t FX_MATERIAL_SMOKE_BLEND = 3;
constexpr int32_t FX_MATERIAL_ALPHA = 4;

class IMaterialType {
 public:
  virtual int32_t GetMaterialType() = 0;
  virtual void SetMaterialType(int32_t type) = 0;

 protected:
  ~IMaterialType() = default;
};

// Colour at camera-distance fade t: 0 transparent black ... 1 the start colour.
class IFXFade {
 public:
  virtual float GetFadeAlpha() = 0;  // the end colour's alpha, 0..1
  virtual void SetFade(float t) = 0;

 protected:
  ~IFXFade() = default;
};

class ISize {
 public:
  virtual void SetSize(float size) = 0;  // current size and size scale
  virtual float GetSize() = 0;

 protected:
  ~ISize() = default;
};

// A component that recomputes its particle's colour at each update.
class IColorController {
 public:
  virtual void UpdateColor() = 0;
  virtual IColorController* CopyTo(IEngineObject* newCarrier) = 0;  // the same controller on another particle

 protected:
  ~IColorController() = default;
};

// Fades its particle out as the camera comes closer than factor × size;
// full colour from (factor + 1) × size on.
class FXCameraDistColorController : public ClamClass, public IColorController {
 public:
  FXCameraDistColorController(IEngineObject* carrier, float factor) : ClamClass(carrier), factor_(factor) {}
  void UpdateColor() override;
  IColorController* CopyTo(IEngineObject* newCarrier) override;
  float Factor() const { return factor_; }
  // The fade t at a camera distance for a size; false where the colour is
  // left alone (no distance, no size).
  static bool FadeAt(float distance, float size, float factor, float& t);

 private:
  void resolveCarrier(IEngineObject* carrier);

  float factor_;
  // The carrier's interfaces, cast once for the carrier they were cast from:
  // every particle asks on every tick.
  IEngineObject* resolvedCarrier_ = nullptr;
  IFXFade* fade_ = nullptr;
  ISize* size_ = nullptr;
  ICameraDistance* distance_ = nullptr;
};

class FXParticleClass final : public FXBaseClass,
                              public ISpriteRender,
                              public IMaterialType,
                              public IFXFade,
                              public ISize,
                              public ILampSprite {
 public:
  static constexpr float kDefaultLifeTime = 9999999.0f;

  TBRUClass ClassType() const override { return &NewRenderUnit<FXParticleClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;
  bool DiscardBRU() override;  // back to the particle pool: false
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  FXParticleClass* CreateFromLua(const std::string& id) override;
  bool IsSkippedInPass(int32_t pass) override { return pass == RENDER_PASS_OPAQUE; }
  void RenderSelf() override {}
  void SmartTransform(const D3DMATRIX*) override {}  // placed when queued
  void RenderInList(int16_t group, int32_t pass) override;
  RenderWalk GetRenderWalk() const override { return RenderWalk::OwnBlend; }
  void SetPosition(const D3DVECTOR& v) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;

  // ISpriteRender
  std::string GetName() override { return Name(); }
  float GetSize() override { return size_; }
  void GetTexture(IZkTexture*& out) override { FXBaseClass::GetTexture(out); }
  void GetPosition(D3DVECTOR& out) override;
  D3DCOLOR GetColor() override { return colour_; }
  const D3DXMATRIX& GetBillboardMatrix() override { return TBaseRenderUnit::GetBillboardMatrix(); }
  void SetCameraDistance(float distance) override { cameraDistance_ = distance; }
  float GetCameraDistance() override { return cameraDistance_; }
  int32_t GetMaterialType() override { return materialType_; }
  // IMaterialType
  void SetMaterialType(int32_t type) override { materialType_ = type; }
  // IFXFade
  float GetFadeAlpha() override { return AlphaToFloatEnd(); }
  void SetFade(float t) override;
  // ISize (the current size and its scale) and the lamp's SetSize (current and start size)
  void SetSize(float size) override;
  // ILampSprite
  void SetLifeTime(float seconds) override { lifetime_ = timeLeft_ = seconds; }
  void SetColor(D3DCOLOR colour) override { startColour_ = colour_ = colour; }
  void SetTexture(IZkTexture* texture) override { SetTextureInterface(texture); }

  void SetColorController(IColorController* controller);
  IColorController* GetColorController() const { return colourController_; }
  void SetVelocity(const D3DVECTOR& v) { velocity_ = v; }
  const D3DXVECTOR3& Velocity() const { return velocity_; }
  const D3DXVECTOR3& Position() const { return position_; }
  void SetFriction(float percentPerSecond) { friction_ = percentPerSecond; }
  void SetColors(D3DCOLOR start, D3DCOLOR end) { startColour_ = colour_ = start, endColour_ = end; }
  void SetSizes(float start, float end) { startSize_ = start, endSize_ = end; }
  float TimeLeft() const { return timeLeft_; }
  float LifeTime() const { return lifetime_; }
  D3DCOLOR StartColor() const { return startColour_; }
  D3DCOLOR EndColor() const { return endColour_; }
  float SizeScale() const { return sizeScale_; }
  int32_t CurrentFrame() const { return currentFrame_; }
  size_t FrameCount() const { return frames_ ? frames_->size() : 0; }
  // Invisible by its material type: alpha 0 for alpha-blended kinds, else black.
  bool IsInvisible() const {
    return materialType_ == FX_MATERIAL_ALPHA ? (colour_ >> 24) == 0 : (colour_ & 0x00FFFFFF) == 0;
  }

 protected:
  void SceneTick(float dt) override;

 private:
  float AlphaToFloatEnd() const { return static_cast<float>(endColour_ >> 24) / 255.0f; }
  void loadSequence(const std::string& pattern);
  void loadMesh(const std::string& id, const std::string& meshName);

  void releaseColorController();
  void fadeByCameraDistance();

  // What every frame's tick and draw read lies together, next to the
  // texture: a battle ticks and draws thousands of particles a frame.
  float lifetime_ = kDefaultLifeTime, timeLeft_ = kDefaultLifeTime;
  D3DCOLOR startColour_ = 0x80FFFFFF, colour_ = 0x80FFFFFF, endColour_ = 0;
  int32_t materialType_ = FX_MATERIAL_DEFAULT;
  float startSize_ = 1, endSize_ = 1;
  float sizeScale_ = 1;
  float size_ = 1;
  float friction_ = 0;
  float cameraDistance_ = 0;
  // The colour controller is this particle's own camera-distance fade: the
  // tick fades by its factor without going to the controller.
  bool fadesByCamera_ = false;
  float fadeFactor_ = 0;
  D3DXVECTOR3 position_;
  D3DXVECTOR3 velocity_;
  IColorController* colourController_ = nullptr;
  std::shared_ptr<std::vector<IZkTexture*>> frames_;  // shared by a template and its copies
  int32_t currentFrame_ = 0;
  std::string textureName_;
};
