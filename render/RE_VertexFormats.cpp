/*
 * Keeps the buffer settings a caller chose and works out vertex strides from FVF codes. Each
 * BMParamClass setter raises a flag that the matching getter checks before it returns the value.
 * SetFVF and SetFormat write the same stride field, so the later of the two calls decides what
 * GetStride gives. The free functions turn codes into text and fill vertex records.
 */
#include "render/RE_VertexFormats.h"

#include "core/Logs.h"

const EngineFVFs gEngineFVF;

namespace {
constexpr uint32_t kIndex16 = 101;
constexpr uint32_t kIndex32 = 102;
}  // namespace

void BMParamClass::SetFVF(uint32_t fvf) {
  _Set(BM_USEFVF, 0);
  fvf_ = fvf;
  stride_ = FVFVertexSize(fvf);
}

void BMParamClass::SetPool(uint32_t pool) {
  _Set(BM_USEPOOL, 0);
  pool_ = pool;
}

void BMParamClass::SetUsage(uint32_t usage) {
  _Set(BM_USEUSAGE, 0);
  usage_ = usage;
}

void BMParamClass::SetFormat(uint32_t format) {
  _Set(BM_USEFORMAT, 0);
  format_ = format;
  // For an index buffer the stride is the size of one index, 2 or 4 bytes.
  if (format == kIndex16)
    stride_ = 2;
  else if (format == kIndex32)
    stride_ = 4;
  else
    ReportError("BMParamClass.SetFormat: UNKNOWN FORMAT", "mhl");
}

uint32_t BMParamClass::GetFVF() const {
  if (!_Is(BM_USEFVF, 0)) ReportError("BMParamClass.GetFVF: not _Is(BM_USEFVF)", "mhl");
  return fvf_;
}

uint32_t BMParamClass::GetPool() const {
  if (!_Is(BM_USEPOOL, 0)) ReportError("BMParamClass.GetPool: not _Is(BM_USEPOOL)", "mhl");
  return pool_;
}

uint32_t BMParamClass::GetFormat() const {
  if (!_Is(BM_USEFORMAT, 0)) ReportError("BMParamClass.GetFormat: not _Is(BM_USEFORMAT)", "mhl");
  return format_;
}

uint32_t BMParamClass::GetUsage() const {
  // The message names GetFormat: the text callers and logs have always seen.
  if (!_Is(BM_USEUSAGE, 0)) ReportError("BMParamClass.GetFormat: not _Is(BM_USEUSAGE)", "mhl");
  return usage_;
}

uint32_t BMParamClass::GetStride() const {
  // _Is is true when one of the given bits is set, so a vertex format or an index format is
  // enough.
  if (!_Is(BM_USEFVF | BM_USEFORMAT, 0))
    ReportError("BMParamClass.GetStride: not _Is(BM_USEFVF): you must set fvf first", "mhl");
  return stride_;
}

uint32_t FVFTexCoordSize(uint32_t fvf, int set) {
  // Each set has two bits, from bit 16 up, that index this table. Zero bits give 2 floats, which
  // is why 0x142 needs no size bits for its u, v pair.
  static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
  return kFloats[(fvf >> (16 + 2 * set)) & 3];
}

uint32_t FVFVertexSize(uint32_t fvf) {
  uint32_t size = 0;
  // The mask keeps the position bits; 0x4000 is among them to tell XYZW from XYZ.
  switch (fvf & 0x400E) {
    case 0x2:
      size = 12;
      break;  // XYZ
    case 0x4:
      size = 16;
      break;  // XYZRHW
    case 0x6:
    case 0x8:
    case 0xA:
    case 0xC:
    case 0xE:
      // Three floats plus one per blend weight: 0x6 gives 16 bytes, 0x8 gives 20 and 0xE gives 32.
      size = 2 * (fvf & 0xE) + 4;
      break;  // XYZB1..5
    case 0x4002:
      size = 16;
      break;  // XYZW
    default:
      break;
  }
  if (fvf & 0x10) size += 12;  // normal
  if (fvf & 0x20) size += 4;   // point size
  if (fvf & 0x40) size += 4;   // diffuse
  if (fvf & 0x80) size += 4;   // specular
  // Bits 8 to 11 count the texture sets. For 0x242 the sum is 12 + 4 + 2 * 8 = 32, the size of
  // TColorTex2Vertex.
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  for (int n = 0; n < sets; ++n) size += FVFTexCoordSize(fvf, n) * 4;
  return size;
}

std::string FVFToString(uint32_t fvf) {
  // Each name brings its own trailing separator, so 0x12 reads "D3DFVF_XYZ | D3DFVF_NORMAL | ".
  std::string text;
  if ((fvf & 0x400E) == 0x2) text += "D3DFVF_XYZ | ";
  if ((fvf & 0x400E) == 0x4) text += "D3DFVF_XYZRHW | ";
  if (fvf & 0x10) text += "D3DFVF_NORMAL | ";
  if (fvf & 0x40) text += "D3DFVF_DIFFUSE | ";
  if (fvf & 0x80) text += "D3DFVF_SPECULAR | ";
  if (fvf & 0x20) text += "D3DFVF_PSIZE | ";
  const int sets = static_cast<int>((fvf >> 8) & 0xF);
  for (int n = 0; n < sets; ++n)
    text += "D3DFVF_TEX" + std::to_string(n) + " | TEXCOORDSIZE(" + std::to_string(FVFTexCoordSize(fvf, n)) + ") | ";
  return text;
}

std::string PoolToString(uint32_t pool) {
  switch (pool) {
    case 0:
      return "D3DPOOL_DEFAULT";
    case 1:
      return "D3DPOOL_MANAGED";
    case 2:
      return "D3DPOOL_SYSTEMMEM";
    case 3:
      return "D3DPOOL_SCRATCH";
    default:
      return "UNKNOWN";
  }
}

void SetVertexColorTex2(const D3DXVECTOR3& position, D3DCOLOR diffuse, TColorTex2Vertex& out, float u1, float v1,
                        float u2, float v2) {
  // The values fill the record by position, so they must keep the order of its members.
  out = {position.x, position.y, position.z, diffuse, u1, v1, u2, v2};
}

void SetVertexColorTex(TColorTexVertex& out, const D3DXVECTOR3& position, D3DCOLOR diffuse, float u, float v) {
  out = {position.x, position.y, position.z, diffuse, u, v};
}

void SetVertexColorTexAlt(TColorTexVertex& out, const D3DXVECTOR3& position, D3DCOLOR diffuse, float u, float v) {
  SetVertexColorTex(out, position, diffuse, u, v);
}

void SetVertexColor(TColorVertex& out, const D3DXVECTOR3& position, D3DCOLOR diffuse) {
  out = {position.x, position.y, position.z, diffuse};
}

void SetTLVertex(TTLVertex& out, D3DCOLOR diffuse, float x, float y, float z, float rhw, float u, float v) {
  // Assigned one by one, because a braced list as in the setters above would also overwrite
  // specular.
  out.x = x;
  out.y = y;
  out.z = z;
  out.rhw = rhw;
  out.diffuse = diffuse;
  out.u = u;
  out.v = v;
}
