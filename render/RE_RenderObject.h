// A drawable batch of geometry: a vertex chunk, a primitive type and subsets
// with their materials and index chunks, drawn between its own render-state
// lists; fixed layouts (quads, points, lines, strips) are built in one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DXMath.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Interfaces.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"

class IVertexBuffer;
class IIndexBuffer;
class MorpherClass;
class ROMaterialClass;
class IFogOperationsInterface;
class TRenderObject;

// Flags of the low word.
constexpr uint32_t RO_QUADLIST = 0x200000;          // layout: quads as a triangle list
constexpr uint32_t RO_ONEQUAD = 0x400000;           // layout: one quad as a triangle list
constexpr uint32_t RO_SCREENQUADLIST = 0x800000;    // layout: screen-space quads as a triangle list
constexpr uint32_t RO_SCREENQUAD = 0x1000000;       // layout: one screen-space quad as a strip
constexpr uint32_t RO_POINTLIST = 0x2000000;        // layout: points
constexpr uint32_t RO_LINELIST = 0x4000000;         // layout: lines
constexpr uint32_t RO_SCREENLINELIST = 0x8000000;   // layout: screen-space lines
constexpr uint32_t RO_VERTEXSHADER = 0x10000000;    // draw through the vertex declaration and shader
constexpr uint32_t RO_MORPH = 0x20000000;           // draw the morpher's result stream
constexpr uint32_t RO_SCREENTRISTRIP = 0x40000000;  // layout: screen-space triangle strip
constexpr uint32_t RO_SCREENTRIFAN = 0x80000000;    // layout: screen-space triangle fan
// Flags of the high word.
constexpr uint32_t RO_SCREENLINESTRIP = 0x1;  // layout: screen-space line strip
constexpr uint32_t RO_LINESTRIP = 0x2;        // layout: line strip
constexpr uint32_t RO_SCREENPOINTLIST = 0x4;  // layout: screen-space points
constexpr uint32_t RO_POINTSPRITES = 0x10;    // layout: point sprites
constexpr uint32_t RO_INDEXEDQUADS = 0x20;    // layout: indexed quads
constexpr uint32_t RO_HIDDEN = 0x80000000;    // not drawn at all

// One block of vertex-shader constants, set before the next draw.
struct TShaderConstant {
  uint16_t kind;  // 1 float, 2 integer, 4 boolean
  uint16_t startRegister;
  std::vector<uint32_t> data;  // 4 words per float or integer vector, 1 per boolean
  uint16_t count;
};

// Makes the fog object of a render object on its first use (the effects
// install it; without one the object has no fog).
using TRenderObjectFogFactory = IFogOperationsInterface* (*)(IRenderStatesInterface* states, TRenderObject* owner);
void RE_SetRenderObjectFogFactory(TRenderObjectFogFactory factory);

class TRenderObject : public TEngineObject, public INameInterface, public ICopyInterface {
 public:
  TRenderObject();
  // Applies the state words; when both layout words are zero the object
  // stays empty, else the first layout bit set builds its vertex chunk and
  // one subset (no layout bit: one empty subset). The creator fills them.
  static TRenderObject* CreateWithLayout(uint32_t pool, uint32_t usage, uint32_t elementCount, uint32_t layoutLow,
                                         uint32_t layoutHigh, uint64_t setStates, uint64_t restoreStates);

  ROMaterialClass* GetMaterial(uint32_t index) const;  // nil past the list
  bool TryGetMaterial(uint32_t index, ROMaterialClass*& subset) const;
  ROMaterialClass* AddMaterial();  // a new subset with its own material
  uint32_t GetMaterialCount() const { return static_cast<uint32_t>(subsets_.size()); }

  // Copies the elements up to the end marker and creates the declaration once.
  void SetVertexDeclaration(const D3DVERTEXELEMENT9* elements);
  void LoadVertexShader(const std::string& fileName);  // from the data folder's "shaders/"
  void SetVertexShaderFileName(const std::string& fileName) { vertexShaderFileName_ = fileName; }
  void AddShaderConstant(const TShaderConstant& constant) { shaderConstants_.push_back(constant); }

  void Render();

  bool _Is(uint32_t low, uint32_t high) const { return flags_._Is(low, high); }
  void _Set(uint32_t low, uint32_t high) { flags_._Set(low, high); }

  HRESULT LockVertices(void*& data, uint32_t firstVertex, uint32_t count, DWORD flags);
  void UnlockVertices();
  void SetVertexBuffer(IVertexBuffer* chunk) { vertexBuffer_ = chunk; }
  void GetVertexBuffer(IVertexBuffer*& chunk) const { chunk = vertexBuffer_; }
  void GetRenderStates(IRenderStatesInterface*& states) const { states = renderStates_; }
  void GetFog(IFogOperationsInterface*& fog);
  MorpherClass* GetMorpher() const { return morpher_; }
  void UpdateMorph(int32_t frame);

  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  // A new empty render object: nothing of the source is copied.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;
  void Free() override;

  // Plain fields the builders and render units read and write.
  std::string sourceModelName;
  std::string geometryObjectName;
  uint32_t vertexCount = 0;
  float sortValue = 1.0f;
  D3DPRIMITIVETYPE primitiveType = D3DPT_POINTLIST;
  D3DXVECTOR3 boxMin{0, 0, 0};
  D3DXVECTOR3 boxMax{0, 0, 0};
  D3DXVECTOR3 centre{0, 0, 0};
  uint32_t elementCount = 0;
  uint32_t triangleCount = 0;
  uint32_t vertexBytes = 0;
  D3DXMATRIX localMatrix;

  const std::vector<D3DVERTEXELEMENT9>& VertexDeclarationElements() const { return declarationElements_; }
  size_t ShaderConstantCount() const { return shaderConstants_.size(); }

 private:
  void buildLayout(uint32_t pool, uint32_t usage);
  void createDeclaration();

  FlagClass flags_;
  IRenderStatesInterface* renderStates_ = nullptr;  // its own manager; releases itself when this object goes
  IFogOperationsInterface* fog_ = nullptr;
  std::vector<ROMaterialClass*> subsets_;
  std::vector<D3DVERTEXELEMENT9> declarationElements_;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexShader9* vertexShader_ = nullptr;
  std::string vertexShaderFileName_;
  std::vector<TShaderConstant> shaderConstants_;
  IVertexBuffer* vertexBuffer_ = nullptr;
  MorpherClass* morpher_ = nullptr;
  std::string name_;
};

// Streams the last vertex-shader draw set beyond stream 0; the fixed-function
// path clears them.
extern uint32_t gRenderObjectStreamsInUse;
