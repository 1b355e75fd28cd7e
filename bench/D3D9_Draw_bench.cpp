// The Direct3D layer against plain OpenGL on one workload: 2000 small
// indexed meshes a frame from one shared buffer pair, each with its own
// world matrix and texture, blending switched on every fourth mesh, one
// directional light. A small target keeps Mesa's rasterising out of the way,
// so the figure is the layer's own cost. Needs a display (Xvfb will do).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "platform/d3d9/D3D9.h"

namespace {

// Two benchmarks draw the same frame, one through the IDirect3DDevice9 calls and one through GL
// directly. Both take their vertices, indices and matrices from the shared helpers, so a change
// there alters the two workloads alike, while render states, light and texture setup are written
// out twice and must be kept in step by hand. Each run opens its own hidden window, builds its
// resources before the timed loop and frees them after it. Every timed frame ends in glFinish, and
// both report meshes as items, so the rates compare directly.
constexpr int kMeshes = 2000;
constexpr int kMeshKinds = 8;  // meshes differ by base vertex in the shared buffer
constexpr int kTextures = 4;
constexpr UINT kTarget = 64;

// Position, normal and texture coordinates sit at bytes 0, 12 and 24 of a 32-byte vertex. The FVF
// code fixes that order, and the GL pointer calls repeat the offsets as literals, so a change of
// layout must reach both.
struct Vertex {  // FVF_NORMALTEX: 0x112
  float x, y, z, nx, ny, nz, u, v;
};

// A cube of 24 vertices and 36 indices, scaled per kind.
void appendCube(std::vector<Vertex>& vertices, float size) {
  struct Face {
    float n[3], a[3], b[3];  // normal and two axes in the face
  };
  const Face faces[6] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                         {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                         {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
  for (const Face& f : faces) {
    for (int corner = 0; corner < 4; ++corner) {
      // Bit 0 of the corner picks the sign along a, bit 1 the sign along b. Corners 1 and 2 are
      // therefore opposite ends of a diagonal, which cubeIndices uses as the shared edge of the
      // two triangles.
      const float s = (corner & 1) ? 1.0f : -1.0f, t = (corner & 2) ? 1.0f : -1.0f;
      Vertex v{};
      float* p = &v.x;
      // p steps through x, y and z as consecutive floats. With size 0.01, corner 1 of the first
      // face has s = 1 and t = -1, giving (0.01, -0.01, -0.01) and texture coordinates (1, 0).
      for (int k = 0; k < 3; ++k) p[k] = size * (f.n[k] + s * f.a[k] + t * f.b[k]);
      v.nx = f.n[0];
      v.ny = f.n[1];
      v.nz = f.n[2];
      v.u = (s + 1) / 2;
      v.v = (t + 1) / 2;
      vertices.push_back(v);
    }
  }
}

// The indices cover a single cube and stay within 0 to 23; the draw calls reach the other sizes by
// adding a base vertex. Face 2 starts at 8 and yields 8, 9, 10, 10, 9, 11.
std::vector<uint16_t> cubeIndices() {
  std::vector<uint16_t> indices;
  for (uint16_t face = 0; face < 6; ++face) {
    const uint16_t base = face * 4;
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(base + i);
  }
  return indices;
}

// Lays the meshes out in 40 columns and 50 rows at depth 5. Mesh 85 falls in column 5, row 2, so
// it moves to x = -0.75, y = -0.92. The translation is in the fourth row, which GL reads from the
// same memory as its fourth column, so neither path needs a transpose.
D3DMATRIX worldOf(int mesh) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._41 = float(mesh % 40) * 0.05f - 1.0f;
  m._42 = float(mesh / 40) * 0.04f - 1.0f;
  m._43 = 5.0f;
  return m;
}

// An orthographic projection: w stays 1 and z is scaled by 0.1, so the meshes at z = 5 land near
// depth 0.5. That lies inside both Direct3D's 0 to 1 clip range and GL's -1 to 1.
D3DMATRIX projectionMatrix() {
  D3DMATRIX m{};
  m._11 = 1;
  m._22 = 1;
  m._33 = 0.1f;
  m._44 = 1;
  return m;
}

// Owns the hidden window for one benchmark run. The pointer stays null when there is no display or
// video fails to start, so callers test it first. Declared first in each benchmark, it is
// destroyed last, after the device or context that uses it.
struct Window {
  Window() {
    if (!std::getenv("DISPLAY") || !platform::InitVideo()) return;
    window = SDL_CreateWindow("d3d9 bench", 0, 0, kTarget, kTarget, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }
  ~Window() {
    if (window) SDL_DestroyWindow(window);
  }
  SDL_Window* window = nullptr;
};

void BM_D3D9Layer(benchmark::State& state) {
  Window host;
  if (!host.window) {
    state.SkipWithError("no display");
    return;
  }
  platform::SetHeadless(false);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = params.BackBufferHeight = kTarget;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = host.window;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* device = nullptr;
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, host.window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) !=
      S_OK) {
    state.SkipWithError("no device");
    d3d->Release();
    return;
  }
  std::vector<Vertex> vertices;
  for (int kind = 0; kind < kMeshKinds; ++kind) appendCube(vertices, 0.01f + 0.002f * kind);
  const std::vector<uint16_t> indices = cubeIndices();
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &vb,
                             nullptr);
  device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                            nullptr);
  void* bits = nullptr;
  // Offset 0 with size 0 locks the whole buffer.
  vb->Lock(0, 0, &bits, 0);
  std::memcpy(bits, vertices.data(), vertices.size() * sizeof(Vertex));
  vb->Unlock();
  ib->Lock(0, 0, &bits, 0);
  std::memcpy(bits, indices.data(), indices.size() * 2);
  ib->Unlock();
  IDirect3DTexture9* textures[kTextures] = {};
  for (int t = 0; t < kTextures; ++t) {
    device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
    D3DLOCKED_RECT locked{};
    textures[t]->LockRect(0, &locked, nullptr, 0);
    // Each texture gets its own six-bit run of colour: 0x8000003F for t = 0, 0x80000FC0 for t = 1.
    // The alpha of 0x80 makes the source-alpha blend mix about half and half.
    for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(locked.pBits)[i] = 0x80000000u | (0x3F << (t * 6));
    textures[t]->UnlockRect(0);
  }
  const D3DMATRIX projection = projectionMatrix();
  device->SetTransform(D3DTS_PROJECTION, &projection);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0.3f, -0.2f, 1};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  D3DMATERIAL9 material{};
  material.Diffuse = material.Ambient = {1, 1, 1, 1};
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The matrices are computed up front so that their arithmetic stays out of the timing.
  std::vector<D3DMATRIX> worlds(kMeshes);
  for (int mesh = 0; mesh < kMeshes; ++mesh) worlds[mesh] = worldOf(mesh);

  for (auto _ : state) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(0x112);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    for (int mesh = 0; mesh < kMeshes; ++mesh) {
      device->SetTransform(D3DTS_WORLD, &worlds[mesh]);
      device->SetTexture(0, textures[mesh % kTextures]);
      // The state is set for each mesh even when it does not change: in a group of four it goes
      // on, off, then off twice more. As kTextures is also 4, the blended meshes are those with
      // texture 0.
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, mesh % 4 == 0);
      // The 12 triangles read 36 indices from the start of the buffer. Mesh 11 is kind 3, so its
      // base vertex is 72.
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (mesh % kMeshKinds) * 24, 0, 24, 0, 12);
    }
    device->EndScene();
    // Waits for the queued GL work, so that a frame's time includes its execution and not just its
    // submission.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kMeshes);
  // The device holds a reference to a bound texture, so it is unbound before the textures are
  // released.
  device->SetTexture(0, nullptr);
  for (IDirect3DTexture9* texture : textures) texture->Release();
  vb->Release();
  ib->Release();
  device->Release();
  d3d->Release();
}

// The same frame with the GL calls written by hand.
void BM_PlainGL(benchmark::State& state) {
  Window host;
  if (!host.window) {
    state.SkipWithError("no display");
    return;
  }
  SDL_GLContext context = SDL_GL_CreateContext(host.window);
  if (!context) {
    state.SkipWithError("no GL context");
    return;
  }
  // Drawing goes to a framebuffer object because the pixels of a hidden window's own framebuffer
  // are not guaranteed to be kept. Size and depth format match what the Direct3D path asks for.
  GLuint framebuffer, colour, depth;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kTarget, kTarget);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kTarget, kTarget);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  glViewport(0, 0, kTarget, kTarget);

  std::vector<Vertex> vertices;
  for (int kind = 0; kind < kMeshKinds; ++kind) appendCube(vertices, 0.01f + 0.002f * kind);
  const std::vector<uint16_t> indices = cubeIndices();
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
  GLuint textures[kTextures];
  glGenTextures(kTextures, textures);
  for (int t = 0; t < kTextures; ++t) {
    std::vector<uint32_t> pixels(64, 0x80000000u | (0x3F << (t * 6)));
    glBindTexture(GL_TEXTURE_2D, textures[t]);
    // On a little-endian machine the 0xAARRGGBB words lie in memory as B, G, R, A, hence GL_BGRA.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's default minifying filter expects mipmaps; with one level the texture would be
    // incomplete and would not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glMatrixMode(GL_PROJECTION);
  const D3DMATRIX projection = projectionMatrix();
  glLoadMatrixf(&projection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL wants the vector towards the light, so this is the Direct3D direction negated, and w = 0
  // makes it directional. The position is transformed by the modelview matrix current at the call,
  // so the identity must be loaded first.
  const GLfloat lightDirection[4] = {-0.3f, 0.2f, -1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, lightDirection);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // With a buffer bound to GL_ARRAY_BUFFER these pointers are byte offsets into it, so the vertex
  // buffer must be bound before these calls.
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(0));
  glNormalPointer(GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(12));
  glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(24));
  std::vector<D3DMATRIX> worlds(kMeshes);
  for (int mesh = 0; mesh < kMeshes; ++mesh) worlds[mesh] = worldOf(mesh);

  for (auto _ : state) {
    // The same colour as 0xFF102030 in the Direct3D frame, written as fractions.
    glClearColor(0.06f, 0.12f, 0.19f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int mesh = 0; mesh < kMeshes; ++mesh) {
      glLoadMatrixf(&worlds[mesh].m[0][0]);
      glBindTexture(GL_TEXTURE_2D, textures[mesh % kTextures]);
      mesh % 4 == 0 ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      // The null pointer means offset 0 in the bound element buffer, which has to stay bound
      // throughout the loop.
      glDrawElementsBaseVertex(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr, (mesh % kMeshKinds) * 24);
    }
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kMeshes);
  // The objects are deleted while their context is still current; the context goes next, and the
  // window last.
  glDeleteTextures(kTextures, textures);
  glDeleteBuffers(2, buffers);
  glDeleteRenderbuffers(1, &colour);
  glDeleteRenderbuffers(1, &depth);
  glDeleteFramebuffers(1, &framebuffer);
  SDL_GL_DeleteContext(context);
}

BENCHMARK(BM_D3D9Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGL)->Unit(benchmark::kMillisecond);

}  // namespace
