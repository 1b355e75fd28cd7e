// The environment on the null device: generating the star fields against a
// banded density map (per 10,000 point stars), the dust's rebuild while the
// camera moves, and a frame of the render root with the environment (sky,
// stars, dust, the sun's flare and a planet with its layers).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Startup.h"
#include "bench/RootFrame.h"
#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/ge_param.h"
#include "platform/PL_Files.h"
#include "render/RE_Counters.h"
#include "render/RE_Viewport.h"
#include "tests/models/ShipWorld.h"
#include "tools/cmtool/CMT_Sky.h"
#include "world/WE_Dust.h"
#include "world/WE_Environment.h"
#include "world/WE_Planet.h"
#include "world/WE_Stars.h"

namespace {

// Three benchmarks each build their own world on the stack, so its set-up and teardown fall
// outside their timed loops. The world writes small models to a temporary folder, enters them in
// Lua tables by name, and loads an environment that finds them through those names. The benchmarks
// then drive that environment's stars, its dust, or a whole root frame. This global links the
// environment to the hook that hands out the current one, and is null whenever no world is alive.
TEnvironmentClass* gBenchEnvironment = nullptr;

// A world with the demo sky model, a planet-system model of a sky, a sun
// and a planet's place, and its environment loaded as the current one.
class SkyBenchWorld {
 public:
  SkyBenchWorld() {
    InstallSubsystems();
    char folder[] = "/tmp/vesk_sky_bench_XXXXXX";
    path_ = ::mkdtemp(folder);
    SetLogsFolder(path_ + "/logs");
    platform::SetHeadless(true);
    world_ = std::make_unique<ship_test::ShipWorld>(gameFolder(), path_);
    world_->SetSound(false);
    WE_InstallEnvironment();
    // The hook reads the global at each call, so it answers false until the environment is made
    // and again once the destructor has cleared it.
    WE_GetCurrentEnvironment = [](TEnvironmentClass*& environment) {
      environment = gBenchEnvironment;
      return environment != nullptr;
    };
    TLuaMachine& lua = world_->Lua();
    lua.RunCommand(
        "function length(t) if t == nil then return 0 end local n = 0 for _ in pairs(t) do n = n + 1 end return n "
        "end");
    lua.RunCommand("fx = fx or {}");
    lua.RunFile(gameFolder() + "/data/Scripts/sky.lua");
    CMTreeClass sky;
    cmtool::MakeSkyDemo(sky);
    CMSaveTree(sky, path_ + "/sky.cm");
    CMTreeClass giant;
    cmtool::MakeGiant(giant);
    CMSaveTree(giant, path_ + "/giant.cm");
    // The table key is what later names refer to: the sky object "sky:bench_sky" carries this one
    // after its colon. The name 'sky' matches the sky.cm saved just above.
    lua.RunCommand("mesh['bench_sky'] = {path = " + LuaQuote(path_) + ", name = 'sky', " +
                   "Stars = {maxstars = '10000', maxbigstars = '1000'}, DustParticles = {DustLen = '15'}}");
    lua.RunCommand("mesh['bench_giant'] = {path = " + LuaQuote(path_) + ", name = 'giant'}");
    lua.RunCommand(
        "spacemodel = spacemodel or {} spacemodel['bench'] = {mesh = 'bench_giant', "
        "base_geomobject = 'base', rps = '0.01', atmosphere = {{geomobject = 'atmosphere', rps = '0.02'}, "
        "{geomobject = 'RING_main'}, {geomobject = 'halo', oreol = '1'}}}");
    CMTreeClass system;
    GeomObjStruct skyObject = cmtool::MakeObject("sky:bench_sky");
    cmtool::AddBox(skyObject, {-1, -1, -1}, {1, 1, 1});
    cmtool::FitBox(skyObject);
    system.geomObjects.push_back(skyObject);
    GeomObjStruct place = cmtool::MakeObject("giant_place");
    cmtool::AddBox(place, {-1, -1, -1}, {1, 1, 1});
    cmtool::FitBox(place);
    place.matrix = cmtool::Translation({30000, 0, 0});
    // Only the diagonal is overwritten, so the translation stays: the box from -1 to 1 becomes
    // 16000 wide and spans x from 22000 to 38000.
    place.matrix._11 = place.matrix._22 = place.matrix._33 = 8000;
    system.geomObjects.push_back(place);
    system.lights.push_back({{"SUNLIGHT_01", "", ""}, {100000, 20000, 0}, 0, {1, 1, 1, 1}, {}});
    BoundingSphereStruct sphere;
    // The sphere pairs with the light above by name, the light's own plus "_mesh", and by
    // position, so both must change together.
    sphere.names = {"SUNLIGHT_01_mesh", "", ""};
    sphere.localCentre = sphere.worldCentre = {100000, 20000, 0};
    sphere.localRadius = sphere.worldRadius = 3000;
    system.spheres.push_back(sphere);
    CMSaveTree(system, path_ + "/system.cm");
    TBaseGameObject* objects = gGlobalObjects->FindChild("obj");
    if (!objects) objects = CreateChild<TBaseGameObjectList>("obj", gGlobalObjects);
    auto* object = CreateChild<TBaseGameObjectList>("giant", objects);
    // Both values are keys into what was set up above: the placed object in system.cm and the
    // entry of the spacemodel table.
    CreateChild<TGameObjectStringParam>("max_name", object)->setValue("giant_place");
    CreateChild<TGameObjectStringParam>("spacemodel", object)->setValue("bench");

    camera_.CreateCamera();
    gGameCamera = &camera_;
    camera_.Camera()->SetViewportSize(64, 64);
    gEngine->GetViewports()->SetViewportCamera(0, camera_.Camera());
    RE_CreateCounters();
    gEngine->CreateDrawObjects();
    // Seeded before the environment is created and loaded, so every world starts from the same
    // value.
    gStarSeed = 11;
    environment = TBaseRenderUnit::Create<TEnvironmentClass>(gEngine);
    gEngine->AddChild(environment);
    // Set before loading, so the hook already answers true while LoadEnvironment and AddPlanet
    // run.
    gBenchEnvironment = environment;
    environment->LoadEnvironment(path_ + "/system.cm");
    PlanetClass* planet = nullptr;
    environment->AddPlanet("giant", planet);
  }
  // The globals are cleared first, so nothing reached during teardown finds the environment or
  // camera through them. Resetting the world here ends it before camera_, which member order alone
  // would destroy first, and before its folder is removed.
  ~SkyBenchWorld() {
    gBenchEnvironment = nullptr;
    gGameCamera = nullptr;
    world_.reset();
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }

  // A 256 x 128 24-bit density map "band_alpha.bmp", white in its middle rows.
  std::string BandedMap() {
    // A row is 768 bytes, already a multiple of four, so the bitmap needs no row padding.
    constexpr uint32_t width = 256, height = 128, rowBytes = width * 3, pixelBytes = rowBytes * height;
    std::string bmp = "BM";
    // Writes the low byte first, as the format requires: put(24, 2) gives 0x18, 0x00.
    const auto put = [&bmp](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(54 + pixelBytes, 4), put(0, 4), put(54, 4), put(40, 4), put(width, 4), put(height, 4), put(1, 2);
    put(24, 2), put(0, 4), put(pixelBytes, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    // The 32 white rows have 48 black ones on either side, so the map is the same whichever row is
    // stored first.
    for (uint32_t row = height; row-- > 0;)
      for (uint32_t column = 0; column < width; ++column) put((row >= 48 && row < 80) ? 0xFFFFFF : 0, 3);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is used. The returned path leaves out "_alpha"; no band.bmp is written here.
    std::ofstream(path_ + "/band_alpha.bmp", std::ios::binary) << bmp;
    return path_ + "/band.bmp";
  }
  // Looks at direct children only and returns the first of the type, or null if there is none.
  template <typename T>
  T* Child(TBaseRenderUnit* parent) {
    for (TBaseRenderUnit* child : *parent->ChildsBRU())
      if (auto* unit = dynamic_cast<T*>(child)) return unit;
    return nullptr;
  }
  CameraClass* Camera() { return camera_.Camera(); }

  TEnvironmentClass* environment = nullptr;

 private:
  static std::string gameFolder() {
    std::string folder = platform::ProgramFolder();
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
  }

  std::string path_;
  std::unique_ptr<ship_test::ShipWorld> world_;
  TGameCamera camera_;
};

void BM_StarsPer10000OnABandedMap(benchmark::State& state) {
  SkyBenchWorld world;
  TStarsClass* stars = world.Child<TStarsClass>(world.environment);
  const std::string map = world.BandedMap();
  uint32_t seed = 1;
  // A new seed each pass makes a new field, so the time is averaged over different layouts rather
  // than one.
  for (auto _ : state) stars->GenerateStars(seed++, map);
  state.counters["stars"] = stars->PlacedStars();
  state.counters["big_stars"] = stars->PlacedBigStars();
}
BENCHMARK(BM_StarsPer10000OnABandedMap)->Unit(benchmark::kMillisecond);

void BM_DustRebuildWhileMoving(benchmark::State& state) {
  SkyBenchWorld world;
  auto* dust = static_cast<DustClass*>(world.environment->GetDust());
  float x = 0;
  for (auto _ : state) {
    // Position and target advance together, 7 units a pass, so the camera slides along +X without
    // turning.
    x += 7.0f;
    world.Camera()->SetPosition(D3DXVECTOR3(x, 0, 0));
    world.Camera()->SetTarget(D3DXVECTOR3(x + 100, 10, 0));
    dust->TrackCamera();
    dust->Rebuild();
  }
  state.counters["vertices"] = dust->DrawnVertexCount();
}
BENCHMARK(BM_DustRebuildWhileMoving)->Unit(benchmark::kMicrosecond);

void BM_EnvironmentFrame(benchmark::State& state) {
  SkyBenchWorld world;
  world.Camera()->SetPosition(D3DXVECTOR3(0, 0, 0));
  // Facing +X with a slight rise puts both the planet at x = 30000 and the sun at (100000, 20000,
  // 0) ahead of the camera.
  world.Camera()->SetTarget(D3DXVECTOR3(100, 10, 0));
  for (auto _ : state) {
    bench_support::DrawRootFrame();
  }
  state.counters["drawn"] = gEngine->GetRenderedCount();
}
BENCHMARK(BM_EnvironmentFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
