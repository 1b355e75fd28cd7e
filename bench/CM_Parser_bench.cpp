// Loading a large CM model against plain reading of the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/Logs.h"
#include "models/CM_Parser.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"

namespace {

constexpr int kGridSide = 317;  // 2 x 316 x 316 = 199712 triangles

// A height-field grid of about 200k triangles with one material over all
// of it, written once per run.
const std::string& largeModel() {
  static const std::string path = [] {
    char folder[] = "/tmp/vesk_cm_bench_XXXXXX";
    std::string file = std::string(::mkdtemp(folder)) + "/large.cm";
    SetLogsFolder(std::string(folder) + "/logs");
    CMTreeClass tree;
    GeomObjStruct object;
    object.names.name = "base";
    object.matrix._11 = object.matrix._22 = object.matrix._33 = object.matrix._44 = 1;
    for (int y = 0; y < kGridSide; ++y)
      for (int x = 0; x < kGridSide; ++x)
        object.vertices.push_back({{static_cast<float>(x), static_cast<float>(y), static_cast<float>((x * y) % 7)},
                                   {0, 0, 1},
                                   static_cast<float>(x) / kGridSide,
                                   static_cast<float>(y) / kGridSide});
    for (uint32_t y = 0; y + 1 < kGridSide; ++y)
      for (uint32_t x = 0; x + 1 < kGridSide; ++x) {
        uint32_t i = y * kGridSide + x;
        object.indices.insert(object.indices.end(), {i, i + 1, i + kGridSide, i + 1, i + kGridSide + 1, i + kGridSide});
      }
    CMMaterialStruct material;
    material.name = "ground";
    material.diffuseMap = CMMapStruct{"diffuse", "ground.dds"};
    material.indices = object.indices;
    object.materials.emplace();
    object.materials->push_back(material);
    tree.geomObjects.push_back(std::move(object));
    CMSaveTree(tree, file);
    return file;
  }();
  return path;
}

void BM_PlainReadOfModelFile(benchmark::State& state) {
  const std::string& path = largeModel();
  std::string image;
  for (auto _ : state) {
    platform::ReadWholeFile(path, image);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * platform::FileSize(path));
}
BENCHMARK(BM_PlainReadOfModelFile)->Unit(benchmark::kMillisecond);

void BM_CMLoadFromFile(benchmark::State& state) {
  const std::string& path = largeModel();
  for (auto _ : state) {
    CMTreeClass tree;
    tree.LoadFromFile(path);
    benchmark::DoNotOptimize(tree.geomObjects.data());
  }
  state.SetBytesProcessed(state.iterations() * platform::FileSize(path));
}
BENCHMARK(BM_CMLoadFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
