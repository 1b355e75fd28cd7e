// Lamps: a light sprite (a particle spawned from the effect template
// "fx_simple_lamp") with a colour, a size and an intensity that is constant,
// sinusoidal, blinking or flickering; with a light range the lamp also
// lights its parent as a point light. Running lights, jet glows, the lights
// of CM models and the debug helper markers are lamps.
#pragma once

#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

class IZkTexture;
class DynamicPositionClass;

// Lamp modes and states in the unit's flags; ClearModes leaves the static bit.
constexpr uint64_t LAMP_SINUS = 0x400;
constexpr uint64_t LAMP_BLINK = 0x800;
constexpr uint64_t LAMP_FLICKER = 0x8000000;
constexpr uint64_t LAMP_STATIC = 0x10000000000;
constexpr uint64_t LAMP_SPRITE = 0x200;  // set on a lamp's sprite

constexpr const char* kLampSpriteTemplate = "fx_simple_lamp";
constexpr float kLampSpriteLifeTime = 1e10f;  // seconds: the sprite never dies of age
constexpr float kLampMinIntensity = 0.001f;   // a lamp at or below it is not drawn

// A lamp's sprite as the lamp drives it; the effects' particle answers it.
class ILampSprite {
 public:
  virtual void SetLifeTime(float seconds) = 0;  // lifetime and time left
  virtual void SetSize(float size) = 0;         // current and start size
  virtual void SetColor(D3DCOLOR colour) = 0;
  virtual void SetTexture(IZkTexture* texture) = 0;

 protected:
  ~ILampSprite() = default;
};

class TLampClass : public TBaseRenderUnit, public ILampLight {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TLampClass>; }
  void Setup(TBaseRenderUnit* parent) override;  // sine mode, blend pass, visible; counted
  void Free() override;
  bool IsSkippedInPass(int32_t pass) override;  // the blend pass only
  void RenderSelf() override {}                 // the sprite draws
  // Colour, size, base intensity, flicker amplitude and light range; phase,
  // frequency and intensity start anew, and the copy draws its copy of the sprite.
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void Tick(float dt) override;  // milliseconds; nothing while the game is paused
  // The sprite's, when the lamp is lit above 0.001 and inside its camera's view.
  void RenderInList(int16_t group, int32_t pass) override;
  RenderWalk GetRenderWalk() const override { return RenderWalk::OwnBlend; }

  // Spawns the sprite under the lamp. Until effect templates are loaded
  // there are none to spawn: the lamp stays without a sprite and says so.
  void CreateSprite();
  void ClearModes();  // sine, blink and flicker off; the static bit stays
  void SetSinusMode();
  void SetBlinkMode();
  void SetStaticMode();
  void SetFlickerMode(float amplitude);
  void SetFrequency(float hz) { frequency_ = hz; }
  void SetPhase(float radians) { phase_ = radians; }
  // The sprite's colour := the lamp colour × x, alpha 255.
  void SetIntensity(float x);
  void SetBaseIntensity(float x);
  void ScaleIntensity(float factor) { SetIntensity(baseIntensity_ * factor); }
  float GetIntensity() override { return intensity_; }
  void SetColor(D3DCOLOR argb) { colour_ = argb; }
  D3DCOLOR GetColor() override { return colour_; }
  void SetSize(float x);    // stored and applied
  void ApplySize(float x);  // the sprite's size only
  void ScaleSize(float factor) { ApplySize(size_ * factor); }
  void SetTexture(const std::string& name);  // loaded through the texture manager
  void SetTextureInterface(IZkTexture* texture);
  void SetLightRange(float range) { lightRange_ = range; }  // 0: no point light
  float GetLightRange() override { return lightRange_; }
  // The lamp draws at the unit's position from then on.
  void FollowUnit(TBaseRenderUnit* unit);

  float GetPhase() const { return phase_; }
  float GetFrequency() const { return frequency_; }
  float GetSize() const { return size_; }
  float GetBaseIntensity() const { return baseIntensity_; }
  float GetFlickerAmplitude() const { return flickerAmplitude_; }
  TBaseRenderUnit* GetSprite() const { return sprite_; }
  DynamicPositionClass* GetFollowPosition() const { return followPosition_; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  static int64_t LiveLampCount();

 private:
  ILampSprite* sprite();  // nil without a live sprite
  void bindSprite(TBaseRenderUnit* unit);
  void flicker();

  float phase_ = 0.0f;
  float frequency_ = 1.0f;
  float intensity_ = 1.0f;
  D3DCOLOR colour_ = 0x00FFFFFF;
  float size_ = 10.0f;
  float baseIntensity_ = 1.0f;
  float flickerAmplitude_ = 0.5f;
  float lightRange_ = 0.0f;
  TBaseRenderUnit* sprite_ = nullptr;
  ILampSprite* lampSprite_ = nullptr;  // sprite_ as the lamp drives it, cast once
  uint32_t spriteHandle_ = 0;
  uint64_t spriteCheckedAt_ = 0;  // the handle drops counted when sprite_ was last found live
  DynamicPositionClass* followPosition_ = nullptr;
};
