// Scene objects at play: one tick of the game-object tree with 100 ships
// (their statistics' regeneration, overheat and damage-effect checks), and
// one splash hit that walks the register of 100 targetable ships, and game
// objects made and ended among them as shots and rockets are.
#include <benchmark/benchmark.h>

#include <string>

#include "app/Startup.h"
#include "bench/GameTree.h"
#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_Damage.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace {

constexpr int kShips = 100;

// The tree with 100 ships in a 10 × 10 grid, 40 apart, radius 10, each
// registered and ticking as the frame after its creation leaves it.
class Fleet {
 public:
  Fleet() {
    InstallSubsystems();  // the gameplay classes and seams, as the program's start-up
    MakeBenchGameTree();
    for (int i = 0; i < kShips; ++i) {
      auto* ship = CreateChild<TGameObject>("ship" + std::to_string(i), gGameObjects);
      ship->SOClass()->setValue(SOCLASS_SHIP);
      for (const char* name : {"durability", "armor", "shield", "temperature", "defencefactor"}) {
        ship->Param(name)->Max()->setValue(1.0e8f);
        ship->Param(name)->Cur()->setValue(name[0] == 't' ? 0.0f : 1.0e8f);
      }
      ship->Param("shield")->Cur()->setValue(0.0f);
      ship->Param("armor")->Cur()->setValue(0.0f);
      ship->Param("defencefactor")->Cur()->setValue(100.0f);
      ship->Param("shield")->Speed()->setValue(1.0f);
      TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
      gEngine->AddChild(unit);
      unit->SetBox(D3DVECTOR{-10.0f, 0.0f, 0.0f}, D3DVECTOR{10.0f, 0.0f, 0.0f});
      unit->GetBounds(nullptr, nullptr, nullptr);
      unit->SetWorldPosition(D3DVECTOR{40.0f * static_cast<float>(i % 10), 0.0f, 40.0f * static_cast<float>(i / 10)});
      ship->SetBRUHex(unit);
      ships_[i] = ship;
    }
    Tick(10.0f);  // each ship's creation frame
  }
  ~Fleet() {
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gEngine->Free();
    gEngine = nullptr;
    gDestroyManager->Process();
  }
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  static void Tick(float dt) {
    gCreatedObjects->Tick(dt);
    gLinkedObjects->Tick(dt);
    gCreatedObjects2->Tick(dt);
    gTickedObjects->Tick(dt);
    gPackedObjects->Tick(dt);
    gDeletedObjects->Tick(dt);
  }
  TGameObject* Ship(int i) const { return ships_[i]; }

 private:
  TGameObject* ships_[kShips] = {};
};

void BM_TickOf100Ships(benchmark::State& state) {
  Fleet fleet;
  for (auto _ : state) Fleet::Tick(10.0f);
  state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_TickOf100Ships);

// A pooled hit of 1 with a splash over the whole grid: enabled on the first
// ship, told one tick later (every ship of the register in range), recycled.
void BM_SplashHitAcross100Ships(benchmark::State& state) {
  Fleet fleet;
  TGameObject* target = fleet.Ship(0);
  for (auto _ : state) {
    TDamageEffect* hit = NewDamageEffect(DamageKind::kBase, "hit", target->Effects());
    hit->SetDamage(1.0f);
    hit->SetSplash(1000.0f);
    TGameObjectEffect::FireWith(hit->OnEnable(), target);
    hit->OnTick()->Event();
    gDeletedObjects->Tick(0.0f);
  }
  benchmark::DoNotOptimize(fleet.Ship(kShips - 1)->Cur("durability"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplashHitAcross100Ships);

// Ten game objects (each with its parameters, events and links) made in the
// tree, deleted and freed with the end of the frame: per object.
void BM_GameObjectMadeAndEnded(benchmark::State& state) {
  Fleet fleet;
  constexpr int kMade = 10;
  for (auto _ : state) {
    TGameObject* made[kMade] = {};
    for (TGameObject*& object : made) object = CreateChild<TGameObject>("shot", gGameObjects);
    for (TGameObject* object : made) object->Delete();
    gCreatedObjects->Tick(0.0f);
    gDeletedObjects->Tick(0.0f);
  }
  state.SetItemsProcessed(state.iterations() * kMade);
}
BENCHMARK(BM_GameObjectMadeAndEnded);

}  // namespace
