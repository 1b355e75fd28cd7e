// Game bullets on the null device: 1,000 pooled bullets, each carrying its
// damage, in flight from barrels 60 units before 20 still ships, every frame
// swept against the ships; a bullet that hits hands its damage over, goes
// back to its pool and is fired again. The counters give the cost per bullet
// a frame and the hits during the run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BulletBench.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_Bullet.h"
#include "game/ge_Damage.h"
#include "game/ge_GameObject.h"
#include "render/RE_Updater.h"

namespace {

constexpr int kShips = 20;
constexpr int kBullets = 1000;
constexpr float kMuzzleDistance = 60.0f;  // frames of flight at 1 unit a frame

// The bullet world with its 20 ships in a row along +X, each a game ship
// (indestructible, taking hits) with a barrel 60 before it.
class ShotField {
 public:
  ShotField() : world_(rowPlaces()) {
    goman->createStandartManagers();
    bullets_ = goman->GetManager("TGameObjectBullet");
    shooter_ = dynamic_cast<TGameObject*>(CreateGameObject("TGameObject", "shooter", gGameObjects));
    for (int i = 0; i < kShips; ++i) {
      TBaseRenderUnit* unit = world_.Ships()[i];
      auto* ship =
          dynamic_cast<TGameObject*>(CreateGameObject("TGameObject", "ship" + std::to_string(i), gGameObjects));
      ship->SOClass()->setValue(SOCLASS_SHIP);
      ship->Indestructable()->setValue(1.0f);
      ship->SetBRUHex(unit);
      ship->OnCollision()->Activate();
      ships_.push_back(ship);
      TBaseRenderUnit* barrel = TBaseRenderUnit::Create(gEngine);
      gEngine->AddChild(barrel);
      D3DXMATRIX place;
      D3DXMatrixTranslation(&place, static_cast<float>(i) * 100 - kMuzzleDistance, 0, 0);
      barrel->SetLocalMatrix(place);
      barrel->SmartTransform(nullptr);
      barrels_.push_back(barrel);
    }
    Frame();  // the objects' creation pass
  }

  bool Ready() const { return world_.Gun() != nullptr && bullets_ != nullptr; }
  // A pooled bullet with its damage, flying from barrel n at ship n.
  void Fire(int n) {
    auto* bullet = dynamic_cast<TGameObjectBullet*>(goman->GetObject("TGameObjectBullet"));
    bullet->InitCached("bullet_", nullptr);
    bullet->MainFxLink()->setValue(static_cast<int32_t>(world_.Gun()->Handle()));
    bullet->Spawner()->setValue(shooter_);
    bullet->SetGun(barrels_[n % kShips]);
    bullet->SetTarget(ships_[n % kShips]);
    TDamageEffect* damage = NewDamageEffect(DamageKind::kBase, "dmg_", bullet->Effects());
    damage->SetShieldDamage(1.0f);
    // Its tick spawns the bolt once the creation pass has run, as a gun's bullet does.
  }
  // Keeps 1,000 game bullets taken from their pool and flying.
  void Refill() {
    for (int n = bullets_->Pool()->GetCount(); n < kBullets; ++n) Fire(next_++);
  }
  // One frame: the flight and its hits, the tree's passes, the clean-up.
  void Frame() {
    gUpdaterManager->Update(nullptr, 20);
    gCreatedObjects->Tick(20.0f);
    gLinkedObjects->Tick(20.0f);
    gCreatedObjects2->Tick(20.0f);
    gTickedObjects->Tick(20.0f);
    gPackedObjects->Tick(20.0f);
    gDeletedObjects->Tick(20.0f);
    gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    gEngine->PackChildLists();
    gDestroyManager->Process();
  }
  // Bullets that went back to their pool after a hit (none expires in the run).
  int Hits() const { return next_ - kBullets; }

 private:
  static std::vector<D3DXVECTOR3> rowPlaces() {
    std::vector<D3DXVECTOR3> places;
    for (int i = 0; i < kShips; ++i) places.emplace_back(static_cast<float>(i) * 100, 0.0f, 0.0f);
    return places;
  }

  bench_support::BulletWorld world_;
  TDynamicObjManager* bullets_ = nullptr;
  TGameObject* shooter_ = nullptr;
  std::vector<TGameObject*> ships_;
  std::vector<TBaseRenderUnit*> barrels_;
  int next_ = 0;
};

void BM_Fly1000GameBulletsAt20Ships(benchmark::State& state) {
  ShotField field;
  if (!field.Ready()) {
    state.SkipWithError("no gun template");
    return;
  }
  field.Refill();
  for (auto _ : state) {
    field.Frame();
    field.Refill();
  }
  state.counters["per_bullet_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBullets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["returned"] = static_cast<double>(field.Hits());
}
BENCHMARK(BM_Fly1000GameBulletsAt20Ships)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
