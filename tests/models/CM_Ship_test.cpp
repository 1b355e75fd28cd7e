/*
 * Builds ships from mesh entries written into a ShipWorld and checks what comes out: child units,
 * levels of detail, sounds, rings, rays, draw calls, fading, collisions and preloading. A test
 * first adds an entry under a mesh id, then has the ship built from that id, and then reads the
 * unit tree or the calls the test device recorded. Positions and matrices are read after
 * SmartTransform, which has to follow a tick or a new local matrix. The tests share process-wide
 * state such as the root gEngine, the effect templates, the pause flag, the environment hooks and
 * the collision links, so the order in which a test changes it and puts it back matters.
 */
#include "models/CM_Ship.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "core/Core.h"
#include "core/ge_events.h"
#include "models/CM_BRUCache.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_Lamps.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Multirole.h"
#include "models/CM_Nozzles.h"
#include "models/CM_Rays.h"
#include "models/CM_Shield.h"
#include "models/CM_Startup.h"
#include "models/CM_Turret.h"
#include "render/RE_LOD.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Viewport.h"
#include "tests/models/ShipWorld.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/render/SpriteFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using ship_test::ShipWorld;
using ship_test::UnitPtr;

class ShipTest : public ::testing::Test {
 protected:
  // The log folder comes from errors_, which is already constructed here because it is declared
  // before world_. Headless mode is switched on in the body, so only after the world has been set
  // up.
  ShipTest() : world_(vesk_test::SourceDir(), errors_.LogsFolder()) { platform::SetHeadless(true); }

  // The fatal text the call reports, "" when it reports none.
  static std::string FatalOf(const std::function<void()>& call) {
    // Only a reported fatal is turned into text. Another exception type passes through and fails
    // the test, so it cannot be mistaken for the expected message.
    try {
      call();
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    // An empty result means the call returned normally, so a comparison with an expected message
    // fails when no fatal was reported.
    return {};
  }

  // Takes a copy of the direct children, leaving out null entries. A unit may have no child list
  // at all, which gives an empty result. Grandchildren are not included.
  static std::vector<TBaseRenderUnit*> Children(TBaseRenderUnit* unit) {
    std::vector<TBaseRenderUnit*> children;
    if (unit->ChildsBRU())
      for (TBaseRenderUnit* child : *unit->ChildsBRU())
        if (child) children.push_back(child);
    return children;
  }

  // Compares the exact dynamic type, so a child of a class derived from T is not counted, as it
  // would be with dynamic_cast. The equality of types is also what makes the static_cast valid.
  template <typename T>
  static std::vector<T*> ChildrenOf(TBaseRenderUnit* unit) {
    std::vector<T*> found;
    for (TBaseRenderUnit* child : Children(unit))
      if (typeid(*child) == typeid(T)) found.push_back(static_cast<T*>(child));
    return found;
  }

  // The copies of an effect template under a unit.
  static int SpawnedUnder(TBaseRenderUnit* unit, TBaseRenderUnit* fxTemplate) {
    // Each comparison adds 0 or 1. Only direct children count, so a copy hanging under a helper is
    // not seen when the ship itself is asked.
    int count = 0;
    for (TBaseRenderUnit* child : Children(unit)) count += child->GetTemplate() == fxTemplate;
    return count;
  }

  // Must stay declared before world_: members are constructed in declaration order and the world's
  // constructor needs the log folder. It is also destroyed after the world.
  vesk_test::ErrorCapture errors_;
  ShipWorld world_;
};

TEST_F(ShipTest, AShipOfAnEntryWithEmptyListsHasItsLodsHelpersSpheresAndFogOnly) {
  world_.AddShipMesh("plain", "cylinders = {}, rays = {}, helpersound = {}, defect = '', shield = ''");
  // The count is process-wide, so the test compares it with its value at the start and does not
  // expect an absolute number.
  const int64_t shipsBefore = ShipClass::LiveShipCount();
  UnitPtr<ShipClass> ship(world_.Build("plain"));
  EXPECT_EQ(ShipClass::LiveShipCount(), shipsBefore + 1);
  EXPECT_EQ(ship->Name(), "plain_unit");
  EXPECT_TRUE(ship->_Is(BRU_OPAQUE) && ship->_Is(BRU_PHYSICAL));
  EXPECT_TRUE(ship->_Is2(BRU2_SPHERESFOLLOW) && ship->_Is2(BRU2_SUNAMBIENT));

  // Both levels of detail, each a render object of the ship lit by the
  // environment's ship colour and drawn with the material's specular colour.
  auto* lods = dynamic_cast<TBRULOD*>(ship->GetLODList());
  // The assertions on pointers and sizes end the test before the lines below would dereference
  // null or index past the list.
  ASSERT_NE(lods, nullptr);
  ASSERT_EQ(lods->LodList().size(), 2u);
  EXPECT_EQ(lods->LodList()[0].name, "base_lod_30");
  EXPECT_EQ(lods->LodList()[1].name, "base");
  ASSERT_EQ(ship->ROList()->size(), 2u);
  for (const LodStruct& lod : lods->LodList()) {
    SCOPED_TRACE(lod.name);
    const D3DCOLORVALUE emissive = lod.renderObject->GetMaterial(0)->GetD3DMaterialPtr()->Emissive;
    EXPECT_FLOAT_EQ(emissive.g, ship_test::kShipColour.g);
    EXPECT_FLOAT_EQ(emissive.b, ship_test::kShipColour.b);
  }

  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(ship->GetHelper("nozzle01", helper));
  EXPECT_EQ(ChildrenOf<TLampClass>(ship.get()).size(), 2u);  // of the model's lights
  // The model's three spheres under the container; the mesh "lowpoly" for collisions.
  auto* container = dynamic_cast<IBoundingSphere2*>(ship->GetBSpheresContainer());
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(ChildSpheres(container).size(), 3u);
  IMeshGeometry* lowpoly = nullptr;
  ship->GetPhysicOps()->GetMeshGeometry(lowpoly);
  EXPECT_GT(lowpoly->GetVertexCount(), 0);
  // Exactly one request is expected, so a build that asked for the fog once per level of detail
  // would fail here.
  ASSERT_EQ(ship_test::gFogRequests.size(), 1u);
  EXPECT_EQ(ship_test::gFogRequests[0].unit, ship.get());
  EXPECT_EQ(ship_test::gFogRequests[0].meshId, ship_test::kSkyMeshId);
  EXPECT_EQ(ship_test::gFogRequests[0].key, "LocalSkyFog");

  // Nothing of the empty lists.
  EXPECT_TRUE(ChildrenOf<TCylinder>(ship.get()).empty());
  EXPECT_TRUE(ChildrenOf<TurretSlotClass>(ship.get()).empty());
  EXPECT_EQ(SpawnedUnder(ship.get(), world_.Template("fx_hum")), 0);
  TBaseRenderUnit* linked = nullptr;
  EXPECT_FALSE(ship->GetGameOps()->GetLinkedUnit(linked));
  EXPECT_TRUE(ship->GetNozzlesController()->GetJets().empty());
  std::string file;
  ship->GetGameOps()->GetFileName(file);
  EXPECT_EQ(file, world_.Folder() + "/ship.cm");
  // Releasing the owner here, not at the end of the scope, lets the next line see that the ship
  // really went away and the live count fell back.
  ship.reset();
  EXPECT_EQ(ShipClass::LiveShipCount(), shipsBefore);
}

TEST_F(ShipTest, AFullEntryAddsJetsLampsOfItsLightsAndFlaresAndItsSubObjects) {
  // The flare names lamp_l, which is also a light of the model, and the sub-objects include a name
  // the model lacks. Both overlaps are used by the checks below.
  world_.AddShipMesh("full",
                     "nozzles = {{helper_name = 'nozzle01', fx_name = 'fx_jet', size = '2', texture = '',"
                     " color = 'FF80C0FF', percents = '10', frequency = '5'}},"
                     " flares = {{max_point_name = 'lamp_l', texture = '', texture_interface = '',"
                     " animation = 'BLINK', phase = '0', dynamic = '0', frequency = '1', size = '3'}},"
                     " zksubobjects = {'canopy', 'no_such_object'}");
  UnitPtr<ShipClass> ship(world_.Build("full"));
  ASSERT_EQ(ship->GetNozzlesController()->GetJets().size(), 1u);
  EXPECT_EQ(ship->GetNozzlesController()->GetJets()[0]->fxIndex, "nozzle011");
  // The controller and the driver are two interfaces of one object. The cast moves between them,
  // so the comparison is of the same interface type on both sides.
  EXPECT_EQ(ship->GetNozzlesDriver(), dynamic_cast<INozzlesDriver*>(ship->GetNozzlesController()));
  // A lamp per light of the model, one per flare record, one per nozzle.
  std::multiset<std::string> lamps;
  // A multiset keeps equal names. lamp_l comes once from the model's light and once from the
  // flare, giving 2; with lamp_r and the nozzle's lamp the total is 4.
  for (TLampClass* lamp : ChildrenOf<TLampClass>(ship.get())) lamps.insert(lamp->Name());
  EXPECT_EQ(lamps.count("lamp_l"), 2u);
  EXPECT_EQ(lamps.count("lamp_r"), 1u);
  EXPECT_EQ(lamps.size(), 4u);
  // Sub-objects the model holds; the others are passed over.
  const std::vector<MultiroleBRUClass*> parts = ChildrenOf<MultiroleBRUClass>(ship.get());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0]->Name(), "canopy");
}

// The game's own fighter entry and models, its turret attached at
// "turret01" as the item code does it.
TEST_F(ShipTest, TheDemoFighterIsBuiltFromItsEntryAndCarriesItsTurret) {
  // Copies of the models: the sphere builder keeps its cache file beside the model.
  const std::string models = vesk_test::SourceDir() + "/data/models/";
  // Called without options, copy_file throws if the target exists, so the world's folder must not
  // already hold these models.
  std::filesystem::copy_file(models + "ships/fighter.cm", world_.Folder() + "/fighter.cm");
  std::filesystem::copy_file(models + "guns/turret_light.cm", world_.Folder() + "/turret_light.cm");
  // Points both entries at the copies before anything is built. The turret's path has to be
  // changed too, because the turret is loaded by its id further down.
  world_.Lua().RunCommand("mesh.fighter.path = " + LuaQuote(world_.Folder()) +
                          " mesh.turret_light.path = " + LuaQuote(world_.Folder()));
  // The template must be in gFXTemplates before the fighter is built, since the build looks for it
  // there by name and spawns the copy counted below.
  TBaseRenderUnit* hum = TBaseRenderUnit::Create(nullptr);
  hum->SetName("fx_fighter_hum");
  gFXTemplates.push_back(hum);
  UnitPtr<ShipClass> fighter(world_.Build("fighter"));
  auto* lods = dynamic_cast<TBRULOD*>(fighter->GetLODList());
  EXPECT_EQ(lods->LodList().size(), 2u);
  EXPECT_EQ(fighter->GetNozzlesController()->GetJets().size(), 2u);
  EXPECT_EQ(ChildrenOf<TLampClass>(fighter.get()).size(), 6u);  // two lights, two flares, two nozzles
  ASSERT_EQ(ChildrenOf<MultiroleBRUClass>(fighter.get()).size(), 1u);
  EXPECT_EQ(ChildrenOf<MultiroleBRUClass>(fighter.get())[0]->Name(), "canopy");
  EXPECT_EQ(SpawnedUnder(fighter.get(), hum), 1);

  TBaseRenderUnit* slot = nullptr;
  // The slot is made at the helper of the ship's model and handed back through the last argument.
  // The turret is loaded first and then attached to it, so it follows the ship's transform.
  ASSERT_TRUE(fighter->GetGameOps()->AttachSlot2(fighter->GetGameOps()->GetModel(), "turret01", slot));
  auto* turret = TBaseRenderUnit::Create<TurretClass>(nullptr);
  turret->LoadFromFile("turret_light");
  slot->Attach(turret);
  // Carries the ship's transform down to the newly attached turret. The position read next depends
  // on it.
  fighter->SmartTransform(nullptr);
  D3DVECTOR position;
  turret->GetPosition(position);
  EXPECT_NEAR(position.x, -0.5f, 1e-4f);
  EXPECT_NEAR(position.z, 0.75f, 1e-4f);
  ASSERT_NE(turret->GetBarrel(), nullptr);
  EXPECT_EQ(turret->GetBarrel()->ROList()->front()->geometryObjectName, "cannon");
  // Limits of the gun entry: half a circle either way, up to 80 degrees.
  EXPECT_TRUE(turret->InLimits(D3DXVECTOR3(10.0f, 0.0f, 5.0f)));
  EXPECT_TRUE(turret->InLimits(D3DXVECTOR3(-20.0f, 0.5f, 2.0f)));   // behind
  EXPECT_FALSE(turret->InLimits(D3DXVECTOR3(-0.4f, 0.0f, 20.0f)));  // straight up
  EXPECT_FALSE(turret->InLimits(D3DXVECTOR3(10.0f, 0.0f, -5.0f)));  // below
  // Takes the template out of the list before it is freed, so the list keeps no pointer to it.
  // pop_back fits only because hum was the last one added.
  gFXTemplates.pop_back();
  hum->DiscardBRU();
  hum->Free();
}

TEST_F(ShipTest, HelperSoundsSpawnAtTheirHelperOrOnTheShipWhileSoundIsOnAndTheConfigurationAllowsThem) {
  // The two names cover both places a sound can go. "cockpit" is a helper of the model as well as
  // a template, so its sound hangs under that helper; "fx_hum" matches no helper and lands on the
  // ship.
  world_.AddShipMesh("hum", "helpersound = {'cockpit', 'fx_hum'}, defect = 'fx_defect'");
  const struct {
    const char* name;
    bool sound;
    int config;  // -1 none, else its helper-sounds flag
    int spawned;
  } cases[] = {{"sound on", true, -1, 1},
               {"sound off", false, -1, 0},
               {"configuration off", true, 0, 0},
               {"configuration on", true, 1, 1}};
  // A new ship is built for each case because the sounds are spawned during the build. Changing
  // the switch afterwards would not test that choice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world_.SetSound(c.sound);
    ShipConfigClass* config = nullptr;
    // With -1 the ship gets a null configuration, and the first case shows that this leaves the
    // sounds allowed. Only a configuration whose flag is off forbids them.
    if (c.config >= 0) {
      config = new ShipConfigClass();
      config->SetHelperSounds(c.config != 0);
    }
    UnitPtr<ShipClass> ship(world_.Build("hum", config));
    TBaseRenderUnit* cockpit = nullptr;
    ASSERT_TRUE(ship->GetHelper("cockpit", cockpit));
    EXPECT_EQ(SpawnedUnder(cockpit, world_.Template("cockpit")), c.spawned);
    // The cockpit sound must hang under the helper and not directly on the ship, even when sounds
    // are on.
    EXPECT_EQ(SpawnedUnder(ship.get(), world_.Template("cockpit")), 0);
    EXPECT_EQ(SpawnedUnder(ship.get(), world_.Template("fx_hum")), c.spawned);
    // The defect template is linked whatever the sound.
    TBaseRenderUnit* linked = nullptr;
    EXPECT_TRUE(ship->GetGameOps()->GetLinkedUnit(linked));
    EXPECT_EQ(linked, world_.Template("fx_defect"));
  }
}

TEST_F(ShipTest, CylindersArePlacedAtTheirObjectAndSpinAboutTheirTypesAxis) {
  // Four rings at one mount differ only in their type. Upper and lower case "x" must act alike,
  // and "w" names no axis.
  world_.AddShipMesh("rings",
                     "cylinders = {{mesh = 'ring', frequency = '0.25', type = 'x', onship_object = 'ring_mount'},"
                     " {mesh = 'ring', frequency = '0.25', type = 'X', onship_object = 'ring_mount'},"
                     " {mesh = 'ring', frequency = '0.25', type = 'z', onship_object = 'ring_mount'},"
                     " {mesh = 'ring', frequency = '0.25', type = 'w', onship_object = 'ring_mount'}}");
  UnitPtr<ShipClass> ship(world_.Build("rings"));
  const std::vector<TCylinder*> rings = ChildrenOf<TCylinder>(ship.get());
  ASSERT_EQ(rings.size(), 4u);
  // The frequency is in turns per second and the tick in milliseconds: 0.25 turns times 1000 ms is
  // a quarter turn, or 90 degrees.
  ship->TickTree(1000.0f);  // a quarter turn
  ship->SmartTransform(nullptr);
  // The ring's axis (its +Z) after a quarter turn: about X it points along -Y
  // or +Y, about Z it stays; without a type the ring stands still.
  const struct {
    const char* type;
    bool turnsZAxis;
  } expected[] = {{"x", true}, {"X", true}, {"z", false}, {"w", false}};
  // Rings are matched to the table by index, so the children must come in the order of the entry's
  // list.
  for (size_t i = 0; i < rings.size(); ++i) {
    SCOPED_TRACE(expected[i].type);
    TCylinder* ring = rings[i];
    EXPECT_EQ(ring->Name(), "ring");
    EXPECT_TRUE(ring->_Is(BRU_OPAQUE) && ring->_Is(BRU_CYLINDER) && ring->_Is(BRU_SHIPPART));
    EXPECT_TRUE(ring->_Is2(BRU2_SUNAMBIENT));
    D3DVECTOR position;
    ring->GetPosition(position);
    EXPECT_NEAR(position.x, -1.0f, 1e-4f);
    EXPECT_NEAR(position.z, 1.5f, 1e-4f);
    EXPECT_EQ(ring->GetLODList()->LodList().size(), 1u);
    const D3DXMATRIX& world = ring->WorldMatrix();
    // _33 is the part of the ring's own Z axis that still lies along world Z. A quarter turn about
    // X takes it from 1 to 0. The absolute value leaves the direction of the spin open.
    EXPECT_NEAR(std::fabs(world._33), expected[i].turnsZAxis ? 0.0f : 1.0f, 1e-4f);
    IRotator* rotator = nullptr;
    if (std::string(expected[i].type) == "w") {
      // _33 stays 1 both for a spin about Z and for no spin, so the ring that stands still is
      // checked by _11, which a quarter turn about Z would bring to 0.
      EXPECT_NEAR(world._11, 1.0f, 1e-4f);
    } else {
      ring->GetRotator(rotator);
      EXPECT_NE(rotator, nullptr);
    }
  }

  // While the desktop pauses, rings stand still.
  CoreSetPaused(true);
  // A copy, not a reference, so the later tick cannot change it. The ring turning about Z is used
  // because another quarter turn would take its _11 from 0 to -1; for a ring turning about X, _11
  // would not move.
  const D3DXMATRIX before = rings[2]->WorldMatrix();
  ship->TickTree(1000.0f);
  ship->SmartTransform(nullptr);
  // The pause flag is global, so it is cleared before the check and not left set for later tests.
  CoreSetPaused(false);
  EXPECT_NEAR(rings[2]->WorldMatrix()._11, before._11, 1e-4f);
}

TEST_F(ShipTest, TheSecondShipOfAMeshCopiesTheContainerTheFirstStoredUnderTheRoot) {
  world_.AddShipMesh("pair");
  UnitPtr<ShipClass> first(world_.Build("pair"));
  TBaseGameObject* link = FindObjByPath("mesh.pair.BSContainer");
  ASSERT_NE(link, nullptr);
  // The entry keeps the template as a handle written in decimal text, not as a pointer. It is
  // parsed and looked up, and a null result means that no such unit stands behind it.
  auto* stored = HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(std::stoul(link->stringValue())));
  ASSERT_NE(stored, nullptr);
  // The stored container belongs to the root and not to the first ship, so it does not depend on
  // how long that ship lives.
  EXPECT_EQ(stored->Parent(), gEngine);
  EXPECT_EQ(ChildSpheres(dynamic_cast<IBoundingSphere2*>(stored)).size(), 3u);
  std::string name;
  dynamic_cast<IBSphereName*>(first->GetBSpheresContainer())->GetSphereName(name);
  EXPECT_EQ(name, "main_sphere");

  UnitPtr<ShipClass> second(world_.Build("pair"));
  TBaseRenderUnit* copy = second->GetBSpheresContainer();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, stored);
  EXPECT_EQ(copy->Parent(), second.get());
  // rfind with start position 0 can match only at the beginning, so this asks whether the name
  // starts with the prefix.
  EXPECT_EQ(copy->Name().rfind("_copy_of_", 0), 0u) << copy->Name();
  EXPECT_EQ(ChildSpheres(dynamic_cast<IBoundingSphere2*>(copy)).size(), 3u);
  // Building the second ship must leave the link as it was: it copies the template and does not
  // store a new one.
  EXPECT_EQ(HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(std::stoul(link->stringValue()))), stored);

  // A template discarded with the root's children, or already gone, is built
  // and stored again.
  const auto storedNow = [&] {
    // Reads the link's text afresh on each call, because a rebuild writes a new handle into the
    // same link object.
    return HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(std::stoul(link->stringValue())));
  };
  // Only marked here: the unit still exists and its handle may still be found, so the build has to
  // look at the flags and not just at whether the lookup succeeds.
  stored->MarkDiscarded();
  UnitPtr<ShipClass> third(world_.Build("pair"));
  TBaseRenderUnit* restored = storedNow();
  ASSERT_NE(restored, nullptr);
  EXPECT_NE(restored, stored);
  EXPECT_FALSE(restored->_Is(BRU_DISCARDED | BRU_UNDEFINED));
  EXPECT_EQ(ChildSpheres(dynamic_cast<IBoundingSphere2*>(third->GetBSpheresContainer())).size(), 3u);
  // This time the discard is carried to its end. The template is marked, dropped from the root's
  // list and then processed by the destroy manager, and only after that is the fourth ship built.
  restored->MarkDiscarded();
  gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  gDestroyManager->Process();
  UnitPtr<ShipClass> fourth(world_.Build("pair"));
  // The address is not compared with the previous template's, which would prove little, since
  // freed memory can be handed out again.
  ASSERT_NE(storedNow(), nullptr);
  EXPECT_FALSE(storedNow()->_Is(BRU_DISCARDED | BRU_UNDEFINED));
}

TEST_F(ShipTest, RayTextsAttachTheGunModelAtTheirObjectInNamedGroups) {
  world_.AddShipMesh("rays", "rays = {lasers = {'mesh:laser01', 'MESH:laser02'}, beams = {'mesh:beam'}}");
  UnitPtr<ShipClass> ship(world_.Build("rays"));
  IGameRaysInit* init = nullptr;
  ship->GetGameOps()->GetRaysInit(init);
  auto* rays = dynamic_cast<RayOpsClass*>(init);
  ASSERT_NE(rays, nullptr);
  // The expected groups repeat the entry's texts with their letter case kept, because the slot ids
  // and cannon names are compared with the whole text, prefix included.
  const std::map<std::string, std::vector<std::string>> groups = {{"lasers", {"mesh:laser01", "MESH:laser02"}},
                                                                  {"beams", {"mesh:beam"}}};
  const std::vector<TurretSlotClass*> slots = ChildrenOf<TurretSlotClass>(ship.get());
  EXPECT_EQ(slots.size(), 3u);
  for (const auto& [group, texts] : groups) {
    SCOPED_TRACE(group);
    RayGroupClass* found = rays->GetGroup(group);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->Rays().size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      TBaseRenderUnit* cannon = found->Rays()[i];
      EXPECT_EQ(typeid(*cannon), typeid(CannonClass));
      // The name begins with the ray text and the class name; what follows is left unchecked.
      EXPECT_EQ(cannon->Name().rfind(texts[i] + ".CannonClass_", 0), 0u) << cannon->Name();
      ASSERT_NE(cannon->Parent(), nullptr);
      EXPECT_EQ(cannon->Parent()->GetStrID(), texts[i]);  // the slot at the object named by the whole text
      EXPECT_EQ(cannon->Parent()->Parent(), ship.get());
      // A missing render object list counts as 0, so the assertion fails cleanly before front() is
      // called on it.
      ASSERT_EQ(cannon->ROList() ? cannon->ROList()->size() : 0u, 1u);
      EXPECT_EQ(cannon->ROList()->front()->geometryObjectName, "cannon");
    }
  }
}

TEST_F(ShipTest, RayTextsMustNameAGunAfterTheMeshPrefix) {
  // The prefix is matched without regard to case but only at the start, and digits are cut only
  // from the end. "mesh:a1b22" gives "a1b", keeping the inner 1, while "mesh:07" has nothing left
  // and gives an empty id.
  const struct {
    const char* text;
    const char* gunId;
  } cases[] = {{"mesh:laser01", "laser"}, {"MESH:Laser02", "Laser"}, {"Mesh:beam", "beam"}, {"mesh:a1b22", "a1b"},
               {"mesh:07", ""},           {"laser01", ""},           {"mesh:", ""},         {"gun:mesh:x1", ""}};
  for (const auto& c : cases) EXPECT_EQ(BRUBuilderClass::RayGunId(c.text), c.gunId) << c.text;

  for (const char* text : {"laser01", "mesh:07"}) {
    SCOPED_TRACE(text);
    const std::string id = std::string("bad_") + (text[0] == 'l' ? "plain" : "digits");
    world_.AddShipMesh(id, "rays = {lasers = {" + LuaQuote(text) + "}}");
    // The ship is created apart from its loading, so that LoadModel alone runs inside FatalOf and
    // the ship can still be examined after the fatal.
    UnitPtr<ShipClass> ship(TBaseRenderUnit::Create<ShipClass>(gEngine));
    EXPECT_EQ(FatalOf([&] { ship->LoadModel(id, id, nullptr); }),
              std::string("ShipClass.CreateRays: invalid ray mesh name: ") + text);
    // The text is rejected before a slot is attached, so the failed load leaves no turret slot on
    // the ship.
    EXPECT_TRUE(ChildrenOf<TurretSlotClass>(ship.get()).empty());
  }
}

TEST_F(ShipTest, BuildFaultsAreReported) {
  world_.AddShipMesh("fault");
  // The base object and the levels of detail exclude each other.
  UnitPtr<ShipClass> ship(TBaseRenderUnit::Create<ShipClass>(gEngine));
  auto* builder = new BRUBuilderClass();
  // Create accepts the contradictory flags; the conflict is reported by Build, with the last
  // argument, "both", at the end of the message.
  builder->Create(ship.get(), BRUB_CREATE_BASE | BRUB_CREATE_LODS, "fault", "both");
  EXPECT_EQ(FatalOf([&] { builder->Build(); }), "IsFlagSet(BRUB_CREATE_BASE)and (IsFlagSet(BRUB_CREATE_LODS): both");
  builder->Free();
  // Copies of ships are not supported.
  EXPECT_EQ(FatalOf([&] { ship->CreateCopy(ship->ClassType(), gEngine); }), "ShipClass.CreateCopy: NOT SUPPORTED");

  // Without an environment nothing is built.
  const struct {
    const char* name;
    bool set;
    bool unit;
    const char* fatal;
  } cases[] = {{"no settings", false, true, "BRUBuilderClass.Build: RE_GetEnvironmentSet(pEnvSet)"},
               {"no unit", true, false, "BRUBuilderClass.Build: RE_GetEnvironment(envir)"}};
  // Both hooks are global function pointers. They are saved once before the loop and put back
  // after each case, so one case's replacement does not leak into the next.
  const auto setHook = RE_GetEnvironmentSet;
  const auto unitHook = RE_GetEnvironment;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A false flag in the table means that this hook is replaced by one that yields null and
    // reports failure, while the other hook keeps working. Each case therefore shows one message.
    if (!c.set)
      RE_GetEnvironmentSet = [](const TEnvironmentSet*& set) {
        set = nullptr;
        return false;
      };
    if (!c.unit)
      RE_GetEnvironment = [](TBaseRenderUnit*& unit) {
        unit = nullptr;
        return false;
      };
    UnitPtr<ShipClass> bare(TBaseRenderUnit::Create<ShipClass>(gEngine));
    EXPECT_EQ(FatalOf([&] { bare->LoadModel("fault", "fault", nullptr); }), c.fatal);
    RE_GetEnvironmentSet = setHook;
    RE_GetEnvironment = unitHook;
  }
}

// Every unit's viewport shows the one camera; the sun ambient is the root's.
class CameraRootLink : public IRenderRootLink {
 public:
  // previous_ is read before this object installs itself, so the destructor can put the earlier
  // link back. Links of this kind must end in the reverse order of their creation.
  explicit CameraRootLink(IEngineObject* camera) : camera_(camera), previous_(GetRenderRootLink()) {
    SetRenderRootLink(this);
  }
  ~CameraRootLink() { SetRenderRootLink(previous_); }
  bool HasEnvironment() override { return true; }
  void QueueRenderEntry(TBaseRenderUnit*, int16_t) override {}
  IEngineObject* GetViewportCamera(int32_t) override { return camera_; }
  const D3DVIEWPORT9* GetViewportRect(int32_t) override { return nullptr; }
  // Records the light masks asked for and adds no lights, so a test can check which lights a draw
  // wanted.
  void AddUnitLights(TBaseRenderUnit*, uint64_t mask) override { masks.push_back(mask); }
  void RemoveLights(uint16_t) override {}
  bool GetSunAmbient(D3DCOLOR& out) override { return gEngine->GetSunAmbient(out); }

  std::vector<uint64_t> masks;

 private:
  // Not owned. The camera has to outlive the link, which is why the tests create it first.
  IEngineObject* camera_;
  IRenderRootLink* previous_;
};

TEST_F(ShipTest, AShipDrawsTheLevelOfDetailOfItsDistanceWhileVisible) {
  world_.AddShipMesh("drawn");
  UnitPtr<ShipClass> ship(world_.Build("drawn"));
  auto* lods = dynamic_cast<TBRULOD*>(ship->GetLODList());
  const TRenderObject* nearObject = lods->LodList()[1].renderObject;  // "base"
  const TRenderObject* farObject = lods->LodList()[0].renderObject;   // "base_lod_30"
  // A render object is known by the triangles its subsets draw.
  const auto trianglesOf = [](const TRenderObject* object) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < object->GetMaterialCount(); ++i) count += object->GetMaterial(i)->GetPrimitiveCount();
    return count;
  };
  // The level drawn is recognised by its triangle count alone, so the test can tell the two apart
  // only if the counts differ.
  ASSERT_NE(trianglesOf(nearObject), trianglesOf(farObject));
  // In the last case the ship is at 10 and the camera at -1990, which makes the same 2000 as the
  // "far" case. It shows that the level follows the distance from the camera, not from the origin.
  const struct {
    const char* name;
    float distance;
    bool visible;
    const TRenderObject* drawn;
    float cameraZ = 0;
  } cases[] = {{"near", 10, true, nearObject},
               {"far", 2000, true, farObject},
               {"hidden", 10, false, nullptr},
               {"far from a camera moved back", 10, true, farObject, -1990}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The camera looks along +Z, as the identity view does.
    vesk_test::FreePtr<vesk_test::TestCamera> camera(
        new vesk_test::TestCamera(D3DXVECTOR3(0, 0, c.cameraZ), D3DXVECTOR3(0, 0, 1)));
    CameraRootLink link(camera.get());
    D3DXMATRIX ahead = IdentityMatrix;
    ahead._43 = c.distance;
    ship->SetLocalMatrix(ahead);
    ship->SmartTransform(nullptr);
    c.visible ? ship->_Set(BRU_VISIBLE) : ship->_Clear(BRU_VISIBLE);
    // Forgets the cached states of the previous case, so that this draw sends them again and they
    // show up among the recorded calls. The record is cleared afterwards and holds only this draw.
    RE_ResetStateCache();
    world_.Device().ClearCalls();
    const int32_t renderedBefore = gEngine->GetRenderedCount();
    gD3DDevice->BeginScene();
    ship->RenderSelf();
    gD3DDevice->EndScene();
    // The rendered count and the light request are expected in the hidden case too; being
    // invisible suppresses only the drawing of triangles.
    EXPECT_EQ(gEngine->GetRenderedCount(), renderedBefore + 1);
    EXPECT_EQ(link.masks, std::vector<uint64_t>{2});  // the suns
    std::vector<std::string> draws;
    uint32_t triangles = 0;
    bool ambient = false;
    bool specularFromMaterial = false;
    for (const std::string& call : world_.Device().Calls()) {
      if (call.rfind("DrawIndexedPrimitive", 0) == 0) {
        draws.push_back(call);
        // The triangle count is the last argument. For a call ending in ",12)" the text after the
        // last comma is "12)", and stoul stops at the bracket and returns 12.
        triangles += static_cast<uint32_t>(std::stoul(call.substr(call.rfind(',') + 1)));
      }
      ambient |= call == "SetRenderState(139," + std::to_string(ship_test::kAmbient) + ")";
      // Counts only while no draw has been seen, because a state set after the first draw would
      // come too late for it.
      specularFromMaterial |= call == "SetRenderState(146,0)" && draws.empty();
    }
    EXPECT_TRUE(ambient);
    if (!c.drawn) {
      EXPECT_TRUE(draws.empty());
      continue;
    }
    EXPECT_EQ(triangles, trianglesOf(c.drawn));
    EXPECT_TRUE(specularFromMaterial);
  }
}

TEST_F(ShipTest, AFadingShipDrawsItsMaterialsThinnedAndLeavesTheModelsAsTheyWere) {
  world_.AddShipMesh("fading");
  UnitPtr<ShipClass> ship(world_.Build("fading"));
  vesk_test::FreePtr<vesk_test::TestCamera> camera(
      new vesk_test::TestCamera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1)));
  CameraRootLink link(camera.get());
  D3DXMATRIX ahead = IdentityMatrix;
  ahead._43 = 10;
  ship->SetLocalMatrix(ahead);
  ship->SmartTransform(nullptr);
  ship->_Set(BRU_VISIBLE);
  const TRenderObject* drawn = dynamic_cast<TBRULOD*>(ship->GetLODList())->LodList()[1].renderObject;
  // A delay of 1000 ms followed by a fade of 2000 ms. The steps add up to 500, 1500, 2500 and 3500
  // ms: still in the delay, then 1 - 500/2000 = 0.75, then 1 - 1500/2000 = 0.25, and finally past
  // the end, where the opacity stays at 0.
  ship->FadeOut(1000.0f, 2000.0f);
  // Opaque through the delay, then thinning evenly to nothing.
  const struct { float ms, opacity; } steps[] = {{500, 1.0f}, {1000, 0.75f}, {1000, 0.25f}, {1000, 0.0f}};
  for (const auto& step : steps) {
    ship->Tick(step.ms);
    EXPECT_NEAR(ship->GetOpacity(), step.opacity, 1e-4f);
    RE_ResetStateCache();
    gD3DDevice->BeginScene();
    ship->RenderSelf();
    gD3DDevice->EndScene();
    D3DMATERIAL9 set{};
    gD3DDevice->GetMaterial(&set);  // the last the draw set
    EXPECT_NEAR(set.Diffuse.a, step.opacity, 1e-4f) << step.opacity;
    // Checked after each draw, so a draw that wrote the thinned alpha into the model's own
    // material would be caught even though the device received the right value.
    for (uint32_t i = 0; i < drawn->GetMaterialCount(); ++i)
      EXPECT_EQ(drawn->GetMaterial(i)->GetD3DMaterialPtr()->Diffuse.a, 1.0f) << "the model's material " << i;
  }
}

// Counts how often it is fired and remembers the object it was given. GetEventObj returns the
// event itself, which is how the other ship's event can be recognised in the data.
class TestCollisionEvent : public TEngineObject, public IGameCollisionEvent {
 public:
  void Event() override { ++fired; }
  void SetEventData(TEngineObject* object) override { data = object; }
  TEngineObject* GetEventObj() override { return this; }
  int fired = 0;
  TEngineObject* data = nullptr;
};

TEST_F(ShipTest, AShipThatHitsAnotherStopsAtTheContactAndFiresItsEventWithTheOthers) {
  world_.AddShipMesh("body");
  UnitPtr<ShipClass> mover(world_.Build("body"));
  UnitPtr<ShipClass> standing(world_.Build("body"));
  mover->SetLocalMatrix(IdentityMatrix);
  D3DXMATRIX there = IdentityMatrix;
  there._41 = 60;
  standing->SetLocalMatrix(there);
  mover->SmartTransform(nullptr);
  standing->SmartTransform(nullptr);
  std::map<TBaseRenderUnit*, D3DXVECTOR3> velocities = {{mover.get(), D3DXVECTOR3(1000, 0, 0)},
                                                        {standing.get(), D3DXVECTOR3(0, 1, 0)}};
  // Stands in for the physics: it answers for the two ships with the velocities above and returns
  // false for other units.
  gCollisionLinks.physics = [&](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
    auto found = velocities.find(unit);
    if (found == velocities.end()) return false;
    velocity = found->second;
    kind = 0;
    return true;
  };
  // The list offered holds the mover as well. The check on the other unit further down shows that
  // a ship is not reported as hitting itself.
  gCollisionLinks.createdShips = [&](std::vector<TBaseRenderUnit*>& out) { out = {mover.get(), standing.get()}; };
  gCollisionLinks.frameTime = [] { return 50.0f; };
  vesk_test::FreePtr<TestCollisionEvent> moverEvent(new TestCollisionEvent);
  vesk_test::FreePtr<TestCollisionEvent> standingEvent(new TestCollisionEvent);
  mover->SetCollisionEvent(moverEvent.get());
  standing->SetCollisionEvent(standingEvent.get());
  // Nothing is tested before the game operations made a detector, and the
  // one they make after the ship's first ticks is.
  mover->Tick(16.0f);
  EXPECT_EQ(moverEvent->fired, 0);
  EXPECT_FALSE(mover->GetGameOps()->HasCollDetector());
  IColliseDetect* detector = nullptr;
  // The getter makes the detector when there is none, as the check just before it shows. From here
  // on a tick can test for collisions.
  mover->GetGameOps()->GetCollDetector(detector);

  // Paused, nothing is tested.
  CoreSetPaused(true);
  // The detector already exists by now, so the pause is the only thing that keeps this tick from
  // finding the contact.
  mover->Tick(16.0f);
  CoreSetPaused(false);
  EXPECT_EQ(moverEvent->fired, 0);
  EXPECT_EQ(mover->GetCollisionInfo(), nullptr);

  mover->Tick(16.0f);
  EXPECT_EQ(moverEvent->fired, 1);
  // The mover's event is given the event of the ship it hit. The standing ship was not ticked, and
  // its own event stays unfired.
  EXPECT_EQ(moverEvent->data, standingEvent.get());
  EXPECT_EQ(standingEvent->fired, 0);
  D3DVECTOR position;
  mover->GetPosition(position);
  // The mover has left its start at 0 but not reached the other ship's centre at 60; it stops
  // where they touch, and the contact point below has the same x.
  EXPECT_GT(position.x, 0.0f);
  EXPECT_LT(position.x, 60.0f);
  IBRUCollisionInfo* info = mover->GetCollisionInfo();
  ASSERT_NE(info, nullptr);
  TBaseRenderUnit* other = nullptr;
  EXPECT_TRUE(info->GetOtherBRU(other));
  EXPECT_EQ(other, standing.get());
  D3DVECTOR point;
  info->GetCollisionPoint(point);
  EXPECT_FLOAT_EQ(point.x, position.x);
  // The events are declared after the ships and so are freed before them. Detaching them here
  // keeps the ships from holding pointers to freed objects.
  mover->SetCollisionEvent(nullptr);
  standing->SetCollisionEvent(nullptr);
}

TEST_F(ShipTest, AShipGivesItsPhysicalUnitsVelocityAndWithoutOneFalseAndZero) {
  world_.AddShipMesh("moving");
  UnitPtr<ShipClass> ship(world_.Build("moving"));
  // Starts from a value other than zero, so the check shows that a failing query clears the output
  // and does not leave it untouched.
  D3DXVECTOR3 velocity(7, 7, 7);
  EXPECT_FALSE(gCollisionLinks.unitVelocity(ship.get(), velocity));
  EXPECT_EQ(velocity, D3DXVECTOR3(0, 0, 0));
  vesk_test::FreePtr<vesk_test::PhysicalOwner> physical(new vesk_test::PhysicalOwner);
  physical->velocity->SetValue(D3DXVECTOR3(3, -4, 5));
  ship->SetBPU(physical.get());
  EXPECT_TRUE(gCollisionLinks.unitVelocity(ship.get(), velocity));
  EXPECT_EQ(velocity, D3DXVECTOR3(3, -4, 5));
  // The physical owner is freed before the ship at the end of the scope, so it is detached first.
  ship->SetBPU(nullptr);
  // Other units do not answer.
  UnitPtr<TBaseRenderUnit> plain(TBaseRenderUnit::Create(nullptr));
  EXPECT_FALSE(gCollisionLinks.unitVelocity(plain.get(), velocity));
}

TEST_F(ShipTest, APreloadedShipIsGoneAtOnceAndLeavesItsContainerTemplate) {
  world_.AddShipMesh("preloaded");
  BRUCacheManClass cache;
  const int64_t shipsBefore = ShipClass::LiveShipCount();
  // Adding the same mesh twice must be harmless: neither call leaves a ship alive or a unit in the
  // cache.
  cache.AddMesh("preloaded");
  cache.AddMesh("preloaded");
  EXPECT_EQ(ShipClass::LiveShipCount(), shipsBefore);
  EXPECT_TRUE(cache.Units().empty());
  TBaseGameObject* link = FindObjByPath("mesh.preloaded.BSContainer");
  ASSERT_NE(link, nullptr);
  // What remains of the preload is the sphere container, which a later ship of this mesh can copy
  // instead of building its own.
  EXPECT_NE(HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(std::stoul(link->stringValue()))), nullptr);
  cache.Clear();
  EXPECT_EQ(ShipClass::LiveShipCount(), shipsBefore);
}

}  // namespace

TEST_F(ShipTest, TheRootsFrameWalkDrawsTheSphereMeshesOfTheDebugViewAndNoneWithoutIt) {
  // Puts the global flag back when the test ends, including when an assertion leaves it early.
  vesk_test::RestoreGlobals<bool> restore(gDrawBSpheresOnly);
  for (const bool debugView : {false, true}) {
    SCOPED_TRACE(debugView);
    // Set before the ship is built, because the debug meshes are expected to exist already when
    // they are counted below.
    gDrawBSpheresOnly = debugView;
    // A mesh of its own: a ship copies the sphere tree of the first of its mesh.
    const std::string meshId = debugView ? "debug" : "plain";
    world_.AddShipMesh(meshId);
    UnitPtr<ShipClass> ship(world_.Build(meshId));
    ship->SmartTransform(nullptr);
    size_t meshes = 0;
    auto* container = dynamic_cast<BSphereClass*>(ship->GetBSpheresContainer());
    ASSERT_NE(container, nullptr);
    // Counts the container's own mesh as 1 or 0, then those of its direct child spheres. The sum
    // is the number of draws the frame walk has to make.
    meshes += container->GetDebugRO() != nullptr;
    for (BSphereClass* sphere : ChildrenOf<BSphereClass>(container)) meshes += sphere->GetDebugRO() != nullptr;
    EXPECT_EQ(meshes > 0, debugView);
    world_.Device().ClearCalls();
    gD3DDevice->BeginScene();
    gEngine->Render();
    gD3DDevice->EndScene();
    size_t draws = 0;
    for (const std::string& call : world_.Device().Calls()) draws += call.rfind("Draw", 0) == 0;
    // The ship itself stays out of view: no camera sees it.
    EXPECT_EQ(draws, meshes);
    EXPECT_EQ(errors_.Messages(), std::vector<std::string>{});
  }
}
