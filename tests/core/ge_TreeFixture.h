// A fresh game-object tree with the Lua host and the scripts' save and load
// functions, torn down after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "tests/support/TestSupport.h"

// Records the messages a node sends its subscribers.
class Listener : public TEngineObject {
 public:
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
    messages.push_back(msg);
    TEngineObject::Message(sender, msg, param);
  }
  std::vector<int32_t> messages;
};

class GameTree : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/savedata.lua");
    // The hook protocol of the scripts, recorded.
    machine_.RunCommand(
        "function log(v) end hooks = {} function setHook(key, code) table.insert(hooks, key .. '|' .. code) end "
        "function emptyHook() table.insert(hooks, 'end') end");
    goman = new TObjManagersManager();
    CreateGlobalObjects();
    CreateGameVars();
  }
  void TearDown() override {
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gDestroyManager->Process();
    gLuaMachine = nullptr;
  }
  void Run(const std::string& lua) { machine_.RunCommand(lua); }
  std::string Get(const std::string& expression) { return script_GetString(expression); }
  // The tree's share of the core's tick, in its order.
  void Tick(float dt, bool paused = false) {
    gCreatedObjects->Tick(dt);
    gLinkedObjects->Tick(dt);
    gCreatedObjects2->Tick(dt);
    if (!paused) gTickedObjects->Tick(dt);
    gPackedObjects->Tick(dt);
    gDeletedObjects->Tick(dt);
  }
  template <typename T>
  T* Node(const std::string& path) {
    return dynamic_cast<T*>(FindObjByPath(path));
  }

  vesk_test::ErrorCapture capture_;
  TLuaMachine machine_;
};
