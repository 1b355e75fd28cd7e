// Loading a large CM model against plain reading of the same file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Logs.h"
#include "models/CM_Parser.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"

namespace {

constexpr int kGridSide = 317;  // 2 x 316 x 316 = 199712 triangles

// The run's folder, removed at exit so that runs leave no 8 MB files behind.
struct RunFolder {
  std::string path;
  ~RunFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

// A height-field grid of about 200k triangles with one material over all
// of it, written once per run.
const std::string& largeModel() {
  static RunFolder runFolder;
  static const std::string path = [] {
    char folder[] = "/tmp/vesk_cm_bench_XXXXXX";
    runFolder.path = ::mkdtemp(folder);
    std::string file = runFolder.path + "/large.cm";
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

// Both benchmarks run in one process, where the allocator's state that one
// leaves would decide whether the other's large blocks are fresh memory
// (glibc raises its mmap threshold as mapped blocks are freed, and trims the
// heap above another). First touches of fresh memory cost far more than the
// copies here, so each run sets the state itself, the same for both: with
// the argument "fresh" 1 every large block is mapped anew and returned when
// freed, as a program's first load sees it; with 0 large blocks come from
// the heap and stay there between iterations, which leaves only the work of
// reading and parsing. The state after the pair is the second one.
class ModelFileBench : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State& state) override {
    setAllocator(state.range(0) != 0);
    largeModel();
  }
  void TearDown(const benchmark::State&) override { setAllocator(false); }

 private:
  static void setAllocator(bool fresh) {
    const int threshold = fresh ? 128 * 1024 : 32 * 1024 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, threshold);
    ::mallopt(M_TRIM_THRESHOLD, fresh ? threshold : 2 * threshold);
    ::malloc_trim(0);
  }
};

// Plain reading: the file's bytes into a fresh buffer of their size, the
// least any loader does.
BENCHMARK_DEFINE_F(ModelFileBench, BM_PlainReadOfModelFile)(benchmark::State& state) {
  const std::string& path = largeModel();
  for (auto _ : state) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = file.tellg();
    file.seekg(0);
    auto image = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(length));
    file.read(image.get(), length);
    benchmark::DoNotOptimize(image.get());
  }
  state.SetBytesProcessed(state.iterations() * platform::FileSize(path));
}
BENCHMARK_REGISTER_F(ModelFileBench, BM_PlainReadOfModelFile)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(ModelFileBench, BM_CMLoadFromFile)(benchmark::State& state) {
  const std::string& path = largeModel();
  for (auto _ : state) {
    CMTreeClass tree;
    tree.LoadFromFile(path);
    benchmark::DoNotOptimize(tree.geomObjects.data());
  }
  state.SetBytesProcessed(state.iterations() * platform::FileSize(path));
}
BENCHMARK_REGISTER_F(ModelFileBench, BM_CMLoadFromFile)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
