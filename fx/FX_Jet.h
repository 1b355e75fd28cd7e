// Engine jet: the exhaust of a ship's nozzle. It follows the nozzle and
// leaves a trail, either a ribbon of the positions the nozzle passed in the
// last moments, drawn as one textured strip that fades along its length, or
// a row of particles laid along the path. The nozzle controller scales its
// lifetime with the thrust and switches particle emission (FXJET_EMIT); a
// jet taken from its controller (FXJET_FINISH) runs out and goes back to
// the jet pool.
#pragma once

#include <string>
#include <vector>

#include "fx/FX_Base.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderManagers.h"

class FXJetClass : public FXBaseClass, public IFXJet {
 public:
  static constexpr size_t kMaxPoints = 50;
  static constexpr uint32_t kQuads = 300;  // of the ribbon's render object
  static constexpr float kAtRest = 0.0001f;

  struct Point {
    D3DXVECTOR3 position;
    float lifetime = 0, timeLeft = 0;
    D3DCOLOR colour = 0;
  };

  TBRUClass ClassType() const override { return &NewRenderUnit<FXJetClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;
  bool DiscardBRU() override;  // back to the jet pool: false
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  FXJetClass* CreateFromLua(const std::string& id) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void RenderSelf() override;

  // IFXJet
  float GetThickness() override { return thickness_; }
  void ScaleLifeTime(float factor) override { currentLifeTime_ = baseLifeTime_ * factor; }
  void ScaleSpawnTimeDelta(float factor) override { spawnInterval_ = baseSpawnInterval_ * factor; }
  float GetSpawnTimeDelta() const { return baseSpawnInterval_; }

  // Oldest first; the oldest may have run out: it marks where the trail ends.
  const std::vector<Point>& Points() const { return points_; }
  float CurrentLifeTime() const { return currentLifeTime_; }
  D3DCOLOR Colour() const { return colour_; }
  TBaseRenderUnit* ParticleTemplate() const { return particleTemplate_; }
  IDynamicTargetPosition* Carrier() const { return carrier_; }
  // Follows another position source (linked both ways; released with the jet).
  void SetCarrier(IDynamicTargetPosition* carrier);
  // Builds the ribbon's quads of this frame (view-space corners and colours);
  // what RenderSelf draws. The list is the jet's own, valid until the next call.
  struct Corner {
    D3DXVECTOR3 position;
    D3DCOLOR colour;
  };
  const std::vector<Corner>& BuildRibbon(const D3DXMATRIX& toView);

 protected:
  void SceneTick(float dt) override;

 private:
  void ribbonStep(float dt);
  void particleStep(float dt);
  void agePoints(float dt);
  void prunePoints();
  void addPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& c, const D3DXVECTOR3& v);      // c, v: the carrier's state
  void emitParticle(const D3DXVECTOR3& p, const D3DXVECTOR3& c, const D3DXVECTOR3& v);  // c, v: the carrier's state
  bool carrierState(D3DXVECTOR3& position, D3DXVECTOR3& velocity);
  float ageAt(const D3DXVECTOR3& p, const D3DXVECTOR3& carrierPosition, const D3DXVECTOR3& velocity) const;
  void dropCarrier();
  void releaseRibbonObject();

  float baseLifeTime_ = 100, currentLifeTime_ = 100;
  D3DCOLOR colour_ = 0x80FFFFFF;
  float thickness_ = 10;
  std::string textureName_;
  std::vector<Point> points_;  // oldest first
  float spawnInterval_ = 0.3f, baseSpawnInterval_ = 0.3f;
  D3DXVECTOR3 lastPosition_;
  float minDistance_ = 200;
  IDynamicTargetPosition* carrier_ = nullptr;
  bool holdsRibbonObject_ = false;  // counted among the users of the jets' shared render object
  std::string particleTemplateName_;
  TBaseRenderUnit* particleTemplate_ = nullptr;
  // The ribbon's working lists, kept so that a drawn jet allocates nothing
  // once they have grown to its points.
  struct RibbonRecord {
    D3DXVECTOR3 position, direction, side;
    D3DCOLOR colour;
  };
  std::vector<RibbonRecord> records_;
  std::vector<D3DXVECTOR3> ribbonPoints_;  // the records' points, moved to the view in one batch
  std::vector<Corner> corners_;
};

// Installs the nozzles' jet service (jets spawned from the "nozzlejet" templates).
void FX_InstallJetService();
