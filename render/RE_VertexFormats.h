// The engine's vertex formats and records, vertex sizes from FVF codes, and
// the buffer parameters a caller can override a buffer request with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PL_D3DTypes.h"
#include "platform/PL_D3DXMath.h"

// A 64-bit flag set kept as two 32-bit words.
class FlagClass {
 public:
  FlagClass() { Create(); }
  virtual ~FlagClass() = default;
  virtual void Create() { low_ = high_ = 0; }
  bool _Is(uint32_t low, uint32_t high) const { return (low_ & low) != 0 || (high_ & high) != 0; }
  void _Set(uint32_t low, uint32_t high) {
    low_ |= low;
    high_ |= high;
  }

 private:
  uint32_t low_ = 0;
  uint32_t high_ = 0;
};

constexpr uint32_t BM_USEPOOL = 1;
constexpr uint32_t BM_USEUSAGE = 2;
constexpr uint32_t BM_USEFVF = 4;
constexpr uint32_t BM_USEFORMAT = 8;

class BMParamClass : public FlagClass {
 public:
  void SetFVF(uint32_t fvf);
  void SetPool(uint32_t pool);
  void SetUsage(uint32_t usage);
  void SetFormat(uint32_t format);  // 101 INDEX16 or 102 INDEX32
  uint32_t GetFVF() const;
  uint32_t GetPool() const;
  uint32_t GetFormat() const;
  uint32_t GetUsage() const;
  uint32_t GetStride() const;

 private:
  uint32_t fvf_ = 0;
  uint32_t pool_ = 0;
  uint32_t format_ = 0;
  uint32_t usage_ = 0;
  uint32_t stride_ = 0;
};

struct EngineFVFs {
  uint32_t FVF_COLORTEX2 = 0x242;
  uint32_t FVF_TLCOLORSPECTEX = 0x1C4;
  uint32_t FVF_TLCOLORTEX = 0x144;
  uint32_t FVF_COLORTEX = 0x142;
  uint32_t FVF_NORMAL = 0x12;
  uint32_t FVF_NORMALTEX = 0x112;
  uint32_t FVF_NORMALTEX2 = 0x212;
  uint32_t FVF_POINTSPRITE = 0x62;
};
extern const EngineFVFs gEngineFVF;

struct TColorTex2Vertex {  // FVF 0x242
  float x, y, z;
  D3DCOLOR diffuse;
  float u1, v1, u2, v2;
};
struct TTLVertex {  // FVF 0x1C4
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
struct TColorTexVertex {  // FVF 0x142
  float x, y, z;
  D3DCOLOR diffuse;
  float u, v;
};
struct TColorVertex {  // x, y, z, diffuse
  float x, y, z;
  D3DCOLOR diffuse;
};

uint32_t FVFVertexSize(uint32_t fvf);
uint32_t FVFTexCoordSize(uint32_t fvf, int set);
std::string FVFToString(uint32_t fvf);
std::string PoolToString(uint32_t pool);

void SetVertexColorTex2(const D3DXVECTOR3& position, D3DCOLOR diffuse, TColorTex2Vertex& out, float u1, float v1,
                        float u2, float v2);
void SetVertexColorTex(TColorTexVertex& out, const D3DXVECTOR3& position, D3DCOLOR diffuse, float u, float v);
void SetVertexColorTexAlt(TColorTexVertex& out, const D3DXVECTOR3& position, D3DCOLOR diffuse, float u, float v);
void SetVertexColor(TColorVertex& out, const D3DXVECTOR3& position, D3DCOLOR diffuse);
// Leaves the specular colour as it was.
void SetTLVertex(TTLVertex& out, D3DCOLOR diffuse, float x, float y, float z, float rhw, float u, float v);
