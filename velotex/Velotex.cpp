// The library's export.
#include <vector>

#include "velotex/ZkTextureRenderer.h"

namespace {
// Every renderer made stays alive until the process ends, as the game expects.
std::vector<ZkTextureRendererClass*>& liveRenderers() {
  static auto* renderers = new std::vector<ZkTextureRendererClass*>();
  return *renderers;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) IZkTextureRendererAbstractClass* ZkCreateTexRen() {
  auto* renderer = new ZkTextureRendererClass();
  IZkTextureRendererAbstractClass* own = nullptr;
  if (FAILED(renderer->QueryInterface(IID_IZkTextureRendererAbstractClass, reinterpret_cast<void**>(&own))) || !own)
    return nullptr;
  liveRenderers().push_back(renderer);
  own->AddRef();
  return own;
}
