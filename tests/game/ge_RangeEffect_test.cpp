/*
 * Checks the range effect, which tells whether the members of two groups touch, and the patterns
 * that objects are described by. In the range tests Effect() makes an enabled effect on a far-off
 * ship, Member() fills its two groups, a Tick does the measuring, and the result is read from the
 * effect's counters or from the Lua variable its hooks set. The pattern tests build their nodes in
 * Lua and rely on a Tick to take over the parent's values and find the mesh.
 */
#include "game/ge_RangeEffect.h"

#include <gtest/gtest.h>

#include "game/ge_Mesh.h"
#include "game/ge_Pattern.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

class RangeTest : public SceneTest {
 protected:
  TGameUniversalRangeEffect* Effect() {
    // The effect needs a ship to sit on. It is put at 5000, far from the members placed near 0,
    // and deleting it takes the effect along.
    TGameObject* holder = Ship("holder", "enemyfighter1", 5000.0f);
    auto* effect = CreateChild<TGameUniversalRangeEffect>("range", holder->Effects());
    effect->OnEnable()->Event();
    return effect;
  }
  // A member of the group: an object in "obj" with a unit at x of that radius.
  TGameObject* Member(TGameObjsLinksList* group, const std::string& id, float x, float unitRadius,
                      float radius = 0.0f) {
    TGameObject* object = Ship(id, "enemyfighter1", 0.0f, false);
    // The unit is made here so that the test decides its place and radius.
    object->SetBRUHex(Unit(x, 0.0f, 0.0f, unitRadius));
    // Scripts add members without naming the class: the group's own is taken.
    Run("engine_AddVar('" + group->GetPath() + "', '" + id + "')");
    auto* member = dynamic_cast<TGameObjectRangedLink*>(group->FindChild(id));
    EXPECT_NE(member, nullptr);
    // EXPECT_NE records the failure but goes on, and ASSERT_NE cannot be used in a function that
    // returns a value, so this line keeps the null pointer from being used.
    if (!member) return object;
    member->Obj()->stringUpdate(id);
    // A radius of 0, the default, leaves the unit's own radius in force; any other value here
    // replaces it.
    member->Radius()->setValue(radius);
    return object;
  }
  void Hooks(TGameUniversalRangeEffect* effect) {
    effect->OnAllInRange()->stringUpdate("said = 'all'");
    effect->OnOneInRange()->stringUpdate("said = 'one'");
    effect->OnNoneInRange()->stringUpdate("said = 'none'");
  }
};

TEST_F(RangeTest, ContactNeedsAWholeUnitOfOverlap) {
  struct Case {
    float x, radiusB;
    bool contact;
  };
  // The first sphere has radius 30 at x 0, so the overlap is 30 + radiusB - x. The rows give 0,
  // 0.5, 1 and -50, and contact begins at 1.
  const Case cases[] = {
      {50.0f, 20.0f, false},   // the spheres just touch
      {50.0f, 20.5f, false},   // half a unit of overlap
      {50.0f, 21.0f, true},    // one unit
      {100.0f, 20.0f, false},  // apart
  };
  for (const Case& c : cases) {
    TGameUniversalRangeEffect* effect = Effect();
    Member(effect->Objs1(), "a", 0.0f, 30.0f);
    Member(effect->Objs2(), "b", c.x, c.radiusB);
    Tick(10.0f);
    EXPECT_EQ(effect->InRadiusAll()->Value(), c.contact ? 1 : 0) << c.radiusB;
    EXPECT_EQ(effect->OutRadiusAll()->Value(), c.contact ? 0 : 1) << c.radiusB;
    EXPECT_EQ(effect->Events()->FindChild("outRadiusAll"), effect->OutRadiusAll());
    // The next round uses the same ids, so the nodes are deleted and given a tick to disappear
    // first.
    Run("engine_DelVar('obj.a') engine_DelVar('obj.b') engine_DelVar('obj.holder')");
    Tick(10.0f);
  }
}

TEST_F(RangeTest, AGivenRadiusStandsForTheUnitsOwn) {
  TGameUniversalRangeEffect* effect = Effect();
  // The units alone, with radius 1 each, are far apart at a distance of 40. The given radii
  // overlap by 30 + 20 - 40 = 10, so only they can bring about contact.
  Member(effect->Objs1(), "a", 0.0f, 1.0f, 30.0f);
  Member(effect->Objs2(), "b", 40.0f, 1.0f, 20.0f);
  Tick(10.0f);
  EXPECT_EQ(effect->InRadiusAll()->Value(), 1);
}

TEST_F(RangeTest, TheUniversalEffectReportsOnceWhatItsScriptsWaitFor) {
  struct Case {
    const char* name;
    std::vector<float> second;  // x of the second group's members; the first is one at 0, radius 10
    const char* said;
  };
  // With radius 10 on both sides, contact needs a distance of at most 19. So 5 and 15 touch while
  // 100 and 200 do not; an empty second group counts as "none".
  const Case cases[] = {
      {"empty second group", {}, "none"},
      {"none in contact", {100.0f, 200.0f}, "none"},
      {"all in contact", {5.0f, 15.0f}, "all"},
      {"some in contact", {5.0f, 200.0f}, "one"},
  };
  for (const Case& c : cases) {
    Run("said = nil");
    TGameUniversalRangeEffect* effect = Effect();
    Hooks(effect);
    Member(effect->Objs1(), "a", 0.0f, 10.0f);
    int n = 0;
    for (float x : c.second) Member(effect->Objs2(), "b" + std::to_string(n++), x, 10.0f);
    // The handle is read before the tick because the effect deletes itself once it has reported;
    // afterwards the pointer must not be used, but a handle can still be looked up.
    uint32_t handle = effect->Handle();
    Tick(10.0f);
    EXPECT_EQ(Get("said"), c.said) << c.name;
    EXPECT_EQ(TEngineObject::FromHandle(handle), nullptr) << c.name;  // deleted and freed
    // The cases have different numbers of members, so each id is checked before it is deleted.
    Run("for _, id in ipairs({'a', 'b0', 'b1', 'holder'}) do if engine_IsVar('obj.' .. id) == 1 then "
        "engine_DelVar('obj.' .. id) end end");
    Tick(10.0f);
  }
}

TEST_F(RangeTest, WithoutScriptsTheEffectKeepsWatching) {
  TGameUniversalRangeEffect* effect = Effect();
  Member(effect->Objs1(), "a", 0.0f, 10.0f);
  Member(effect->Objs2(), "b", 5.0f, 10.0f);
  Tick(10.0f);
  // A second tick shows that an effect with no script to run is not used up by its first result,
  // and that its counter stays at 1 and does not add up.
  Tick(10.0f);
  EXPECT_FALSE(effect->IsDeleted());
  EXPECT_EQ(effect->InRadiusAll()->Value(), 1);
}

TEST_F(RangeTest, AMemberWhoseObjectIsGoneLeavesItsGroup) {
  TGameUniversalRangeEffect* effect = Effect();
  Member(effect->Objs1(), "a", 0.0f, 10.0f);
  Member(effect->Objs2(), "b", 5.0f, 10.0f);
  Member(effect->Objs2(), "c", 500.0f, 10.0f);
  Tick(10.0f);
  // The first object touches b but not c, so one pair is out of range.
  EXPECT_EQ(effect->OutRadiusAll()->Value(), 1);
  Run("engine_DelVar('obj.c')");
  Tick(10.0f);
  EXPECT_EQ(effect->Objs2()->GetChildCount(), 1);
  // Checked apart from the count, because an empty place left by c would still show in the size of
  // the list.
  EXPECT_EQ(effect->Objs2()->Children().size(), 1u);  // packed
  EXPECT_EQ(effect->OutRadiusAll()->Value(), 0);
  EXPECT_EQ(effect->InRadiusAll()->Value(), 1);
}

// --- patterns ---

TEST_F(SceneTest, APatternWithoutParentResolvesItsOwnMesh) {
  Run("engine_AddVar('spaceobj', 'fighter', 'TGameSpaceObjectPattern') "
      "engine_SetVar('spaceobj.fighter.spacemodel', 'fighter')");
  auto* pattern = Node<TGameSpaceObjectPattern>("spaceobj.fighter");
  ASSERT_NE(pattern, nullptr);
  // A pattern that names no parent gets "default", and the missing parent is no error then.
  EXPECT_EQ(pattern->ParentName()->Value(), "default");
  Tick(10.0f);
  EXPECT_EQ(pattern->Mesh()->stringValue(), "fighter");
  EXPECT_EQ(pattern->Mesh()->getValue(), FindObjByPath("mesh.fighter"));
}

TEST_F(SceneTest, APatternTakesOverItsParentsValues) {
  Run("mesh.a = {path = 'p', name = 'a'} mesh.b = {path = 'p', name = 'b'} "
      "engine_AddVar('spaceobj', 'base', 'TGameSpaceObjectPattern') "
      "engine_SetVar('spaceobj.base.spacemodel', 'a') "
      "engine_AddVar('spaceobj.base', 'speed', 'TGameObjectSubParam') "
      "engine_SetVar('spaceobj.base.speed', '12') "
      "engine_AddVar('spaceobj', 'heavy', 'TGameSpaceObjectPattern') "
      "engine_SetVar('spaceobj.heavy.parent', 'base') "
      "engine_SetVar('spaceobj.heavy.spacemodel', 'b')");
  Tick(10.0f);
  auto* heavy = Node<TGameSpaceObjectPattern>("spaceobj.heavy");
  // The parent's value wins: "heavy" asked for model b, but ends with a and the mesh that belongs
  // to it.
  EXPECT_EQ(heavy->Spacemodel()->Value(), "a");
  EXPECT_EQ(heavy->Mesh()->stringValue(), "a");
  // Only the base was given a speed, so the whole parameter has been added to the child.
  EXPECT_EQ(Get("engine_GetVar('spaceobj.heavy.speed')"), "12");
  heavy->spawn("made", gGameObjects);  // patterns make nothing themselves
  EXPECT_EQ(gGameObjects->FindChild("made"), nullptr);
  // A pattern that took over its parent's values is deleted like any other.
  EXPECT_EQ(FatalOf([&] { Run("engine_DelVar('spaceobj.heavy')"); }), "");
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "");
}

TEST_F(SceneTest, AMissingParentPatternIsFatal) {
  Run("engine_AddVar('spaceobj', 'orphan', 'TGameSpaceObjectPattern') "
      "engine_SetVar('spaceobj.orphan.parent', 'nobody')");
  // Naming a parent that does not exist is accepted when it is set; the fatal error comes in the
  // tick that looks for it.
  EXPECT_NE(FatalOf([&] { Tick(10.0f); }), "");
}

}  // namespace

namespace {

TEST_F(SceneTest, TheDemoPatternsBecomeNodesThatFindTheirMesh) {
  // The patterns now come from the demo's own scripts, so this ties their data to the meshes: one
  // tick later the fighter must have found its mesh with nothing in the error log.
  Run("InitPatterns()");
  auto* pattern = Node<TGameSpaceObjectPattern>("spaceobj.fighter");
  ASSERT_NE(pattern, nullptr);
  Tick(10.0f);
  EXPECT_EQ(pattern->Spacemodel()->Value(), "fighter");
  EXPECT_EQ(pattern->Mesh()->getValue(), FindObjByPath("mesh.fighter"));
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "");
}

}  // namespace
