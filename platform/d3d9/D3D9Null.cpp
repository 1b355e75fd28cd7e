// The null backend: no display and no pixels. The device above it keeps
// every state and resource and records the calls; read-backs give black.
#include <cstring>

#include "platform/d3d9/D3D9Internal.h"

namespace d3d9 {
namespace {

class NullBackend : public Backend {
 public:
  bool IsNull() const override { return true; }
  HRESULT Clear(DeviceState&, DWORD, const D3DRECT*, DWORD, D3DCOLOR, float) override { return S_OK; }
  HRESULT Draw(DeviceState& state, const DrawCall&) override {
    // Nothing is drawn, but the backend has seen every change.
    state.dirtyRenderStates.reset();
    state.dirtyStages = 0;
    state.dirtyTransforms = state.dirtyLights = state.dirtyViewport = state.dirtyTarget = false;
    return S_OK;
  }
  HRESULT Present() override { return S_OK; }
  HRESULT ReadRenderTarget(DeviceState&, Surface& target, uint8_t* bgra) override {
    std::memset(bgra, 0, size_t(target.Desc().Width) * target.Desc().Height * 4);
    return S_OK;
  }
  HRESULT PrepareRenderTarget(Texture&) override { return S_OK; }
  HRESULT PreparePixelShader(PixelShader&) override { return S_OK; }
  void Forget(std::unique_ptr<GpuObject>) override {}
};

}  // namespace

std::unique_ptr<Backend> MakeNullBackend() {
  return std::make_unique<NullBackend>();
}

}  // namespace d3d9
