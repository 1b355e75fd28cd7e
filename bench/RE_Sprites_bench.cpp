// The sprite renderers' CPU time on the null device: a frame's sprites of
// eight textures at scattered distances are measured against the camera,
// sorted far to near, split into runs by renderer, sorted by texture within
// each run and written into quad batches. With one material type the frame is
// one run; with five kinds shuffled in depth nearly every sprite starts a run
// of its own, each a draw: the worst case of the far-to-near order.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/RenderManagers.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "platform/PL_Files.h"
#include "platform/PL_Random.h"
#include "platform/PL_System.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderOps.h"
#include "render/RE_Sprites.h"
#include "render/RE_TextureManager.h"
#include "tests/render/SpriteFixtures.h"
#include "tests/support/Devices.h"
#include "tests/support/FreePtr.h"
#include "tests/support/TestSupport.h"

namespace {

// The demo's sprite and effect textures.
const char* const kTextures[] = {"fx/fx_burst", "fx/fx_smoke_blend", "fx/fx_lamp", "fx/fx_smoke_alpha", "fx/flare",
                                 "fx/jet",      "fx/ring",           "fx/shield"};

void BM_SpritesSortAndBatch(benchmark::State& state) {
  const int spriteCount = static_cast<int>(state.range(0));
  const int kinds = static_cast<int>(state.range(1));
  SetLogsFolder("/tmp/vesk_bench_logs");
  vesk_test::NullDevice device(64, 48);
  if (device.Result() != S_OK) {
    state.SkipWithError("no device");
    return;
  }
  device.Install();
  RE_CreateCounters();
  RE_CreateBuffersManager();
  const std::string previousDataPath = gDataPath;
  // The demo data beside the program: its materials and textures.
  gDataPath = platform::ProgramFolder() + "data/";
  std::string materials;
  if (!platform::ReadWholeFile(gDataPath + "Scripts/materials.lua", materials)) {
    state.SkipWithError("no demo data beside the program");
    return;
  }
  RE_CreateTextureManager();
  TLuaMachine lua;
  lua.Open();
  gLuaMachine = &lua;
  lua.RunCommand(vesk_test::kScriptLengthFunction);
  lua.RunCommand(materials);

  auto* root = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  vesk_test::TestCamera* camera = new vesk_test::TestCamera(D3DXVECTOR3(300, -40, 25), D3DXVECTOR3(0.6f, 0.8f, 0));
  root->GetViewports()->SetViewportCamera(root->GetMainViewportIndex(), camera);
  RenderOpsClass* ops = new RenderOpsClass(root);
  IRendererOps* sorted = ops->GetSpritesRenderer(0);

  std::vector<IZkTexture*> textures;
  for (const char* name : kTextures) {
    textures.push_back(nullptr);
    gTextureManager->LoadTexture(name, 0, textures.back(), false);
  }
  SetRandomSeed(7);
  std::vector<vesk_test::FreePtr<vesk_test::TestSprite>> sprites;
  for (int i = 0; i < spriteCount; ++i) {
    const D3DXVECTOR3 at(float(Random() * 2000 - 1000), float(Random() * 2000 - 1000), float(Random() * 2000 - 1000));
    sprites.emplace_back(new vesk_test::TestSprite(at, 1 + Random(kinds), textures[Random(int32_t(textures.size()))]));
  }

  gD3DDevice->BeginScene();
  for (auto _ : state) {
    for (auto& sprite : sprites) sorted->AddClient(sprite.get());
    sorted->Render();
    sorted->Clear();
  }
  gD3DDevice->EndScene();
  state.SetItemsProcessed(state.iterations() * spriteCount);
  state.counters["per_1000_sprites"] = benchmark::Counter(double(state.iterations()) * spriteCount / 1000.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

  sprites.clear();
  root->TBaseRenderUnit::DiscardBRU();
  root->Free();
  camera->Free();
  gDestroyManager->Process();
  gLuaMachine = nullptr;
  bench_support::FreeRenderManagers();
  gDataPath = previousDataPath;
}
BENCHMARK(BM_SpritesSortAndBatch)
    ->ArgNames({"sprites", "kinds"})
    ->Args({1000, 1})
    ->Args({1000, 5})
    ->Args({20000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
