// Two demo fighters of hostile factions, 3000 apart at one anchor, fought
// by their AI models alone in the program's own start-up on the null device
// with fixed 30 ms ticks: one is destroyed within a bounded number of
// frames, and a second run with the same seeds has the same winner, frame
// and AI event trace ("log.txt").
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/MatrixClasses.h"
#include "core/ge_root.h"
#include "game/ge_GameObject.h"
#include "game/ge_Trigger.h"
#include "physics/PE_NPC.h"
#include "platform/PL_Random.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr float kTickMs = 30.0f;
constexpr int kMostFrames = 12000;  // six minutes of game time
constexpr uint32_t kSeed = 20261216u;

// A frame of the fixed length: the tick, the drawing on the null device
// (bullets test their hits against the spheres it places) and the clean-up.
void frame() {
  gCore->Tick(kTickMs);
  if (gCoreRender && gCoreRender->DeviceReady()) {
    gCoreRender->BeginScene();
    gCoreRender->RenderFrame();
    gCoreRender->EndScene();
    gCoreRender->Present();
    gCoreRender->NextFrame();
  }
  gDestroyManager->Process();
}

std::string positionText(float x, float y, float z) {
  D3DXMATRIX matrix = IdentityMatrix;
  matrix._41 = x;
  matrix._42 = y;
  matrix._43 = z;
  MatrixClass saved(matrix);
  TStringStream stream;
  saved.SaveToString(stream);
  return stream.text;
}

TGameObject* ship(const std::string& id) {
  return dynamic_cast<TGameObject*>(FindObjByPath("obj." + id));
}

size_t logSize(const std::string& folder) {
  std::ifstream log(folder + "/logs/log.txt", std::ios::binary | std::ios::ate);
  return log ? static_cast<size_t>(log.tellg()) : 0;
}

void runDuel(const std::string& folder, const std::string& resultsFile) {
  vesk_test::StartChildProgram(folder, 280, vesk_test::ChildDisplay::kNone);
  vesk_test::StopDemoFight();
  std::ofstream out(resultsFile);
  SetRandomSeed(kSeed);
  gLuaMachine->RunCommand("math.randomseed(" + std::to_string(kSeed) + ")");
  // The anchor both fight at, and the two fighters 3000 apart beside it.
  auto* anchor = CreateChild<TGameDinamicTrigger>("duelpt1", gGameObjects);
  anchor->SOClass()->setValue(13);
  anchor->SetBRUHex(gEngine->AddHelper("duelpt1", D3DVECTOR{0.0f, 4000.0f, 0.0f}));
  const struct {
    const char* id;
    const char* desc;
    float x;
  } fighters[] = {{"duelA", "skirmish_wing", -1500.0f}, {"duelB", "skirmish_raider", 1500.0f}};
  for (const auto& fighter : fighters)
    gLuaMachine->RunCommand(std::string("CreateObj({id = '") + fighter.id + "', objdesc = '" + fighter.desc +
                            "', position = " + LuaQuote(positionText(fighter.x, 4000.0f, 0.0f)) + "})");
  int frame = 0;
  for (; frame < 100 && !(ship("duelA")->GetBRU() && ship("duelB")->GetBRU()); ++frame) ::frame();
  out << "placed " << (ship("duelA")->GetBRU() && ship("duelB")->GetBRU()) << "\n";
  // Every source the fight draws from is seeded: the shared generator, Lua's
  // and each flight unit's own.
  uint32_t unitSeed = kSeed;
  for (const auto& fighter : fighters) {
    TNPCPhysicComponent* physics = AutopilotOf(ship(fighter.id)->GetBRU());
    if (!physics) continue;
    auto generator = std::make_shared<std::mt19937>(++unitSeed);
    physics->SetRandomSource([generator] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(*generator); });
  }
  const size_t traceStart = logSize(folder);
  // Weakened, so the fight ends within a bounded time.
  for (const auto& fighter : fighters) {
    const std::string id = fighter.id;
    gLuaMachine->RunCommand("EquipShip('" + id + "', '" + fighter.desc + "') aiStart('" + id +
                            "', 'fighter', 'duelpt1') for _, p in ipairs({'durability', 'armor', 'shield'}) do "
                            "engine_SetVar('obj." +
                            id + ".param.' .. p .. '.max', '30') engine_SetVar('obj." + id +
                            ".param.' .. p .. '.cur', '30') end");
  }
  std::string winner = "none";
  for (; frame < kMostFrames; ++frame) {
    ::frame();
    const bool aDown = ship("duelA") == nullptr || ship("duelA")->IsDestroyed()->Value() != 0;
    const bool bDown = ship("duelB") == nullptr || ship("duelB")->IsDestroyed()->Value() != 0;
    if (aDown || bDown) {
      winner = aDown ? (bDown ? "both" : "duelB") : "duelA";
      break;
    }
  }
  // The AI's decisions as "log.txt" traced them, folded into one number.
  std::ifstream log(folder + "/logs/log.txt", std::ios::binary);
  log.seekg(static_cast<std::streamoff>(traceStart));
  uint64_t trace = 1469598103934665603ull;
  int events = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(".ai.") == std::string::npos || line.rfind("obj.duel", 0) != 0) continue;
    ++events;
    for (char c : line) trace = (trace ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  }
  out << "winner_" << winner << " 1\n";
  out << "frame " << frame << "\n";
  for (const auto& fighter : fighters)
    if (TGameObject* left = ship(fighter.id))
      out << "state_" << fighter.id << " " << left->Cur("shield") << " " << left->Cur("armor") << " "
          << left->Cur("durability") << "\n";
  out << "events " << events << "\n";
  // Two numbers: a float holds 24 bits of each half exactly.
  out << "trace " << (trace & 0xffffff) << " " << ((trace >> 24) & 0xffffff) << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(AiFight, TwoHostileFightersFightUntilOneDiesTheSameWayWithTheSameSeeds) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk ai fight");
  const std::string& folder = child.path;
  EXPECT_EXIT(runDuel(folder, folder + "/duel1.txt"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(runDuel(folder, folder + "/duel2.txt"), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults first(folder + "/duel1.txt");
  const vesk_test::ChildResults second(folder + "/duel2.txt");
  EXPECT_EQ(first.Value("placed"), 1.0f) << "the run is in " << folder;
  EXPECT_LT(first.Value("frame"), static_cast<float>(kMostFrames)) << "nobody won";
  EXPECT_GT(first.Value("events"), 10.0f);
  EXPECT_EQ(first.Value("frame"), second.Value("frame"));
  EXPECT_EQ(first.Value("events"), second.Value("events"));
  EXPECT_EQ(first.Value("trace", 0), second.Value("trace", 0));
  EXPECT_EQ(first.Value("trace", 1), second.Value("trace", 1));
  for (const char* winner : {"winner_duelA", "winner_duelB", "winner_both"})
    EXPECT_EQ(first[winner].empty(), second[winner].empty()) << winner;
  EXPECT_TRUE(!first["winner_duelA"].empty() || !first["winner_duelB"].empty() || !first["winner_both"].empty());
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
