/*
 * Exercises the parts a render unit carries: the rotator that turns it, the killer that discards
 * it when a linked unit goes, and its lights. The fixture installs the component makers, hangs
 * each test's units under one root and compares the count of live engine objects before and after,
 * so a component that outlives its unit fails the test. Rotators are driven by Tick() and read
 * back through GetAngle() or by applying them to the identity matrix. Killers act through the
 * notice a dying link sends, so those tests must run the destroy queue with endOfFrame() before
 * they look at the result.
 */
#include "render/RE_Components.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

#include "core/Conversions.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A unit that counts how often it is marked discarded.
class CountingUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<CountingUnit>; }
  void MarkDiscarded() override {
    ++marks;
    TBaseRenderUnit::MarkDiscarded();
  }
  int marks = 0;
};

class UnitComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    gDestroyManager->Process();  // what earlier tests released
    objectsBefore = TEngineObject::LiveObjectCount();
    RE_InstallComponentMakers();
    root = TBaseRenderUnit::Create(nullptr);
    root->SetName("root");
    root->_Set(BRU_ROOT);
  }
  // The root must go and the queue must run before the count is taken, since released objects stay
  // alive until Process().
  void TearDown() override {
    root->DiscardBRU();
    root->Release();
    gDestroyManager->Process();
    EXPECT_EQ(TEngineObject::LiveObjectCount(), objectsBefore);
  }
  template <typename T = TBaseRenderUnit>
  T* child(const std::string& name) {
    T* unit = TBaseRenderUnit::Create<T>(root);
    unit->SetName(name);
    root->AddChild(unit);
    return unit;
  }
  RotatorClass* rotatorOf(TBaseRenderUnit* unit) {
    IRotator* rotator = nullptr;
    unit->GetRotator(rotator);
    return dynamic_cast<RotatorClass*>(rotator);
  }
  // Cleans and packs the root's child list before the queue deletes anything, so the list keeps no
  // pointer to a unit that is about to be freed.
  void endOfFrame() {
    root->CleanAndRemoveZeroElementsFromChildsBRUList();
    root->PackChildLists();
    gDestroyManager->Process();
  }
  // The rotation the rotator applies to the identity.
  static D3DXMATRIX applied(IRotator* rotator) {
    D3DXMATRIX m = IdentityMatrix;
    rotator->Apply(m);
    return m;
  }

  vesk_test::ErrorCapture errors;
  // Built with the fixture, so it takes its copy of the makers before SetUp() installs others.
  vesk_test::RestoreGlobals<RenderUnitMakers> makers{gRenderUnitMakers};
  size_t objectsBefore = 0;
  TBaseRenderUnit* root = nullptr;
};

// Gives the expected matrix straight from D3DX, independent of the rotator. freeAxis is read only
// when axis is not 0, 1 or 2, so callers testing those may pass {}.
D3DXMATRIX rotationAbout(int axis, float angle, const D3DXVECTOR3& freeAxis) {
  D3DXMATRIX m;
  switch (axis) {
    case 0:
      return *D3DXMatrixRotationX(&m, angle);
    case 1:
      return *D3DXMatrixRotationY(&m, angle);
    case 2:
      return *D3DXMatrixRotationZ(&m, angle);
    default:
      return *D3DXMatrixRotationAxis(&m, &freeAxis, angle);
  }
}

// Speeds are turns per second and ticks are milliseconds. At -0.5 a tick of 250 ms is -1/8 turn,
// or -π/4, which wraps to 1.75π; three ticks give -3/8 turn, or 1.25π. At 0.5, five ticks of 500
// ms make 1.25 turns and leave π/2.
TEST_F(UnitComponents, RotatorTurnsEachAxisAtItsSpeedAndWrapsWithoutJump) {
  struct Case {
    const char* name;
    int axis;  // 0..3: X, Y, Z, free
    float speed;
    float tickMs;
    int ticks;
    float angle;  // expected, in 0..2π
  } const cases[] = {
      {"quarter turn per second on X", 0, 0.25f, 1000.0f, 1, kPi / 2},
      {"half turn per second on Y", 1, 0.5f, 1000.0f, 1, kPi},
      {"backwards on Y wraps below 0", 1, -0.5f, 250.0f, 1, 1.75f * kPi},
      {"backwards on Y goes on past the wrap", 1, -0.5f, 250.0f, 3, 1.25f * kPi},
      {"past a whole turn", 1, 0.5f, 500.0f, 5, kPi / 2},
      {"one turn per second on Z", 2, 1.0f, 250.0f, 2, kPi},
      {"free axis", 3, 0.25f, 1000.0f, 1, kPi / 2},
  };
  const D3DXVECTOR3 freeAxis(1.0f, 1.0f, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RotatorClass* rotator = rotatorOf(child(c.name));
    ASSERT_NE(rotator, nullptr);
    // Axis numbers 0 to 3 become the mask bits 1, 2, 4 and 8.
    rotator->SetAxes(static_cast<uint16_t>(1 << c.axis));
    rotator->SetAxis(freeAxis);
    // Indexed by axis, so a case sets the speed of its own axis and leaves the others unset.
    void (RotatorClass::*setSpeed[])(float) = {&RotatorClass::SetSpeedX, &RotatorClass::SetSpeedY,
                                               &RotatorClass::SetSpeedZ, &RotatorClass::SetSpeedAxis};
    (rotator->*setSpeed[c.axis])(c.speed);
    for (int i = 0; i < c.ticks; ++i) rotator->Tick(c.tickMs);
    EXPECT_GE(rotator->GetAngle(c.axis), 0.0f);
    EXPECT_NEAR(rotator->GetAngle(c.axis), c.angle, 1e-4f);
    vesk_test::ExpectMatrixNear(applied(rotator), rotationAbout(c.axis, c.angle, freeAxis), 1e-4f);
  }
}

TEST_F(UnitComponents, RotatorAppliesOnlyTheLastMaskedAxisBeforeTheIncomingMatrix) {
  TBaseRenderUnit* unit = child("spinner");
  RotatorClass* rotator = rotatorOf(unit);
  rotator->SetSpeedX(0.25f);
  rotator->SetSpeedY(0.125f);
  // Both masked axes advance in the tick, X by π/2 and Y by π/4, but the transform below contains
  // only the Y turn.
  rotator->SetAxes(ROTATE_X | ROTATE_Y);
  rotator->Tick(1000.0f);
  EXPECT_NEAR(rotator->GetAngle(0), kPi / 2, 1e-5f);

  // The unit's transform turns it in its own frame and keeps its place.
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, 5.0f, 6.0f, 7.0f);
  unit->SetMatrix(place);
  unit->SmartTransform(nullptr);
  D3DXMATRIX expected;
  // With row vectors the left matrix acts first: the unit turns about its own origin and is then
  // moved to (5, 6, 7). The other order would swing it around the world origin.
  MatrixMultiply(rotationAbout(1, kPi / 4, {}), place, expected);
  vesk_test::ExpectMatrixNear(unit->WorldMatrix(), expected);

  rotator->SetAxes(0);
  vesk_test::ExpectMatrixNear(applied(rotator), IdentityMatrix);
}

TEST_F(UnitComponents, FreeAxisFlagTurnsAllFourAnglesButApplyKeepsToTheMask) {
  TBaseRenderUnit* unit = child("free");
  unit->_Set2(BRU2_FREEAXISROTATION);
  RotatorClass* rotator = rotatorOf(unit);
  rotator->SetSpeedX(0.25f);
  rotator->SetSpeedY(0.25f);
  rotator->SetSpeedZ(0.25f);
  rotator->SetSpeedAxis(0.25f);
  rotator->SetAxis(D3DXVECTOR3(0.0f, 0.0f, 1.0f));
  rotator->Tick(1000.0f);
  for (int axis = 0; axis < 4; ++axis) EXPECT_NEAR(rotator->GetAngle(axis), kPi / 2, 1e-5f) << axis;
  // No axis was ever put in the mask here, so the flag makes Tick() advance the angles while
  // Apply() still leaves the matrix unchanged.
  vesk_test::ExpectMatrixNear(applied(rotator), IdentityMatrix);

  // The unit's own tick advances its rotator.
  unit->_Clear2(BRU2_FREEAXISROTATION);
  rotator->SetAxes(ROTATE_Z);
  // With the flag cleared only the masked Z moves on, from π/2 to π; X stays at π/2 although its
  // speed is still set.
  unit->Tick(1000.0f);
  EXPECT_NEAR(rotator->GetAngle(2), kPi, 1e-5f);
  EXPECT_NEAR(rotator->GetAngle(0), kPi / 2, 1e-5f);
}

TEST_F(UnitComponents, CopiedRotatorKeepsXYZStateAndStartsTheFreeAxisAfresh) {
  TBaseRenderUnit* unit = child("source");
  RotatorClass* rotator = rotatorOf(unit);
  rotator->SetAxes(ROTATE_Z | ROTATE_FREEAXIS);
  rotator->SetAxis(D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  rotator->SetSpeedX(0.1f);
  // Set directly and outside the mask, so the tick leaves it alone; the copy must carry the angle
  // itself, not work it out from a speed.
  rotator->SetAngleY(1.0f);
  rotator->SetSpeedZ(0.25f);
  rotator->SetSpeedAxis(0.5f);
  rotator->Tick(1000.0f);

  TBaseRenderUnit* copy = unit->CreateCopy(unit->ClassType(), root);
  root->AddChild(copy);
  RotatorClass* copied = rotatorOf(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, rotator);
  EXPECT_EQ(copied->GetCarrier(), copy);
  EXPECT_EQ(copied->GetAxes(), ROTATE_Z | ROTATE_FREEAXIS);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(copied->GetAngle(axis), rotator->GetAngle(axis)) << axis;
  EXPECT_EQ(copied->GetAngle(3), 0.0f);

  // Z goes on at the copied speed; the free axis has no speed and no axis.
  copied->Tick(1000.0f);
  // A quarter turn made before the copy plus a quarter turn after it gives π.
  EXPECT_NEAR(copied->GetAngle(2), kPi, 1e-5f);
  EXPECT_EQ(copied->GetAngle(3), 0.0f);
}

TEST_F(UnitComponents, KillerDiscardsItsCarrierOnceWhenTheLinkGoes) {
  struct Case {
    const char* name;
    bool carrierFirst;  // the carrier goes before its link
  } const cases[] = {{"link goes first", false}, {"carrier goes first", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* carrier = child<CountingUnit>("carrier");
    TBaseRenderUnit* link = child("link");
    carrier->AttachKiller(link);
    if (c.carrierFirst) {
      carrier->MarkDiscarded();
      endOfFrame();  // the carrier is freed, its killer forgets it
      carrier = nullptr;
    }
    link->MarkDiscarded();
    // Frees the link, whose notice makes the killer mark the carrier. The carrier stays readable
    // for the checks below and leaves the child list only in the second endOfFrame().
    endOfFrame();
    if (carrier) {
      EXPECT_EQ(carrier->marks, 1);
      EXPECT_TRUE(carrier->_Is(BRU_DISCARDED));
      endOfFrame();
    }
    EXPECT_EQ(root->ChildCount(), 0);
    EXPECT_TRUE(errors.Messages().empty()) << errors.LastMessage();
  }
}

TEST_F(UnitComponents, KillerLeavesAUnitItsPoolTookBackAndReportsIt) {
  auto* carrier = child<CountingUnit>("pooled");
  TBaseRenderUnit* link = child("link");
  auto* killer = new KillerClass(carrier, link);
  const std::string carrierId = ObjToHex(carrier);
  const std::string linkId = ObjToHex(link);
  // The killer still points at this unit, but a unit without a handle may not be discarded: the
  // notice has to end in a fatal report with the carrier unmarked. Message() is called directly,
  // so the link itself stays alive.
  carrier->DropHandle();  // back in its pool: idle, waiting for another use

  EXPECT_THROW(killer->Message(link, EM_SENDER_IS_NO_LONGER_EXISTS, 0), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(),
            "KillerClass.Message: AV, _sender: " + linkId + ", linkObj: " + linkId + ", bruToKill: " + carrierId);
  EXPECT_EQ(carrier->marks, 0);
}

TEST_F(UnitComponents, KillerNeedsCarrierAndLink) {
  TBaseRenderUnit* carrier = child("carrier");
  EXPECT_THROW(carrier->AttachKiller(nullptr), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "KillerClass.Init: _link = nil");
  EXPECT_THROW(KillerClass(nullptr, carrier), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "KillerClass.Init: bruToKill = nil");
}

TEST_F(UnitComponents, LightsArePointLightsWithColoursAsChannelsAndCopyToANewCarrier) {
  TBaseRenderUnit* unit = child("lit");
  auto* lights = new LightClass(unit);
  // From here the unit looks after the lights: nothing in the test frees them, yet TearDown()
  // expects no object left over.
  unit->SetLights(lights);
  // Colours are packed as alpha, red, green, blue: 0x80FF4000 gives alpha 128/255, red 1, green
  // 64/255 and blue 0. The last two numbers arrive as Attenuation0 and Attenuation1.
  lights->AddLight(7, D3DXVECTOR3(1.0f, 2.0f, 3.0f), 0x80FF4000, 0x00FFFFFF, 1.0f, 0.5f);
  lights->AddLight(0, D3DXVECTOR3(), 0xFFFFFFFF, 0, 0.0f, 0.0f);
  ASSERT_EQ(lights->GetLightCount(), 2);

  D3DLIGHT9 light{};
  ASSERT_TRUE(lights->GetLight(0, light));
  EXPECT_EQ(light.Type, D3DLIGHT_POINT);
  EXPECT_NEAR(light.Diffuse.r, 1.0f, 1e-6f);
  EXPECT_NEAR(light.Diffuse.g, 64 / 255.0f, 1e-6f);
  EXPECT_NEAR(light.Diffuse.b, 0.0f, 1e-6f);
  EXPECT_NEAR(light.Diffuse.a, 128 / 255.0f, 1e-6f);
  EXPECT_NEAR(light.Specular.a, 0.0f, 1e-6f);
  EXPECT_NEAR(light.Specular.b, 1.0f, 1e-6f);
  vesk_test::ExpectVectorNear(light.Position, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(light.Range, 1e9f);
  EXPECT_EQ(light.Attenuation0, 1.0f);
  EXPECT_EQ(light.Attenuation1, 0.5f);
  // A failed GetLight() must leave its output untouched as well, because the same light is
  // compared byte for byte with the copy's below.
  for (int32_t outside : {2, -1}) EXPECT_FALSE(lights->GetLight(outside, light)) << outside;

  TBaseRenderUnit* copy = unit->CreateCopy(unit->ClassType(), root);
  root->AddChild(copy);
  auto* copied = dynamic_cast<LightClass*>(copy->GetLights());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, lights);
  EXPECT_EQ(copied->GetCarrier(), copy);
  ASSERT_EQ(copied->GetLightCount(), 2);
  // Zeroed like the first one, so a field that GetLight() does not write cannot make the byte
  // comparison fail.
  D3DLIGHT9 copiedLight{};
  ASSERT_TRUE(copied->GetLight(0, copiedLight));
  EXPECT_EQ(std::memcmp(&copiedLight, &light, sizeof light), 0);
}

}  // namespace
