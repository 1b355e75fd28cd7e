// The HUD's markers in the program's own start-up without a display, in a
// child process on a copy of the game folder: New Game puts the player in
// the arena with the three raiders; the game is paused and the raiders are
// set where the test wants them as seen by the game camera; markers made
// through the marker layer from the scripts' templates are ticked with the
// desktop. The child writes what the markers did; the parent reads it.
#include "interface/IE_HudMarkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "markers_results.txt";
constexpr float kPi = 3.14159265f;

TGameObject* raider(int i) {
  return dynamic_cast<TGameObject*>(gGameObjects->GetObj("raider" + std::to_string(i)));
}

// Puts the object's unit at q as the game camera shows it (x to the screen's
// right, y up, z ahead); the camera's projection mirrors its view's x.
void placeInView(TGameObject* object, const D3DXVECTOR3& q) {
  TBaseRenderUnit* ship = gPlayer->GetShip()->GetBRU();
  D3DXMATRIX inverseView;
  ship->GetInverseViewMatrix(inverseView);
  const D3DXVECTOR3 inView(-q.x, q.y, q.z);
  D3DXVECTOR3 world;
  D3DXVec3TransformCoord(&world, &inView, &inverseView);
  object->GetBRU()->SetWorldPosition(world);
}

void tickHud(int times = 1) {
  for (int i = 0; i < times; ++i) gDeskTop->Update(16);
}

// The index (1-3) of the raider the player has selected, 0 for none.
int selectedRaider() {
  TEngineObject* selected = gPlayer->Selected()->getValue();
  for (int i = 1; i <= 3; ++i)
    if (selected == raider(i)) return i;
  return 0;
}

int countLines(const std::string& path, const std::string& part) {
  int count = 0;
  for (const std::string& line : vesk_test::ReadLines(path)) count += line.find(part) != std::string::npos;
  return count;
}

void runMarkers(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  for (int frame = 0; frame < 10; ++frame) gCore->Frame();
  gDeskTop->SetPause(true);  // the raiders and the camera stand where they are put
  // The chapter's own markers go: the test makes those it looks at.
  gLuaMachine->RunCommand("iHud.Clear()");
  gDestroyManager->Process();
  TAHLayer* layer = IE_Hud()->Layer();
  out << "bound " << (layer != nullptr) << " " << (IE_Hud()->CountdownTimer() != nullptr) << " "
      << (IE_Hud()->GameTimer() != nullptr) << " " << (IE_Hud()->FOVVariator() != nullptr) << " "
      << (IE_Hud()->Map() != nullptr) << " " << (IE_Hud()->IndicatorArray() != nullptr) << " "
      << (IE_Hud()->Radar() != nullptr) << "\n";
  if (!layer || !raider(1) || !raider(2) || !raider(3) || !gPlayer->GetShip()) return gCore->Shutdown();

  // --- places and pointers of one enemy marker
  TAHSelector* marker = layer->AddEnemy(HandleText(raider(1)));
  out << "created " << (marker != nullptr) << " " << (marker && marker->GetName() == "raider1") << " "
      << (marker && marker->GetParent() == layer->EnemyLayer()) << "\n";
  struct Place {
    const char* name;
    D3DXVECTOR3 q;
  };
  const Place places[] = {
      {"ahead", {0, 0, 800}},        {"ahead_right", {100, 0, 800}},   {"far_right", {5000, 0, 800}},
      {"far_left", {-5000, 0, 800}}, {"far_up", {0, 5000, 800}},       {"behind", {0, 0, -800}},
      {"behind_up", {0, 800, -800}}, {"behind_left", {-800, 0, -800}}, {"behind_down", {0, -800, -800}},
      {"far_down", {0, -5000, 800}},
  };
  for (const Place& place : places) {
    placeInView(raider(1), place.q);
    tickHud();
    float angle = 0.0f;
    if (TMegaButton* pointer = marker->HelperPointer()) angle = pointer->GetAngle();
    out << "place_" << place.name << " " << marker->GetLeft() << " " << marker->GetTop() << " "
        << int(marker->GetState()) << " " << angle << " "
        << (marker->HelperFrame() && marker->HelperFrame()->GetVisible()) << " "
        << (marker->HelperPointer() && marker->HelperPointer()->GetVisible()) << "\n";
  }

  // The own ship on the screen: the corners of its box, which the pointers
  // below it must clear.
  {
    TBaseRenderUnit* shipUnit = gPlayer->GetShip()->GetBRU();
    D3DVECTOR low, high;
    shipUnit->GetBox(low, high);
    for (int corner = 0; corner < 8; ++corner) {
      const D3DXVECTOR3 local(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z);
      D3DXVECTOR3 world;
      D3DXVec3TransformCoord(&world, &local, &shipUnit->WorldMatrix());
      vesk_test::WriteScreenPlace(out, "ship_corner" + std::to_string(corner), world);
    }
  }

  // --- without a ship the marker waits hidden, and comes back with it
  TGameObject* ship = gPlayer->GetShip();
  placeInView(raider(1), {0, 0, 800});
  gPlayer->Ship()->setValue(nullptr);
  tickHud();
  out << "no_ship " << int(marker->GetState()) << "\n";
  gPlayer->Ship()->setValue(ship);
  tickHud();
  out << "ship_back " << int(marker->GetState()) << "\n";

  // --- a rocket marker: hidden nearer than 5 and beyond MAXDIST
  TAHSelector* rocket = layer->AddEnemyRocket(HandleText(raider(2)));
  placeInView(raider(2), {0, 0, 1500});
  tickHud();
  const int32_t distance = rocket->GetDistance();
  out << "rocket_distance " << distance << "\n";
  for (int32_t delta : {-1, 0, 1}) {
    rocket->SetProperty("MAXDIST", std::to_string(distance + delta));
    tickHud();
    out << "rocket_maxdist_" << (delta + 1) << " " << int(rocket->GetState()) << "\n";
  }
  rocket->SetProperty("MAXDIST", "100000");
  D3DXMATRIX shipWorld;
  ship->GetBRU()->GetWorldMatrix(shipWorld);
  raider(2)->GetBRU()->SetWorldPosition(D3DXVECTOR3(shipWorld._41, shipWorld._42, shipWorld._43));
  tickHud();
  out << "rocket_touching " << rocket->GetDistance() << " " << int(rocket->GetState()) << "\n";
  rocket->SetProperty("HELPEROFF", "1");

  // --- the lock: a selected enemy near the centre starts the pointer
  gLuaMachine->RunCommand(
      "engine_Desktop('insert', 'RocketLockAnimPointer', 'HUD', '', 'TMovingNode') "
      "engine_Desktop('update', 'RocketLockAnimPointer', 'SPEED', '100000', 'VISIBLE', '0')");
  uint8_t fault = 0;
  auto* pointer = dynamic_cast<TMovingNode*>(gDeskTop->GetChild(fault, "RocketLockAnimPointer", false));
  IE_Hud()->SetLockPointer(pointer);
  placeInView(raider(1), {100, 0, 800});
  gPlayer->setFlyTarget(raider(1));
  tickHud();
  auto* enemy = dynamic_cast<TEnemyShipHelper*>(marker);
  out << "lock_selected " << int(marker->GetState()) << " " << enemy->IsLockEligible() << " "
      << (pointer && pointer->Tracked() == enemy) << "\n";
  tickHud(3);  // the selection made it the rocket target: the pointer stands on it
  out << "lock_locked " << (gPlayer->getPShipTarget() == raider(1)) << " " << (pointer && pointer->GetVisible())
      << "\n";
  placeInView(raider(1), {-800, 0, -800});  // behind: off screen
  tickHud();
  out << "lock_cleared " << int(marker->GetState()) << " " << enemy->IsLockEligible() << " "
      << (pointer && pointer->Tracked() == nullptr) << " " << (gPlayer->getPShipTarget() == nullptr) << "\n";
  // A marker that goes leaves the pointer tracking nothing.
  placeInView(raider(1), {0, 0, 800});
  tickHud();
  out << "lock_again " << (pointer && pointer->Tracked() == enemy);
  tickHud(3);  // the pointer flies there and locks
  out << " " << (gPlayer->getPShipTarget() == raider(1)) << " " << (pointer && pointer->GetVisible()) << "\n";
  gPlayer->setFlyTarget(nullptr);
  marker->SetProperty("HELPEROFF", "1");
  gDestroyManager->Process();
  tickHud();
  out << "lock_marker_gone " << (pointer && pointer->Tracked() == nullptr) << "\n";
  IE_Hud()->SetLockPointer(nullptr);

  // --- NEXTENEMY over three enemies at 300, 100 and 200 ahead (in units beyond the first)
  TAHSelector* enemies[3];
  for (int i = 1; i <= 3; ++i) enemies[i - 1] = layer->AddEnemy(HandleText(raider(i)));
  placeInView(raider(1), {-150, 0, 1300});
  placeInView(raider(2), {0, 0, 700});
  placeInView(raider(3), {150, 0, 1000});
  tickHud();
  out << "cycle";
  for (int step = 0; step < 4; ++step) {
    layer->NextEnemy(true);
    out << " " << selectedRaider();
  }
  out << "\n";
  layer->NextEnemy(true);
  layer->NextFriend();  // no friends: clears, and the enemy cycle starts again
  out << "friend_restart " << selectedRaider();
  layer->NextEnemy(true);
  out << " " << selectedRaider() << "\n";

  // --- NEARENEMY with every enemy behind falls back to the nearest overall
  placeInView(raider(1), {0, 0, -1300});
  placeInView(raider(2), {0, 300, -700});
  placeInView(raider(3), {0, -300, -1000});
  tickHud();
  layer->NextFriend();  // the enemy cycle from its start, nothing selected
  layer->NearEnemy();
  out << "near_fallback " << selectedRaider() << "\n";

  // --- CENTRALOBJECT: the enemy before a friend at the same place, a friend nearer the centre
  for (TAHSelector* each : enemies) each->SetProperty("HELPEROFF", "1");
  gDestroyManager->Process();
  layer->AddEnemy(HandleText(raider(1)));
  layer->AddFriend(HandleText(raider(2)));
  placeInView(raider(3), {0, 0, -900});
  out << "central";
  for (float friendX : {60.0f, 0.0f}) {
    placeInView(raider(1), {60, 0, 900});
    placeInView(raider(2), {friendX, 0, 900});
    tickHud();
    gPlayer->setFlyTarget(nullptr);
    layer->CentralObject();
    out << " " << selectedRaider();
  }
  out << "\n";
  gPlayer->setFlyTarget(nullptr);
  layer->Select("raider2");
  out << "select_by_name " << selectedRaider() << "\n";
  layer->Select("");
  out << "select_none " << selectedRaider() << "\n";

  // --- a template whose frame is of another class: reported once, the rest works
  gLuaMachine->RunCommand(
      "engine_Desktop('insert', 'BadHelper', 'HUDTemplates', '', 'TEnemyShipHelper') "
      "engine_Desktop('BadHelper::MAXDIST', '100000') "
      "engine_Desktop('insert', 'BadHelper_frame', 'BadHelper', '', 'TSensNode') "
      "engine_Desktop('BadHelper_frame::NAME', 'HelperFrame')");
  auto* bad = dynamic_cast<TAHSelector*>(layer->EnemyLayer()->CreateChild("TEnemyShipHelper", "BadHelper", false));
  bad->SetProperty("OBJPOINTER", HandleText(raider(3)));
  bad->SetName("raider3");
  placeInView(raider(3), {0, 0, 900});
  tickHud(5);
  out << "wrong_class " << (bad->HelperFrame() == nullptr) << " " << int(bad->GetState()) << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(HudMarkers, FollowPointLockAndSelectThroughTheLayerInTheRealStartUp) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk hud markers");
  const std::string& folder = child.path;
  EXPECT_EXIT(runMarkers(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto v = [&](const std::string& name, size_t i = 0) { return results.Value(name, i); };
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(v("bound", i), 1.0f) << "Upload binds the layer and the six nodes: " << i;
  EXPECT_EQ(v("created", 0) + v("created", 1) + v("created", 2), 3.0f) << "the run is in " << folder;

  // LEFT, TOP, state, pointer angle, frame shown, pointer shown. The virtual
  // screen's centre falls between pixels: dead ahead is (512, 384). Off
  // screen the pointer sits on the 200 x 150 ellipse, turned from the centre
  // toward the object (the arrow image points up and is unrotated at π).
  struct Expected {
    const char* name;
    float left, top, state, angle, frame, pointer;
  };
  const Expected expected[] = {
      {"ahead", 512, 384, 0, -10, 1, 0},        {"far_right", 711, 383, 1, -kPi / 2, 0, 1},
      {"far_left", 311, 383, 1, kPi / 2, 0, 1}, {"far_up", 511, 233, 1, kPi, 0, 1},
      {"behind_up", 511, 233, 1, kPi, 0, 1},    {"behind_left", 311, 383, 1, kPi / 2, 0, 1},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const std::string line = std::string("place_") + e.name;
    EXPECT_EQ(v(line, 0), e.left);
    EXPECT_EQ(v(line, 1), e.top);
    EXPECT_EQ(v(line, 2), e.state);
    if (e.angle >= -kPi) {
      EXPECT_NEAR(v(line, 3), e.angle, 1e-3f);
    }
    EXPECT_EQ(v(line, 4), e.frame);
    EXPECT_EQ(v(line, 5), e.pointer);
  }
  // Straight down from the centre (behind on the axis there is no side to
  // point to) the ellipse's foot lies on the own ship: the pointer stands
  // below the ship's sphere, on the screen, still pointing down.
  float shipBottom = 0.0f;
  for (int corner = 0; corner < 8; ++corner)
    shipBottom = std::max(shipBottom, v("ship_corner" + std::to_string(corner), 1) * 768.0f / 480.0f);
  EXPECT_GT(shipBottom, 383.0f + 150.0f - 12.0f) << "the ship reaches the ellipse's foot";
  for (const char* name : {"behind", "behind_down", "far_down"}) {
    SCOPED_TRACE(name);
    const std::string line = std::string("place_") + name;
    EXPECT_EQ(v(line, 0), 511.0f);
    EXPECT_GE(v(line, 1) - 12.0f, shipBottom - 0.5f) << "the pointer lies on the own ship";
    EXPECT_LE(v(line, 1) + 12.0f, 767.0f);
    EXPECT_EQ(v(line, 2), 1.0f);
    EXPECT_NEAR(v(line, 3), 0.0f, 1e-3f);
    EXPECT_EQ(v(line, 5), 1.0f);
  }
  EXPECT_GT(v("place_ahead_right"), 512.0f);
  EXPECT_EQ(v("place_ahead_right", 2), 0.0f);

  EXPECT_EQ(v("no_ship"), 4.0f) << "no ship: hidden, no fatal";
  EXPECT_EQ(v("ship_back"), 0.0f);

  EXPECT_GT(v("rocket_distance"), 5.0f);
  EXPECT_EQ(v("rocket_maxdist_0"), 4.0f) << "beyond MAXDIST";
  EXPECT_EQ(v("rocket_maxdist_1"), 0.0f) << "at MAXDIST";
  EXPECT_EQ(v("rocket_maxdist_2"), 0.0f);
  EXPECT_LT(v("rocket_touching"), 5.0f);
  EXPECT_EQ(v("rocket_touching", 1), 4.0f) << "nearer than 5";

  EXPECT_EQ(v("lock_selected", 0), 2.0f);
  EXPECT_EQ(v("lock_selected", 1), 1.0f) << "selected within 383 of the centre";
  EXPECT_EQ(v("lock_selected", 2), 1.0f) << "the pointer tracks it";
  EXPECT_EQ(v("lock_locked", 0), 1.0f) << "a new selection is the rocket target";
  EXPECT_EQ(v("lock_locked", 1), 1.0f) << "and the pointer stands on it";
  EXPECT_EQ(v("lock_cleared", 0), 3.0f);
  EXPECT_EQ(v("lock_cleared", 1), 0.0f);
  EXPECT_EQ(v("lock_cleared", 2), 1.0f);
  EXPECT_EQ(v("lock_cleared", 3), 1.0f) << "the rocket target is cleared";
  EXPECT_EQ(v("lock_again"), 1.0f);
  EXPECT_EQ(v("lock_again", 1), 1.0f) << "back in view, on arrival the enemy is the rocket target again";
  EXPECT_EQ(v("lock_again", 2), 0.0f) << "and the pointer hides";
  EXPECT_EQ(v("lock_marker_gone"), 1.0f);

  // Raider 2 is nearest, then 3, then 1, then 2 again.
  EXPECT_EQ(results["cycle"], (std::vector<float>{2, 3, 1, 2}));
  EXPECT_EQ(v("friend_restart", 0), 0.0f);
  EXPECT_EQ(v("friend_restart", 1), 2.0f) << "the enemy cycle starts again at the nearest";
  EXPECT_EQ(v("near_fallback"), 2.0f);
  EXPECT_EQ(results["central"], (std::vector<float>{1, 2}))
      << "the enemy before a friend as near the centre; a friend nearer wins";
  EXPECT_EQ(v("select_by_name"), 2.0f);
  EXPECT_EQ(v("select_none"), 0.0f);

  EXPECT_EQ(v("wrong_class", 0), 1.0f) << "a frame of another class counts as missing";
  EXPECT_EQ(v("wrong_class", 1), 0.0f) << "and the marker still follows its object " << v("wrong_class", 1);
  EXPECT_EQ(countLines(folder + "/logs/errlog.txt", "control not found - \"HelperFrame\" in raider3"), 1)
      << "reported once";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
