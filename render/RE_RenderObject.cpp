/*
 * Builds drawable batches and issues their Direct3D 9 draw calls. CreateWithLayout turns a layout
 * bit into a vertex chunk, one subset and its counts, and the caller then writes vertices through
 * LockVertices. Render applies the object's states, binds either a vertex shader with its
 * declaration and the morpher's streams or a fixed-function vertex buffer, draws the subsets in
 * order and applies the restore states. The two paths share a global stream count, by which a
 * fixed-function draw unbinds the streams a shader draw left bound. Free gives back the device
 * objects and chunks the object holds.
 */
#include "render/RE_RenderObject.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "core/Logs.h"
#include "core/Paths.h"
#include "core/VectorLib.h"
#include "platform/PL_Files.h"
#include "platform/d3d9/D3DX_Shader.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_Morpher.h"

uint32_t gRenderObjectStreamsInUse = 0;

namespace {

TRenderObjectFogFactory gFogFactory = nullptr;

// Multiples of the element count, kept as symbols so that the layout table can be constant data.
enum class Count { Zero, One, Two, N, TwoN, FourN, SixN };

// Works in 64 bits so that an oversized product is seen rather than wrapped: six vertices for each
// of 1,000,000,000 quads gives 6,000,000,000, which a 32-bit product would cut to 1,705,032,704.
uint64_t countOf(Count count, uint64_t n) {
  switch (count) {
    case Count::Zero:
      return 0;
    case Count::One:
      return 1;
    case Count::Two:
      return 2;
    case Count::N:
      return n;
    case Count::TwoN:
      return 2 * n;
    case Count::FourN:
      return 4 * n;
    case Count::SixN:
      return 6 * n;
  }
  return 0;
}

// The fixed layouts in the order their bits are tested: the first set wins.
struct LayoutBuilder {
  uint32_t low, high;
  D3DPRIMITIVETYPE primitive;
  bool single;  // the element count becomes 1
  Count vertices;
  // A pointer to member, because the table is a compile-time constant while the format value is
  // read from gEngineFVF when a layout is built.
  uint32_t EngineFVFs::*fvf;
  Count subsetPrimitives;
  Count triangles;
};
// Ten elements of RO_QUADLIST give 60 vertices and 20 triangles, as each quad is two separate
// triangles. The same ten as RO_INDEXEDQUADS give 40 vertices, whose corners are shared through
// indices. Moving a row changes which layout wins when several bits are set.
constexpr LayoutBuilder kLayouts[] = {
    {RO_QUADLIST, 0, D3DPT_TRIANGLELIST, false, Count::SixN, &EngineFVFs::FVF_COLORTEX2, Count::TwoN, Count::TwoN},
    {RO_ONEQUAD, 0, D3DPT_TRIANGLELIST, true, Count::SixN, &EngineFVFs::FVF_COLORTEX2, Count::Two, Count::Two},
    // The caller gives the subset its primitive count.
    {RO_SCREENQUADLIST, 0, D3DPT_TRIANGLELIST, false, Count::SixN, &EngineFVFs::FVF_TLCOLORSPECTEX, Count::Zero,
     Count::TwoN},
    {RO_SCREENQUAD, 0, D3DPT_TRIANGLESTRIP, true, Count::FourN, &EngineFVFs::FVF_TLCOLORSPECTEX, Count::Two,
     Count::Two},
    {RO_POINTLIST, 0, D3DPT_POINTLIST, false, Count::N, &EngineFVFs::FVF_COLORTEX2, Count::N, Count::Zero},
    {0, RO_SCREENPOINTLIST, D3DPT_POINTLIST, false, Count::N, &EngineFVFs::FVF_TLCOLORTEX, Count::N, Count::Zero},
    {RO_LINELIST, 0, D3DPT_LINELIST, false, Count::TwoN, &EngineFVFs::FVF_COLORTEX2, Count::N, Count::Zero},
    {RO_SCREENLINELIST, 0, D3DPT_LINELIST, false, Count::TwoN, &EngineFVFs::FVF_TLCOLORSPECTEX, Count::N, Count::Zero},
    {RO_SCREENTRISTRIP, 0, D3DPT_TRIANGLESTRIP, false, Count::N, &EngineFVFs::FVF_TLCOLORSPECTEX, Count::N, Count::N},
    {RO_SCREENTRIFAN, 0, D3DPT_TRIANGLEFAN, false, Count::N, &EngineFVFs::FVF_TLCOLORSPECTEX, Count::N, Count::N},
    {0, RO_SCREENLINESTRIP, D3DPT_LINESTRIP, false, Count::TwoN, &EngineFVFs::FVF_TLCOLORSPECTEX, Count::N,
     Count::Zero},
    {0, RO_LINESTRIP, D3DPT_LINESTRIP, false, Count::TwoN, &EngineFVFs::FVF_COLORTEX2, Count::N, Count::Zero},
    {0, RO_INDEXEDQUADS, D3DPT_TRIANGLELIST, false, Count::FourN, &EngineFVFs::FVF_COLORTEX, Count::TwoN, Count::TwoN},
    {0, RO_POINTSPRITES, D3DPT_POINTLIST, false, Count::N, &EngineFVFs::FVF_POINTSPRITE, Count::N, Count::Zero},
};

// The fixed layout whose bits are set, the first in table order; nil for none.
const LayoutBuilder* layoutFor(const FlagClass& flags) {
  for (const LayoutBuilder& candidate : kLayouts)
    if (flags._Is(candidate.low, candidate.high)) return &candidate;
  return nullptr;
}

// Only the type and usage decide, so the marker's stream number is not looked at.
bool isEndElement(const D3DVERTEXELEMENT9& element) {
  const D3DVERTEXELEMENT9 end = D3DDECL_END();
  return element.Type == end.Type && element.Usage == end.Usage;
}

}  // namespace

// Objects that already made their fog keep it; the new factory serves those that have none yet.
void RE_SetRenderObjectFogFactory(TRenderObjectFogFactory factory) {
  gFogFactory = factory;
}

TRenderObject::TRenderObject() : localMatrix(IdentityMatrix) {
  auto* states = new RenderStateManagerClass(this);
  renderStates_ = states;
  morpher_ = new MorpherClass();
}

TRenderObject* TRenderObject::CreateWithLayout(uint32_t pool, uint32_t usage, uint32_t elementCount, uint32_t layoutLow,
                                               uint32_t layoutHigh, uint64_t setStates, uint64_t restoreStates) {
  // A separate flag set lets the size check run before the object exists, so a refused request
  // leaves nothing to free.
  FlagClass layoutBits;
  layoutBits._Set(layoutLow, layoutHigh);
  if (const LayoutBuilder* layout = layoutFor(layoutBits); layout && !layout->single) {
    // The buffers are sized in 32 bits; counts are checked before any is made.
    const uint64_t vertices = countOf(layout->vertices, elementCount);
    // Indexed quads need more indices than vertices, so both are checked. With 800,000,000 quads
    // the 3,200,000,000 vertices would fit in 32 bits, but the 4,800,000,000 indices do not, and
    // null is returned.
    const uint64_t indices = layout->high == RO_INDEXEDQUADS ? 6ull * elementCount : 0;
    if (std::max(vertices, indices) > UINT32_MAX) {
      ReportError("TRenderObject.CreateRO: " + std::to_string(elementCount) + " elements need " +
                      std::to_string(std::max(vertices, indices)) + " vertices or indices, more than a buffer holds",
                  "mhl");
      return nullptr;
    }
  }
  auto* object = new TRenderObject();
  object->renderStates_->SetStatesByFlags(setStates, restoreStates);
  object->_Set(layoutLow, layoutHigh);
  // This return comes before the element count is stored, so such an object has no subset and
  // keeps a count of zero.
  if (layoutLow == 0 && layoutHigh == 0) return object;
  object->elementCount = elementCount;
  object->buildLayout(pool, usage);
  return object;
}

void TRenderObject::buildLayout(uint32_t pool, uint32_t usage) {
  const LayoutBuilder* layout = layoutFor(flags_);
  // Reached when only non-layout bits such as RO_VERTEXSHADER are set. The subset has no
  // primitives assigned here, and the vertex data must come from elsewhere.
  if (!layout) {
    AddMaterial();
    return;
  }
  // Done before any count is derived, so a single-quad layout ignores the number the caller asked
  // for.
  if (layout->single) elementCount = 1;
  const uint32_t n = elementCount;
  const bool pointSprites = layout->high == RO_POINTSPRITES;
  const bool indexedQuads = layout->high == RO_INDEXEDQUADS;
  sourceModelName.clear();
  primitiveType = layout->primitive;
  vertexCount = static_cast<uint32_t>(countOf(layout->vertices, n));  // CreateWithLayout checked the counts
  IVertexBuffer* chunk = nullptr;
  // Direct3D 9 wants the points usage on a vertex buffer that is to draw point sprites.
  gBuffersManager->GetVB(vertexCount, gEngineFVF.*(layout->fvf), chunk, nullptr,
                         pointSprites ? usage | D3DUSAGE_POINTS : usage, pool);
  vertexBuffer_ = chunk;
  ROMaterialClass* subset = AddMaterial();
  subset->SetPrimitiveCount(static_cast<uint32_t>(countOf(layout->subsetPrimitives, n)));
  // Six indices a quad describe two triangles over its four corners. Only the room is requested
  // here; the other layouts get no index chunk, and Render draws them unindexed.
  if (indexedQuads) {
    IIndexBuffer* indices = nullptr;
    gBuffersManager->GetIB(6 * n, D3DFMT_INDEX16, indices, D3DPOOL_MANAGED);
    subset->SetIB(indices);
  }
  triangleCount = static_cast<uint32_t>(countOf(layout->triangles, n));
  // The statistic counts 32 bytes a vertex for every layout but the indexed quads.
  vertexBytes = (indexedQuads ? 24 : 32) * vertexCount;
  // Direct3D 9 divides a scaled point's size by the square root of A + B*d + C*d*d. With A and B
  // at 0 and C at 1 that is the distance d itself, so a sprite twice as far away appears half as
  // large. The factors are passed as the bit patterns of floats, since render states take DWORD
  // values. Only the two enabling states get a restore entry, which switches them off after the
  // draw.
  if (pointSprites) {
    renderStates_->AddState(D3DRS_POINTSPRITEENABLE, TRUE, "");
    renderStates_->AddRestoreState(D3DRS_POINTSPRITEENABLE, 0, "");
    renderStates_->AddState(D3DRS_POINTSCALEENABLE, TRUE, "");
    renderStates_->AddRestoreState(D3DRS_POINTSCALEENABLE, 0, "");
    renderStates_->AddState(D3DRS_POINTSCALE_A, std::bit_cast<DWORD>(0.0f), "");
    renderStates_->AddState(D3DRS_POINTSCALE_B, std::bit_cast<DWORD>(0.0f), "");
    renderStates_->AddState(D3DRS_POINTSCALE_C, std::bit_cast<DWORD>(1.0f), "");
  }
}

ROMaterialClass* TRenderObject::GetMaterial(uint32_t index) const {
  return index < subsets_.size() ? subsets_[index] : nullptr;
}

bool TRenderObject::TryGetMaterial(uint32_t index, ROMaterialClass*& subset) const {
  subset = GetMaterial(index);
  return subset != nullptr;
}

// The object owns the subset and frees it in Free; callers only borrow the returned pointer.
ROMaterialClass* TRenderObject::AddMaterial() {
  subsets_.push_back(new ROMaterialClass());
  return subsets_.back();
}

void TRenderObject::SetVertexDeclaration(const D3DVERTEXELEMENT9* elements) {
  if (!elements) ReportError("PVertexDeclarationData=nil", "mhl");
  declarationElements_.clear();
  // The first element counts as an end marker too: an empty declaration is
  // the marker alone, and looking for one past it would read beyond the array.
  for (size_t i = 0;; ++i) {
    declarationElements_.push_back(elements[i]);
    if (isEndElement(elements[i])) break;
  }
  if (!declaration_) createDeclaration();
}

void TRenderObject::createDeclaration() {
  if (declarationElements_.empty()) ReportError("PVertexDeclarationData=nil", "mhl");
  CheckResult(gD3DDevice->CreateVertexDeclaration(declarationElements_.data(), &declaration_),
              "d3dd.CreateVertexDeclaration(PVertexDeclarationData,VertexDeclaration9);", "mhl");
}

void TRenderObject::LoadVertexShader(const std::string& fileName) {
  const std::string path = gDataPath + "shaders/" + fileName;
  if (!platform::FileExists(path)) ReportError(path + " not found", "mhl");
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  const HRESULT assembled = D3DXAssembleShaderFromFile(path.c_str(), nullptr, nullptr, 0, &code, &messages);
  // Released before the result is checked, so the message buffer is not left behind when a failure
  // is reported.
  if (messages) messages->Release();
  CheckResult(assembled, "D3DXAssembleShaderFromFile(PAnsiChar(fname),nil,nil,D3DXSHADER_DEBUG,@pCode,@pErrorMsgs)",
              "mhl");
  if (!gD3DDevice) ReportError("Can not create vertex shader while d3dd=nil", "mhl");
  const HRESULT created =
      gD3DDevice->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vertexShader_);
  // The device keeps its own copy of the shader code, so the buffer can go as soon as the call
  // returns, whether or not it succeeded.
  code->Release();
  CheckResult(created, "CreateVertexShader", "mhl");
}

void TRenderObject::Render() {
  // A hidden object leaves before anything is set or cleared, so shader constants queued for it
  // wait for its next visible draw.
  if (_Is(0, RO_HIDDEN)) return;
  // The object's states go on before the subsets are applied, so whatever a subset sets lies over
  // them.
  renderStates_->ApplyStates();
  if (_Is(RO_VERTEXSHADER, 0)) {
    // The declaration and the shader are made on the first draw that needs them and reused after
    // that. The elements or the file name must therefore be set before this point.
    if (!declaration_) createDeclaration();
    if (!vertexShader_) LoadVertexShader(vertexShaderFileName_);
    for (const TShaderConstant& constant : shaderConstants_) {
      // The count is in registers. For floats and integers a register is four words, so a count of
      // 2 reads eight words of data, while for booleans it reads two. A block of another kind is
      // passed over.
      if (constant.kind == 1)
        CheckResult(gD3DDevice->SetVertexShaderConstantF(
                        constant.startRegister, reinterpret_cast<const float*>(constant.data.data()), constant.count),
                    "d3dd.SetVertexShaderConstantF", "mhl");
      else if (constant.kind == 2)
        CheckResult(gD3DDevice->SetVertexShaderConstantI(
                        constant.startRegister, reinterpret_cast<const int*>(constant.data.data()), constant.count),
                    "SetVertexShaderConstantI", "mhl");
      else if (constant.kind == 4)
        CheckResult(gD3DDevice->SetVertexShaderConstantB(
                        constant.startRegister, reinterpret_cast<const BOOL*>(constant.data.data()), constant.count),
                    "SetVertexShaderConstantB", "mhl");
    }
    CheckResult(gD3DDevice->SetVertexDeclaration(declaration_), "d3dd.SetVertexDeclaration(VertexDeclaration9)", "mhl");
    CheckResult(gD3DDevice->SetVertexShader(vertexShader_), "d3dd.SetVertexShader(VertexShader)", "mhl");
    morpher_->SetStreams();
    // Records how many streams this draw bound, for the next fixed-function draw to clear.
    morpher_->GetStreamCount(gRenderObjectStreamsInUse);
    // The declaration replaced the FVF behind the cache's back.
    RE_ForgetStreamCache();
  } else {
    // A vertex shader left by an earlier object would otherwise still process these vertices.
    gD3DDevice->SetVertexShader(nullptr);
    if (_Is(RO_MORPH, 0)) {
      VertexStreamDataClass* stream = nullptr;
      if (!morpher_->GetVertexData(0, stream))
        ReportError("not morpher.GetVertexData(0,pVertexStreamDataBuffer)", "mhl");
      // The morpher's result is expected to carry stream number -1; it is bound to stream 0 below.
      if (stream->Stream() != -1) ReportError("RO: pVertexStreamDataBuffer.Stream<>-1", "mhl");
      gD3DDevice->SetFVF(stream->FVF());
      gD3DDevice->SetStreamSource(0, stream->Buffer(), 0, stream->Stride());
      // Set directly: the next object must not be skipped by the cache.
      RE_ForgetStreamCache();
    } else if (vertexBuffer_) {
      IDirect3DVertexBuffer9* buffer = nullptr;
      vertexBuffer_->GetD3DBuffer(buffer);
      RE_SetFVF(vertexBuffer_->GetFVF());
      RE_SetStreamSource(0, buffer, vertexBuffer_->GetStride());
    }
    // Stream 0 has just been dealt with, so clearing starts at 1: a count of 3 unbinds streams 1
    // and 2.
    for (uint32_t stream = 1; stream < gRenderObjectStreamsInUse; ++stream)
      CheckResult(gD3DDevice->SetStreamSource(stream, nullptr, 0, 0), "SetStreamSource", "mhl");
  }

  // A chunk may begin partway through its Direct3D buffer, and the draw calls must start from its
  // first vertex. Without a chunk they start at zero.
  const int32_t baseVertex = vertexBuffer_ ? static_cast<int32_t>(vertexBuffer_->GetStartVertex()) : 0;
  for (ROMaterialClass* subset : subsets_) {
    const uint32_t primitives = subset->GetPrimitiveCount();
    // A subset with nothing to draw is skipped before Apply, so its states and restore are skipped
    // together. A screen quad list stays undrawn this way until its caller sets a count.
    if (primitives == 0) continue;
    subset->Apply();
    IIndexBuffer* indices = subset->GetIB();
    if (indices) {
      gBuffersManager->SetIndices(indices);
      // The vertex range includes both ends, hence the added one: indices from 4 to 11 touch 8
      // vertices.
      gD3DDevice->DrawIndexedPrimitive(primitiveType, baseVertex, indices->GetMinIndex(),
                                       indices->GetMaxIndex() - indices->GetMinIndex() + 1, indices->GetStartIndex(),
                                       primitives);
    } else {
      gD3DDevice->DrawPrimitive(primitiveType, static_cast<UINT>(baseVertex), primitives);
    }
    subset->Restore();
  }
  // Constants last for one draw, so they must be added again before each Render; without this they
  // would pile up from frame to frame.
  shaderConstants_.clear();
  renderStates_->ApplyRestoreStates();
}

HRESULT TRenderObject::LockVertices(void*& data, uint32_t firstVertex, uint32_t count, DWORD flags) {
  // Cleared first, so the caller does not keep a stale address if the lock fails.
  data = nullptr;
  if (!vertexBuffer_) ReportError("TRenderObject.LockVertices: no vertex buffer: " + name_, "mhl");
  return vertexBuffer_->Lock(data, firstVertex, count, flags);
}

void TRenderObject::UnlockVertices() {
  if (vertexBuffer_) vertexBuffer_->Unlock();
}

void TRenderObject::GetFog(IFogOperationsInterface*& fog) {
  // The fog is made once and then reused. With no factory installed the caller gets null, and a
  // later call tries again.
  if (!fog_ && gFogFactory) fog_ = gFogFactory(renderStates_, this);
  fog = fog_;
}

void TRenderObject::UpdateMorph(int32_t frame) {
  if (morpher_) morpher_->CalcMAResultVertexBuffer(frame);
}

void TRenderObject::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  copy = new TRenderObject();
}

void TRenderObject::Free() {
  // Each subset frees its material and releases its index chunk.
  for (ROMaterialClass* subset : subsets_) subset->Free();
  subsets_.clear();
  // Whichever chunk is held at this point is released, whether it was built by a layout or given
  // through SetVertexBuffer.
  if (vertexBuffer_) vertexBuffer_->ReleaseChunk();
  vertexBuffer_ = nullptr;
  if (morpher_) morpher_->Free();
  morpher_ = nullptr;
  if (declaration_) declaration_->Release();
  declaration_ = nullptr;
  if (vertexShader_) vertexShader_->Release();
  vertexShader_ = nullptr;
  // The render-state manager and the fog hear that this object is gone and release themselves.
  renderStates_ = nullptr;
  fog_ = nullptr;
  TEngineObject::Free();
}
