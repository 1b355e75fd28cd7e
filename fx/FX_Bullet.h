// Gun bullet: the visible and colliding part of a shot. Set up by a bullet
// configuration (shooter, its helper, target), it flies on its own in the
// updater's bullet bucket, draws itself as one camera-facing streak (or
// shows a mesh effect instead), and when its motion reaches a ship it puts
// its hit effects at the contact, moves there and fires its collision event.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fx/FX_Base.h"
#include "models/CM_Ship.h"

class CollDataClass;
class IBRUCollisionInfo;
class TRenderObject;

// The flight of one bullet: position, velocity, life, size and colour.
struct KineticParticleClass {
  float lifeFraction = 1;
  float step = 0;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 direction{0, 0, 1};
  float lifetime = 0, timeLeft = 0;
  float sizeScale = 1, size = 1;
  float startSize = 1, endSize = 1;
  D3DCOLOR startColour = 0x80FFFFFF, colour = 0x80FFFFFF, endColour = 0;

  void SetLifeTime(float seconds) { lifetime = timeLeft = seconds; }
  void Step(float seconds);
  void UpdateSize();
  void UpdateColor();
  void Move() { position += velocity * step; }
};

class FXBulletClass : public FXBaseClass, public IBRUVelocity {
 public:
  static constexpr uint32_t kQuads = 1000;  // in the shared streak object

  TBRUClass ClassType() const override { return &NewRenderUnit<FXBulletClass>; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  void Setup(TBaseRenderUnit* parent) override;
  void GetPosition(D3DVECTOR& out) override { out = kinetic_.position; }
  void SetFromDescStruct(IFXConfigBase* config) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  FXBulletClass* CreateFromLua(const std::string& id) override;
  void SpawnStartEffect(TBaseRenderUnit* fxTemplate) override;
  void SpawnInitiatorEffect(TBaseRenderUnit* fxTemplate) override;
  void SpawnTargetEffect(TBaseRenderUnit* fxTemplate) override;
  void SpawnEffects(TBaseRenderUnit* start, TBaseRenderUnit* initiator, TBaseRenderUnit* target) override;

  // IBRUVelocity: the flight's velocity, which the collision detector asks for.
  bool GetVelocity(D3DVECTOR& out) override;
  void SetColor(D3DCOLOR argb) { kinetic_.startColour = kinetic_.colour = argb; }
  // The collision of the last hit as its information object; nil before a hit.
  IBRUCollisionInfo* GetCollisionInfo();

  const KineticParticleClass& Kinetic() const { return kinetic_; }
  float StreakLength() const { return length_; }
  const std::vector<BurstData>* Bursts() const { return bursts_.get(); }
  // The streak's corners in view space (0, 1, 2, 3) for a view matrix.
  void StreakCorners(const D3DXMATRIX& view, D3DXVECTOR3 corners[4]) const;
  static void FreeSharedQuads();  // the shared streak object goes (tests, shutdown)

 protected:
  void SceneTick(float) override {}  // the updater moves bullets
  void _Tick(float dt) override;

 private:
  void spawnFollowUp(TBaseRenderUnit* fxTemplate, IDynamicTargetPosition* at, bool smoke);
  void hit(CollDataClass* collision);
  void releasePositions();

  CollDataClass* collision_ = nullptr;
  std::string textureName_;
  std::shared_ptr<std::vector<IZkTexture*>> frames_;
  int32_t currentFrame_ = 0;
  float speed_ = 0;
  float length_ = 1;
  float lengthFactor_ = 1;  // the entry's len
  std::shared_ptr<std::vector<BurstData>> bursts_;
  IDynamicTargetPosition* initiatorPosition_ = nullptr;
  IDynamicTargetPosition* targetPosition_ = nullptr;
  float lengthMin_ = 1, lengthMax_ = 1;
  TBaseRenderUnit* meshTemplate_ = nullptr;
  std::string meshName_;
  KineticParticleClass kinetic_;
};
