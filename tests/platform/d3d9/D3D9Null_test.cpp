// The Direct3D 9 layer on its null device: Direct3D's defaults, state
// keeping, locks, formats, refusals and the call record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Internal.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/Refusals.h"
#include "tests/support/TestSupport.h"

namespace {

// Float-valued render states travel through the DWORD parameter as raw bits, so expected values
// are built the same way: 1.0f becomes 0x3F800000, where a numeric cast would give 1. memcpy
// copies the bits without breaking the aliasing rules that a pointer cast would.
DWORD floatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Gives each test its own null device with a 320 x 200 back buffer, so states, bindings and the
// call record never carry over between tests. A test that releases the device itself must set the
// pointer to nullptr, because TearDown releases whatever it still finds there.
class NullDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d = Direct3DCreate9Null();
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params = vesk_test::WindowedPresentParameters(320, 200, nullptr, D3DFMT_D24S8);
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which then
    // finds device null.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              S_OK);
  }
  void TearDown() override {
    // The check covers both a device that was never made and one the test has already released.
    // The device goes before the object that created it.
    if (device) device->Release();
    d3d->Release();
  }

  // The buffer is sized from the vertex format, so 4 vertices of D3DFVF_XYZ give 4 * 12 = 48
  // bytes. The caller owns the returned reference and has to release it. EXPECT is used because
  // ASSERT returns without a value and cannot stand in a function that returns one.
  IDirect3DVertexBuffer9* MakeVertices(UINT count, DWORD fvf) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(count * FVFVertexBytes(fvf), 0, fvf, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
    return buffer;
  }

  vesk_test::ErrorCapture errors;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(NullDevice, StartsFromDirect3DDefaults) {
  struct Case {
    DWORD state, value;
  };
  const Case renderStates[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_FILLMODE, D3DFILL_SOLID},       {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},      {D3DRS_DESTBLEND, D3DBLEND_ZERO},      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},     {D3DRS_ALPHABLENDENABLE, FALSE},       {D3DRS_LIGHTING, TRUE},
      {D3DRS_FOGEND, floatBits(1.0f)},     {D3DRS_FOGDENSITY, floatBits(1.0f)},   {D3DRS_CLIPPING, TRUE},
      {D3DRS_COLORVERTEX, TRUE},           {D3DRS_SPECULARMATERIALSOURCE, 2},     {D3DRS_DIFFUSEMATERIALSOURCE, 1},
      {D3DRS_POINTSIZE, floatBits(1.0f)},  {D3DRS_POINTSCALE_A, floatBits(1.0f)}, {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
      {D3DRS_COLORWRITEENABLE, 0xF},       {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},     {D3DRS_SPECULARENABLE, FALSE},
      {D3DRS_POINTSIZE_MAX, floatBits(64)}};
  for (const Case& c : renderStates) {
    // No expected value equals 0xDEAD, so a getter that reports S_OK without writing its result
    // still fails the comparison.
    DWORD value = 0xDEAD;
    EXPECT_EQ(device->GetRenderState(c.state, &value), S_OK);
    EXPECT_EQ(value, c.value) << "render state " << c.state;
  }
  struct StageCase {
    DWORD stage, type, value;
  };
  // The defaults depend on the stage: stage 0 modulates while stage 1 is disabled, and a stage's
  // coordinate index is its own number, which is why stage 5 expects 5.
  const StageCase stageStates[] = {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
                                   {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {3, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
                                   {2, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {2, D3DTSS_COLORARG2, D3DTA_CURRENT},
                                   {5, D3DTSS_TEXCOORDINDEX, 5},           {0, D3DTSS_TEXTURETRANSFORMFLAGS, 0}};
  for (const StageCase& c : stageStates) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(device->GetTextureStageState(c.stage, c.type, &value), S_OK);
    EXPECT_EQ(value, c.value) << "stage " << c.stage << " state " << c.type;
  }
  DWORD filter = 0;
  // Each expected filter differs from what the variable held before: 0 turns into D3DTEXF_POINT
  // here, and POINT turns into D3DTEXF_NONE for sampler 7. A getter that writes nothing is
  // therefore noticed.
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(filter, D3DTEXF_POINT);
  device->GetSamplerState(7, D3DSAMP_MIPFILTER, &filter);
  EXPECT_EQ(filter, D3DTEXF_NONE);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  // The default viewport covers the back buffer, so these sizes follow the ones passed in SetUp
  // and must change with them.
  EXPECT_EQ(viewport.Width, 320u);
  EXPECT_EQ(viewport.Height, 200u);
  EXPECT_EQ(viewport.MaxZ, 1.0f);
  // Starting from zeros means the ones on the diagonal must come from the device's identity
  // matrix.
  D3DMATRIX world{};
  device->GetTransform(D3DTS_WORLD, &world);
  EXPECT_EQ(world._11, 1.0f);
  EXPECT_EQ(world._44, 1.0f);
  EXPECT_EQ(world._12, 0.0f);
}

TEST_F(NullDevice, KeepsStatesAndTransformsExactly) {
  EXPECT_EQ(device->SetRenderState(D3DRS_FOGSTART, floatBits(12.5f)), S_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
  D3DMATRIX view{};
  // Tenths less a third mostly have no exact binary form, so any detour through another number
  // format would alter bits that the memcmp below compares. Element i lands in row i / 4, column i
  // % 4: i = 6 fills m[1][2].
  for (int i = 0; i < 16; ++i) view.m[i / 4][i % 4] = 0.1f * float(i) - 0.333333f;
  EXPECT_EQ(device->SetTransform(D3DTS_VIEW, &view), S_OK);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Position = {1, 2, 3};
  light.Range = 1e9f;
  // Light 5 is set although lights 0 to 4 never were: light indices may have gaps.
  EXPECT_EQ(device->SetLight(5, &light), S_OK);
  EXPECT_EQ(device->LightEnable(5, TRUE), S_OK);
  const float plane[4] = {0, 0, 1, -2};
  EXPECT_EQ(device->SetClipPlane(2, plane), S_OK);
  // Lies inside the 320 x 200 target, ending at x = 110 and y = 70; a viewport reaching outside
  // would be refused, as a later test checks.
  D3DVIEWPORT9 viewport{10, 20, 100, 50, 0.25f, 0.75f};
  EXPECT_EQ(device->SetViewport(&viewport), S_OK);

  DWORD value = 0;
  device->GetRenderState(D3DRS_FOGSTART, &value);
  EXPECT_EQ(value, floatBits(12.5f));
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, D3DCULL_NONE);
  D3DMATRIX back{};
  device->GetTransform(D3DTS_VIEW, &back);
  // Compares bytes, not values, since the matrix has to come back bit for bit.
  EXPECT_EQ(std::memcmp(&back, &view, sizeof view), 0);
  D3DLIGHT9 lightBack{};
  EXPECT_EQ(device->GetLight(5, &lightBack), S_OK);
  EXPECT_EQ(lightBack.Position.z, 3.0f);
  BOOL enabled = FALSE;
  device->GetLightEnable(5, &enabled);
  EXPECT_TRUE(enabled);
  float planeBack[4];
  device->GetClipPlane(2, planeBack);
  EXPECT_EQ(planeBack[3], -2.0f);
  D3DVIEWPORT9 viewportBack{};
  device->GetViewport(&viewportBack);
  EXPECT_EQ(std::memcmp(&viewportBack, &viewport, sizeof viewport), 0);

  // MultiplyTransform puts the given matrix first.
  D3DMATRIX scale{};
  scale._11 = 2;
  scale._22 = scale._33 = scale._44 = 1;
  D3DMATRIX translate{};
  translate._11 = translate._22 = translate._33 = translate._44 = 1;
  translate._41 = 5;
  device->SetTransform(D3DTS_WORLD, &translate);
  device->MultiplyTransform(D3DTS_WORLD, &scale);
  device->GetTransform(D3DTS_WORLD, &back);
  // This element is 2 in either order; the order shows in _41. With scale first, the last row (0,
  // 0, 0, 1) picks up the translation unchanged and gives 5. With translate first, 5 would be
  // multiplied by 2 and give 10.
  EXPECT_EQ(back._11, 2.0f);
  EXPECT_EQ(back._41, 5.0f);  // scale * translate: the translation is not scaled
}

TEST_F(NullDevice, RefusesWhatItDoesNotSupportLoudly) {
  vesk_test::ExpectRefusal refused;  // the refusals are what it checks
  IDirect3DVertexBuffer9* vertices = MakeVertices(3, D3DFVF_XYZ);
  IDirect3DVertexDeclaration9* declaration = nullptr;
  const D3DVERTEXELEMENT9 elements[] = {D3DDECL_END()};
  D3DMATRIX matrix{};
  // Starts inside the 320 pixel width but ends at 300 + 100 = 400.
  const D3DVIEWPORT9 outsideViewport{300, 0, 100, 10, 0, 1};
  // The wrapped end of 256 would lie within the width of 320, so a bounds check that adds in 32
  // bits would let this viewport through.
  const D3DVIEWPORT9 wrappingViewport{0xFFFFFF00u, 0, 0x200, 10, 0, 1};  // its end wraps to 256 in 32 bits
  struct Case {
    const char* what;
    HRESULT got, expected;
  };
  // The calls run while the array is being initialised, in the order listed, and the loop
  // afterwards merely compares results. A new row therefore acts on the state left by the rows
  // above it, and must be placed before or after them with that in mind.
  const Case cases[] = {
      {"stencil on", device->SetRenderState(D3DRS_STENCILENABLE, TRUE), D3DERR_NOTAVAILABLE},
      {"cull mode 0", device->SetRenderState(D3DRS_CULLMODE, 0), D3DERR_INVALIDCALL},
      {"state 300", device->SetRenderState(300, 0), D3DERR_INVALIDCALL},
      {"add smooth", device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH),
       D3DERR_UNSUPPORTEDCOLOROPERATION},
      {"specular arg", device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR), D3DERR_UNSUPPORTEDCOLORARG},
      {"camera-space coordinates",
       device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION), D3DERR_NOTAVAILABLE},
      {"texture transform", device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 2), D3DERR_NOTAVAILABLE},
      {"mirror once", device->SetSamplerState(0, D3DSAMP_ADDRESSU, 5), D3DERR_NOTAVAILABLE},
      {"texture matrix", device->SetTransform(D3DTS_TEXTURE0, &matrix), D3DERR_NOTAVAILABLE},
      {"declaration", device->CreateVertexDeclaration(elements, &declaration), D3DERR_NOTAVAILABLE},
      {"stream 1", device->SetStreamSource(1, vertices, 0, 12), D3DERR_NOTAVAILABLE},
      {"blending on", device->SetRenderState(D3DRS_VERTEXBLEND, 1), D3DERR_NOTAVAILABLE},
      {"reset", device->Reset(nullptr), D3DERR_NOTAVAILABLE},
      {"draw outside a scene", device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL},
      {"end without begin", device->EndScene(), D3DERR_INVALIDCALL},
      {"stage 8", device->SetTexture(8, nullptr), D3DERR_INVALIDCALL},
      {"viewport outside", device->SetViewport(&outsideViewport), D3DERR_INVALIDCALL},
      {"viewport past the end of 32 bits", device->SetViewport(&wrappingViewport), D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Each refusal is written down, never silent.
  const std::string errlog = errors.ReadLog("errlog.txt");
  // 52 is the number of D3DRS_STENCILENABLE, so this is the line written by the first row of the
  // table. The log is read after the table has run.
  EXPECT_NE(errlog.find("Direct3D layer: SetRenderState: state 52 is not supported"), std::string::npos) << errlog;
  EXPECT_NE(errlog.find("D3DERR_NOTAVAILABLE"), std::string::npos);
  // Blend weights in a vertex are skipped while vertex blending is off, as
  // Direct3D does.
  EXPECT_EQ(device->SetFVF(D3DFVF_XYZB2 | D3DFVF_DIFFUSE), S_OK);
  // Position 12 bytes, two blend weights 8 and diffuse colour 4 make 24: skipped weights still
  // take up room in the stride.
  EXPECT_EQ(FVFVertexBytes(D3DFVF_XYZB2 | D3DFVF_DIFFUSE), 24u);
  // A state the layer does not apply may still be set to its default.
  EXPECT_EQ(device->SetRenderState(D3DRS_STENCILENABLE, FALSE), S_OK);
  DWORD op = 0;
  // The refused D3DTOP_ADDSMOOTH must not have replaced the stage's operation, so the default is
  // still in place.
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, D3DTOP_MODULATE);
  vertices->Release();
}

TEST_F(NullDevice, EnablesAtMostEightLightsAndMakesTheDefaultLight) {
  vesk_test::ExpectRefusal refused("LightEnable: more than 8 lights");  // the refusals are what it checks
  // The lights are numbered 0, 10, ... 70 to show that the limit counts enabled lights and not how
  // high their indices go.
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(device->LightEnable(i * 10, TRUE), S_OK);
  EXPECT_EQ(device->LightEnable(99, TRUE), D3DERR_INVALIDCALL);
  // Switching one light off frees its place, so the same call for light 99 that was just refused
  // now succeeds.
  EXPECT_EQ(device->LightEnable(0, FALSE), S_OK);
  EXPECT_EQ(device->LightEnable(99, TRUE), S_OK);
  D3DLIGHT9 light{};
  // No SetLight was made for 99: enabling an index that was never set creates the light with
  // Direct3D's defaults, a white directional light pointing along +z.
  ASSERT_EQ(device->GetLight(99, &light), S_OK);
  EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(light.Diffuse.r, 1.0f);
  EXPECT_EQ(light.Direction.z, 1.0f);
}

// Chunks of one buffer lock it in turn without unlocking between: a buffer
// stays locked until every lock has its unlock, and the dirty range covers
// every writing lock.
TEST_F(NullDevice, BuffersCountNestedLocks) {
  IDirect3DVertexBuffer9* vertices = MakeVertices(4, D3DFVF_XYZ);  // 48 bytes
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(48, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), S_OK);
  // Wraps both buffer kinds behind the same calls so one loop can check them. The data member
  // refers to the layer's own record, so the loop sees the live dirty range and can reset it even
  // through a const Case.
  struct Case {
    const char* kind;
    d3d9::BufferData& data;
    std::function<HRESULT(UINT, UINT, void**, DWORD)> lock;
    std::function<HRESULT()> unlock;
  };
  const Case cases[] = {
      {"vertices", static_cast<d3d9::VertexBuffer*>(vertices)->data,
       [&](UINT offset, UINT size, void** bits, DWORD flags) { return vertices->Lock(offset, size, bits, flags); },
       [&] { return vertices->Unlock(); }},
      {"indices", static_cast<d3d9::IndexBuffer*>(indices)->data,
       [&](UINT offset, UINT size, void** bits, DWORD flags) { return indices->Lock(offset, size, bits, flags); },
       [&] { return indices->Unlock(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears whatever the range held after creation, so the values checked below come from the
    // locks in this loop alone.
    c.data.dirtyBegin = c.data.dirtyEnd = 0;
    void* first = nullptr;
    void* second = nullptr;
    void* reader = nullptr;
    // Three locks are held at once: bytes 4 to 12, bytes 32 to 40, and the whole buffer for
    // reading.
    ASSERT_EQ(c.lock(4, 8, &first, 0), S_OK);
    ASSERT_EQ(c.lock(32, 8, &second, 0), S_OK);
    ASSERT_EQ(c.lock(0, 0, &reader, D3DLOCK_READONLY), S_OK);
    // A lock hands out the layer's own bytes at the requested offset, not a copy, which is why
    // several holders can write side by side.
    EXPECT_EQ(static_cast<uint8_t*>(second), c.data.bytes.data() + 32);
    EXPECT_EQ(reader, c.data.bytes.data());
    std::memset(first, 0x11, 8);
    std::memset(second, 0x22, 8);
    // Unlock does not say which lock it ends; the buffer just counts, so three locks need three
    // unlocks in no particular pairing.
    EXPECT_EQ(c.unlock(), S_OK);
    EXPECT_EQ(c.unlock(), S_OK);
    EXPECT_EQ(c.unlock(), S_OK);
    EXPECT_EQ(c.data.dirtyBegin, 4u);  // both writers, not the whole buffer the reader saw
    // The range is half-open and a single span: it starts at the smaller offset, 4, and ends at
    // the larger end, 32 + 8 = 40. The untouched bytes between the writers are included.
    EXPECT_EQ(c.data.dirtyEnd, 40u);
    vesk_test::ExpectRefusal refusal("Unlock: not locked");
    EXPECT_EQ(c.unlock(), D3DERR_INVALIDCALL);  // one unlock too many
  }
  vertices->Release();
  indices->Release();
}

TEST_F(NullDevice, BufferLocksCoverTheirRangeAndMarkItDirty) {
  vesk_test::ExpectRefusal refused;                              // the refusals are what it checks
  IDirect3DVertexBuffer9* buffer = MakeVertices(4, D3DFVF_XYZ);  // 48 bytes
  // The cast reaches the layer's own class, whose bytes and dirty range the Direct3D interface
  // does not show.
  auto& data = static_cast<d3d9::VertexBuffer*>(buffer)->data;
  data.dirtyBegin = data.dirtyEnd = 0;
  void* bits = nullptr;
  ASSERT_EQ(buffer->Lock(12, 24, &bits, 0), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(bits), data.bytes.data() + 12);
  ASSERT_EQ(buffer->Unlock(), S_OK);
  EXPECT_EQ(data.dirtyBegin, 12u);
  // The end is one past the last byte: 12 + 24 = 36.
  EXPECT_EQ(data.dirtyEnd, 36u);
  ASSERT_EQ(buffer->Lock(0, 0, &bits, D3DLOCK_READONLY), S_OK);  // 0, 0: the whole buffer
  buffer->Unlock();
  EXPECT_EQ(data.dirtyEnd, 36u);  // read-only locks change nothing
  // D3DLOCK_NOOVERWRITE is still a writing lock, so the range grows from 12..36 to 12..48, taking
  // in the gap from 36 to 40.
  ASSERT_EQ(buffer->Lock(40, 8, &bits, D3DLOCK_NOOVERWRITE), S_OK);
  buffer->Unlock();
  EXPECT_EQ(data.dirtyBegin, 12u);
  EXPECT_EQ(data.dirtyEnd, 48u);
  EXPECT_EQ(buffer->Lock(40, 12, &bits, 0), D3DERR_INVALIDCALL);  // past the end
  // A refused lock clears the caller's pointer, which still held the address from the lock before.
  // It also does not count as a lock, so the Unlock that follows has nothing to end.
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
  D3DVERTEXBUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  EXPECT_EQ(desc.Size, 48u);
  EXPECT_EQ(desc.FVF, DWORD(D3DFVF_XYZ));
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  buffer->Release();

  IDirect3DIndexBuffer9* indices = nullptr;
  // An index buffer takes index formats; the vertex data format is refused before any buffer is
  // handed out.
  EXPECT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_VERTEXDATA, D3DPOOL_MANAGED, &indices, nullptr),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices, nullptr), S_OK);
  D3DINDEXBUFFER_DESC indexDesc{};
  indices->GetDesc(&indexDesc);
  EXPECT_EQ(indexDesc.Format, D3DFMT_INDEX32);
  indices->Release();
}

TEST_F(NullDevice, TextureLocksGiveEachFormatsPitch) {
  struct Case {
    D3DFORMAT format;
    UINT width, height;
    int32_t pitch;
    UINT levels;
  };
  // Plain formats take width times bytes per pixel with no padding, so 10 pixels of R8G8B8 give 30
  // and not 32. Compressed formats count rows of 4 x 4 blocks: DXT1 at width 64 has 16 blocks of 8
  // bytes, 128, and DXT5 at width 6 rounds up to 2 blocks of 16 bytes, 32.
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 64, 32, 256, 7}, {D3DFMT_X8R8G8B8, 10, 10, 40, 4}, {D3DFMT_R8G8B8, 10, 4, 30, 4},
      {D3DFMT_R5G6B5, 16, 16, 32, 5},    {D3DFMT_A1R5G5B5, 8, 8, 16, 4},   {D3DFMT_DXT1, 64, 64, 128, 7},
      {D3DFMT_DXT3, 64, 64, 256, 7},     {D3DFMT_DXT5, 6, 6, 32, 3},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain down to 1 x 1. A width of 10 halves to 5, 2 and
    // 1, which makes 4 levels.
    ASSERT_EQ(device->CreateTexture(c.width, c.height, 0, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    EXPECT_EQ(texture->GetLevelCount(), c.levels) << c.format;
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    EXPECT_EQ(locked.Pitch, c.pitch) << c.format;
    texture->UnlockRect(0);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(1, &desc);
    EXPECT_EQ(desc.Width, std::max(1u, c.width / 2));
    EXPECT_EQ(desc.Format, c.format);
    texture->Release();
  }
}

TEST_F(NullDevice, TextureLocksFollowPoolsAndRectangles) {
  vesk_test::ExpectRefusal refused;  // the refusals are what it checks
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  auto* inside = static_cast<d3d9::Texture*>(texture);
  // Reset by hand so the flag shows what the next locks do: a read-only lock must leave it false,
  // and the loader's write must set it.
  inside->dirty = false;
  const RECT rect{4, 2, 8, 6};
  D3DLOCKED_RECT whole{}, part{};
  // The pointer is kept after the unlock as the base for the offset check below, so that check
  // relies on the texture's memory staying in place between locks.
  ASSERT_EQ(texture->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), S_OK);
  texture->UnlockRect(0);
  EXPECT_FALSE(inside->dirty);
  // Another thread (a loader) may fill a managed texture.
  std::thread loader([&] {
    ASSERT_EQ(texture->LockRect(0, &part, &rect, 0), S_OK);
    static_cast<uint8_t*>(part.pBits)[0] = 0x7F;
    texture->UnlockRect(0);
  });
  // Joining first makes the loader's writes to part, the pixel and the dirty flag visible here;
  // reading them earlier would be a data race.
  loader.join();
  // The rectangle starts at x = 4, y = 2: two rows of 16 * 4 = 64 bytes plus 4 pixels of 4 bytes,
  // 144 in all.
  EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), 2 * 64 + 4 * 4);
  EXPECT_TRUE(inside->dirty);
  // The right edge of 20 passes the width of 16, although the top left corner is inside.
  const RECT outside{8, 8, 20, 9};
  EXPECT_EQ(texture->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), S_OK);
  ASSERT_EQ(surface->LockRect(&part, nullptr, 0), S_OK);
  // The surface shares the level's memory, so the byte the loader wrote through the rectangle is
  // found again at offset 144. The surface is a reference of its own and is released apart from
  // the texture.
  EXPECT_EQ(static_cast<uint8_t*>(part.pBits)[2 * 64 + 16], 0x7F);
  surface->UnlockRect();
  surface->Release();
  texture->Release();

  // A default-pool texture is the GPU's alone unless it is dynamic.
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  EXPECT_EQ(texture->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL);
  texture->Release();
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            S_OK);
  // The same pool that refused a lock just above accepts one once the texture is created as
  // dynamic.
  EXPECT_EQ(texture->LockRect(0, &part, nullptr, D3DLOCK_DISCARD), S_OK);
  texture->UnlockRect(0);
  texture->Release();
  // Render targets: default pool, one level; system memory cannot be drawn with.
  EXPECT_EQ(
      device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
      D3DERR_INVALIDCALL);
  // Creating the system memory texture succeeds; the refusal comes when it is bound to a stage.
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr), S_OK);
  EXPECT_EQ(device->SetTexture(0, texture), D3DERR_INVALIDCALL);
  texture->Release();
  EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, 999, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_NOTAVAILABLE);
  // The variable still held the texture released above, so null here shows that a failed creation
  // clears the caller's pointer.
  EXPECT_EQ(texture, nullptr);
}

TEST_F(NullDevice, BoundResourcesOutliveTheirCallersAndTheDeviceEndsCleanly) {
  vesk_test::ExpectRefusal refused("GetDevice: the device is already released");  // the refusals are what it checks
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  device->SetTexture(3, texture);
  // Release returns the references left: the caller's is gone and the binding to stage 3 accounts
  // for the remaining one.
  EXPECT_EQ(texture->Release(), 1u);  // the device still holds it
  IDirect3DBaseTexture9* bound = nullptr;
  device->GetTexture(3, &bound);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
  // GetTexture hands out a new reference, which the caller must give back.
  bound->Release();

  IDirect3DVertexBuffer9* kept = MakeVertices(3, D3DFVF_XYZ);
  // The count reaches 0 although a vertex buffer is still held and a texture is still bound:
  // resources do not keep their device alive. Ending the device also drops its hold on the bound
  // texture.
  EXPECT_EQ(device->Release(), 0u);
  // Keeps TearDown from releasing the device a second time.
  device = nullptr;
  IDirect3DDevice9* owner = reinterpret_cast<IDirect3DDevice9*>(1);
  EXPECT_EQ(kept->GetDevice(&owner), D3DERR_INVALIDCALL);  // cut loose, still usable as memory
  void* bits = nullptr;
  EXPECT_EQ(kept->Lock(0, 0, &bits, 0), S_OK);
  kept->Unlock();
  kept->Release();
}

TEST_F(NullDevice, ChecksDrawsAgainstBuffersAndRecordsThemInOrder) {
  vesk_test::ExpectRefusal refused("Draw");  // the refusals are what it checks
  IDirect3DVertexBuffer9* vertices = MakeVertices(4, D3DFVF_XYZ | D3DFVF_DIFFUSE);
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), S_OK);
  uint16_t* index = nullptr;
  indices->Lock(0, 0, reinterpret_cast<void**>(&index), 0);
  // Two triangles sharing an edge over the 4 vertices. The largest index is 3, so a base vertex of
  // 1 already reaches past the buffer.
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(index, quad, sizeof quad);
  indices->Unlock();
  // Drops the lines recorded during setup, so that the expected list can start at BeginScene.
  D3D9ClearCallLog(device);

  device->BeginScene();
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetStreamSource(0, vertices, 0, 16);
  device->SetIndices(indices);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // index 3 + 1
  // Two triangles need 6 indices, and starting at index 3 would end at 9.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);  // past 6 indices
  // The indices are read again after a write: a range drawn before is not
  // taken as checked.
  indices->Lock(2, 2, reinterpret_cast<void**>(&index), 0);
  *index = 4;
  // The second index, at byte offset 2, now reads 4, one past the last vertex. This draw is
  // refused because the buffer is locked, the next one, after the unlock, because of the value
  // itself.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // while locked
  indices->Unlock();
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  // Puts the old index back, so the same draw must be accepted again: a refusal is not remembered
  // once the buffer has been written.
  indices->Lock(2, 2, reinterpret_cast<void**>(&index), 0);
  *index = 1;
  indices->Unlock();
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  // A strip of 2 triangles uses 2 + 2 = 4 vertices, exactly the buffer. Starting at vertex 1 it
  // would need a fifth.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  device->SetStreamSource(0, vertices, 0, 12);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);  // stride below the format's 16
  // Each vertex is 16 bytes: three floats of position and a fourth whose bits are read as the
  // diffuse colour.
  const float points[2][4] = {{0, 0, 0, 0}, {1, 1, 1, 0}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, points, 16), S_OK);
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT offset = 1, stride = 1;
  device->GetStreamSource(0, &stream, &offset, &stride);
  EXPECT_EQ(stream, nullptr);  // a UP draw leaves stream 0 empty
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);

  // Refused draws are recorded just like accepted ones, while locks and GetStreamSource leave no
  // line. The three identical indexed draws in a row are the locked one, the one with index 4 and
  // the one after the repair. SetFVF shows 66, which is 0x02 for the position and 0x40 for the
  // diffuse colour.
  const std::vector<std::string> expected = {"BeginScene()",
                                             "SetFVF(66)",
                                             "SetStreamSource(0," + D3D9CallLogPointer(vertices) + ",0,16)",
                                             "SetIndices(" + D3D9CallLogPointer(indices) + ")",
                                             "DrawIndexedPrimitive(4,0,0,4,0,2)",
                                             "DrawIndexedPrimitive(4,1,0,4,0,2)",
                                             "DrawIndexedPrimitive(4,0,0,4,3,2)",
                                             "DrawIndexedPrimitive(4,0,0,4,0,2)",
                                             "DrawIndexedPrimitive(4,0,0,4,0,2)",
                                             "DrawIndexedPrimitive(4,0,0,4,0,2)",
                                             "DrawPrimitive(5,0,2)",
                                             "DrawPrimitive(5,1,2)",
                                             "SetStreamSource(0," + D3D9CallLogPointer(vertices) + ",0,12)",
                                             "DrawPrimitive(1,0,1)",
                                             "DrawPrimitiveUP(2,1,16)",
                                             "EndScene()",
                                             "Present()"};
  EXPECT_EQ(D3D9CallLog(device), expected);
  vertices->Release();
  indices->Release();
}

// Many ranges of one buffer, each kept with its own largest index: each
// triangle k of the list is (k, 0, k), drawn twice (read, then kept) over a
// buffer of 200 vertices, where triangles past vertex 199 are refused.
TEST_F(NullDevice, KeepsTheLargestIndexOfEveryRangeDrawn) {
  vesk_test::ExpectRefusal refused("Draw");
  // Twice the number of vertices, so half the ranges are accepted and half refused, and a largest
  // index kept for the wrong range shows up as a wrong result.
  constexpr uint16_t kTriangles = 400;
  IDirect3DVertexBuffer9* vertices = MakeVertices(200, D3DFVF_XYZ);
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(kTriangles * 3 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), S_OK);
  uint16_t* index = nullptr;
  indices->Lock(0, 0, reinterpret_cast<void**>(&index), 0);
  // The largest index of triangle k is k itself, placed first and last with 0 between, so each
  // range has a different answer.
  for (uint16_t k = 0; k < kTriangles; ++k) index[3 * k] = index[3 * k + 2] = k, index[3 * k + 1] = 0;
  indices->Unlock();
  device->BeginScene();
  device->SetFVF(D3DFVF_XYZ);
  device->SetStreamSource(0, vertices, 0, 12);
  device->SetIndices(indices);
  // The first pass makes the device read each range, the second asks for the same ranges with
  // nothing written in between. Both passes must agree, for refusals as well as for accepted
  // draws.
  for (int pass = 0; pass < 2; ++pass)
    for (UINT k = 0; k < kTriangles; ++k)
      EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 200, 3 * k, 1),
                k < 200 ? S_OK : D3DERR_INVALIDCALL)
          << "triangle " << k << ", pass " << pass;
  // A write forgets every range: triangle 0 now reaches past the vertices.
  indices->Lock(0, 2, reinterpret_cast<void**>(&index), 0);
  *index = 250;
  indices->Unlock();
  // Triangle 0 is now (250, 0, 0) and is refused although it was accepted twice before. The next
  // draw starts at index 3, triangle 1, which is unchanged and still fits.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 200, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 200, 3, 1), S_OK);
  device->EndScene();
  indices->Release();
  vertices->Release();
}

// Counts whose vertices or bytes pass 32 bits once wrapped to a few and drew
// as if they were those few; the device takes no more primitives than it
// says it can draw.
TEST_F(NullDevice, RefusesDrawCountsPastItsLimits) {
  vesk_test::ExpectRefusal refused("Draw");  // the refusals are what it checks
  D3DCAPS9 caps{};
  ASSERT_EQ(device->GetDeviceCaps(&caps), S_OK);
  const float points[3][4] = {};
  const uint16_t index[3] = {0, 0, 0};
  device->BeginScene();
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, points, 16), S_OK);
  // A point list uses one vertex per primitive, so this is refused for passing the reported limit
  // by one, with no wrapping involved.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, caps.MaxPrimitiveCount + 1, points, 16), D3DERR_INVALIDCALL);
  // 0x55555556 * 3 is 0x100000002, which wraps to 2 in 32 bits. Two vertices would fit the array,
  // so the count has to be checked before or without the wrapping product.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556u, points, 16), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, index, D3DFMT_INDEX16, points, 16), S_OK);
  // Here the sum wraps: a minimum index of 0xFFFFFFFF plus 2 vertices gives 1 in 32 bits, which
  // would look like a tiny range.
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0xFFFFFFFFu, 2, 1, index, D3DFMT_INDEX16, points, 16),
            D3DERR_INVALIDCALL);
  IDirect3DVertexBuffer9* vertices = MakeVertices(4, D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetStreamSource(0, vertices, 0, 16);
  // The same wrapping count against a real buffer: 2 vertices would fit in its 4, so a wrapped
  // check would accept the draw.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x55555556u), D3DERR_INVALIDCALL);
  device->EndScene();
  // One refusal for each of the four failing draws above; the two valid ones add none.
  EXPECT_EQ(refused.Count(), 4);
  vertices->Release();
}

TEST_F(NullDevice, CallRecordKeepsTheNewestCallsWithinItsLimit) {
  // The <= makes one call more than the limit, enough to force old lines out. The value alternates
  // with i, and the last i is the limit itself, so the final line checked below ends in 0 as long
  // as the limit is even.
  for (DWORD i = 0; i <= kMaxCallLogLines; ++i) device->SetRenderState(D3DRS_ZENABLE, i & 1);
  const std::vector<std::string>& log = D3D9CallLog(device);
  EXPECT_LE(log.size(), kMaxCallLogLines);
  // Making room may drop a block of old lines at once, but more than half the limit has to remain.
  EXPECT_GT(log.size(), kMaxCallLogLines / 2);
  EXPECT_EQ(log.back(), "SetRenderState(7,0)");  // the last of an odd count of toggles ends at 0
}

TEST_F(NullDevice, CallRecordCanBeSwitchedOffWhileStatesAreStillKept) {
  D3D9ClearCallLog(device);
  D3D9SetCallRecording(device, false);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  EXPECT_TRUE(D3D9CallLog(device).empty());
  // Starts at 1 so that reading back 0 proves the state was kept while nothing was being recorded.
  DWORD value = 1;
  device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, DWORD(FALSE));
  D3D9SetCallRecording(device, true);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  EXPECT_EQ(D3D9CallLog(device), std::vector<std::string>{"SetRenderState(7,1)"});

  // The default holds for devices made after it, not for this one.
  D3D9SetCallRecordingDefault(false);
  // The default is shared beyond this test's device, so it is put back by a destructor: the ASSERT
  // below may leave the test early, and later tests would otherwise get devices that record
  // nothing.
  struct RecordAgain {
    ~RecordAgain() { D3D9SetCallRecordingDefault(true); }
  } restore;
  IDirect3DDevice9* quiet = nullptr;
  D3DPRESENT_PARAMETERS params = vesk_test::WindowedPresentParameters(32, 32, nullptr, D3DFMT_D24S8);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &quiet), S_OK);
  quiet->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  EXPECT_TRUE(D3D9CallLog(quiet).empty());
  // The line from switching recording back on, SetRenderState(7,1), plus the call just made. The
  // older device keeps its own setting.
  EXPECT_EQ(D3D9CallLog(device).size(), 2u);
  quiet->Release();
}

TEST_F(NullDevice, CreatesPixelShadersOnlyFromTranslatedPrograms) {
  vesk_test::ExpectRefusal refused("CreatePixelShader");  // the refusals are what it checks
  IDirect3DPixelShader9* shader = nullptr;
  // An ordinary Direct3D token stream, a version and an end token, is not accepted: the device
  // wants a program packed by PackPixelShaderProgram.
  const DWORD rawTokens[] = {D3DPS_VERSION(1, 1), 0x0000FFFF};
  EXPECT_EQ(device->CreatePixelShader(rawTokens, &shader), D3DERR_INVALIDCALL);
  // Packed correctly but for shader model 3.0, so it gets a different error from the raw tokens:
  // not available instead of an invalid call.
  std::vector<DWORD> tooNew =
      PackPixelShaderProgram(D3DPS_VERSION(3, 0), "vec4 d3d_PixelShader() { return gl_Color; }");
  EXPECT_EQ(device->CreatePixelShader(tooNew.data(), &shader), D3DERR_NOTAVAILABLE);
  const std::string text = "vec4 d3d_PixelShader() { return texture2D(d3d_Sampler0, gl_TexCoord[0].xy); }";
  std::vector<DWORD> program = PackPixelShaderProgram(D3DPS_VERSION(1, 4), text);
  DWORD version = 0;
  std::string unpacked;
  // Packing and unpacking must return the same version and text, checked before the program goes
  // to the device so that a packing fault is told apart from a creation fault.
  ASSERT_TRUE(UnpackPixelShaderProgram(program.data(), version, unpacked));
  EXPECT_EQ(version, D3DPS_VERSION(1, 4));
  EXPECT_EQ(unpacked, text);
  ASSERT_EQ(device->CreatePixelShader(program.data(), &shader), S_OK);
  device->SetPixelShader(shader);
  IDirect3DPixelShader9* current = nullptr;
  device->GetPixelShader(&current);
  EXPECT_EQ(current, shader);
  // GetPixelShader added a reference. Together with the unbinding below, which drops the device's
  // own, this leaves the creator's reference as the last, so the final Release returns 0.
  current->Release();
  device->SetPixelShader(nullptr);
  EXPECT_EQ(shader->Release(), 0u);
}

TEST(D3D9Formats, VertexSizesOfTheEngineFormats) {
  struct Case {
    DWORD fvf;
    UINT bytes;
  };
  // The sizes add up by parts. 0x242 is position 12, diffuse 4 and two coordinate pairs 16, giving
  // 32; 0x1C4 is a transformed position 16, two colours 8 and one pair 8, also 32. A coordinate
  // set has 2 floats unless its size bits say otherwise, so the last case with two sets is 12 + 8
  // + 4 = 24. A format without a position gives 0.
  const Case cases[] = {{0x242, 32},
                        {0x1C4, 32},
                        {0x144, 28},
                        {0x142, 24},
                        {0x12, 24},
                        {0x112, 32},
                        {0x212, 40},
                        {0x62, 20},
                        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 24},
                        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1), 24},
                        {0, 0},
                        {D3DFVF_NORMAL, 0}};
  for (const Case& c : cases) EXPECT_EQ(FVFVertexBytes(c.fvf), c.bytes) << std::hex << c.fvf;
}

TEST(D3D9Formats, ConvertsEachTextureFormatToBGRA) {
  struct Case {
    D3DFORMAT format;
    std::vector<uint8_t> source;
    uint32_t firstPixelArgb;
  };
  // Source bytes are little-endian: 0x00, 0xF8 is 0xF800, full red. Formats without alpha come out
  // opaque, even where the unused byte is 0, while the single alpha bit of A1R5G5B5 becomes 0 or
  // 255. In the first DXT1 block, two thirds of red give 170, 0xAA, and one third of blue gives
  // 85, 0x55.
  const Case cases[] = {
      {D3DFMT_R5G6B5, {0x00, 0xF8}, 0xFFFF0000},
      {D3DFMT_A1R5G5B5, {0x1F, 0x00}, 0x000000FF},
      {D3DFMT_A1R5G5B5, {0xE0, 0x83}, 0xFF00FF00},
      {D3DFMT_X8R8G8B8, {0x10, 0x20, 0x30, 0x00}, 0xFF302010},
      {D3DFMT_R8G8B8, {0x10, 0x20, 0x30}, 0xFF302010},
      // DXT1: colour 0 red, colour 1 blue, every index 2 (two thirds red).
      {D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}, 0xFFAA0055},
      // DXT1 with colour 0 <= colour 1: index 3 is transparent black.
      {D3DFMT_DXT1, {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00000000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> source = c.source;
    source.resize(64, 0);
    uint8_t bgra[16 * 4] = {};
    // Compressed formats decode in whole 4 x 4 blocks, so they convert 16 pixels, which is what
    // the output array holds; the others need a single pixel.
    const UINT side = IsCompressedFormat(c.format) ? 4 : 1;
    ASSERT_TRUE(d3d9::ConvertToBGRA8(c.format, side, side, source.data(), bgra));
    // The output bytes lie in the order blue, green, red, alpha. Joining them with shifts gives
    // the ARGB number whatever the byte order of the machine.
    uint32_t argb =
        uint32_t(bgra[0]) | (uint32_t(bgra[1]) << 8) | (uint32_t(bgra[2]) << 16) | (uint32_t(bgra[3]) << 24);
    EXPECT_EQ(argb, c.firstPixelArgb) << c.format;
  }
  // DXT5 alpha: 8-step ramp between 255 and 0, index 1 everywhere gives 0.
  std::vector<uint8_t> dxt5(16, 0);
  // The first endpoint being larger than the second selects the eight-step ramp. Index 1 then
  // names the second endpoint, 0.
  dxt5[0] = 255;
  dxt5[1] = 0;
  // Alpha indices take 3 bits each, lowest first, so these three bytes hold eight of them:
  // 0x249249 is 001 repeated eight times. The check reads the first pixel.
  dxt5[2] = 0x49;  // indices 1, 1, 1 ...
  dxt5[3] = 0x92;
  dxt5[4] = 0x24;
  uint8_t bgra[64];
  d3d9::ConvertToBGRA8(D3DFMT_DXT5, 4, 4, dxt5.data(), bgra);
  EXPECT_EQ(bgra[3], 0);
  // A level smaller than a block still takes a whole one, 8 bytes for DXT1. The DXT5 level of 8 x
  // 4 is two blocks of 16 bytes.
  EXPECT_EQ(FormatLevelBytes(D3DFMT_DXT1, 2, 2), 8u);
  EXPECT_EQ(FormatLevelBytes(D3DFMT_DXT5, 8, 4), 32u);
}

TEST(D3D9Object, AnswersChecksTruthfully) {
  // This test stands outside the NullDevice fixture, so it sets up its own error capture and
  // releases its own objects.
  vesk_test::ErrorCapture errors;
  IDirect3D9* d3d = Direct3DCreate9Null();
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  D3DADAPTER_IDENTIFIER9 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), S_OK);
  EXPECT_GT(std::strlen(id.Description), 0u);
  struct Case {
    D3DDEVTYPE type;
    D3DFORMAT display, back;
    HRESULT expected;
  };
  const Case cases[] = {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, S_OK},
                        {D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, S_OK},
                        {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
                        {D3DDEVTYPE_HAL, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, D3DERR_NOTAVAILABLE}};
  for (const Case& c : cases) EXPECT_EQ(d3d->CheckDeviceType(0, c.type, c.display, c.back, FALSE), c.expected);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, 0, nullptr), S_OK);
  // Asks for 4 samples, which are offered; 0 above means no multisampling, and 16 below is more
  // than the layer gives.
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, 4, nullptr), S_OK);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, 16, nullptr),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT3), S_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, 77),
            S_OK);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), S_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  // The argument is the SDK version, which is 32 for Direct3D 9; any other is answered with null
  // instead of an object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  // Three ways to ask for vertex processing; asking for two at once is wrong.
  D3DPRESENT_PARAMETERS params{};
  params.Windowed = TRUE;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = 75;
  IDirect3DDevice9* device = nullptr;
  {
    vesk_test::ExpectRefusal refused("CreateDevice");
    // 0x64 contains both 0x20 and 0x40, two of the vertex processing choices, so the flags are
    // refused. The calls below set one each, 0x44 and 0x24.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x64, &params, &device), D3DERR_INVALIDCALL);
    // The flags of the next call are valid, so its refusal comes from this depth format, and with
    // a different error code.
    params.AutoDepthStencilFormat = 71;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x44, &params, &device), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(refused.Count(), 2);
  }
  params.AutoDepthStencilFormat = 80;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &params, &device), S_OK);
  // The width was 0 going in, so CreateDevice writes the size it chose back into the caller's
  // structure.
  EXPECT_GT(params.BackBufferWidth, 0u);  // filled in from the window
  device->Release();
  d3d->Release();
}

}  // namespace
