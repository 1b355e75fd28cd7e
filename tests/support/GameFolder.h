// The program's own start-up on a copy of the built game folder, as the
// screenshot tests run it, and the planet-system environment they light
// their scenes with.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "camera/CE_GameCamera.h"
#include "core/ConfigBin.h"
#include "core/LuaMachine.h"
#include "game/ge_Env.h"
#include "render/RE_Engine.h"
#include "tests/support/TestSupport.h"

namespace vesk_test {

// A new folder with the game's data and font and a config.bin of that screen
// size (24-bit depth, "log.txt" on). The caption is the test's own, with the
// process id: the one-copy lock is per caption.
inline std::string MakeGameFolder(uint32_t width, uint32_t height, const std::string& caption) {
  namespace fs = std::filesystem;
  const std::string folder = MakeTempFolder();
  fs::copy(GameDir() + "/data", folder + "/data", fs::copy_options::recursive);
  fs::copy_file(GameDir() + "/verdana.ttf", folder + "/verdana.ttf");  // the interface text layer's font
  TConfigRecord config;
  SetDefaultConfig(config);
  config.width = width;
  config.height = height;
  config.depthFormat = D3DFMT_D24S8;
  config.logTxt = 1;
  if (!WriteConfigFile(folder + "/config.bin", config))
    throw std::runtime_error("cannot write " + folder + "/config.bin");
  std::ofstream(folder + "/local.ini") << "win.caption = \"" << caption << " " << getpid() << "\"\n";
  return folder;
}

// The game folder of a screenshot test whose child starts the program
// afresh: gtest's "threadsafe" death test runs the test again from its start
// in a new process (a fork would share the X connection and the threads of
// the GL tests that ran before in this process, and may hang in them). The
// child finds the folder the parent made through the environment; the folder
// is forgotten when the test ends. A test's own changes to the folder go in
// `prepare`, which runs once, in the parent that made it.
class ChildGameFolder {
 public:
  ChildGameFolder(uint32_t width, uint32_t height, const std::string& caption,
                  const std::function<void(const std::string&)>& prepare = {}) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const given = std::getenv(kVariable);
    path = given ? given : MakeGameFolder(width, height, caption);
    if (given) return;
    if (prepare) prepare(path);
    setenv(kVariable, path.c_str(), 1);
    // The leak check at a child's exit runs while the graphics and sound
    // libraries' threads are still going, and its thread tracer sometimes
    // crashes there; the program's units are checked for leaks by the tests
    // that run in this process.
    const char* const options = std::getenv(kLeakOptions);
    hadLeakOptions_ = options != nullptr;
    if (options) leakOptions_ = options;
    setenv(kLeakOptions, (leakOptions_.empty() ? "" : leakOptions_ + ":").append("detect_leaks=0").c_str(), 1);
    restoreLeakOptions_ = true;
  }
  ~ChildGameFolder() {
    unsetenv(kVariable);
    if (!restoreLeakOptions_) return;
    if (hadLeakOptions_)
      setenv(kLeakOptions, leakOptions_.c_str(), 1);
    else
      unsetenv(kLeakOptions);
  }
  ChildGameFolder(const ChildGameFolder&) = delete;
  ChildGameFolder& operator=(const ChildGameFolder&) = delete;

  std::string path;

 private:
  static constexpr const char* kVariable = "VESK_TEST_CHILD_GAME_FOLDER";
  static constexpr const char* kLeakOptions = "LSAN_OPTIONS";
  bool restoreLeakOptions_ = false;
  bool hadLeakOptions_ = false;
  std::string leakOptions_;
};

// The demo's skirmish ends (its ships, items and wrecks go) and none comes:
// it starts after some seconds of game time, which a slow run of a test
// that keeps the demo world reaches. The station, its shuttle and the gate
// go with it.
inline void StopDemoFight() {
  if (gLuaMachine)
    gLuaMachine->RunCommand(
        "if skirmish ~= nil then skirmish.Stop() end if station ~= nil and station.Stop ~= nil then station.Stop() "
        "end");
}

// The demo world the start-up made goes: its skirmish with its ships, its
// planet system with the sky, planets, dust and flares (freed by the next
// frames' clean-up) and the camera's intro flight, so a test's scene stands
// alone before the clear colour.
inline void ClearDemoWorld() {
  StopDemoFight();
  if (env) env->Clear();
  if (gLuaMachine) gLuaMachine->RunCommand("engine_Execute('cameraPlayer', 'stop')");
  if (gGameCamera && gGameCamera->Camera()) gGameCamera->ResetFreeLookMode();  // the stop leaves it in free look
}

// A planet system's environment around the render root: a dim ambient, ships
// without emission and one white sun at the given place; the demo world goes.
inline void InstallSunEnvironment(const D3DXVECTOR3& sunPosition) {
  ClearDemoWorld();
  static D3DXVECTOR3 position;
  position = sunPosition;
  RE_GetEnvironment = [](TBaseRenderUnit*& unit) {
    unit = gEngine;
    return true;
  };
  RE_GetEnvironmentSet = [](const TEnvironmentSet*& set) {
    static const TEnvironmentSet settings = [] {
      TEnvironmentSet made;
      made.SceneColorARGB = 0x00303030;
      made.ModelEmissive = {0.0f, 0.0f, 0.0f, 1.0f};
      return made;
    }();
    set = &settings;
    return true;
  };
  RE_GetEnvironmentSun = [](int32_t index, TSunLight& sun) {
    if (index > 0) return false;
    sun.position = position;
    sun.lightColour = {1.0f, 1.0f, 1.0f, 1.0f};
    sun.colour = {0.5f, 0.5f, 0.5f, 1.0f};
    return true;
  };
}

}  // namespace vesk_test
