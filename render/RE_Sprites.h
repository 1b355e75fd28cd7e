// Sprite batching: effect units hand their sprites to a root's renderers each
// frame; the renderers draw them as camera-facing textured quads, one batch
// per texture, the distance-sorted one feeding the others far to near.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DXMath.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderManagers.h"

class IZkTexture;
class ROMaterialClass;
class TRenderObject;

// Fills the subset's index buffer with two triangles for each of `quads`
// quads of four vertices in turn (the layout every quads object shares).
void FillQuadIndices(ROMaterialClass* subset, uint32_t quads);

// A sprite as the renderers see it (particles, hit marks, lamp glows).
class ISpriteRender : public virtual IEngineObject {
 public:
  virtual std::string GetName() = 0;
  virtual float GetSize() = 0;  // half the quad's width
  virtual void GetTexture(IZkTexture*& out) = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;  // world
  virtual D3DCOLOR GetColor() = 0;               // ARGB
  virtual const D3DXMATRIX& GetBillboardMatrix() = 0;
  virtual void SetCameraDistance(float distance) = 0;
  virtual float GetCameraDistance() = 0;
  virtual int32_t GetMaterialType() = 0;  // 1 ... 5
};

// A renderer collecting sprite clients for one frame.
class IRendererOps : public virtual IEngineObject {
 public:
  virtual int32_t AddClient(ISpriteRender* client) = 0;  // the client's index this frame
  virtual void Clear() = 0;
  virtual void Render() = 0;
};

// Draws batches of textured quads through four render objects taken in turn,
// so consecutive batches of a frame write different vertex buffers.
class QuadsRendererClass : public TEngineObject {
 public:
  static constexpr uint32_t kPool = 2;     // system memory
  static constexpr uint32_t kUsage = 520;  // dynamic, write-only
  static constexpr int kRenderObjects = 4;

  QuadsRendererClass(IDirect3DDevice9* device, int32_t capacity, const std::string& textureName);

  void CreateBuffers(IDirect3DDevice9* device);  // fatal for nil
  void Begin();                                  // takes the next render object, empty
  struct Quad {
    D3DCOLOR colour;
    float size;
    D3DXMATRIX matrix;
  };
  // One quad `size` wide about the matrix's origin; dropped when the batch is full.
  void AddQuad(D3DCOLOR colour, const D3DMATRIX& matrix, float size);
  // Quads as AddQuad adds them one by one, written under one lock of the
  // vertices; those past the batch's room are dropped.
  void AddQuads(const Quad* const* quads, size_t count);
  void SetTexture(IZkTexture* texture) { texture_ = texture; }
  void Render();
  void CheckRO();  // fatal before CreateBuffers
  void End() {}
  void Free() override;

  TRenderObject* CurrentRO() const { return current_; }
  int32_t Capacity() const { return capacity_; }
  uint32_t QuadCount() const;  // in the current render object

 private:
  TRenderObject* createRenderObject();

  IDirect3DDevice9* device_ = nullptr;
  int32_t capacity_ = 0;
  std::string textureName_;
  SwapManagerClass swapList_{"quads"};
  TRenderObject* current_ = nullptr;
  IZkTexture* texture_ = nullptr;
};

// A render unit under a root drawing every sprite handed to it in a frame,
// sorted by texture so each texture is one batch.
class SpritesRendererClass : public TBaseRenderUnit, public IRendererOps {
 public:
  static constexpr int32_t kMaxClients = 2001;  // later clients of a frame replace the last
  static constexpr int32_t kQuadCapacity = 2000;

  static SpritesRendererClass* Create(TBaseRenderUnit* parent, const std::string& name);

  void Init(TBaseRenderUnit* parent) override;  // fatal: the renderer needs its name
  // `parent` must be a root (the render root or a scene) or nil.
  void Init(TBaseRenderUnit* parent, const std::string& name);
  TBRUClass ClassType() const override { return &NewRenderUnit<SpritesRendererClass>; }
  void Free() override;

  int32_t AddClient(ISpriteRender* client) override;
  void Clear() override;
  void Render() override { RenderSelf(); }
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX*) override {}                                 // nothing of its own moves
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // fatal
  void RestoreRenderStates() override { Clear(); }

  const std::string& RendererName() const { return rendererName_; }
  int32_t ClientCount() const { return clientCount_; }
  ISpriteRender* Client(int32_t i) const { return clients_[i]; }
  QuadsRendererClass* Quads() const { return quads_; }

 private:
  std::array<ISpriteRender*, kMaxClients> clients_{};
  int32_t clientCount_ = 0;
  QuadsRendererClass* quads_ = nullptr;
  std::string rendererName_;
  std::vector<std::pair<IZkTexture*, int32_t>> batch_;         // the frame's clients (their index) by texture
  std::vector<QuadsRendererClass::Quad> clientQuads_;          // by the clients' index
  std::vector<const QuadsRendererClass::Quad*> textureQuads_;  // one texture's, in the batch's order
};

// The one entry point for sprites of a root: measures each client's distance
// along the camera's view ray and, when drawn, feeds the clients far to near
// to the sprite renderer of their material type, flushing it whenever the
// next client belongs to another one, so blended kinds overlap in order.
class SpritesRendererDRClass : public TBaseRenderUnit, public IRendererOps {
 public:
  static constexpr int32_t kMaxClients = 20001;  // later clients of a frame replace the last

  static SpritesRendererDRClass* Create(TBaseRenderUnit* parent, IRendererOps* burst, IRendererOps* smokeBlend,
                                        IRendererOps* lamp, IRendererOps* smokeAlpha);

  void Init(TBaseRenderUnit* parent) override;  // fatal: the renderer needs its renderers
  // `parent` must be a root (the render root or a scene) or nil.
  void Init(TBaseRenderUnit* parent, IRendererOps* burst, IRendererOps* smokeBlend, IRendererOps* lamp,
            IRendererOps* smokeAlpha);
  TBRUClass ClassType() const override { return &NewRenderUnit<SpritesRendererDRClass>; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;  // forgets a freed renderer

  int32_t AddClient(ISpriteRender* client) override;
  void Clear() override;
  void Render() override { RenderSelf(); }
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX*) override {}
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // fatal
  void RestoreRenderStates() override { Clear(); }

  IRendererOps* RendererFor(int32_t materialType) const;  // nil once that renderer is freed
  int32_t ClientCount() const { return static_cast<int32_t>(clients_.size()); }

 private:
  void readCamera();

  struct Client {
    ISpriteRender* client;
    float distance;  // as told to the client
    int32_t materialType;
  };
  std::vector<Client> clients_;    // the frame's, in the order they came
  IRendererOps* burst_ = nullptr;  // types 1, 2 and any other
  IRendererOps* smokeAlpha_ = nullptr;
  IRendererOps* smokeBlend_ = nullptr;
  IRendererOps* lamp_ = nullptr;
  bool missingRendererLogged_ = false;  // once for each renderer lost
  D3DXVECTOR3 eye_;
  D3DXVECTOR3 viewDirection_;  // unit length, or zero
  struct SortKey {
    float distance;
    int32_t index;  // in clients_
  };
  std::vector<SortKey> order_;  // the frame's clients by distance
};
