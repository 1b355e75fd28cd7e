// Stand-ins the effect tests steer: a position source moved by hand and a
// sound engine whose 3D instances the test ends.
#pragma once

#include <vector>

#include "models/CM_DynamicPosition.h"
#include "sound/SE_SoundGag.h"

namespace fx_test {

class FakePosition : public TEngineObject, public IDynamicTargetPosition {
 public:
  bool GetPosition(D3DVECTOR& out) override {
    out = position;
    return unit != nullptr;
  }
  bool GetTargetBRU(TBaseRenderUnit*& out) override {
    out = unit;
    return unit != nullptr;
  }
  bool GetVelocity(D3DVECTOR& out) override {
    out = velocity;
    return unit != nullptr;
  }
  bool GetPhysicObject(IPhVector*& out) override {
    out = nullptr;
    return false;
  }
  bool GetMatrix(D3DMATRIX& out) override { return false; }
  bool GetDirection(D3DVECTOR& out) override { return false; }

  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
  TBaseRenderUnit* unit = nullptr;
};

class FakeController : public TEngineObject, public ISoundObjectController {
 public:
  void SetPosAndVelocity(const D3DVECTOR& p, const D3DVECTOR& v) override {
    position = p;
    velocity = v;
  }
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
};

// Sound on; every 3D request plays and is recorded.
class FakeSound : public TSoundGag {
 public:
  struct Play {
    int32_t soundId, minDistance, maxDistance, priority;
    FakeController* controller;
    uint32_t handle;  // the controller's, to tell whether it is still there
  };
  bool IsEnabled() override { return true; }
  int32_t Add(uint8_t, const std::string& fileName, int32_t, int32_t, const std::string&, bool) override {
    files.push_back(fileName);
    return static_cast<int32_t>(files.size()) - 1;
  }
  ISoundObjectController* Play3DSound(uint8_t, int32_t soundId, int32_t minDistance, int32_t maxDistance,
                                      int32_t priority, IEngineObject* owner) override {
    auto* controller = new FakeController();
    if (owner) controller->LinkSubscriber(owner);
    plays.push_back({soundId, minDistance, maxDistance, priority, controller, controller->Handle()});
    return controller;
  }
  std::vector<std::string> files;
  std::vector<Play> plays;
};

}  // namespace fx_test
