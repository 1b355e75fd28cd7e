// Small components a render unit carries: its own point lights, constant
// spinning about its axes, and a life tied to another object.
#pragma once

#include <cstdint>
#include <vector>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"
#include "render/RE_UnitComponents.h"

// The unit's list of Direct3D point lights, fed to the viewport's light manager.
class LightClass : public ClamClass, public ILights {
 public:
  explicit LightClass(TBaseRenderUnit* carrier) : ClamClass(carrier) {}

  // The tag is not kept; colours are D3DCOLOR words, the range is unbounded.
  void AddLight(int32_t tag, const D3DVECTOR& position, D3DCOLOR diffuse, D3DCOLOR specular, float attenuation0,
                float attenuation1) override;
  bool GetLight(int32_t index, D3DLIGHT9& out) override;  // false outside the list
  int32_t GetLightCount() override { return static_cast<int32_t>(lights_.size()); }
  ICreateCopy* CreateCopy(TBaseRenderUnit* newCarrier) override;

 private:
  std::vector<D3DLIGHT9> lights_;
};

// Axis bits of RotatorClass::SetAxes.
constexpr uint16_t ROTATE_X = 1;
constexpr uint16_t ROTATE_Y = 2;
constexpr uint16_t ROTATE_Z = 4;
constexpr uint16_t ROTATE_FREEAXIS = 8;

// Spins the unit about X, Y, Z and a free axis; angles in radians, speeds in
// turns per second.
class RotatorClass : public ClamClass, public IRotator {
 public:
  explicit RotatorClass(TBaseRenderUnit* carrier);

  // Advances every masked axis, or all four while the carrier carries
  // BRU2_FREEAXISROTATION; dt in milliseconds.
  void Tick(float dt) override;
  void SetAxes(uint16_t mask) override { axes_ = mask; }
  // m := R × m for each masked axis in the order X, Y, Z, free, each from the
  // incoming m: with several axes only the last one shows.
  void Apply(D3DMATRIX& m) override;
  void SetSpeedX(float speed) override { turn_[0].speed = speed; }
  void SetAngleX(float angle) override { turn_[0].angle = angle; }
  void SetSpeedY(float speed) override { turn_[1].speed = speed; }
  void SetAngleY(float angle) override { turn_[1].angle = angle; }
  void SetSpeedZ(float speed) override { turn_[2].speed = speed; }
  void SetAngleZ(float angle) override { turn_[2].angle = angle; }
  void SetSpeedAxis(float speed) override { turn_[3].speed = speed; }
  void SetAngleAxis(float angle) override { turn_[3].angle = angle; }
  void SetAxis(const D3DVECTOR& axis) override { axis_ = axis; }
  // The mask and the X, Y and Z state; the free axis starts afresh.
  ICreateCopy* CreateCopy(TBaseRenderUnit* newCarrier) override;

  uint16_t GetAxes() const { return axes_; }
  float GetAngle(int32_t axisIndex) const { return turn_[axisIndex].angle; }  // 0..3: X, Y, Z, free

 protected:
  void OnCarrierReleased() override { carrierFlags_ = nullptr; }

 private:
  struct Turn {
    float angle = 0.0f;
    float speed = 0.0f;
    D3DXMATRIX matrix = IdentityMatrix;
  };

  uint16_t axes_ = 0;
  Turn turn_[4];
  D3DXVECTOR3 axis_{0.0f, 0.0f, 0.0f};
  IFlags2* carrierFlags_ = nullptr;
};

// Discards its carrier when the linked object ceases to exist.
class KillerClass : public ClamClass {
 public:
  // Reports a nil carrier or link; links itself both ways with the link.
  KillerClass(TBaseRenderUnit* carrier, IEngineObject* link);

  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

 protected:
  void OnCarrierReleased() override;  // a later link notice discards nothing

 private:
  void discardCarrier(IEngineObject* sender);

  TBaseRenderUnit* carrier_ = nullptr;
  TEngineObject* link_ = nullptr;
  uint32_t carrierHandle_ = 0;  // the ids the carrier and link had when tied
  uint32_t linkHandle_ = 0;
};

// Lets every render unit make its rotator and killer on first use.
void RE_InstallComponentMakers();
