// The game environment: the current planet system's life, world objects
// made from scene objects, their physics step, and mouse steering of the
// player's ship.
#include "game/ge_Env.h"

#include <gtest/gtest.h>

#include "core/Core.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "tests/world/PlanetSystemWorld.h"

namespace {

using world_test::PlanetSystemTest;

// Adds log counting to the planet system fixture, since the end of a system shows up as a line in
// log.txt.
class EnvTest : public PlanetSystemTest {
 protected:
  // Counts hits anywhere in the log, not just at line starts. Each search resumes one character
  // past the last hit, so the loop always moves on and ends at npos.
  size_t LogLines(const std::string& start) {
    const std::string log = errors_.ReadLog("log.txt");
    size_t count = 0;
    for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) ++count;
    return count;
  }
};

TEST_F(EnvTest, DestroyingLogsTheSystemOnceAndLeavesNone) {
  env->DestroyPlanetSystem();
  // No system exists yet, so destroying is harmless and writes no line.
  EXPECT_EQ(LogLines("DBG DestroyPlanetSystem: "), 0u);
  WEPlanetSystemClass* system = System();
  const std::string handle = std::to_string(system->Handle());
  env->CreatePlanetSystem(Path("system.cm"));  // the first one goes
  env->Clear();
  env->Clear();
  // Creating the second system ends the first, the first Clear ends the second, and the second
  // Clear finds none: two lines in all.
  EXPECT_EQ(LogLines("DBG DestroyPlanetSystem: "), 2u);
  EXPECT_EQ(LogLines("DBG DestroyPlanetSystem: " + handle), 1u);
  // Starts non-null so that the check below proves the out parameter is reset when there is no
  // system.
  TBaseRenderUnit* none = gEngine;
  EXPECT_FALSE(env->GetPlanetSystem(none));
  EXPECT_EQ(none, nullptr);
}

TEST_F(EnvTest, WorldObjectsGetUnitsNamedAfterThemAndPhysicalUnitsThatTheStepMoves) {
  // A speed limit of its own: a unit held at the floor's limit stands.
  world_->AddShipMesh("mover", "physic_params = {ph_MaxVelocity = '20'}");
  TGameObject* first = Object("first", "mover");
  TGameObject* second = Object("second");
  TGameObject* idle = Object("idle");  // no physical unit: the step passes it by
  const uint32_t before = TEnv::NextUnitNumber();
  env->AddObjectAdv(first);
  env->AddObjectAdv(second);
  EXPECT_EQ(TEnv::NextUnitNumber(), before + 2);  // one counter across every mesh
  for (TGameObject* object : {first, second}) {
    TBaseRenderUnit* unit = object->GetBRU();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Name(), object->Name());
    EXPECT_TRUE(unit->_Is(BRU_VISIBLE));
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->GetOwnerBRU(), unit);
  }
  EXPECT_NE(first->GetBRU(), second->GetBRU());
  BaseAIUnitClass* physics = PhysicsOfGameObject(first);
  physics->SetVelocity(D3DVECTOR{10.0f, 0.0f, 0.0f});
  // The speed of 10 lies under the mesh's limit of 20, and only a growing x in the render unit's
  // matrix shows that the step carried the motion over.
  for (int i = 0; i < 10; ++i) env->TickPhys(30.0f);
  EXPECT_GT(first->GetBRU()->LocalMatrix()._41, 0.0f);
  EXPECT_EQ(idle->GetBRU(), nullptr);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(EnvTest, AContainerStartsDriftingAndAShipStaysPut) {
  world_->AddShipMesh("crate", "physic_params = {ph_Type = 'container', ph_MaxVelocity = '20'}");
  TGameObject* crate = Object("crate", "crate");
  TGameObject* ship = Object("ship");
  env->AddObjectAdv(crate);
  env->AddObjectAdv(ship);
  // Both objects go through the same AddObjectAdv; ph_Type in the mesh makes the difference,
  // giving kind 64 and a starting speed.
  EXPECT_EQ(PhysicsOfGameObject(crate)->GetPhysicKind(), 64);
  EXPECT_GT(PhysicsOfGameObject(crate)->GetSpeed(), 0.0f);
  EXPECT_EQ(PhysicsOfGameObject(ship)->GetSpeed(), 0.0f);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(EnvTest, MouseSteeringOnlyWhileThePlayerSteersAnUnpausedShipWithAUnit) {
  TGameObject* ship = Object("player");
  int applied = 0;
  int selfControl = 1;
  vesk_test::RestoreGlobals<GameLinks> restore(gGameLinks);
  // The links capture the locals by reference, so the loop below changes what they answer without
  // installing them again. They must not outlive this test.
  gGameLinks.PlayerShip = [&] { return ship; };
  gGameLinks.PlayerSelfShipControl = [&] { return selfControl; };
  gGameLinks.ApplyMouseControl = [&] { ++applied; };
  env->UpdatePlayerControl();
  EXPECT_EQ(applied, 0);  // no unit yet
  env->AddObjectAdv(ship);
  // Steering needs self control to be exactly 1; the case with 2 shows that a mere non-zero value
  // is not enough.
  const struct {
    bool paused;
    int selfControl;
    int applied;
  } cases[] = {{false, 1, 1}, {true, 1, 0}, {false, 0, 0}, {false, 2, 0}};
  for (const auto& c : cases) {
    applied = 0;
    selfControl = c.selfControl;
    CoreSetPaused(c.paused);
    env->UpdatePlayerControl();
    EXPECT_EQ(applied, c.applied) << c.paused << " " << c.selfControl;
  }
  // Pause is global state, so the test leaves it off whatever the last case was.
  CoreSetPaused(false);
}

}  // namespace
