/*
 * Checks that gFXPlayerShipUnit, the hook directed effects aim through, asks gGameLinks.PlayerShip
 * afresh at each call: it gives that ship's render unit, or null when the link returns no ship or
 * is unset.
 */
#include <gtest/gtest.h>

#include "fx/FX_Mesh.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"
#include "tests/game/SceneFixture.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using scene_test::SceneTest;

TEST_F(SceneTest, DirectedEffectsAimAtTheUnitOfThePlayersShip) {
  // Puts both globals back afterwards, since the link set below captures a local pointer.
  vesk_test::RestoreGlobals<GameLinks, std::function<TBaseRenderUnit*()>> restore(gGameLinks, gFXPlayerShipUnit);
  InstallSceneObjectSeams();
  ASSERT_TRUE(gFXPlayerShipUnit);
  auto* player = CreateChild<TGameObject>("player", gGameObjects);
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 5.0f);
  player->SetBRUHex(unit);
  gGameLinks.PlayerShip = [player] { return player; };
  EXPECT_EQ(gFXPlayerShipUnit(), unit);
  gGameLinks.PlayerShip = [] { return static_cast<TGameObject*>(nullptr); };
  EXPECT_EQ(gFXPlayerShipUnit(), nullptr);
  gGameLinks.PlayerShip = nullptr;  // no player link: no aim
  EXPECT_EQ(gFXPlayerShipUnit(), nullptr);
}

}  // namespace
