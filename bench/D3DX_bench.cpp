// Load-time costs of the texture loader: the DXT1 encoding every 24-bit map
// of the game goes through, its decoding for devices without S3TC, and the
// whole build of a 1024 x 1024 texture with its mip chain.
#include <benchmark/benchmark.h>

#include "platform/d3d9/D3DX_DXT.h"
#include "platform/d3d9/D3DX_Image.h"

namespace {

d3dx::Image gradient(uint32_t side) {
  d3dx::Image image{side, side, {}};
  image.argb.reserve(static_cast<size_t>(side) * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      image.argb.push_back(0xFF000000 | (x & 255) << 16 | (y & 255) << 8 | ((x ^ y) & 255));
  return image;
}

void BM_EncodeDxt1(benchmark::State& state) {
  d3dx::Image image = gradient(512);
  std::vector<uint8_t> blocks(d3dx::DxtLevelBytes(d3dx::DxtKind::Dxt1, 512, 512));
  for (auto _ : state) {
    d3dx::EncodeDxtLevel(d3dx::DxtKind::Dxt1, image.argb.data(), 512, 512, blocks.data());
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_EncodeDxt1);

void BM_DecodeDxt5(benchmark::State& state) {
  std::vector<uint8_t> blocks(d3dx::DxtLevelBytes(d3dx::DxtKind::Dxt5, 512, 512), 0x5A);
  std::vector<uint32_t> argb(512 * 512);
  for (auto _ : state) {
    d3dx::DecodeDxtLevel(d3dx::DxtKind::Dxt5, blocks.data(), 512, 512, argb.data());
    benchmark::DoNotOptimize(argb.data());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_DecodeDxt5);

void BM_BuildDxt1TextureWithMips(benchmark::State& state) {
  d3dx::DecodedFile file;
  file.levels = {gradient(1024)};
  file.info.width = file.info.height = 1024;
  file.info.format = D3DFMT_X8R8G8B8;
  d3dx::TextureLevels levels;
  std::string error;
  for (auto _ : state) {
    d3dx::BuildTextureLevels(file, {0, 0, 0, D3DFMT_DXT1, 0}, levels, error);
    benchmark::DoNotOptimize(levels.levels.data());
  }
}
BENCHMARK(BM_BuildDxt1TextureWithMips)->Unit(benchmark::kMillisecond);

}  // namespace
