/*
 * Checks how a TPhDynamicTargetObj gets its answers through the replaceable global
 * gPhTargetBinder. SetTarget obtains a binding object and a view of callbacks, and GetPos and
 * GetVelocity depend on that binding. The first test plugs in a stub binder whose bindings are
 * counted; the second calls RegisterPhysicOpsMaker and reads a real unit's position. In both, the
 * target goes before the unit it looks at.
 */
#include "physics/PE_DynamicTarget.h"

#include <gtest/gtest.h>

#include "models/CM_PhysicOps.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/FreePtr.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Goes up in Binding's constructor and down in its destructor, so a replaced binding that stayed
// alive would leave 2 after the second SetTarget.
int gLiveBindings = 0;

class Binding : public TEngineObject {
 public:
  Binding() { ++gLiveBindings; }
  ~Binding() override { --gLiveBindings; }
};

TEST(DynamicTarget, EachSetTargetReplacesTheBindingAndQueriesNeedOne) {
  vesk_test::ErrorCapture capture;
  vesk_test::RestoreGlobals<PhTargetBinder> restore(gPhTargetBinder);
  gPhTargetBinder = [](TEngineObject*, TBaseRenderUnit* unit, TEngineObject*& binding, TPhTargetView& view) {
    binding = new Binding;
    // The closure keeps a bare pointer to the unit, so the view must not be asked once the unit is
    // gone.
    view.position = [unit](D3DVECTOR& out) {
      unit->GetPosition(out);
      return true;
    };
    view.physicObject = [](IPhVector*& out) {
      out = nullptr;
      return false;
    };
    view.velocity = [](D3DVECTOR& out) {
      out = D3DXVECTOR3(0, 0, 0);
      return false;
    };
    return true;
  };
  vesk_test::FreePtr<TPhDynamicTargetObj> target(new TPhDynamicTargetObj);
  D3DVECTOR p;
  EXPECT_THROW(target->GetPos(p), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TPhDynamicTargetObj.GetPos: c_ITarget = nil");
  EXPECT_THROW(target->GetVelocity(p), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TPhDynamicTargetObj.GetVelocity: c_ITarget = nil");

  TBaseRenderUnit* unit = TBaseRenderUnit::Create(nullptr);
  target->SetTarget(unit);
  target->SetTarget(unit);
  EXPECT_EQ(gLiveBindings, 1) << "two SetTarget calls leave one binding";
  EXPECT_TRUE(target->GetPos(p));
  // Nothing in the test deletes a Binding itself, so the count reaches 0 only if the target's end
  // releases it.
  target.reset();
  EXPECT_EQ(gLiveBindings, 0);
  unit->DiscardBRU();
  unit->Free();
  gDestroyManager->Process();
}

}  // namespace

namespace {

TEST(DynamicTarget, TheModelsBindAPositionThatFollowsTheUnit) {
  vesk_test::ErrorCapture capture;
  vesk_test::RestoreGlobals<PhTargetBinder, RenderUnitMakers> restore(gPhTargetBinder, gRenderUnitMakers);
  RegisterPhysicOpsMaker();
  TBaseRenderUnit* unit = TBaseRenderUnit::Create(nullptr);
  D3DXMATRIX m = IdentityMatrix;
  MatrixSetTranslation(m, D3DXVECTOR3(3, 4, 5));
  unit->SetLocalMatrix(m);
  unit->SmartTransform(nullptr);
  {
    // The inner scope ends the target before the unit is discarded below.
    vesk_test::FreePtr<TPhDynamicTargetObj> target(new TPhDynamicTargetObj);
    target->SetTarget(unit);
    target->SetTarget(unit);
    D3DVECTOR p{0, 0, 0};
    EXPECT_TRUE(target->GetPos(p));
    EXPECT_EQ(D3DXVECTOR3(p), D3DXVECTOR3(3, 4, 5));
    D3DVECTOR v;
    EXPECT_FALSE(target->GetVelocity(v)) << "no physical unit";
  }
  unit->DiscardBRU();
  unit->Free();
  gDestroyManager->Process();
  EXPECT_TRUE(capture.Messages().empty());
}

}  // namespace
