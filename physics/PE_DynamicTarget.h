// Physics target that follows a render unit: where the unit is and how it
// moves, through a dynamic position the model units bind for it.
#pragma once

#include <functional>

#include "core/EngineObject.h"
#include "physics/PE_Vectors.h"

class TBaseRenderUnit;

// What a bound position answers: each false once the unit is gone (the last
// values stay).
struct TPhTargetView {
  std::function<bool(D3DVECTOR&)> position;
  std::function<bool(IPhVector*&)> physicObject;
  std::function<bool(D3DVECTOR&)> velocity;
};

// Binds a position following `unit` for `owner`: the binding object, which the
// owner frees, and the view of its position; false when none could be made.
// The model units install it; until then no target can be set.
using PhTargetBinder =
    std::function<bool(TEngineObject* owner, TBaseRenderUnit* unit, TEngineObject*& binding, TPhTargetView& view)>;
extern PhTargetBinder gPhTargetBinder;

class TPhDynamicTargetObj : public TEngineObject {
 public:
  // Replaces the binding: the previous one is freed at once.
  void SetTarget(TBaseRenderUnit* unit);
  bool GetPos(D3DVECTOR& out);
  bool GetPhVelocity(IPhVector*& out);
  bool GetVelocity(D3DVECTOR& out);
  void Free() override;
  bool HasTarget() const { return c_HasTarget; }

 private:
  void dropBinding();

  TEngineObject* c_Binding = nullptr;
  TPhTargetView c_ITarget;
  bool c_HasTarget = false;
};
