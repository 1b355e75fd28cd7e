// Beams and hit marks on the null device: 200 lasers drawn each frame through
// their one shared render object (its six vertices rewritten per laser), and
// 2,000 hull defects ticked and handed to the sprite renderers; the counters
// give the cost per laser and per defect.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "bench/FxWorld.h"
#include "bench/RootFrame.h"
#include "fx/FX_Config.h"
#include "fx/FX_Defect.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Templates.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_Helpers.h"
#include "models/CM_Ship.h"
#include "platform/PL_Random.h"
#include "render/RE_Viewport.h"

namespace {

// A collision on the +x side of a unit, for the defects' set-up.
class BenchCollision : public TEngineObject, public IBRUCollisionInfo {
 public:
  void GetCollisionPoint(D3DVECTOR& out) override { out = point; }
  bool GetOtherBRU(TBaseRenderUnit*& out) override {
    out = other;
    return true;
  }
  void GetCollisionVector(D3DVECTOR& out) override { out = D3DXVECTOR3(1, 0, 0); }
  TBaseRenderUnit* other = nullptr;
  D3DXVECTOR3 point{0, 0, 0};
};

// Runs `spawn` in a world with a camera, then draws frames while the state runs.
void inBenchWorld(benchmark::State& state, const std::string& table, const std::function<void()>& spawn,
                  double unitsPerFrame) {
  const bench_support::FxWorld world(table, -300);
  spawn();
  for (auto _ : state) {
    bench_support::DrawRootFrame();
  }
  // Seconds per unit a frame.
  state.counters["per_unit"] = benchmark::Counter(static_cast<double>(state.iterations()) * unitsPerFrame,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  FXLaserClass::FreeSharedQuad();
}

void BM_Draw200Lasers(benchmark::State& state) {
  inBenchWorld(
      state,
      "fx = {beam = {type = 'laser', id = 'beam', lifetime = '1000000', color = 'FFFF4020'}} "
      "function GetGameTable(name) return 'beam^' end",
      [] {
        for (int i = 0; i < 200; ++i) {
          auto* from = TBaseRenderUnit::Create<ShipClass>(gEngine);
          gEngine->AddChild(from);
          auto* to = TBaseRenderUnit::Create<HelperClass>(gEngine);
          gEngine->AddChild(to);
          D3DXMATRIX place;
          D3DXMatrixTranslation(&place, static_cast<float>(Random() * 200 - 100),
                                static_cast<float>(Random() * 200 - 100), static_cast<float>(Random() * 100));
          from->SetLocalMatrix(place);
          D3DXMatrixTranslation(&place, static_cast<float>(Random() * 200 - 100),
                                static_cast<float>(Random() * 200 - 100), static_cast<float>(Random() * 100));
          to->SetLocalMatrix(place);
          gEngine->SmartTransform(nullptr);
          FXDescrStruct desc{};
          desc.LaserObjFromBRU = from;
          desc.LaserObjToBRU = to;
          gEngine->SpawnEffect(gFXTemplates[0], &desc);
        }
      },
      200);
}
BENCHMARK(BM_Draw200Lasers)->Unit(benchmark::kMillisecond);

void BM_TickAndDraw2000Defects(benchmark::State& state) {
  auto* collision = new BenchCollision();
  inBenchWorld(
      state,
      "fx = {mark = {type = 'defect', id = 'mark', texture = 'fx/defect', LifeTime = '1000000', size = '2', "
      "color = 'FFFFFFFF', color2 = '00FFFFFF'}} "
      "function GetGameTable(name) return 'mark^' end",
      [collision] {
        for (int ship = 0; ship < 20; ++ship) {
          TBaseRenderUnit* hull = TBaseRenderUnit::Create(gEngine);
          gEngine->AddChild(hull);
          D3DXMATRIX place;
          D3DXMatrixTranslation(&place, static_cast<float>(ship * 10 - 100), 0, 50);
          hull->SetLocalMatrix(place);
          hull->SmartTransform(nullptr);
          collision->other = hull;
          for (int mark = 0; mark < 100; ++mark) {
            collision->point = D3DXVECTOR3(static_cast<float>(ship * 10 - 95), static_cast<float>(mark % 10),
                                           50 + static_cast<float>(mark / 10));
            FXConfigDefectClass* config = gFXConfigurator.GetDefectConfig();
            config->SetData(hull, collision, 1);
            gFXTemplates[0]->SpawnEffect2(config);
          }
        }
      },
      2000);
  collision->Release();
}
BENCHMARK(BM_TickAndDraw2000Defects)->Unit(benchmark::kMillisecond);

}  // namespace
