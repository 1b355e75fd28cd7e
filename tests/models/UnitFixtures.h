// Render units of the collision tests: free-standing units placed by a
// world matrix.
#pragma once

#include <memory>

#include "core/VectorLib.h"
#include "render/RE_BaseRenderUnit.h"

namespace collide_test {

// Discards the unit's tree and frees it all, as the clean-up after drawing does.
struct UnitDeleter {
  void operator()(TBaseRenderUnit* unit) const {
    unit->DiscardBRU();
    unit->Free();
    gDestroyManager->Process();
  }
};
using UnitPtr = std::unique_ptr<TBaseRenderUnit, UnitDeleter>;

// Its world matrix becomes `world` at once.
inline void PlaceUnit(TBaseRenderUnit* unit, const D3DMATRIX& world) {
  unit->SetLocalMatrix(world);
  unit->SmartTransform(nullptr);
}

inline UnitPtr MakeUnit(const D3DMATRIX& world = IdentityMatrix) {
  UnitPtr unit(TBaseRenderUnit::Create(nullptr));
  PlaceUnit(unit.get(), world);
  return unit;
}

// A physics unit that does nothing and lends no state: a unit is physical
// through it, and its physics is answered elsewhere or not at all.
class StatelessPhysics : public IRenderUnitPhysics {
 public:
  void SetOwnerBRU(TBaseRenderUnit*) override {}
  void ApplyMatrix() override {}
  float GetCollDist() override { return 1.0f; }
  void FreePhysicUnit() override {}
  IOwnerPhObj* GetPhysicOwner() override { return nullptr; }
};

inline D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m = IdentityMatrix;
  MatrixSetTranslation(m, D3DXVECTOR3(x, y, z));
  return m;
}

}  // namespace collide_test
