// Ships on the null device: building the fighter as the first ship of its
// mesh id (the sphere container built and stored) against building it again
// (the container copied), and the frame of 100 ships under the render root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "bench/RootFrame.h"
#include "camera/CE_Camera.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Counters.h"
#include "render/RE_Viewport.h"
#include "tests/models/ShipWorld.h"

namespace {

// The run's folder for logs and models, removed at exit.
struct RunFolder {
  std::string path;
  RunFolder() {
    InstallSubsystems();  // the script functions the mesh scripts call, as the program's start-up
    char folder[] = "/tmp/vesk_ship_bench_XXXXXX";
    path = ::mkdtemp(folder);
    SetLogsFolder(path + "/logs");
  }
  ~RunFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

std::string gameFolder() {
  std::string folder = platform::ProgramFolder();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

double microsecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_BuildFighterFirstAndAgain(benchmark::State& state) {
  RunFolder run;
  platform::SetHeadless(true);
  ship_test::ShipWorld world(gameFolder(), run.path);
  world.SetSound(false);
  world.AddShipMesh("bench");
  TBaseGameObject* link = nullptr;
  double first = 0, again = 0;
  for (auto _ : state) {
    // Without a stored template the build is the mesh id's first.
    if (link) link->stringUpdate("0");
    ShipClass* firstShip = nullptr;
    ShipClass* secondShip = nullptr;
    first += microsecondsOf([&] { firstShip = world.Build("bench"); });
    again += microsecondsOf([&] { secondShip = world.Build("bench"); });
    if (!link) link = FindObjByPath("mesh.bench.BSContainer");
    ship_test::UnitDeleter()(firstShip);
    ship_test::UnitDeleter()(secondShip);
    gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_us"] = first / runs;
  state.counters["again_us"] = again / runs;
  state.counters["first_per_again"] = again > 0 ? first / again : 0;
}
BENCHMARK(BM_BuildFighterFirstAndAgain)->Unit(benchmark::kMillisecond);

void BM_TickAndDraw100Ships(benchmark::State& state) {
  RunFolder run;
  platform::SetHeadless(true);
  ship_test::ShipWorld world(gameFolder(), run.path);
  world.SetSound(false);
  world.AddShipMesh("bench");
  RE_CreateCounters();
  gEngine->CreateDrawObjects();
  // The camera looks over the 10 x 10 grid of ships from behind its first row.
  IViewportCamera* previousCamera = gGameCameraCamera;
  auto* camera = new CameraClass("bench");
  camera->SetViewportSize(64, 64);
  camera->SetPosition(D3DXVECTOR3(-150, 90, 100));
  camera->SetTarget(D3DXVECTOR3(90, 90, 0));
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;
  for (int i = 0; i < 100; ++i) {
    ShipClass* ship = world.Build("bench");
    D3DXMATRIX place = IdentityMatrix;
    MatrixSetTranslation(place, D3DXVECTOR3(static_cast<float>(i % 10) * 20, static_cast<float>(i / 10) * 20, 0));
    ship->SetLocalMatrix(place);
    gEngine->AddChild(ship);
  }
  for (auto _ : state) {
    bench_support::DrawRootFrame();
  }
  state.counters["ships"] = 100;
  state.counters["drawn"] = gEngine->GetRenderedCount();
  gGameCameraCamera = previousCamera;
  camera->Free();
}
BENCHMARK(BM_TickAndDraw100Ships)->Unit(benchmark::kMicrosecond);

}  // namespace
