// Bullets on the null device among 50 still ships of one sphere each: the
// flight with its swept collision check each frame (1,000 live bullets passing
// close over the ships), and the spawn with its check of the whole flight
// against every ship (1,000 shots aimed at them). The counters give the cost
// per 1,000 bullets a frame and per 1,000 spawns.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/Logs.h"
#include "fx/FX_Bullet.h"
#include "fx/FX_Config.h"
#include "fx/FX_Pools.h"
#include "fx/FX_Templates.h"
#include "models/CM_CollDetect.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Updater.h"
#include "tests/fx/FXFakes.h"
#include "tests/models/ShipWorld.h"

namespace {

constexpr int kShips = 50;
constexpr int kBullets = 1000;

// A shot from a fixed muzzle at an aim point.
class BenchBulletConfig : public FXConfigBase, public IFXInitiator, public IFXTarget {
 public:
  TBaseRenderUnit* GetParent() override { return gEngine; }
  IDynamicTargetPosition* GetInitiatorPosition() override { return from; }
  IDynamicTargetPosition* GetTargetPosition() override { return to; }
  fx_test::FakePosition* from = new fx_test::FakePosition();
  fx_test::FakePosition* to = new fx_test::FakePosition();
};

// The world, the gun template and 50 ships on a 10 x 5 grid (100 apart) in
// the plane y = 0, each a sphere of radius about 5.
class BulletField {
 public:
  BulletField() {
    InstallSubsystems();
    char folderName[] = "/tmp/vesk_fx_bullets_bench_XXXXXX";
    folder_ = ::mkdtemp(folderName);
    SetLogsFolder(folder_ + "/logs");
    platform::SetHeadless(true);
    std::string game = platform::ProgramFolder();
    if (!game.empty() && game.back() == '/') game.pop_back();
    world_ = new ship_test::ShipWorld(game, folder_);
    world_->SetSound(false);
    gFXTemplates.clear();
    FX_CreateBRUMan();
    world_->Lua().RunCommand(
        "fx = {gun = {type = 'bullet', id = 'gun', velocity = '50', lifetime = '100000', len = '6'}} "
        "function GetGameTable(name) return 'gun^' end");
    FXLoadTemplates();
    gun_ = gFXTemplates.empty() ? nullptr : gFXTemplates[0];
    shooter_ = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(shooter_);
    for (int i = 0; i < kShips; ++i) {
      TBaseRenderUnit* ship = TBaseRenderUnit::Create(gEngine);
      gEngine->AddChild(ship);
      ship->_Set(BRU_OPAQUE);
      ship->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
      ship->CreateBSpheresContainer();
      D3DXMATRIX place;
      D3DXMatrixTranslation(&place, static_cast<float>(i % 10) * 100, 0, static_cast<float>(i / 10) * 100);
      ship->SetLocalMatrix(place);
      ship->SmartTransform(nullptr);
      ships_.push_back(ship);
    }
    savedLinks_ = gCollisionLinks;
    gCollisionLinks.physics = [this](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
      for (TBaseRenderUnit* ship : ships_)
        if (ship == unit) {
          velocity = D3DXVECTOR3(0, 0, 0);
          kind = 0;
          return true;
        }
      return false;
    };
    gCollisionLinks.createdShips = [this](std::vector<TBaseRenderUnit*>& out) {
      out.insert(out.end(), ships_.begin(), ships_.end());
    };
    gCollisionLinks.frameTime = [] { return 20.0f; };
  }
  ~BulletField() {
    gCollisionLinks = savedLinks_;
    FXBulletClass::FreeSharedQuads();
    for (TBaseRenderUnit* fxTemplate : gFXTemplates)
      if (fxTemplate->DiscardBRU()) fxTemplate->Free();
    gFXTemplates.clear();
    delete world_;
    FX_FreeBRUMan();
    gDestroyManager->Process();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  bool Ready() const { return gun_ != nullptr; }
  FXBulletClass* Fire(const D3DXVECTOR3& muzzle, const D3DXVECTOR3& aim) {
    auto* config = new BenchBulletConfig();
    config->from->unit = shooter_;
    config->from->position = muzzle;
    config->to->unit = shooter_;
    config->to->position = aim;
    return dynamic_cast<FXBulletClass*>(gun_->SpawnEffect2(config));
  }
  const std::vector<TBaseRenderUnit*>& Ships() const { return ships_; }
  // The discarded bullets leave the root, the updater and memory.
  static void CleanUp() {
    gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    gEngine->PackChildLists();
    gDestroyManager->Process();
  }

 private:
  std::string folder_;
  ship_test::ShipWorld* world_ = nullptr;
  TBaseRenderUnit* gun_ = nullptr;
  TBaseRenderUnit* shooter_ = nullptr;
  std::vector<TBaseRenderUnit*> ships_;
  CollisionLinks savedLinks_;
};

// 1,000 bullets fly along the grid rows 20 over the ships, at 1 unit a frame,
// so each frame sweeps every one against the ships and none leaves the field
// during the fixed run.
void BM_Fly1000BulletsAmong50Ships(benchmark::State& state) {
  BulletField field;
  if (!field.Ready()) {
    state.SkipWithError("no gun template");
    return;
  }
  for (int i = 0; i < kBullets; ++i) {
    const float row = static_cast<float>(i % 5) * 100;
    const D3DXVECTOR3 muzzle(-static_cast<float>(i % 200), 20, row);
    field.Fire(muzzle, muzzle + D3DXVECTOR3(100, 0, 0));
  }
  for (auto _ : state) gUpdaterManager->Update(nullptr, 20);
  state.counters["per_1000_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
    if (dynamic_cast<FXBulletClass*>(child)) child->MarkDiscarded();
  BulletField::CleanUp();
}
BENCHMARK(BM_Fly1000BulletsAmong50Ships)->Unit(benchmark::kMillisecond)->Iterations(500);

// 1,000 shots aimed at the ships in turn from in front of the grid; the
// clean-up between rounds is not timed.
void BM_Spawn1000BulletsAmong50Ships(benchmark::State& state) {
  BulletField field;
  if (!field.Ready()) {
    state.SkipWithError("no gun template");
    return;
  }
  std::vector<FXBulletClass*> fired;
  fired.reserve(kBullets);
  for (auto _ : state) {
    for (int i = 0; i < kBullets; ++i) {
      TBaseRenderUnit* ship = field.Ships()[i % kShips];
      const D3DXVECTOR3 aim(ship->LocalMatrix()._41, 0, ship->LocalMatrix()._43);
      fired.push_back(field.Fire(D3DXVECTOR3(aim.x, 0, -200), aim));
    }
    state.PauseTiming();
    for (FXBulletClass* bullet : fired)
      if (bullet) bullet->MarkDiscarded();
    fired.clear();
    BulletField::CleanUp();
    state.ResumeTiming();
  }
  state.counters["per_1000_spawns"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Spawn1000BulletsAmong50Ships)->Unit(benchmark::kMillisecond);

}  // namespace
