// The demo's station area in the program's own start-up without a display,
// in a child process on a copy of the game folder: the station stands with
// its turning ring, animated radar dish, lamps, turrets and beams; the
// shuttle placed on the area's dock point flies to the station's dock, docks
// within reach of it and stays there inside the tractor beam; the raiders fly on wings;
// and a raider's replacement comes through the jump gate. The child
// writes what it saw; the parent reads it with the game's logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "fx/FX_Mesh.h"
#include "fx/FX_Portal.h"
#include "fx/FX_Sphere.h"
#include "game/ge_GameObject.h"
#include "interface/IE_Tools.h"
#include "models/CM_Lamps.h"
#include "models/CM_Multirole.h"
#include "models/CM_Ship.h"
#include "models/CM_Turret.h"
#include "models/CM_Wing.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "station_results.txt";
constexpr float kStepMs = 25.0f;     // the game time of a frame
const D3DXVECTOR3 kDock(0, 0, 470);  // the station's dock: its model's "dock" helper, the station at the origin

void walk(TBaseRenderUnit* unit, const std::function<void(TBaseRenderUnit*)>& visit) {
  if (!unit) return;
  visit(unit);
  if (const std::vector<TBaseRenderUnit*>* children = unit->ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (child && !child->_Is(BRU_DISCARDED)) walk(child, visit);
}

template <typename T>
int32_t countIn(TBaseRenderUnit* root) {
  int32_t count = 0;
  walk(root, [&](TBaseRenderUnit* unit) { count += typeid(*unit) == typeid(T); });
  return count;
}

TBaseRenderUnit* unitOf(const std::string& id) {
  auto* object = dynamic_cast<TBaseGameSceneObject*>(gGameObjects ? gGameObjects->FindChild(id) : nullptr);
  return object ? object->GetBRU() : nullptr;
}

TBaseRenderUnit* firstIn(TBaseRenderUnit* root, const std::function<bool(TBaseRenderUnit*)>& match) {
  TBaseRenderUnit* found = nullptr;
  walk(root, [&](TBaseRenderUnit* unit) {
    if (!found && match(unit)) found = unit;
  });
  return found;
}

// The turn of a unit about the world's Z axis, in degrees (the station stands unturned).
float turnOf(TBaseRenderUnit* unit) {
  if (!unit) return -1000.0f;
  const D3DXMATRIX& m = unit->WorldMatrix();
  return std::atan2(m._12, m._11) * 57.2958f;
}

D3DXVECTOR3 placeOf(TBaseRenderUnit* unit) {
  if (!unit) return D3DXVECTOR3(1e9f, 1e9f, 1e9f);
  const D3DXMATRIX& m = unit->WorldMatrix();
  return D3DXVECTOR3(m._41, m._42, m._43);
}

float apart(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

bool said(const std::string& text) {
  for (const std::string& line : vesk_test::ReadLines("logs/log.txt"))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The most gate portals seen in any frame of the run: a raider may fall and
// its replacement come through the gate before the run looks for it.
int32_t portalsSeen = 0;

// The most wings a raider wore in any frame: the first raiders may fall
// before the shuttle has docked.
int32_t wingsSeen = 0;

void framesUntil(float gameMs, const std::function<bool()>& done) {
  for (float ran = 0.0f; ran < gameMs && !done(); ran += gCore->GetFrameTime()) {
    gCore->Frame();
    portalsSeen = std::max(portalsSeen, countIn<FXPortalClass>(gEngine));
    walk(gEngine, [](TBaseRenderUnit* u) {
      if (u->Name().find("raider") != std::string::npos && typeid(*u) == typeid(ShipClass))
        wingsSeen = std::max(wingsSeen, countIn<WingClass>(u));
    });
  }
}

void runStation(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 300, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  // The fight begins now and raiders fall to a few hits; the shuttle waits briefly.
  gLuaMachine->RunCommand(
      "skirmish.startAt = gameTime skirmish.FIRE_RANGE = 1500 skirmish.RESPAWN_DELAY = 1000 "
      "local weak = {} for k, v in pairs(objdesc.skirmish_raider.param) do weak[k] = v end "
      "weak.durability = {12, 12, 0} objdesc.skirmish_raider.param = weak "
      "station.SHUTTLE_WAIT = 6000");
  gTiTools->maxLag = 50;
  // Every frame steps the same game time: under load the frames had grown to
  // the lag limit, and the shuttle's approach in long steps missed the dock.
  gCore->SetFixedFrameTime(kStepMs);

  framesUntil(5000.0f, [] { return unitOf("station") && unitOf("shuttle") && said("station: station placed"); });
  TBaseRenderUnit* stationUnit = unitOf("station");
  TBaseRenderUnit* ring = firstIn(stationUnit, [](TBaseRenderUnit* u) { return typeid(*u) == typeid(TCylinder); });
  TBaseRenderUnit* dish = firstIn(stationUnit, [](TBaseRenderUnit* u) { return u->Name() == "radar_dish"; });
  out << "dock_spheres " << countIn<FXSphereClass>(gEngine) << "\n";
  const float ringBefore = turnOf(ring), dishBefore = turnOf(dish);
  const D3DXVECTOR3 shuttleAtStart = placeOf(unitOf("shuttle"));
  out << "shuttle_start_from_dock " << apart(shuttleAtStart, D3DXVECTOR3(-700, 0, 0)) << "\n";
  framesUntil(1500.0f, [] { return false; });
  out << "ring_turn " << std::fabs(turnOf(ring) - ringBefore) << "\n";
  out << "dish_turn " << std::fabs(turnOf(dish) - dishBefore) << "\n";

  // The shuttle flies to the station's dock and is held there, then leaves
  // again: the stop that held it must not keep it there.
  int32_t tractorBeams = 0;
  framesUntil(60000.0f, [&] {
    tractorBeams = std::max(tractorBeams, countIn<FXMeshClass>(gEngine));
    return said("station: shuttle docked") && tractorBeams > 0;
  });
  out << "shuttle_moved " << apart(placeOf(unitOf("shuttle")), shuttleAtStart) << "\n";
  out << "shuttle_from_dock " << apart(placeOf(unitOf("shuttle")), kDock) << "\n";
  out << "tractor_beams " << tractorBeams << "\n";
  // Held: two seconds on, the shuttle still stands at the dock, inside the
  // tractor beam's box.
  framesUntil(2000.0f, [] { return false; });
  const D3DXVECTOR3 held = placeOf(unitOf("shuttle"));
  out << "shuttle_held_from_dock " << apart(held, kDock) << "\n";
  TBaseRenderUnit* beam = firstIn(gEngine, [](TBaseRenderUnit* u) {
    return typeid(*u) == typeid(MultiroleBRUClass) && u->Parent() && typeid(*u->Parent()) == typeid(FXMeshClass);
  });
  out << "shuttle_in_beam " << [&] {
    if (!beam || !beam->ROList() || beam->ROList()->empty()) return -1;
    const TRenderObject* ro = beam->ROList()->front();
    D3DXMATRIX toBeam;
    D3DXMatrixInverse(&toBeam, nullptr, &beam->WorldMatrix());
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &held, &toBeam);
    return static_cast<int>(local.x > ro->boxMin.x && local.x < ro->boxMax.x && local.y > ro->boxMin.y &&
                            local.y < ro->boxMax.y && local.z > ro->boxMin.z && local.z < ro->boxMax.z);
  }() << "\n";
  // By now the station's items are in their slots.
  out << "turrets " << countIn<TurretClass>(stationUnit) << "\n";
  out << "beams " << [&] {
    int32_t beams = 0;
    walk(stationUnit, [&](TBaseRenderUnit* u) {
      beams += typeid(*u) == typeid(CannonClass) && u->Name().rfind("mesh:dock_beam", 0) == 0;
    });
    return beams;
  }() << "\n";
  out << "lamps " << countIn<TLampClass>(stationUnit) << "\n";
  framesUntil(30000.0f, [] { return said("station: shuttle undocks"); });
  const D3DXVECTOR3 undocked = placeOf(unitOf("shuttle"));
  framesUntil(4000.0f, [] { return false; });
  out << "shuttle_left_dock " << apart(placeOf(unitOf("shuttle")), undocked) << "\n";
  out.flush();

  // A raider falls and its replacement comes through the gate, on wings.
  framesUntil(90000.0f, [] { return said("arrives through the gate"); });
  out << "portals " << portalsSeen << "\n";
  out << "wings " << wingsSeen << "\n";
  // A grown fight: the raiders' added places come back at their own places,
  // only the demo's two through the gate.
  out << "gate_places "
      << script_GetString(
             "(function() skirmish.SetShips(12) local n = 0 for _, place in ipairs(skirmish.places) do "
             "if place.viaGate then n = n + 1 end end return n end)()")
      << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(Station, TheStationTurnsItsRingAndDishDocksTheShuttleAndTheGateBringsARaider) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk station");
  const std::string& folder = child.path;
  EXPECT_EXIT(runStation(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name) { return results.Value(name); };
  EXPECT_EQ(value("turrets"), 2.0f) << "the run is in " << folder;
  EXPECT_EQ(value("beams"), 2.0f);
  EXPECT_GE(value("lamps"), 9.0f);  // three navigation lamps, six on the ring
  EXPECT_EQ(value("dock_spheres"), 1.0f);
  EXPECT_GT(value("ring_turn"), 1.0f);
  EXPECT_GT(value("dish_turn"), 1.0f);
  EXPECT_LT(value("shuttle_start_from_dock"), 1.0f);
  EXPECT_GT(value("shuttle_moved"), 200.0f) << "the shuttle on the dock point never moved";
  EXPECT_LT(value("shuttle_from_dock"), 15.0f) << "the shuttle docked away from the dock";
  EXPECT_LT(value("shuttle_held_from_dock"), 15.0f) << "the docked shuttle drifted off the dock";
  EXPECT_EQ(value("shuttle_in_beam"), 1.0f) << "the tractor beam misses the docked shuttle";
  EXPECT_GT(value("shuttle_left_dock"), 30.0f) << "the docked shuttle never moved again";
  EXPECT_GE(value("tractor_beams"), 1.0f);
  EXPECT_GE(value("portals"), 1.0f);
  EXPECT_EQ(value("wings"), 2.0f);
  EXPECT_EQ(value("gate_places"), 2.0f) << "a grown fight's raiders wait for the gate one by one";
  const std::vector<std::string> log = vesk_test::ReadLines(folder + "/logs/log.txt");
  auto inLog = [&](const std::string& text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(inLog("station: shuttle docked"));
  EXPECT_TRUE(inLog("station: gate opens"));
  EXPECT_TRUE(inLog(" joins at gate"));
  EXPECT_TRUE(inLog(" arrives through the gate"));
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.rfind("MSG ", 0) == 0) << line;
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
