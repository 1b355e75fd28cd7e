// A small skirmish played twice from the same seeds and fixed frames, once
// with every shortcut of the frame switched on (the game's way) and once with
// all of them off (the full work each one stands for): the two fights are the
// same to the bit, every object's place, the kills and the counters, frame
// by frame. So is the fight played again with heavier effects (three times
// the particles of every burst, trails puffing twice as often): what only
// shows cannot move it. Each fight runs in its own child process on the null
// device.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "game/ge_GameObject.h"
#include "game/ge_Rocket.h"
#include "interface/IE_Tools.h"
#include "models/CM_CollDetect.h"
#include "physics/PE_BroadPhase.h"
#include "physics/PE_PhysicUnit.h"
#include "platform/PL_Random.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_BaseRenderUnit_Bounds.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"

namespace {

constexpr int kShips = 8;
constexpr float kFrameMs = 1000.0f / 30.0f;
constexpr int kFrames = 360;      // 12 s of game time: mines laid and armed, the first raiders down
constexpr int kSampleEvery = 30;  // frames between two records of the fight
constexpr uint32_t kSeed = 37;

// Every switch that trades the full work for a shortcut.
void switchShortcuts(bool on) {
  gPhysicRestShortcut = on;
  gMineScanIndexed = on;
  gMineRest = on;
  gStillContainerShortcut = on;
  gSpheresKeptShortcut = on;
  if (gTickedObjects) gTickedObjects->PassOverResting(on);
  PhBroadPhase().SetEnabled(on);
  CollisionBroadPhaseSetEnabled(on);
}

std::string bits(float value) {
  return std::to_string(std::bit_cast<uint32_t>(value));
}

// One record: the counters, then every object of "obj" with its unit's place.
// The count of live render units is left out: it differs by a few units
// between two runs of the same fight with the same switches.
void record(std::ofstream& out, int frame) {
  out << "frame " << frame << " living "
      << script_GetString(
             "(function() local n = 0 for _, s in pairs(skirmish.ships) do "
             "if s.equipped and not s.down then n = n + 1 end end return n end)()")
      << " bullets " << goman->GetManager("TGameObjectBullet")->Pool()->GetCount() << "\n";
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) {
    if (!child) continue;
    // Made objects are numbered by a count that other units share: the name's kind is compared.
    const std::string& name = child->Name();
    out << name.substr(0, name.find_last_not_of("0123456789") + 1);
    if (auto* scene = dynamic_cast<TBaseGameSceneObject*>(child); scene && scene->GetBRU()) {
      const D3DXMATRIX& world = scene->GetBRU()->WorldMatrix();
      out << " " << bits(world._41) << " " << bits(world._42) << " " << bits(world._43) << " " << bits(world._11) << " "
          << bits(world._12) << " " << bits(world._13);
    }
    if (auto* ship = dynamic_cast<TGameObject*>(child))
      out << " hull " << bits(ship->Cur("durability")) << " shield " << bits(ship->Cur("shield"));
    out << "\n";
  }
}

void runFight(const std::string& folder, const std::string& file, bool shortcuts) {
  vesk_test::StartChildProgram(folder, 280, vesk_test::ChildDisplay::kNone);
  std::ofstream out(file);
  switchShortcuts(shortcuts);
  gPhysicRestTicks = gMineScanSkips = gMineRestSteps = gStillContainerSkips = gSpheresKeptSkips = 0;
  // Raiders fall to a few hits and come again a second later, as in the skirmish's own test.
  gLuaMachine->RunCommand("skirmish.SetShips(" + std::to_string(kShips) +
                          ") skirmish.Start() skirmish.startAt = gameTime skirmish.RESPAWN_DELAY = 1000 "
                          "local weak = {} for k, v in pairs(objdesc.skirmish_raider.param) do weak[k] = v end "
                          "weak.durability = {12, 12, 0} objdesc.skirmish_raider.param = weak");
  SetRandomSeed(kSeed);
  SetPhysicUnitSeed(kSeed);
  gCore->SetFixedFrameTime(kFrameMs);
  for (int frame = 0; frame < kFrames; ++frame) {
    gCore->Frame();
    if (frame % kSampleEvery == 0) record(out, frame);
  }
  out << "launched "
      << script_GetString(
             "(function() local n = 0 for _, name in ipairs(loadstring('return ' .. "
             "engine_GetTable('obj'))()) do if string.find(name, 'bullet_', 1, true) == 1 "
             "then n = n + 1 end end return n end)()")
      << "\n";
  out.close();
  // Which shortcuts took work away: none may while they are off. The flight's
  // rest needs mines settled longer than this fight, and every mine here
  // keeps the approach its launch gave it, which the mines' rest leaves to
  // the full step; their own tests play both.
  std::ofstream(file + ".used") << "rest " << (gPhysicRestTicks > 0) << " mine_scan " << (gMineScanSkips > 0)
                                << " mine_rest " << (gMineRestSteps > 0) << " still_containers "
                                << (gStillContainerSkips > 0) << " spheres_kept " << (gSpheresKeptSkips > 0) << "\n";
  gCore->SetFixedFrameTime(0.0f);
  gLuaMachine->RunCommand("skirmish.Stop()");
  gCore->Shutdown();
}

// Both fights' records, line by line, and what the first shows of the fight.
void expectTheSameFight(const std::string& folder, const std::string& first, const std::string& second) {
  const std::vector<std::string> one = vesk_test::ReadLines(first);
  const std::vector<std::string> two = vesk_test::ReadLines(second);
  ASSERT_GT(one.size(), static_cast<size_t>(kFrames / kSampleEvery)) << "the run is in " << folder;
  ASSERT_EQ(one.size(), two.size()) << "the run is in " << folder;
  for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i], two[i]) << "line " << i << ", the run is in " << folder;
  // The fight had rockets or mines out and took ships down.
  EXPECT_NE(one.back(), "launched 0");
  bool shipDown = false;
  for (const std::string& line : one)
    shipDown = shipDown || (line.starts_with("frame ") &&
                            line.find(" living " + std::to_string(kShips) + " ") == std::string::npos &&
                            line.find(" living 0 ") == std::string::npos);
  EXPECT_TRUE(shipDown) << "the run is in " << folder;
}

TEST(Battle, ShortcutsOnAndOffPlayTheSameFightToTheBit) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk battle");
  const std::string& folder = child.path;
  EXPECT_EXIT(runFight(folder, folder + "/on.txt", true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(runFight(folder, folder + "/off.txt", false), ::testing::ExitedWithCode(0), "");
  expectTheSameFight(folder, folder + "/on.txt", folder + "/off.txt");
  const std::vector<std::string> used = vesk_test::ReadLines(folder + "/on.txt.used");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_NE(used[0].find(" mine_scan 1 "), std::string::npos) << used[0];
  EXPECT_NE(used[0].find(" spheres_kept 1"), std::string::npos) << used[0];
  EXPECT_EQ(vesk_test::ReadLines(folder + "/off.txt.used"),
            std::vector<std::string>{"rest 0 mine_scan 0 mine_rest 0 still_containers 0 spheres_kept 0"});
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

TEST(Battle, HeavierEffectsPlayTheSameFightToTheBit) {
  namespace fs = std::filesystem;
  // The heavier effects play from a second game folder beside the first.
  const vesk_test::ChildGameFolder child(640, 480, "vesk battle effects", [](const std::string& path) {
    const std::string heavier = path + "/heavier";
    fs::create_directory(heavier);
    fs::copy(path + "/data", heavier + "/data", fs::copy_options::recursive);
    for (const char* file : {"config.bin", "verdana.ttf", "local.ini"})
      fs::copy_file(path + "/" + file, heavier + "/" + file);
    std::ofstream(heavier + "/data/fx/effects.lua", std::ios::app)
        << "\nfor _, entry in pairs(fx) do\n"
           "  if entry.type == 'burst' then entry.numParticles = tostring(tonumber(entry.numParticles) * 3) end\n"
           "  if entry.type == 'smoke_alpha' then entry.frequency = tostring(tonumber(entry.frequency) * 2) end\n"
           "end\n";
  });
  const std::string& folder = child.path;
  EXPECT_EXIT(runFight(folder, folder + "/plain.txt", true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(runFight(folder + "/heavier", folder + "/heavier.txt", true), ::testing::ExitedWithCode(0), "");
  expectTheSameFight(folder, folder + "/plain.txt", folder + "/heavier.txt");
  if (!HasFailure()) fs::remove_all(folder);
}

}  // namespace
