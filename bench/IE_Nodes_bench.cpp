// The interface tree's frame on the null device, per 1,000 image nodes (ten
// panels of a hundred turning, outlined and textured plates): TickTree,
// UpdateTree with every node marked changed or none, and PaintTree; and a
// node found by name through the desktop's index against a walk of the tree.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/RenderManagers.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_TextureManager.h"
#include "tests/support/Devices.h"

namespace {

constexpr int kPanels = 10;
constexpr int kPlatesPerPanel = 100;

// A desktop of its own with the nodes, on a null device with the demo
// textures beside the program; everything goes with it.
class BenchDesk {
 public:
  BenchDesk() : device_(64, 48) {
    SetLogsFolder("/tmp/vesk_bench_logs");
    if (device_.Result() != S_OK) return;
    device_.Install();
    RE_ResetStateCache();
    RE_ForgetStreamCache();
    gBuffersManager = new BuffersManagerClass(20000, 1000);
    previousDataPath_ = gDataPath;
    gDataPath = platform::ProgramFolder() + "data/";
    if (!platform::FileExists(gDataPath + "Textures/metal.bmp")) return;
    RE_CreateTextureManager();
    previousTools_ = gTiTools;
    previousDesk_ = gDeskTop;
    gTiTools = &tools_;
    desk_ = new TDeskTop();
    gDeskTop = desk_;
    for (int p = 0; p < kPanels; ++p) {
      TImageNode* panel = add(desk_, "panel" + std::to_string(p));
      panels_.push_back(panel);
      for (int i = 0; i < kPlatesPerPanel; ++i) {
        TImageNode* plate = add(panel, "plate" + std::to_string(p) + "_" + std::to_string(i));
        for (auto [key, value] : {std::pair{"LEFT", "4"},
                                  {"TOP", "4"},
                                  {"WIDTH", "64"},
                                  {"HEIGHT", "32"},
                                  {"COLOR", "80203040"},
                                  {"FRAMECOLOR", "FFFFFFFF"},
                                  {"IMAGE", "metal"},
                                  {"IMAGEWIDTH", "64"},
                                  {"IMAGEHEIGHT", "32"},
                                  {"IMAGECOLOR", "FFFFFF"},
                                  {"ROTATION", "157"}})
          plate->SetProperty(key, value);
      }
    }
    ready_ = true;
  }
  ~BenchDesk() {
    if (desk_) {
      desk_->ReleaseChildren();
      gDestroyManager->Process();
      desk_->Free();
      gTiTools = previousTools_;
      gDeskTop = previousDesk_;
    }
    bench_support::FreeRenderManagers();
    gDataPath = previousDataPath_;
  }
  BenchDesk(const BenchDesk&) = delete;
  BenchDesk& operator=(const BenchDesk&) = delete;

  bool Ready() const { return ready_; }
  TDeskTop* Desk() const { return desk_; }
  void MarkAllChanged() {
    for (TImageNode* panel : panels_) panel->RectChanged(true);
  }

 private:
  static TImageNode* add(TSimpleNode* parent, const std::string& name) {
    auto* node = new TImageNode();
    node->SetName(name);
    node->SetParent(parent);
    parent->AddChild(node, false);
    return node;
  }

  vesk_test::NullDevice device_;
  TiTools tools_;
  TDeskTop* desk_ = nullptr;
  std::vector<TImageNode*> panels_;
  std::string previousDataPath_;
  TiTools* previousTools_ = nullptr;
  TDeskTop* previousDesk_ = nullptr;
  bool ready_ = false;
};

#define BENCH_DESK(desk)                                          \
  BenchDesk desk;                                                 \
  if (!(desk).Ready()) {                                          \
    state.SkipWithError("no null device or no demo data beside"); \
    return;                                                       \
  }

void BM_TickTree(benchmark::State& state) {
  BENCH_DESK(bench);
  for (auto _ : state) bench.Desk()->TickTree(16);
  state.SetItemsProcessed(state.iterations() * kPanels * kPlatesPerPanel);
}
BENCHMARK(BM_TickTree)->Unit(benchmark::kMicrosecond);

// Argument 1: every node rebuilds its fill, outline and image; 0: the
// steady frame where nothing changed.
void BM_UpdateTree(benchmark::State& state) {
  BENCH_DESK(bench);
  const bool changed = state.range(0) != 0;
  bench.Desk()->UpdateTree(true);
  for (auto _ : state) {
    if (changed) bench.MarkAllChanged();
    bench.Desk()->UpdateTree(false);
  }
  state.SetItemsProcessed(state.iterations() * kPanels * kPlatesPerPanel);
}
BENCHMARK(BM_UpdateTree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PaintTree(benchmark::State& state) {
  BENCH_DESK(bench);
  bench.Desk()->UpdateTree(true);
  // The first paint loads the texture.
  gD3DDevice->BeginScene();
  bench.Desk()->PaintTree();
  gD3DDevice->EndScene();
  for (auto _ : state) {
    gD3DDevice->BeginScene();
    bench.Desk()->PaintTree();
    gD3DDevice->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * kPanels * kPlatesPerPanel);
}
BENCHMARK(BM_PaintTree)->Unit(benchmark::kMicrosecond);

// Argument 1: through the desktop's name index (a hit after the first
// look-up); 0: the pre-order walk the index saves, for the last plate.
void BM_GetChild(benchmark::State& state) {
  BENCH_DESK(bench);
  const bool indexed = state.range(0) != 0;
  const std::string name = "plate" + std::to_string(kPanels - 1) + "_" + std::to_string(kPlatesPerPanel - 1);
  uint8_t fault = 0;
  for (auto _ : state) {
    TSimpleNode* found =
        indexed ? bench.Desk()->GetChild(fault, name, false) : bench.Desk()->ChildByName(fault, name, false);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_GetChild)->Arg(0)->Arg(1);

}  // namespace
