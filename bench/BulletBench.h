// The null-device world of the bullet benchmarks: the effects world with the
// bullet template "gun" (50 units a second, 6 long) and still ships of one
// sphere each (radius about 5) that the collision links answer as unmoving
// ships whose frames last 20 ms. Everything goes with the world.
#pragma once

#include <vector>

#include "bench/FxWorld.h"
#include "fx/FX_Bullet.h"
#include "models/CM_CollDetect.h"

namespace bench_support {

class BulletWorld : public EffectsWorld {
 public:
  explicit BulletWorld(const std::vector<D3DXVECTOR3>& shipPlaces)
      : EffectsWorld(
            "fx = {gun = {type = 'bullet', id = 'gun', velocity = '50', lifetime = '100000', len = '6'}} "
            "function GetGameTable(name) return 'gun^' end") {
    gun_ = gFXTemplates.empty() ? nullptr : gFXTemplates[0];
    for (const D3DXVECTOR3& at : shipPlaces) {
      TBaseRenderUnit* ship = TBaseRenderUnit::Create(gEngine);
      gEngine->AddChild(ship);
      ship->_Set(BRU_OPAQUE);
      ship->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
      ship->CreateBSpheresContainer();
      D3DXMATRIX place;
      D3DXMatrixTranslation(&place, at.x, at.y, at.z);
      ship->SetLocalMatrix(place);
      ship->SmartTransform(nullptr);
      ships_.push_back(ship);
    }
    savedLinks_ = gCollisionLinks;
    gCollisionLinks.physics = [this](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
      for (TBaseRenderUnit* ship : ships_)
        if (ship == unit) {
          velocity = D3DXVECTOR3(0, 0, 0);
          kind = 0;
          return true;
        }
      return false;
    };
    gCollisionLinks.createdShips = [this](std::vector<TBaseRenderUnit*>& out) {
      out.insert(out.end(), ships_.begin(), ships_.end());
    };
    gCollisionLinks.frameTime = [] { return 20.0f; };
  }
  ~BulletWorld() {
    gCollisionLinks = savedLinks_;
    FXBulletClass::FreeSharedQuads();
  }
  BulletWorld(const BulletWorld&) = delete;
  BulletWorld& operator=(const BulletWorld&) = delete;

  TBaseRenderUnit* Gun() const { return gun_; }  // null when the template did not load
  const std::vector<TBaseRenderUnit*>& Ships() const { return ships_; }

 private:
  TBaseRenderUnit* gun_ = nullptr;
  std::vector<TBaseRenderUnit*> ships_;
  CollisionLinks savedLinks_;
};

}  // namespace bench_support
