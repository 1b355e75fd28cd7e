#include "render/RE_Sprites.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Logs.h"
#include "core/VectorLib.h"
#include "platform/PL_Random.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_ROManager.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"

namespace {

// Depth test on, lighting and depth writes off, clipping on.
constexpr uint64_t kQuadStates = RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON;
constexpr D3DCOLOR kTemplateColour = 0x80808080;

// The unit square, corner by corner, with its texture coordinates.
constexpr TColorTexVertex kQuadTemplate[4] = {{-1, 1, 0, kTemplateColour, 0, 0},
                                              {1, 1, 0, kTemplateColour, 1, 0},
                                              {1, -1, 0, kTemplateColour, 1, 1},
                                              {-1, -1, 0, kTemplateColour, 0, 1}};
constexpr uint32_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

// The renderers sort after the ordinary units of their root.
float rendererSortOrder() {
  return 3.01f + static_cast<float>(EffectRandom()) * 0.099f;
}

// The shared start of both renderers' Init: the unit under a root parent,
// placed after the root's ordinary units, drawn in the blend pass.
void initRenderer(TBaseRenderUnit* unit, TBaseRenderUnit* parent, const char* className) {
  unit->TBaseRenderUnit::Init(parent);
  if (parent) {
    // Scenes carry their own renderers as the render root does; any other
    // parent is a misuse.
    if (!parent->_Is(BRU_ROOT)) {
      ReportError(std::string(className) + ".Init: _PParent.ClassType<>TEngineClass", "mhl");
      return;
    }
    parent->AddChild(unit);
  }
  unit->SetSortOrder(rendererSortOrder());
  if (parent)
    if (TBaseRenderUnit* root = parent->GetRoot()) root->SortChildren();
  unit->_Set(BRU_EFFECT | BRU_BLEND);
}

}  // namespace

// --- quads

QuadsRendererClass::QuadsRendererClass(IDirect3DDevice9* device, int32_t capacity, const std::string& textureName)
    : device_(device), capacity_(capacity), textureName_(textureName) {}

void QuadsRendererClass::CreateBuffers(IDirect3DDevice9* device) {
  device_ = device;
  if (!device_) {
    ReportError("QuadsRendererClass.CreateBuffers: d3dd = nil", "mhl");
    return;
  }
  for (int i = 0; i < kRenderObjects; ++i) swapList_.Add(createRenderObject());
}

void FillQuadIndices(ROMaterialClass* subset, uint32_t quads) {
  IIndexBuffer* indices = subset->GetIB();
  void* data = nullptr;
  subset->LockIB(data, 6 * quads);
  if (!data) return;
  for (uint32_t q = 0; q < quads; ++q)
    for (uint32_t i = 0; i < 6; ++i) indices->SetIndex(data, 6 * q + i, kQuadIndices[i] + 4 * q);
  subset->UnlockIB();
  indices->UpdateIndexRange();
}

TRenderObject* QuadsRendererClass::createRenderObject() {
  TRenderObject* ro = TRenderObject::CreateWithLayout(kPool, kUsage, static_cast<uint32_t>(capacity_), 0,
                                                      RO_INDEXEDQUADS, kQuadStates, 0);
  ro->SetName("");
  ROMaterialClass* subset = ro->GetMaterial(0);
  subset->SetMaterialFromLua(textureName_, "checker");
  const uint32_t quads = static_cast<uint32_t>(capacity_);
  void* data = nullptr;
  if (SUCCEEDED(ro->LockVertices(data, 0, 4 * quads, 0)) && data) {
    auto* vertices = static_cast<TColorTexVertex*>(data);
    for (uint32_t q = 0; q < quads; ++q)
      std::copy(std::begin(kQuadTemplate), std::end(kQuadTemplate), vertices + 4 * q);
    ro->UnlockVertices();
  }
  FillQuadIndices(subset, quads);
  return ro;
}

void QuadsRendererClass::CheckRO() {
  if (!current_) ReportError("QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst", "mhl");
}

void QuadsRendererClass::Begin() {
  current_ = swapList_.Count() ? static_cast<TRenderObject*>(swapList_.GetNextObj()) : nullptr;
  CheckRO();
  current_->GetMaterial(0)->SetPrimitiveCount(0);
}

uint32_t QuadsRendererClass::QuadCount() const {
  return current_ ? current_->GetMaterial(0)->GetPrimitiveCount() / 2 : 0;
}

namespace {

// The quad's four corners: points of its plane (z 0) by the matrix, without
// the w division.
void writeQuad(TColorTexVertex* vertices, D3DCOLOR colour, const D3DMATRIX& matrix, float size) {
  const float h = size * 0.5f;
  const float corners[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
  for (int i = 0; i < 4; ++i) {
    const float x = corners[i][0], y = corners[i][1];
    vertices[i].x = x * matrix._11 + y * matrix._21 + matrix._41;
    vertices[i].y = x * matrix._12 + y * matrix._22 + matrix._42;
    vertices[i].z = x * matrix._13 + y * matrix._23 + matrix._43;
    vertices[i].diffuse = colour;
  }
}

}  // namespace

void QuadsRendererClass::AddQuad(D3DCOLOR colour, const D3DMATRIX& matrix, float size) {
  const Quad quad{colour, size, matrix};
  const Quad* one = &quad;
  AddQuads(&one, 1);
}

void QuadsRendererClass::AddQuads(const Quad* const* quads, size_t count) {
  CheckRO();
  const uint32_t first = QuadCount();
  if (first >= static_cast<uint32_t>(capacity_)) return;
  const auto room = static_cast<size_t>(static_cast<uint32_t>(capacity_) - first);
  const auto added = static_cast<uint32_t>(std::min(count, room));
  if (added == 0) return;
  void* data = nullptr;
  if (FAILED(current_->LockVertices(data, 4 * first, 4 * added, 0)) || !data) return;
  auto* vertices = static_cast<TColorTexVertex*>(data);
  for (uint32_t q = 0; q < added; ++q) writeQuad(vertices + 4 * q, quads[q]->colour, quads[q]->matrix, quads[q]->size);
  current_->UnlockVertices();
  current_->GetMaterial(0)->AddPrimitiveCount(2 * added);
}

void QuadsRendererClass::Render() {
  if (!current_) return;
  current_->GetMaterial(0)->SetTexture(0, texture_);
  device_->SetTransform(D3DTS_WORLD, &IdentityMatrix);
  current_->Render();
}

void QuadsRendererClass::Free() {
  swapList_.FreeObjects();
  current_ = nullptr;
  TEngineObject::Free();
}

// --- sprite renderer

SpritesRendererClass* SpritesRendererClass::Create(TBaseRenderUnit* parent, const std::string& name) {
  auto* renderer = new SpritesRendererClass();
  renderer->Init(parent, name);
  return renderer;
}

void SpritesRendererClass::Init(TBaseRenderUnit*) {
  ReportError("SpritesRendererClass.Init: use other constructor", "mhl");
}

void SpritesRendererClass::Init(TBaseRenderUnit* parent, const std::string& name) {
  initRenderer(this, parent, "SpritesRendererClass");
  rendererName_ = name;
  SetName("SpritesRenderer_" + name);
  quads_ = new QuadsRendererClass(nullptr, kQuadCapacity, name);
  quads_->CreateBuffers(gD3DDevice);
  clients_.fill(nullptr);
  clientCount_ = 0;
}

void SpritesRendererClass::Free() {
  if (quads_) quads_->Free();
  quads_ = nullptr;
  TBaseRenderUnit::Free();
}

TBaseRenderUnit* SpritesRendererClass::CreateCopy(TBRUClass, TBaseRenderUnit*) {
  ReportError("SpritesRendererClass.CreateCopy: forbidden", "mhl");
  return nullptr;
}

int32_t SpritesRendererClass::AddClient(ISpriteRender* client) {
  if (!client) {
    ReportError("SpritesRendererClass.AddClient: _client = nil", "mhl");
    return -1;
  }
  if (clientCount_ > kMaxClients - 1) clientCount_ = kMaxClients - 1;
  clients_[clientCount_] = client;
  return clientCount_++;
}

void SpritesRendererClass::Clear() {
  std::fill(clients_.begin(), clients_.begin() + clientCount_, nullptr);
  clientCount_ = 0;
}

void SpritesRendererClass::RenderSelf() {
  if (clientCount_ == 0 || !quads_) return;
  // Each client is read once, in the order it came: read in the texture
  // order below, every client was a fresh trip to memory.
  batch_.clear();
  clientQuads_.clear();
  for (int32_t i = 0; i < clientCount_; ++i) {
    ISpriteRender* client = clients_[i];
    IZkTexture* texture = nullptr;
    client->GetTexture(texture);
    batch_.emplace_back(texture, i);
    clientQuads_.push_back({client->GetColor(), 2.0f * client->GetSize(), client->GetBillboardMatrix()});
  }
  // Clients of one texture become neighbours; their order within is free.
  std::sort(batch_.begin(), batch_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t start = 0; start < batch_.size();) {
    IZkTexture* texture = batch_[start].first;
    quads_->SetTexture(texture);
    quads_->Begin();
    size_t next = start;
    textureQuads_.clear();
    for (; next < batch_.size() && batch_[next].first == texture; ++next)
      textureQuads_.push_back(&clientQuads_[static_cast<size_t>(batch_[next].second)]);
    quads_->AddQuads(textureQuads_.data(), textureQuads_.size());
    quads_->Render();
    start = next;
  }
}

// --- distance-sorted renderer

SpritesRendererDRClass* SpritesRendererDRClass::Create(TBaseRenderUnit* parent, IRendererOps* burst,
                                                       IRendererOps* smokeBlend, IRendererOps* lamp,
                                                       IRendererOps* smokeAlpha) {
  auto* renderer = new SpritesRendererDRClass();
  renderer->Init(parent, burst, smokeBlend, lamp, smokeAlpha);
  return renderer;
}

void SpritesRendererDRClass::Init(TBaseRenderUnit*) {
  ReportError("SpritesRendererDRClass.Init: use other constructor", "mhl");
}

void SpritesRendererDRClass::Init(TBaseRenderUnit* parent, IRendererOps* burst, IRendererOps* smokeBlend,
                                  IRendererOps* lamp, IRendererOps* smokeAlpha) {
  initRenderer(this, parent, "SpritesRendererDRClass");
  SetName("SpritesRendererDR");
  burst_ = burst;
  smokeBlend_ = smokeBlend;
  lamp_ = lamp;
  smokeAlpha_ = smokeAlpha;
  // The renderers are units of the root's tree and may be freed first; each
  // tells this one when it goes.
  for (IRendererOps* renderer : {burst_, smokeBlend_, lamp_, smokeAlpha_})
    if (renderer && !IsSubscriber(renderer)) LinkSubscriber(renderer);
  clients_.clear();
}

void SpritesRendererDRClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    bool forgot = false;
    for (IRendererOps** renderer : {&burst_, &smokeBlend_, &lamp_, &smokeAlpha_})
      forgot |= RE_ClearIfSameObject(sender, *renderer);
    if (forgot) missingRendererLogged_ = false;
  }
  TBaseRenderUnit::Message(sender, msg, param);
}

TBaseRenderUnit* SpritesRendererDRClass::CreateCopy(TBRUClass, TBaseRenderUnit*) {
  ReportError("SpritesRendererDRClass.CreateCopy: forbidden", "mhl");
  return nullptr;
}

IRendererOps* SpritesRendererDRClass::RendererFor(int32_t materialType) const {
  switch (materialType) {
    case 3:
      return smokeBlend_;
    case 4:
      return smokeAlpha_;
    case 5:
      return lamp_;
    default:
      return burst_;
  }
}

// The camera of the unit's viewport as it stands for this frame's clients;
// without one the view is the identity's: from the origin along +z.
void SpritesRendererDRClass::readCamera() {
  eye_ = D3DXVECTOR3(0, 0, 0);
  viewDirection_ = D3DXVECTOR3(0, 0, 1);
  auto* camera = dynamic_cast<ICameraPosition*>(GetCamera());
  if (!camera) return;
  camera->GetPosition(eye_);
  D3DXVECTOR3 direction;
  camera->GetDirection(direction);
  const float length = Vec3Length(direction);
  viewDirection_ = length > 0.0f ? direction / length : D3DXVECTOR3(0, 0, 0);
}

int32_t SpritesRendererDRClass::AddClient(ISpriteRender* client) {
  if (!client) {
    ReportError("SpritesRendererDRClass.AddClient: _client = nil", "mhl");
    return -1;
  }
  if (clients_.empty()) readCamera();
  // The distance along the view ray: how far ahead of (or behind) the eye
  // the client lies, measured wherever the camera stands.
  D3DXVECTOR3 position;
  client->GetPosition(position);
  const float distance = std::fabs(Vec3Dot(position - eye_, viewDirection_));
  client->SetCameraDistance(distance);
  // The material is read with the distance, while the client is at hand:
  // read again at the draw, in the sorted order, every client was a fresh
  // trip to memory.
  const Client added{client, distance, client->GetMaterialType()};
  if (clients_.size() > static_cast<size_t>(kMaxClients - 1)) {
    clients_.back() = added;
    return kMaxClients - 1;
  }
  clients_.push_back(added);
  return static_cast<int32_t>(clients_.size()) - 1;
}

void SpritesRendererDRClass::Clear() {
  clients_.clear();
}

void SpritesRendererDRClass::RenderSelf() {
  if (clients_.empty()) return;
  // Far to near. The sort moves only the distance and the client's index;
  // it makes the same comparisons and moves as sorting whole clients, so
  // clients at the same distance keep the order they had.
  order_.clear();
  for (size_t i = 0; i < clients_.size(); ++i) order_.push_back({clients_[i].distance, static_cast<int32_t>(i)});
  std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) { return a.distance > b.distance; });
  IRendererOps* current = nullptr;
  for (const SortKey& key : order_) {
    const Client& entry = clients_[static_cast<size_t>(key.index)];
    IRendererOps* renderer = RendererFor(entry.materialType);
    if (!renderer) {
      if (!missingRendererLogged_)
        ReportError("SpritesRendererDRClass.RenderSelf: no renderer for material type " +
                        std::to_string(entry.materialType) + ", its sprites are not drawn",
                    "l");
      missingRendererLogged_ = true;
      continue;
    }
    if (renderer != current) {
      if (current) {
        current->Render();
        current->Clear();
      }
      current = renderer;
      current->Clear();
    }
    current->AddClient(entry.client);
  }
  if (!current) return;
  current->Render();
  current->Clear();
}
