// The whole road of a shot in the program's own start-up on the OpenGL
// device (under the test command's X server), in a child process on a copy
// of the game folder: two demo fighters made by CreateObj and given their
// units and physics by the world, the shooter equipped by EquipShip with the
// laser, one shot at the target. The child writes what it saw and captures
// a frame before the shot, one while the bolt flies and one as the target's
// shield flashes; the parent reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/VectorLib.h"
#include "core/ge_objManager.h"
#include "fx/FX_Bullet.h"
#include "fx/FX_Shield.h"
#include "game/ge_Env.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "interface/IE_DeskTop.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
const char* const kResultsFile = "shot_results.txt";

// The world builds the ship's units; the ship stands at "position" ("x y z").
void placeShip(TGameObject* object) {
  env->AddObjectAdv(object);
  D3DXVECTOR3 at(0, 0, 0);
  std::istringstream(object->FindChild("position")->stringValue()) >> at.x >> at.y >> at.z;
  D3DXMATRIX placement = IdentityMatrix;
  MatrixSetTranslation(placement, at);
  if (BaseAIUnitClass* physics = PhysicsOfGameObject(object)) physics->SetMatrix(placement);
  if (TBaseRenderUnit* unit = object->GetBRU()) {
    unit->SetLocalMatrix(placement);
    unit->SmartTransform(nullptr);
  }
}

// The shield flash a hit spawns on the ship's unit.
FXShieldClass* shieldFlash(TBaseRenderUnit* ship) {
  if (!ship || !ship->ChildsBRU()) return nullptr;
  for (TBaseRenderUnit* child : *ship->ChildsBRU())
    if (auto* flash = dynamic_cast<FXShieldClass*>(child); flash && !flash->_Is(BRU_DISCARDED)) return flash;
  return nullptr;
}

TBaseRenderUnit* flyingBolt() {
  for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
    if (auto* bolt = dynamic_cast<FXBulletClass*>(child); bolt && !bolt->_Is(BRU_DISCARDED)) return bolt;
  return nullptr;
}

int32_t taken(const char* className) {
  TDynamicObjManager* pool = goman->IndexOfClass(className) >= 0 ? goman->GetManager(className) : nullptr;
  return pool ? pool->Pool()->GetCount() : 0;
}

void runShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  std::ofstream out(kResultsFile);

  // Seen from the side: the shooter at the origin, the target 150 ahead (+X).
  static CameraClass* camera = new CameraClass("shot");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetPosition(D3DXVECTOR3(75, -130, 20));
  camera->SetTarget(D3DXVECTOR3(75, 0, 0));
  camera->SetFOV(70.0f);
  gGameCameraCamera = camera;
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(75, -2000, 800));
  gGameLinks.engine_AddObj = placeShip;
  gDeskTop->mode = IMHIDEINTERFACE;

  gLuaMachine->RunCommand(
      "CreateObj({id = 'shooter', objdesc = 'playership1', position = '0 0 0'}) "
      "CreateObj({id = 'target', objdesc = 'enemyfighter1', position = '150 0 0'}) "
      "engine_SetVar('obj.shooter.events.onDamage', 'shooterTold = (shooterTold or 0) + 1') "
      "loadouts.laser = {{slot = 'laser01', class = 'ray', proto = 'laser_light'}} "
      // The bolt and the flash alone: the muzzle's red beam would lie over the flash's place.
      "itemproto.laser_light.gun.shot.startFx = 'fx_laser_flash'");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  gLuaMachine->RunCommand("EquipShip('shooter', 'laser')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();

  auto* shooter = dynamic_cast<TGameObject*>(FindObjByPath("obj.shooter"));
  auto* target = dynamic_cast<TGameObject*>(FindObjByPath("obj.target"));
  auto* laser = dynamic_cast<TGameItem*>(FindObjByPath("items.shooter_laser01"));
  out << "placed " << (shooter && shooter->GetBRU() && target && target->GetBRU()) << "\n";
  out << "equipped " << (laser && laser->Status()->Value() == 1 && laser->GetBRU() && laser->GetBRU()->Parent())
      << "\n";
  if (!shooter || !target || !laser) {
    out.close();
    gCore->Shutdown();
  }
  shooter->Param("damagefactor")->Max()->setValue(150.0f);
  shooter->SetCur("damagefactor", 150.0f);
  target->Param("defencefactor")->Max()->setValue(80.0f);
  target->SetCur("defencefactor", 80.0f);
  for (const char* name : {"shield", "armor", "durability"}) target->Param(name)->Speed()->setValue(0.0f);
  target->SetCur("shield", 80.0f);
  const float durability = target->Cur("durability");
  const int32_t bullets = taken("TGameObjectBullet");
  vesk_test::WriteScreenPlace(out, "shooter", shooter->GetBRU());
  vesk_test::WriteScreenPlace(out, "target", target->GetBRU());
  vesk_test::CaptureInto("shot_before");

  // Game time runs very slowly, so the bolt flies and the flash shines for
  // frames however long a loaded machine takes over them.
  gGameSpeed = 0.005f;
  auto* slots = dynamic_cast<IShipSlots*>(shooter->FindChild("slots"));
  slots->StartShoot(1, target);
  slots->StopShoot(1, target);  // one shot
  out << "bullets_flying " << taken("TGameObjectBullet") - bullets << "\n";
  // The bolt needs 50 ms of game time (10 s at this speed) for the 150 units.
  // The flight is measured in the game time the frames ran, so fast frames
  // do not end it early; the frame count only bounds a loop that never ends.
  bool captured = false;
  float flown = 0.0f;
  for (int frame = 0; frame < 100000 && flown < 200.0f && target->Cur("shield") == 80.0f; ++frame) {
    TBaseRenderUnit* bolt = flyingBolt();
    if (bolt && !captured) {
      vesk_test::CaptureInto("shot_flying");
      captured = true;
    } else {
      gCore->Frame();
    }
    flown += gCore->GetFrameTime();
  }
  out << "flown " << flown << "\n";
  // The hit's frame spawned the flash on the target's shield, at full
  // brightness still while game time runs slowly.
  FXShieldClass* flash = shieldFlash(target->GetBRU());
  out << "flash " << (flash != nullptr) << "\n";
  if (flash) {
    vesk_test::WriteScreenPlace(out, "flash_at", flash->HitPoint());
    vesk_test::CaptureInto("shot_flash");
  }
  gGameSpeed = 1.0f;
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "shield " << target->Cur("shield") << "\n";
  out << "durability_lost " << durability - target->Cur("durability") << "\n";
  out << "told " << script_GetString("shooterTold or 0") << "\n";
  out << "bullets_left " << taken("TGameObjectBullet") - bullets << "\n";
  out << "damage_left " << taken("TDamageEnergy") << "\n";
  out.close();
  gCore->Shutdown();
}

using vesk_test::Bmp;
using vesk_test::Rgb;

// The one capture of a moment; an empty picture when there is not exactly one.
Bmp captureOf(const std::string& folder) {
  std::vector<Bmp> captures = vesk_test::ReadCaptures(folder);
  return captures.size() == 1 ? captures[0] : Bmp("");
}

bool whole(const Bmp& bmp) {
  return bmp.Width() == kWidth && bmp.Height() == kHeight && bmp.Data().size() == 54u + kWidth * 3 * kHeight;
}

TEST(ItemsInTheGame, AnEquippedFightersBoltCarriesTheScaledDamageToTheTargetWhoseShieldFlashes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk items shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runShot(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name, size_t i = 0) { return results.Value(name, i); };
  ASSERT_EQ(value("placed"), 1.0f) << "the run is in " << folder;
  ASSERT_EQ(value("equipped"), 1.0f) << "the run is in " << folder;
  EXPECT_EQ(value("bullets_flying"), 1.0f);
  EXPECT_LT(value("flown"), 200.0f) << "the bolt had not hit after 200 ms of game time";
  // damage.energy_laser: shieldDamage 15, damage 2; × damagefactor 150 % × defencefactor 80 %.
  EXPECT_FLOAT_EQ(value("shield"), 80.0f - 15.0f * 1.5f * 0.8f);
  EXPECT_NEAR(value("durability_lost"), 2.0f * 1.5f * 0.8f, 1e-3f);
  EXPECT_EQ(value("told"), 1.0f);
  EXPECT_EQ(value("bullets_left"), 0.0f);
  EXPECT_EQ(value("damage_left"), 0.0f);
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"Exception", "TGame", "TBaseGame", "GetObj error", "TDamage", "not available yet"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  // The bolt shows between the ships where nothing was before the shot.
  const Bmp before = captureOf(folder + "/shot_before");
  const Bmp flying = captureOf(folder + "/shot_flying");
  ASSERT_TRUE(whole(before));
  ASSERT_TRUE(whole(flying));
  // Between the ships, clear of both, on their line.
  int brightened = 0;
  const int from = static_cast<int>(value("shooter", 0)) + 5;
  const int to = static_cast<int>(value("target", 0)) - 5;
  const int row = static_cast<int>(value("shooter", 1));
  ASSERT_LT(from, to);
  for (int x = from; x < to; ++x)
    for (int y = row - 2; y <= row + 2; ++y) {
      const Rgb was = before.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      const Rgb is = flying.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      brightened = std::max(brightened, (is.r + is.g + is.b) - (was.r + was.g + was.b));
    }
  EXPECT_GT(brightened, 60) << "the run is in " << folder;

  // Then the target's shield flashes blue where the bolt struck.
  ASSERT_EQ(value("flash"), 1.0f) << "no shield flash on the target; the run is in " << folder;
  const Bmp flash = captureOf(folder + "/shot_flash");
  ASSERT_TRUE(whole(flash));
  const int flashX = static_cast<int>(value("flash_at", 0));
  const int flashY = static_cast<int>(value("flash_at", 1));
  ASSERT_TRUE(flashX > 2 && flashX < static_cast<int>(kWidth) - 3 && flashY > 2 &&
              flashY < static_cast<int>(kHeight) - 3)
      << flashX << ", " << flashY;
  int bluer = -1000;
  for (int y = flashY - 2; y <= flashY + 2; ++y)
    for (int x = flashX - 2; x <= flashX + 2; ++x) {
      const Rgb was = before.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      const Rgb is = flash.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      bluer = std::max(bluer, (is.b - is.r) - (was.b - was.r));
    }
  EXPECT_GT(bluer, 20) << "the run is in " << folder;
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
