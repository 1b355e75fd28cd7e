// The whole road of a shot in the program's own start-up on the OpenGL
// device (under the test command's X server), in a child process on a copy
// of the game folder: two demo fighters made by CreateObj and given their
// units and physics by the world, the shooter equipped by EquipShip with the
// laser, one shot at the target. The child writes what it saw and captures
// a frame before the shot, one while the bolt flies and one as the target's
// shield flashes; the parent reads them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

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
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Engine.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
const char* const kResultsFile = "shot_results.txt";

void keepOpenGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
          dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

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

void screenOf(std::ofstream& out, const char* name, TBaseRenderUnit* unit) {
  D3DVECTOR screen{-1.0f, -1.0f, 0.0f};
  if (unit) unit->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
  out << name << " " << screen.x << " " << screen.y << "\n";
}

void screenOf(std::ofstream& out, const char* name, const D3DXVECTOR3& point) {
  TBaseRenderUnit* probe = gEngine->AddHelper(std::string("probe_") + name, point);
  gEngine->SmartTransform(nullptr);
  screenOf(out, name, probe);
}

int32_t taken(const char* className) {
  TDynamicObjManager* pool = goman->IndexOfClass(className) >= 0 ? goman->GetManager(className) : nullptr;
  return pool ? pool->Pool()->GetCount() : 0;
}

void captureInto(const std::string& folder) {
  gEngine->CaptureFrame();
  gCore->Frame();
  std::filesystem::rename("screenshots", folder);
}

void runShot(const std::string& gameFolder) {
  alarm(120);  // a fault's message box would wait for a click
  if (chdir(gameFolder.c_str()) != 0) std::_Exit(3);
  platform::SetProgramFolder(gameFolder);
  setenv("LP_NUM_THREADS", "0", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  platform::SetHeadless(false);
  platform::InitVideo();
  gCore = new TCore();
  char program[] = "vesk";
  char* argv[] = {program, nullptr};
  gCore->Start(1, argv);
  keepOpenGLDriverLoaded();
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  handlers.showMessage = [](const std::string& message) { std::fprintf(stderr, "error box: %s\n", message.c_str()); };
  SetErrorReportHandlers(handlers);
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
      "loadouts.laser = {{slot = 'laser01', class = 'ray', proto = 'laser_light'}}");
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
  screenOf(out, "shooter", shooter->GetBRU());
  screenOf(out, "target", target->GetBRU());
  captureInto("shot_before");

  // Game time runs slowly, so the bolt flies for frames however long they take.
  gGameSpeed = 0.05f;
  auto* slots = dynamic_cast<IShipSlots*>(shooter->FindChild("slots"));
  slots->StartShoot(1, target);
  slots->StopShoot(1, target);  // one shot
  out << "bullets_flying " << taken("TGameObjectBullet") - bullets << "\n";
  // The bolt needs 50 ms of game time for the 150 units; frames are counted
  // by the game time they ran, so fast frames do not end the flight early.
  bool captured = false;
  float flown = 0.0f;
  for (int frame = 0; frame < 5000 && flown < 200.0f && target->Cur("shield") == 80.0f; ++frame) {
    TBaseRenderUnit* bolt = flyingBolt();
    if (bolt && !captured) {
      captureInto("shot_flying");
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
    screenOf(out, "flash_at", flash->HitPoint());
    captureInto("shot_flash");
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

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class Bmp {
 public:
  explicit Bmp(const std::string& folder) {
    if (!std::filesystem::exists(folder)) return;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      platform::ReadWholeFile(entry.path().string(), data_);
      ++files_;
    }
  }
  bool Valid() const { return files_ == 1 && data_.size() == 54u + kWidth * 3 * kHeight; }
  Rgb Pixel(int x, int y) const {
    const size_t at = 54 + (kHeight - 1 - static_cast<uint32_t>(y)) * kWidth * 3 + static_cast<uint32_t>(x) * 3;
    return {static_cast<uint8_t>(data_[at + 2]), static_cast<uint8_t>(data_[at + 1]), static_cast<uint8_t>(data_[at])};
  }

 private:
  std::string data_;
  int files_ = 0;
};

TEST(ItemsInTheGame, AnEquippedFightersBoltCarriesTheScaledDamageToTheTargetWhoseShieldFlashes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk items shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runShot(folder), ::testing::ExitedWithCode(0), "");

  std::map<std::string, std::vector<float>> results;
  std::ifstream resultsFile(folder + "/" + kResultsFile);
  for (std::string line; std::getline(resultsFile, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    for (float value; fields >> value;) results[name].push_back(value);
  }
  auto value = [&](const std::string& name, size_t i = 0) {
    return results.count(name) && results[name].size() > i ? results[name][i] : -999.0f;
  };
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
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);)
    for (const char* text : {"Exception", "TGame", "TBaseGame", "GetObj error", "TDamage", "not available yet"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  // The bolt shows between the ships where nothing was before the shot.
  Bmp before(folder + "/shot_before");
  Bmp flying(folder + "/shot_flying");
  ASSERT_TRUE(before.Valid());
  ASSERT_TRUE(flying.Valid());
  // Between the ships, clear of both, on their line.
  int brightened = 0;
  const int from = static_cast<int>(value("shooter", 0)) + 5;
  const int to = static_cast<int>(value("target", 0)) - 5;
  const int row = static_cast<int>(value("shooter", 1));
  ASSERT_LT(from, to);
  for (int x = from; x < to; ++x)
    for (int y = row - 2; y <= row + 2; ++y) {
      const Rgb was = before.Pixel(x, y);
      const Rgb is = flying.Pixel(x, y);
      brightened = std::max(brightened, (is.r + is.g + is.b) - (was.r + was.g + was.b));
    }
  EXPECT_GT(brightened, 60) << "the run is in " << folder;

  // Then the target's shield flashes blue where the bolt struck.
  ASSERT_EQ(value("flash"), 1.0f) << "no shield flash on the target; the run is in " << folder;
  Bmp flash(folder + "/shot_flash");
  ASSERT_TRUE(flash.Valid());
  const int flashX = static_cast<int>(value("flash_at", 0));
  const int flashY = static_cast<int>(value("flash_at", 1));
  ASSERT_TRUE(flashX > 2 && flashX < static_cast<int>(kWidth) - 3 && flashY > 2 &&
              flashY < static_cast<int>(kHeight) - 3)
      << flashX << ", " << flashY;
  int bluer = -1000;
  for (int y = flashY - 2; y <= flashY + 2; ++y)
    for (int x = flashX - 2; x <= flashX + 2; ++x) {
      const Rgb was = before.Pixel(x, y);
      const Rgb is = flash.Pixel(x, y);
      bluer = std::max(bluer, (is.b - is.r) - (was.b - was.r));
    }
  EXPECT_GT(bluer, 20) << "the run is in " << folder;
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
