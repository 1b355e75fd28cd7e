/*
 * Runs a portal effect on a fixed 100 ms clock and checks its phases, its clock and its key frame
 * against one another. The fixture writes the model and its animation to disk and registers two
 * templates; tests that spawn one load the templates first and then open the gate. Other tests
 * check that a waiting unit is taken in only after closing, that script commands reach the portal
 * through its effect row, and that the clip plane is set and switched off again.
 */
#include "fx/FX_Portal.h"

#include <gtest/gtest.h>

#include "fx/FX_BeamTemplates.h"
#include "models/CM_VEffectRows.h"
#include "models/CM_Writer.h"
#include "render/RE_D3D.h"
#include "render/RE_FXDescr.h"
#include "tests/fx/FXWorld.h"
#include "tools/cmtool/CMT_Fx.h"

namespace {

using fx_test::FXTest;

class FXPortalTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    CMTreeClass model, animation;
    cmtool::MakePortal(model);
    cmtool::MakePortalAnimation(animation);
    CMSaveTree(model, folder_ + "/portal.cm");
    CMSaveTree(animation, folder_ + "/portal.cma");
    world_->AddMesh("portal", "{path = " + LuaQuote(folder_) + ", name = 'portal'}");
    AddFx("fx_simple_lamp", "{type = 'particle', id = 'fx_simple_lamp'}");  // the gate light's sprite
    // The values are percentages of the whole run: with 10 s in all, 30 and 70 put the open phase
    // between 3 s and 7 s.
    AddFx("gate", "{type = 'portal', id = 'gate', mesh = 'portal', t1 = '30', t2 = '70'}");
    AddFx("gate_default", "{type = 'portal', id = 'gate_default', mesh = 'portal'}");
  }
  // Call it after FXLoadTemplates, since the id is turned into a template handle here. The result
  // is null if the template spawns something other than a portal.
  FXPortalClass* Open(const std::string& id = "gate") {
    FXDescrStruct desc{};
    desc.PortalPosition = D3DXVECTOR3(0, 0, 500);
    desc.PortalMatrix = IdentityMatrix;
    return dynamic_cast<FXPortalClass*>(gEngine->SpawnEffect(Hex(id), &desc));
  }
  // Ticks in 100 ms steps up to the time (seconds since the start).
  static void RunTo(FXPortalClass* portal, float& now, float until) {
    // The caller keeps the clock, so a second call goes on from where the first stopped: 29 ticks
    // to 2.9, then 3 more to 3.2. The small margin absorbs the rounding of repeated 0.1f sums,
    // which could otherwise add a tick too many.
    for (; now < until - 1e-3f; now += 0.1f) portal->Tick(100);
  }
};

TEST_F(FXPortalTest, ItOpensLoopsWhileOpenClosesOnRequestAndGoes) {
  FXLoadTemplates();
  for (const char* id : {"gate", "gate_default"}) {  // empty t1 and t2 keep 30 % and 70 %
    FXPortalClass* portal = Open(id);
    ASSERT_NE(portal, nullptr);
    EXPECT_FLOAT_EQ(portal->TotalTime(), 10.0f);
    EXPECT_FLOAT_EQ(portal->T1(), 3.0f);
    EXPECT_FLOAT_EQ(portal->T2(), 7.0f);
    float now = 0;
    RunTo(portal, now, 2.9f);
    EXPECT_TRUE(portal->State() & PORTAL_OPENING);
    RunTo(portal, now, 3.2f);
    EXPECT_TRUE(portal->State() & PORTAL_OPEN);
    RunTo(portal, now, 20.0f);  // no request: the open phase loops between 3 and 7 s
    EXPECT_TRUE(portal->State() & PORTAL_OPEN);
    EXPECT_GE(portal->Time(), 3.0f);
    EXPECT_LE(portal->Time(), 7.0f);
    portal->RequestClose();
    // The open phase lasts 4 s, so 40 steps reach t2 from wherever the loop stands. The tolerance
    // below allows for a step that lands up to 0.1 s past it.
    for (int step = 0; step < 40 && !(portal->State() & PORTAL_CLOSING); ++step) portal->Tick(100);
    EXPECT_NEAR(portal->Time(), 7.0f, 0.15f);  // closing starts at t2
    // From about 7.0 s, 25 ticks lead to about 9.5 s, still short of the end; the six that follow
    // are enough to pass 10 s.
    for (int step = 0; step < 25; ++step) portal->Tick(100);
    EXPECT_FALSE(portal->_Is(BRU_DISCARDED));
    for (int step = 0; step < 6 && !portal->_Is(BRU_DISCARDED); ++step) portal->Tick(100);
    EXPECT_TRUE(portal->State() & PORTAL_CLOSED);
    EXPECT_TRUE(portal->_Is(BRU_DISCARDED));
    EXPECT_FLOAT_EQ(portal->Time(), 10.0f);  // time stops at the end
    EXPECT_EQ(portal->Frame(), 300);         // the last key
    // The portal is only marked as discarded and still exists, so one more long tick can show that
    // its clock stays put.
    portal->Tick(1000);
    EXPECT_FLOAT_EQ(portal->Time(), 10.0f);
  }
}

// An early request is remembered and does not cut the opening short. It also stops the loop: the
// first arrival at 7 s goes straight on to closing.
TEST_F(FXPortalTest, ACloseRequestWhileOpeningWaitsForTheOpenPhasesEnd) {
  FXLoadTemplates();
  FXPortalClass* portal = Open();
  portal->RequestClose();
  float now = 0;
  RunTo(portal, now, 6.9f);
  EXPECT_TRUE(portal->State() & PORTAL_OPEN);
  RunTo(portal, now, 7.1f);
  EXPECT_TRUE(portal->State() & PORTAL_CLOSING);
}

TEST_F(FXPortalTest, AUnitWaitingForThePortalIsTakenInOnlyWhenItHasClosed) {
  FXLoadTemplates();
  FXPortalClass* portal = Open();
  TBaseRenderUnit* ship = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(ship);
  // This only notes the wish to move; the ship keeps its present parent until the portal's time
  // has run out at 10 s, which the two checks at 9.9 and 10.1 enclose.
  ship->SetPendingParent(portal);
  portal->RequestClose();
  float now = 0;
  RunTo(portal, now, 9.9f);
  EXPECT_EQ(ship->Parent(), gEngine);  // still flying in the root's frame
  RunTo(portal, now, 10.1f);
  EXPECT_EQ(ship->Parent(), portal);
}

// A stand-in physics unit: only its presence counts.
class StandInPhysics : public IRenderUnitPhysics {
 public:
  void SetOwnerBRU(TBaseRenderUnit*) override {}
  void ApplyMatrix() override {}
  float GetCollDist() override { return 1; }
  void FreePhysicUnit() override {}
  IOwnerPhObj* GetPhysicOwner() override { return nullptr; }
};

TEST_F(FXPortalTest, ScriptsCloseThePortalAndMakeAShipWaitForItThroughItsRow) {
  FXLoadTemplates();
  FX_InstallBeamEffects();
  FXPortalClass* portal = Open();
  IVEffectRow* row = CM_FindVEffectRow(portal);
  ASSERT_NE(row, nullptr);
  TBaseRenderUnit* ship = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(ship);
  ship->SetStrID("wing");
  // Without a physics unit the ship is refused with a fatal report, which the test support turns
  // into an exception. The commands are given in differing case here and below, and all of them
  // must be understood.
  EXPECT_THROW(row->Modify(portal, {CM_VEffectId(portal), "addchild", "wing"}), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit)");
  StandInPhysics physics;
  ship->SetBPU(&physics);
  row->Modify(portal, {CM_VEffectId(portal), "AddChild", "wing"});
  EXPECT_EQ(ship->GetPendingParent(), portal);
  EXPECT_EQ(ship->Parent(), gEngine);  // not yet: it is taken in when the portal has closed
  row->Modify(portal, {CM_VEffectId(portal), "CLOSE"});
  EXPECT_TRUE(portal->State() & PORTAL_CLOSEREQUESTED);
  // The physics unit lives on this function's stack while the ship stays in the engine's tree, so
  // it is detached before it goes out of scope.
  ship->SetBPU(nullptr);
}

TEST_F(FXPortalTest, TheClipPlaneRunsThroughTheOpeningFacingAgainstTheGatesY) {
  FXLoadTemplates();
  FXPortalClass* portal = Open();
  EXPECT_NEAR(portal->PlaneNormal().y, -1.0f, 1e-5f);  // minus the matrix's y axis
  portal->SmartTransform(nullptr);
  portal->RenderSelf();
  const float* plane = portal->ClipPlane();
  EXPECT_NEAR(plane[1], -1.0f, 1e-5f);
  // For the normal (0, -1, 0) the fourth term is minus the dot product with the entry point: -(0 *
  // 0 - 1 * 0 + 0 * 500) = 0.
  EXPECT_NEAR(plane[3], 0.0f, 1e-4f);  // the entry point at (0, 0, 500) lies on it
  DWORD enabled = 0;
  gD3DDevice->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
  // The state is a bit mask with one bit per plane, so 1 means that plane 0 alone is on. It has to
  // be cleared afterwards, or whatever is drawn next would be clipped too.
  EXPECT_EQ(enabled, 1u);
  portal->RestoreRenderStates();
  gD3DDevice->GetRenderState(D3DRS_CLIPPLANEENABLE, &enabled);
  EXPECT_EQ(enabled, 0u);
}

TEST_F(FXPortalTest, AGateOfNoLengthSharesOutNothing) {
  // Created directly rather than from a template, so it has no run time. A plain division of time
  // by length would not give a usable fraction here; the expected result is 0, and with it key 0.
  auto* portal = TBaseRenderUnit::Create<FXPortalClass>(gEngine);
  gEngine->AddChild(portal);
  portal->Tick(100);
  EXPECT_FLOAT_EQ(portal->Fraction(), 0.0f);
  EXPECT_EQ(portal->Frame(), 0);
}

}  // namespace
