// A game-object tree with the scene objects' classes, the Lua host running
// the demo's mesh, objects and damage scripts, a render root for units, and
// recording game links; all torn down after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace scene_test {

struct Quake {
  bool fading;
  float time;
  float amplitude;
  float frequency;
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/savedata.lua");
    Run("logged = {} function log(v) table.insert(logged, tostring(v)) end "
        "function setHook(key, code) end function emptyHook() end");
    for (const char* script : {"mesh.lua", "objects.lua", "damage.lua"})
      machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/" + script);
    goman = new TObjManagersManager();
    CreateGlobalObjects();
    CreateGameVars();
    goman->createStandartManagers();
    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    Run("InitFractions() InitBalance()");
    gGameLinks = GameLinks{};
    gGameLinks.StartQuake = [this](bool fading, float time, float amplitude, float frequency) {
      quakes.push_back({fading, time, amplitude, frequency});
    };
    gGameLinks.PlayerShip = [this] { return player; };
    gGameLinks.CountStatistic = [this](const std::string& counter, int delta) {
      counters.push_back(counter + (delta > 0 ? "+" : "-"));
    };
    gGameLinks.CountByName = [this](const std::string& counter, const std::string& name) {
      counters.push_back(counter + ":" + name);
    };
  }
  void TearDown() override {
    gGameLinks = GameLinks{};
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gEngine->Free();
    gDestroyManager->Process();
    gLuaMachine = nullptr;
  }

  void Run(const std::string& lua) { machine_.RunCommand(lua); }
  std::string Get(const std::string& expression) { return script_GetString(expression); }
  // The tree's share of the core's tick, in its order.
  void Tick(float dt) {
    gCreatedObjects->Tick(dt);
    gLinkedObjects->Tick(dt);
    gCreatedObjects2->Tick(dt);
    gTickedObjects->Tick(dt);
    gPackedObjects->Tick(dt);
    gDeletedObjects->Tick(dt);
  }
  template <typename T>
  T* Node(const std::string& path) {
    return dynamic_cast<T*>(FindObjByPath(path));
  }
  // A unit under the render root at that place with that bounding radius.
  TBaseRenderUnit* Unit(float x, float y, float z, float radius) {
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(unit);
    unit->SetBox(D3DVECTOR{-radius, 0.0f, 0.0f}, D3DVECTOR{radius, 0.0f, 0.0f});
    unit->GetBounds(nullptr, nullptr, nullptr);
    unit->SetWorldPosition(D3DVECTOR{x, y, z});
    return unit;
  }
  // A ship of the demo's descriptions, made by the scripts' CreateObj; with
  // a unit at x when `placed` (as the world would place it).
  TGameObject* Ship(const std::string& id, const std::string& desc, float x = 0.0f, bool placed = true) {
    Run("CreateObj({id = '" + id + "', objdesc = '" + desc + "'})");
    auto* ship = Node<TGameObject>("obj." + id);
    if (ship && placed) ship->SetBRUHex(Unit(x, 0.0f, 0.0f, 10.0f));
    return ship;
  }
  // Statistic values as scripts see them.
  float Value(const std::string& path) { return std::stof(Get("engine_GetVar('" + path + "')")); }

  vesk_test::ErrorCapture capture_;
  vesk_test::RestoreGlobals<GameLinks, TEngineClass*, TObjManagersManager*> restore_{gGameLinks, gEngine, goman};
  TLuaMachine machine_;
  std::vector<Quake> quakes;
  std::vector<std::string> counters;
  TGameObject* player = nullptr;
};

// The fatal text the call reports, "" when it reports none.
inline std::string FatalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const vesk_test::ReportedFatal& fatal) {
    return fatal.what();
  }
  return {};
}

}  // namespace scene_test
