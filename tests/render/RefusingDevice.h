// A device on which every call fails with one chosen result: the failure
// paths (out of video memory, lost device) that the null device never takes.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace vesk_test {

// Stands in for a device in tests of error handling. It keeps no state besides the result, records
// nothing and leaves every output argument as the caller set it. Code under test must therefore
// start its output pointers at null and check the result before using them, because a failed call
// gives it nothing to use or release.
class RefusingDevice : public IDirect3DDevice9 {
 public:
  // Pass a failure code such as D3DERR_OUTOFVIDEOMEMORY or D3DERR_DEVICELOST. With a success code
  // the create calls would report success without producing an object. The result cannot be
  // changed later, so a test that needs two different failures needs two devices.
  explicit RefusingDevice(HRESULT result) : result_(result) {}
  HRESULT QueryInterface(REFIID, void**) override { return result_; }
  // Reference counting is switched off: both calls return a constant 1 and Release never deletes.
  // The test owns the object, which can live on the stack, and extra or missing releases by the
  // code under test do not end its life.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // A lost-device check sees the same code as the other calls, so a device built with
  // D3DERR_DEVICELOST looks lost here too and does not recover.
  HRESULT TestCooperativeLevel() override { return result_; }
  // The return type is a byte count, not an HRESULT, so the chosen result cannot be passed on.
  // Zero agrees with a device that has no memory to give.
  UINT GetAvailableTextureMem() override { return 0; }
  HRESULT EvictManagedResources() override { return result_; }
  // The caps structure is not filled in, so limits read from it afterwards are whatever the caller
  // put there.
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override { return result_; }
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override { return result_; }
  // Recovery by reset fails as well, so a loop that retries until Reset succeeds would not end on
  // this device.
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override { return result_; }
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override {
    return result_;
  }
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override {
    return result_;
  }
  // The texture pointer is not written, not even to null. A caller that had an old texture in it
  // still holds that old value after the failure.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
    return result_;
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* sharedHandle) override {
    return result_;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE* sharedHandle) override {
    return result_;
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override {
    return result_;
  }
  // Nothing is copied, so the destination surface keeps its former contents.
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override {
    return result_;
  }
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override { return result_; }
  // No surface is handed out and no reference is added, so the caller has nothing to release.
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override { return result_; }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override { return result_; }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override { return result_; }
  // Code that ignores this failure and goes on drawing gets the same failure from each draw call.
  HRESULT BeginScene() override { return result_; }
  HRESULT EndScene() override { return result_; }
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    return result_;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return result_; }
  // The matrix stays untouched, so code that saves a transform to restore it later must not rely
  // on the saved copy.
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override { return result_; }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return result_; }
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override { return result_; }
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override { return result_; }
  HRESULT SetMaterial(const D3DMATERIAL9* material) override { return result_; }
  HRESULT GetMaterial(D3DMATERIAL9* material) override { return result_; }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override { return result_; }
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override { return result_; }
  HRESULT LightEnable(DWORD index, BOOL enable) override { return result_; }
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override { return result_; }
  HRESULT SetClipPlane(DWORD index, const float* plane) override { return result_; }
  HRESULT GetClipPlane(DWORD index, float* plane) override { return result_; }
  // The state is not remembered. Code that keeps its own cache of device states can be tested here
  // for what it stores after a refused change.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { return result_; }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override { return result_; }
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override { return result_; }
  // A real device holds a reference to a bound texture. This one takes none, so the texture's
  // count is the same before and after.
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override { return result_; }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override { return result_; }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override { return result_; }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override { return result_; }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override { return result_; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override { return result_; }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override {
    return result_;
  }
  // The vertex data is never read, so a test may pass null or a short buffer.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override {
    return result_;
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                 UINT vertexStride) override {
    return result_;
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override {
    return result_;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override { return result_; }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override { return result_; }
  HRESULT SetFVF(DWORD fvf) override { return result_; }
  HRESULT GetFVF(DWORD* fvf) override { return result_; }
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override { return result_; }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override { return result_; }
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override { return result_; }
  // The constants are neither read nor kept, whatever register and count are given.
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override {
    return result_;
  }
  HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override { return result_; }
  HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override { return result_; }
  // As with textures, no reference to the buffer is taken, so freeing it later needs no unbinding
  // here.
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override {
    return result_;
  }
  // All three outputs keep the caller's values, including the offset and stride.
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes, UINT* stride) override {
    return result_;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexBuffer) override { return result_; }
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexBuffer) override { return result_; }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override { return result_; }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override { return result_; }
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override { return result_; }

 private:
  // Set once by the constructor and returned by each method whose return type is HRESULT.
  HRESULT result_;
};

}  // namespace vesk_test
