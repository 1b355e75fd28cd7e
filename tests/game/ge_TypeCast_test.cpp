#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/TypeCast.h"
#include "core/ge_events.h"
#include "core/ge_linker.h"
#include "core/ge_param.h"
#include "game/ge_GameObject.h"
#include "game/ge_Interfaces.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_AIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::SceneTest;

// The casts the frame makes from a game object, each with the uncached cast
// it must answer as.
struct CastPair {
  const char* name;
  std::function<const void*(TBaseGameObject*)> cached;
  std::function<const void*(TBaseGameObject*)> uncached;
};

template <typename To>
CastPair FromGameObject(const char* name) {
  return {name, [](TBaseGameObject* object) -> const void* { return CastByType<To>(object); },
          [](TBaseGameObject* object) -> const void* { return dynamic_cast<To*>(object); }};
}

template <typename To>
CastPair FromEngineObject(const char* name) {
  return {
      name, [](TBaseGameObject* object) -> const void* { return CastByType<To>(static_cast<TEngineObject*>(object)); },
      [](TBaseGameObject* object) -> const void* { return dynamic_cast<To*>(static_cast<TEngineObject*>(object)); }};
}

TEST_F(SceneTest, CastByTypeAnswersAsDynamicCastForTheFramesCastsOfGameClasses) {
  const CastPair pairs[] = {
      FromGameObject<TGameObjectFreeLink>("TGameObjectFreeLink"),
      FromGameObject<TGameObjectLinkParam>("TGameObjectLinkParam"),
      FromGameObject<TGameEvent>("TGameEvent"),
      FromGameObject<TBaseGameSceneObject>("TBaseGameSceneObject"),
      FromGameObject<TGameObject>("TGameObject"),
      FromGameObject<TGameObjectParam>("TGameObjectParam"),
      FromGameObject<IDamageFxEntry>("IDamageFxEntry"),
      FromEngineObject<TBaseRenderUnit>("TBaseRenderUnit"),
      FromEngineObject<tTickedObjects>("tTickedObjects"),
      FromEngineObject<TFraction>("TFraction"),
      FromEngineObject<BaseAIUnitClass>("BaseAIUnitClass"),
  };
  // Classes of the battle's tree and of its neighbours in the hierarchy,
  // between them answering yes and no to every cast above.
  const char* const classes[] = {
      "TBaseGameObject",
      "TGameObjectFreeLink",
      "TGameObjectLinkParam",
      "TGameObjectDelayedLinkParam",
      "TGameObjectParam",
      "TGameObjectIntParam",
      "TGameMinMaxParam",
      "TGameEvent",
      "TonTick",
      "TGameObjectParamTick",
      "tTickedObjects",
      "TBaseGameSceneObject",
      "TGameObject",
      "TGameObjectMine",
      "TGameObjectRocket",
      "TGameObjectBullet",
      "TFraction",
      "TGameObjectFx",
      "TGameObjectDamageFxLink",
      "TDamageEffect",
      "TGameObjectGunEffect",
      "TGameItem",
      "TSlots",
      "TGameMesh",
      "TGameTrigger",
      "TGameObjTask",
      "TTaskwait",
      "TGameObjectShipAIModel",
  };
  // Two of each class, so that a second object of a type is answered from
  // what the first left; every cast sees every other type between its own.
  std::vector<TBaseGameObject*> objects;
  for (int copy = 0; copy < 2; ++copy)
    for (const char* name : classes) objects.push_back(NewGameObjectOfClass(name));
  size_t hits = 0;
  for (int round = 0; round < 2; ++round)
    for (const CastPair& pair : pairs)
      for (TBaseGameObject* object : objects) {
        const void* expected = pair.uncached(object);
        EXPECT_EQ(pair.cached(object), expected)
            << pair.name << " of " << typeid(*object).name() << ", round " << round;
        hits += expected != nullptr;
      }
  EXPECT_GT(hits, 0u);  // the table holds casts that succeed as well as refusals
  for (const CastPair& pair : pairs) EXPECT_EQ(pair.cached(nullptr), nullptr) << pair.name;
  for (TBaseGameObject* object : objects) object->Free();
  gDestroyManager->Process();
}

}  // namespace
