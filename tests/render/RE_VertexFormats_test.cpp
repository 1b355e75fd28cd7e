/*
 * Checks the helpers that turn Direct3D vertex format codes into byte sizes and readable text, the
 * parameter object for buffers, and the functions that fill vertex records. The parameter object
 * remembers which values were set, and a getter for one that was not is a fatal error.
 */
#include "render/RE_VertexFormats.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

TEST(VertexFormats, VertexSizesOfEngineAndOtherFormats) {
  // The size is the sum of the parts named by the bits. Each texture set has a 2-bit code from bit
  // 16 upwards, where 0 means two floats, 1 three, 2 four and 3 one. So 0x102 with code 1 is 12 +
  // 12 = 24.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {gEngineFVF.FVF_COLORTEX2, 32},
      {gEngineFVF.FVF_TLCOLORSPECTEX, 32},
      {gEngineFVF.FVF_TLCOLORTEX, 28},
      {gEngineFVF.FVF_COLORTEX, 24},
      {gEngineFVF.FVF_NORMAL, 24},
      {gEngineFVF.FVF_NORMALTEX, 32},
      {gEngineFVF.FVF_NORMALTEX2, 40},
      {gEngineFVF.FVF_POINTSPRITE, 20},
      {0x6, 16},                        // XYZB1
      {0xE, 32},                        // XYZB5
      {0x4002, 16},                     // XYZW
      {0x102 | (1u << 16), 24},         // one set of 3 floats
      {0x202 | (3u << 18), 12 + 8 + 4}  // second set of 1 float
  };
  for (const auto& [fvf, bytes] : cases) EXPECT_EQ(FVFVertexSize(fvf), bytes) << std::hex << fvf;
  // Counted in floats, not bytes.
  EXPECT_EQ(FVFTexCoordSize(2u << 16, 0), 4u);
}

TEST(VertexFormats, DiagnosticTexts) {
  // Every part ends with the separator, including the last one.
  EXPECT_EQ(FVFToString(0x1C4), "D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX0 | TEXCOORDSIZE(2) | ");
  EXPECT_EQ(FVFToString(0x62), "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_PSIZE | ");
  EXPECT_EQ(PoolToString(2), "D3DPOOL_SYSTEMMEM");
  EXPECT_EQ(PoolToString(4), "UNKNOWN");
}

TEST(VertexFormats, BufferParametersKeepWhatWasGiven) {
  BMParamClass params;
  EXPECT_FALSE(params._Is(15, 0));
  params.SetFormat(102);
  EXPECT_EQ(params.GetStride(), 4u);  // no FVF needed
  EXPECT_TRUE(params._Is(BM_USEFORMAT, 0));
  params.SetFVF(0x212);
  // Once a vertex format is set, it decides the stride instead of the index format: position 12,
  // normal 12 and two texture sets of 8 make 40.
  EXPECT_EQ(params.GetStride(), 40u);
  EXPECT_EQ(params.GetFVF(), 0x212u);
  params.SetPool(1);
  params.SetUsage(8);
  EXPECT_EQ(params.GetPool(), 1u);
  EXPECT_EQ(params.GetUsage(), 8u);
  params._Set(0, 0x10);
  // The mask asked for is wider than the bit just set.
  EXPECT_TRUE(params._Is(0, 0x30));
}

TEST(VertexFormats, MissingOrUnknownParametersAreFatal) {
  vesk_test::ErrorCapture errors;
  BMParamClass params;
  EXPECT_THROW(params.SetFormat(100), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "BMParamClass.SetFormat: UNKNOWN FORMAT");
  BMParamClass empty;
  // Member pointers let one loop check that each getter refuses an object on which nothing was
  // set.
  const std::pair<uint32_t (BMParamClass::*)() const, const char*> getters[] = {
      {&BMParamClass::GetFVF, "BMParamClass.GetFVF: not _Is(BM_USEFVF)"},
      {&BMParamClass::GetPool, "BMParamClass.GetPool: not _Is(BM_USEPOOL)"},
      {&BMParamClass::GetFormat, "BMParamClass.GetFormat: not _Is(BM_USEFORMAT)"},
      {&BMParamClass::GetUsage, "BMParamClass.GetFormat: not _Is(BM_USEUSAGE)"},
      {&BMParamClass::GetStride, "BMParamClass.GetStride: not _Is(BM_USEFVF): you must set fvf first"}};
  for (const auto& [getter, message] : getters) {
    EXPECT_THROW((empty.*getter)(), vesk_test::ReportedFatal);
    EXPECT_EQ(errors.LastMessage(), message);
  }
}

TEST(VertexFormats, RecordFillers) {
  TTLVertex tl{};
  tl.specular = 0x12345678;
  SetTLVertex(tl, 0xFF00FF00, 1, 2, 3, 0.5f, 0.25f, 0.75f);
  // The filler leaves specular alone, so a caller that needs it must set it separately.
  EXPECT_EQ(tl.specular, 0x12345678u);
  EXPECT_EQ(tl.diffuse, 0xFF00FF00u);
  EXPECT_EQ(tl.rhw, 0.5f);
  EXPECT_EQ(tl.v, 0.75f);
  // Vertex records are read as raw memory, so padding would shift every vertex after the first; a
  // wrong size stops the build.
  static_assert(sizeof(TTLVertex) == 32 && sizeof(TColorTex2Vertex) == 32 && sizeof(TColorTexVertex) == 24 &&
                sizeof(TColorVertex) == 16);
  TColorTex2Vertex two{};
  SetVertexColorTex2(D3DXVECTOR3(1, 2, 3), 7, two, 0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(two.z, 3.0f);
  EXPECT_EQ(two.u2, 0.3f);
}

}  // namespace
