// The desktop's frame on the null device, per 1,000 nodes: 2,000 nodes in
// ten panels, each of fifty labels with a line of text, fifty buttons with a
// label, fifty textured images and fifty running variators (colours of the
// buttons, places of the images); Update (ticks and variators),
// UpdateVisibleNodes (the geometry they changed) and Draw (the tree painted
// and every text laid out and drawn through the GDI text output).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/RenderManagers.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GdiFonts.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "interface/IE_Variators.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_TextureManager.h"
#include "tests/support/Devices.h"

namespace {

constexpr int kPanels = 10;
constexpr int kEachKind = 50;  // labels, buttons, images and variators of a panel
// Works out at 10 * (1 + 4 * 50) = 2010, since each panel counts itself besides its 200 children.
// The benchmarks multiply it by their iterations, so the reported items per second are nodes per
// second.
constexpr int kNodes = kPanels * (1 + 4 * kEachKind);

// A desktop of its own with its text layer over the program's font, on a
// null device with the demo textures beside the program.
class BenchDesk {
 public:
  // Each early return leaves ready_ false and the later steps undone; the destructor still runs
  // and undoes what its own checks find. The device is installed before anything that draws or
  // holds buffers is made.
  BenchDesk() : device_(1024, 768) {
    SetLogsFolder("/tmp/vesk_bench_logs");
    if (device_.Result() != S_OK) return;
    device_.Install();
    RE_ResetStateCache();
    RE_ForgetStreamCache();
    gBuffersManager = new BuffersManagerClass(60000, 1000);
    previousDataPath_ = gDataPath;
    // Set before the file check below, which looks for the texture under this folder.
    gDataPath = platform::ProgramFolder() + "data/";
    fontPath_ = platform::ProgramFolder() + "verdana.ttf";
    // The texture is tested first, so a missing one returns before the font is registered.
    // fontAdded_ is then true only when there is a font to remove.
    if (!platform::FileExists(gDataPath + "Textures/metal.bmp") || !platform::AddFontResource(fontPath_)) return;
    fontAdded_ = true;
    RE_CreateTextureManager();
    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    previousTools_ = gTiTools;
    previousDesk_ = gDeskTop;
    previousLayer_ = gTextLayer;
    gTiTools = &tools_;
    gTextLayer = new TTextLayer(kTextLayerGDI);
    desk_ = new TDeskTop();
    desk_->scriptsReady = true;
    desk_->starting = false;
    gDeskTop = desk_;
    for (int p = 0; p < kPanels; ++p) build(p);
    // BM_DesktopDraw calls neither Update nor UpdateVisibleNodes, so it paints the geometry made
    // by this pass.
    desk_->UpdateAllNodes();
    ready_ = true;
  }
  // Takes things down from the top: the nodes, the desktop, its text layer, the fonts, the engine
  // and then the render managers. A non-null desk_ also means the previous tools, desktop and
  // layer were saved, which is why they are put back only inside that check.
  ~BenchDesk() {
    if (desk_) {
      desk_->ReleaseChildren();
      // Run after the children are released and before the desktop itself is freed, while
      // gDeskTop, gTextLayer and gTiTools still point at this bench's objects.
      gDestroyManager->Process();
      desk_->Free();
      delete gTextLayer;
      gTextLayer = previousLayer_;
      gTiTools = previousTools_;
      gDeskTop = previousDesk_;
    }
    IE_FreeFonts();
    if (gEngine) {
      gEngine->Free();
      gEngine = nullptr;
      gDestroyManager->Process();
    }
    bench_support::FreeRenderManagers();
    if (fontAdded_) platform::RemoveFontResource(fontPath_);
    gDataPath = previousDataPath_;
  }
  BenchDesk(const BenchDesk&) = delete;
  BenchDesk& operator=(const BenchDesk&) = delete;

  // True only when the constructor ran to its end; until then Desk() may be null.
  bool Ready() const { return ready_; }
  TDeskTop* Desk() const { return desk_; }

 private:
  // Makes a T, names it, hangs it under the parent and only then applies the settings, in the
  // order listed. The tree keeps the node; the returned pointer is for further calls, such as
  // starting a variator.
  template <typename T>
  static T* add(TSimpleNode* parent, const std::string& name,
                std::initializer_list<std::pair<const char*, std::string>> settings) {
    auto* node = new T();
    node->SetName(name);
    node->SetParent(parent);
    parent->AddChild(node, false);
    for (const auto& [key, value] : settings) node->SetProperty(key, value);
    return node;
  }

  // Lays a panel's nodes on a grid of 5 columns and 10 rows. For i = 7 the left is 10 + 2 * 200 =
  // 410 and the top 10 + 1 * 70 = 80. The label, button and image of one i share that corner, so
  // they overlap.
  void build(int p) {
    const std::string tag = std::to_string(p);
    auto* panel = add<TPolygonNode>(desk_, "panel" + tag, {{"WIDTH", "1024"}, {"HEIGHT", "768"}});
    for (int i = 0; i < kEachKind; ++i) {
      // Panel and index together keep names unique across the desktop, as in "button3_7". The
      // variators find their target by this name through CONTROL.
      const std::string n = tag + "_" + std::to_string(i);
      const std::string left = std::to_string(10 + (i % 5) * 200);
      const std::string top = std::to_string(10 + (i / 5) * 70);
      add<TLabelNode>(panel, "label" + n,
                      {{"LEFT", left},
                       {"TOP", top},
                       {"WIDTH", "180"},
                       {"HEIGHT", "20"},
                       {"TEXTWIDTH", "180"},
                       {"TEXTHEIGHT", "20"},
                       {"FONTSIZE", "14"},
                       {"TEXTCOLOR", "FFE0E0E0"},
                       {"TEXT", "Label " + n + " of the panel"}});
      add<TMegaButton>(panel, "button" + n,
                       {{"LEFT", left},
                        {"TOP", top},
                        {"WIDTH", "120"},
                        {"HEIGHT", "30"},
                        {"COLOR", "FF2A4670"},
                        {"FRAMECOLOR", "FF8FB8E8"},
                        {"TEXTWIDTH", "120"},
                        {"TEXTHEIGHT", "30"},
                        {"TEXTALIGN", "CENTER"},
                        {"FONTSIZE", "16"},
                        {"TEXT", "Button"}});
      add<TImageNode>(panel, "image" + n,
                      {{"LEFT", left},
                       {"TOP", top},
                       {"WIDTH", "64"},
                       {"HEIGHT", "32"},
                       {"IMAGE", "metal"},
                       {"IMAGEWIDTH", "64"},
                       {"IMAGEHEIGHT", "32"},
                       {"IMAGECOLOR", "FFFFFFFF"}});
      // Even i drives the button's colour and odd i the image's left edge, 25 of each in a panel.
      // Both targets were added just above. The cast gives the two branches a common pointer type.
      TVariator* variator = i % 2 == 0 ? static_cast<TVariator*>(add<TVarColor>(panel, "glow" + n,
                                                                                {{"CONTROL", "button" + n},
                                                                                 {"BEGINVALUE", "FF2A4670"},
                                                                                 {"ENDVALUE", "FF4A80C8"},
                                                                                 {"REPEAT", "0"},
                                                                                 {"REVERSE", "1"},
                                                                                 {"TIME", "700"}}))
                                       : add<TVarLeft>(panel, "slide" + n,
                                                       {{"CONTROL", "image" + n},
                                                        {"BEGINVALUE", left},
                                                        {"ENDVALUE", "900"},
                                                        {"REPEAT", "0"},
                                                        {"REVERSE", "1"},
                                                        {"TIME", "1300"}});
      variator->Start();
    }
  }

  // Declared first, so destroyed last: the device outlives the other members and everything the
  // destructor's body releases.
  vesk_test::NullDevice device_;
  TiTools tools_;
  TDeskTop* desk_ = nullptr;
  std::string previousDataPath_;
  std::string fontPath_;
  bool fontAdded_ = false;
  TiTools* previousTools_ = nullptr;
  TDeskTop* previousDesk_ = nullptr;
  TTextLayer* previousLayer_ = nullptr;
  bool ready_ = false;
};

// A macro, because it must declare the desktop in the benchmark's own scope and return from it on
// failure. It expects the benchmark's argument to be called state.
#define BENCH_DESK(desk)                                                         \
  BenchDesk desk;                                                                \
  if (!(desk).Ready()) {                                                         \
    state.SkipWithError("no null device, demo data or font beside the program"); \
    return;                                                                      \
  }

// Times the ticks and variators alone; the geometry they change is not rebuilt here.
void BM_DesktopUpdate(benchmark::State& state) {
  BENCH_DESK(bench);
  for (auto _ : state) bench.Desk()->Update(16);
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DesktopUpdate)->Unit(benchmark::kMicrosecond);

// The variators change the buttons' colours and the images' places every
// frame, so a thousand of the nodes rebuild their geometry.
void BM_DesktopUpdateVisibleNodes(benchmark::State& state) {
  BENCH_DESK(bench);
  for (auto _ : state) {
    // The update only supplies fresh changes and stays out of the measured time.
    state.PauseTiming();
    bench.Desk()->Update(16);
    state.ResumeTiming();
    bench.Desk()->UpdateVisibleNodes();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DesktopUpdateVisibleNodes)->Unit(benchmark::kMicrosecond);

// Nothing is updated between passes, so each one paints the same picture.
void BM_DesktopDraw(benchmark::State& state) {
  BENCH_DESK(bench);
  gD3DDevice->BeginScene();
  bench.Desk()->Draw();  // the first pass loads the texture and makes the glyphs
  gD3DDevice->EndScene();
  for (auto _ : state) {
    // Direct3D wants drawing between BeginScene and EndScene, so the pair is timed along with the
    // paint.
    gD3DDevice->BeginScene();
    bench.Desk()->Draw();
    gD3DDevice->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_DesktopDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
