// A talking head on the null device: one frame of a morphing face (tick,
// morph recomputed for the frame, draw), reported per 1,000 vertices for
// faces of about 1,000, 4,000 and 16,000 vertices.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Startup.h"
#include "camera/CE_Camera.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "models/CM_MorphedAnimation.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/models/ShipWorld.h"
#include "tools/cmtool/CMT_Heads.h"

namespace {

struct HeadFolder {
  std::string path;
  HeadFolder() {
    InstallSubsystems();
    char folder[] = "/tmp/vesk_head_bench_XXXXXX";
    path = ::mkdtemp(folder);
    SetLogsFolder(path + "/logs");
  }
  ~HeadFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

std::string gameFolder() {
  std::string folder = platform::ProgramFolder();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

void BM_MorphedHeadFrame(benchmark::State& state) {
  HeadFolder run;
  platform::SetHeadless(true);
  ship_test::ShipWorld world(gameFolder(), run.path);
  world.SetSound(false);
  const int cells = static_cast<int>(state.range(0));
  CMTreeClass head;
  cmtool::MakeHead(head, cells);
  CMSaveTree(head, run.path + "/bench_head.cm");
  CMTreeClass animation;
  cmtool::MakeHeadAnimation(animation);
  CMSaveTree(animation, run.path + "/bench_head.cma");
  world.AddMesh("bench_head", "{path = " + LuaQuote(run.path) + ", name = 'bench_head'}");
  RE_CreateCounters();
  gEngine->CreateDrawObjects();  // the root's own viewport, applied again after the head's
  gEngine->Render();             // the frame learns that there is an environment

  auto* camera = new CameraClass("bench");
  const D3DVIEWPORT9 rect{0, 0, 64, 64, 0.0f, 1.0f};
  const int viewport = gEngine->GetViewports()->AddViewport(&rect, camera);
  auto* root = TBaseRenderUnit::Create<MultiroleBRUClass>(gEngine);
  RE_InitViewportUnit(root, root, 0, 0);
  root->SetViewportIndex(viewport);
  TMorphedAnimatedObjClass* face = root->AddHead("bench", "bench_head", viewport);
  face->SetLoop(true);
  root->SetVisibleTree(true);  // as the viewport list shows it
  const double vertices = static_cast<double>((cells + 1) * (cells + 1));

  const auto frame = [&] {
    face->TickTree(16.0f);
    root->SmartTransform(nullptr);
    gD3DDevice->BeginScene();
    root->RenderToViewport();
    gD3DDevice->EndScene();
    gRenderFrameCounter->NextFrame();
  };
  // The second frame, recorded, counts the draws; the timed ones record nothing.
  frame();
  D3D9SetCallRecording(gD3DDevice, true);
  frame();
  int draws = 0;
  for (const std::string& call : D3D9CallLog(gD3DDevice)) draws += call.rfind("Draw", 0) == 0;
  D3D9ClearCallLog(gD3DDevice);
  D3D9SetCallRecording(gD3DDevice, false);
  for (auto _ : state) frame();
  state.counters["draws_per_frame"] = draws;
  state.counters["vertices"] = vertices;
  state.counters["us_per_1000_vertices"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * vertices / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ship_test::UnitDeleter()(root);
  camera->Free();
}
BENCHMARK(BM_MorphedHeadFrame)->Arg(31)->Arg(63)->Arg(127)->Unit(benchmark::kMicrosecond);

}  // namespace
