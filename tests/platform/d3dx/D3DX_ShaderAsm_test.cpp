/*
 * Runs small pixel-shader assembly programs through AssemblePixelShader and checks the GLSL, the
 * version token and the messages it hands back. The first test takes programs that must translate
 * and looks for pieces of GLSL in a given order; the second takes programs that must be refused
 * with a message naming the line at fault. Both work from tables, and since each row gets a fresh
 * result and an empty message string, rows can be added or moved freely. The last test assembles
 * the shader files kept under data/shaders, checking only that they are accepted.
 */
#include "platform/d3d9/D3DX_ShaderAsm.h"

#include <gtest/gtest.h>

#include "platform/PL_Files.h"
#include "tests/support/TestSupport.h"

using namespace d3dx;

namespace {

struct Translation {
  // Printed with a failure, as the rows share one loop and the source alone would be hard to find
  // again.
  const char* name;
  const char* source;
  // The token as Direct3D packs it: D3DPS_VERSION(1, 4) is 0xFFFF0104, the major version in the
  // second-lowest byte and the minor in the lowest.
  DWORD version;
  std::vector<const char*> fragments;  // must appear in the GLSL, in this order
};

// The fragments are compared as plain text, so they also pin the brackets and the numbered
// temporaries such as v_1 and p_1. A change to how the generator numbers or brackets its output
// fails rows here even when the shader would still draw the same.
TEST(D3DXShaderAsm, TranslatesProgramsOfEachVersion) {
  // Some rows hold rules that are easy to break. In the constants row c2 is defined with a 3 that
  // comes out as 1.0, since 1.x constants are limited to -1..1, and c5 is used without a def and
  // becomes zero. In the co-issue row both halves are computed into v_1 and v_2 before either is
  // stored, so r0.b still has the value from before the pair; storing r0.xyz first would feed the
  // new blue into r0.w.
  const Translation cases[] = {
      {"1.1 texture times diffuse",
       "ps.1.1\ntex t0\nmul r0, t0, v0\n",
       D3DPS_VERSION(1, 1),
       {"texture2D(d3d_Sampler0, gl_TexCoord[0].xy)", "t0 * gl_Color", "clamp(", "return r0;"}},
      {"1.1 underscores, comments and upper case",
       "// lead\nPS_1_1 ; version\n/* block\n */ TEX t1\nMOV r0, T1 // c\n",
       D3DPS_VERSION(1, 1),
       {"d3d_Sampler1, gl_TexCoord[1].xy", "return r0;"}},
      {"1.1 source modifiers",
       "ps.1.1\ntex t0\nadd r0, -t0_bx2, 1-v1.a\nsub r1, t0_bias, r0.b\nmov r0, r1",
       D3DPS_VERSION(1, 1),
       {"(-(2.0 * t0 - 1.0)) + (1.0 - gl_SecondaryColor.wwww)", "(t0 - 0.5) - r0.zzzz"}},
      {"1.1 instruction modifiers",
       "ps.1.1\ntex t0\nmul_x4 r0, t0, t0\nadd_d2_sat r0, r0, v0",
       D3DPS_VERSION(1, 1),
       {"*= 4.0", "clamp(v_1, -1.0, 1.0)", "*= 0.5", "clamp(v_2, 0.0, 1.0)"}},
      {"1.1 constants",
       "ps.1.1\ndef c2, 1, -0.5, 0.25f, 3\nmov r0, c2\nmul r0, r0, c5",
       D3DPS_VERSION(1, 1),
       {"const vec4 c2 = vec4(1.0, -0.5, 0.25, 1.0);", "const vec4 c5 = vec4(0.0);"}},
      {"1.1 co-issue reads before writing",
       "ps.1.1\nmov r0, v0\nmov r0.rgb, v1\n+mov r0.a, r0.b",
       D3DPS_VERSION(1, 1),
       {"vec4 v_1 = gl_SecondaryColor;", "vec4 v_2 = r0.zzzz;", "r0.xyz = v_1.xyz;", "r0.w = v_2.w;"}},
      {"1.1 cnd on r0.a",
       "ps.1.1\nmov r0, v0\ncnd r0, r0.a, v0, v1",
       D3DPS_VERSION(1, 1),
       {"((r0.wwww).w > 0.5 ? gl_Color : gl_SecondaryColor)"}},
      {"1.1 texture addressing",
       "ps.1.1\ntexcoord t0\ntexkill t1\ntexreg2ar t2, t0\ntexreg2gb t3, t0\nmov r0, t2",
       D3DPS_VERSION(1, 1),
       {"clamp(gl_TexCoord[0].xyz, 0.0, 1.0)", "if (any(lessThan((gl_TexCoord[1]).xyz, vec3(0.0)))) discard;",
        "d3d_Sampler2, vec2((t0).w, (t0).x)", "d3d_Sampler3, vec2((t0).y, (t0).z)"}},
      {"1.1 texm3x2",
       "ps.1.1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2",
       D3DPS_VERSION(1, 1),
       {"float p_1 = dot(gl_TexCoord[1].xyz, ((2.0 * t0 - 1.0)).xyz);",
        "texture2D(d3d_Sampler2, vec2(p_1, dot(gl_TexCoord[2].xyz"}},
      {"1.3 dp4, cmp and texm3x3",
       "ps.1.3\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\n"
       "dp4 r1, t3, v0\ncmp r0, r1, t0, v0",
       D3DPS_VERSION(1, 3),
       {"vec4(p_1, p_2, dot(gl_TexCoord[3].xyz", "vec4(dot(t3, gl_Color))", "greaterThanEqual(r1"}},
      {"1.4 two phases",
       "ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1_dw.xyw\nphase\ntexld r2, r1\nmul_x8 r0, r0, r2_x2",
       D3DPS_VERSION(1, 4),
       {"texture2D(d3d_Sampler0, (gl_TexCoord[0]).xy)", "vec4(gl_TexCoord[1].xy / gl_TexCoord[1].w, 1.0, 1.0)",
        "texture2D(d3d_Sampler2, (r1).xy)", "r0 * (2.0 * r2)", "*= 8.0", "clamp(v_3, -8.0, 8.0)"}},
      {"1.4 cnd per component and masks",
       "ps.1.4\ntexld r3, t2\ncnd r0.rg, r3, v0, v1\nmov r0.ba, r3",
       D3DPS_VERSION(1, 4),
       {"d3d_Sampler3", "greaterThan(r3, vec4(0.5))", "r0.xy = v_1.xy;", "r0.zw = v_2.zw;"}},
      {"2.0 declarations and sampling",
       "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s3\ntexld r0, t0, s3\nmul oC0, r0, v0",
       D3DPS_VERSION(2, 0),
       {"texture2D(d3d_Sampler3, (gl_TexCoord[0]).xy)", "oC0 = v_1;", "return oC0;"}},
      {"2.0 scalar and vector functions",
       "ps_2_0\ndef c0, 0.5, 2, 4, -1\nrcp r0.x, c0.x\nrsq r0.y, c0.z\npow r0.z, c0.x, c0.y\nexp r0.w, c0.w\n"
       "nrm r1, c0\nmax r2, r0, r1\nabs r2, r2\nfrc r2, r2\nm3x3 r3.xyz, r2, c4\ndp2add r3.w, r2, c0, c0.w\n"
       "sincos r4.xy, c0.x, c1, c2\ntexldp r5, t1, s0\ntexldb r6, t1, s1\nlog r4.z, r5.x\ncrs r5.xyz, r4, r6\n"
       "texkill r5\nmov_sat oC0, r3",
       D3DPS_VERSION(2, 0),
       {"vec4(1.0 / (c0.xxxx).x)", "inversesqrt(abs((c0.zzzz).x))", "pow(abs((c0.xxxx).x), (c0.yyyy).x)",
        "exp2((c0.wwww).x)", "c0 * inversesqrt(dot((c0).xyz, (c0).xyz))", "max(r0, r1)", "abs(r2)", "fract(r2)",
        "vec4(dot((r2).xyz, c4.xyz), dot((r2).xyz, c5.xyz), dot((r2).xyz, c6.xyz), 0.0)",
        "dot((r2).xy, (c0).xy) + (c0.wwww).x", "vec4(cos((c0.xxxx).x), sin((c0.xxxx).x), 0.0, 0.0)",
        "texture2DProj(d3d_Sampler0, gl_TexCoord[1])",
        "texture2D(d3d_Sampler1, (gl_TexCoord[1]).xy, (gl_TexCoord[1]).w)", "log2(abs((r5.xxxx).x))",
        "cross((r4).xyz, (r6).xyz)", "discard;", "clamp(v_"}},
  };
  for (const Translation& c : cases) {
    AssembledPixelShader out;
    std::string messages;
    // A refused program ends the whole test here, because there is no GLSL to search; the checks
    // below are EXPECTs, so a wrong fragment does not hide the ones after it.
    ASSERT_TRUE(AssemblePixelShader(c.source, out, messages)) << c.name << "\n" << messages;
    EXPECT_EQ(out.versionToken, c.version) << c.name;
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test: it gives 0 on a match and npos otherwise.
    EXPECT_EQ(out.glsl.rfind("vec4 d3d_PixelShader() {\n", 0), 0u) << c.name;
    size_t at = 0;
    for (const char* fragment : c.fragments) {
      size_t found = out.glsl.find(fragment, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": missing or out of order: " << fragment << "\n" << out.glsl;
      // The next search starts where this fragment starts, not behind its end, so neighbours may
      // overlap, and one fragment listed twice would be satisfied by a single occurrence. A
      // missing fragment leaves the position alone, and the rest are still looked for from the
      // last match.
      if (found != std::string::npos) at = found;
    }
  }
}

TEST(D3DXShaderAsm, RefusesFaultyProgramsNamingTheLine) {
  const struct {
    const char* source;
    // Matched as a part of the messages, so text around it is free to change. The row for oC1
    // expects the register in lower case, as oc1.
    const char* message;
  } cases[] = {
      {"", "line 0: the program is empty"},
      {"vs.1.1\nmov oPos, v0", "line 1: vertex shaders are not supported"},
      {"ps.3.0\nmov oC0, v0", "line 1: expected a pixel-shader version"},
      {"ps.1.1\nfoo r0, v0", "line 2: unknown instruction \"foo\""},
      {"ps.1.1\ntexld r0, t0", "line 2: instruction texld does not exist in ps.1.1"},
      {"ps.1.4\ntex t0\nmov r0, r0", "line 2: instruction tex does not exist in ps.1.4"},
      {"ps.1.1\ncmp r0, v0, v0, v1", "line 2: instruction cmp does not exist in ps.1.1"},
      {"ps.2.0\ncnd oC0, v0, v0, v1", "line 2: instruction cnd does not exist in ps.2.0"},
      {"ps.1.1\nmov r0, v0, v1", "line 2: mov takes 2 operand(s), found 3"},
      {"ps.1.1\nmov r2, v0\nmov r0, v0", "line 2: register r2 does not exist in this version"},
      {"ps.1.1\nmov r0, c8", "line 2: register c8 does not exist"},
      {"ps.1.1\nmov v0, r0", "line 2: register v0 cannot be written"},
      {"ps.1.1\nmov r0, r1", "line 2: register r1 is read before an instruction writes it"},
      {"ps.1.1\nmov r0, t0", "line 2: register t0 is read before an instruction writes it"},
      {"ps.1.1\nmov r0.bg, v0", "line 2: write mask \".bg\" must name components once, in order"},
      {"ps.1.1\nmov r0, v0.q", "line 2: bad component selector"},
      {"ps.1.1\nmov r0, v0_dz", "line 2: unknown register modifier \"_dz\""},
      {"ps.1.1\nmul_x3 r0, v0, v0", "line 2: unknown instruction modifier \"_x3\""},
      {"ps.1.1\ncnd r0, v0.a, v0, v1", "line 2: cnd needs r0.a as its condition"},
      {"ps.1.1\ndef c0, 1, x, 0, 0\nmov r0, c0", "line 2: def value \"x\" is not a number"},
      {"ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1", "line 3: instruction texbem is not supported"},
      {"ps.1.1\ntex t1\ntexreg2ar t0, t1\nmov r0, t0",
       "line 3: texreg2ar reads a texture register of an earlier stage"},
      {"ps.1.1\ntex t0\ntexm3x2tex t1, t0\nmov r0, t1", "line 3: texm3x2tex needs 1 pad instruction(s) before it"},
      {"ps.1.1\ntex t0", "line 2: the program never writes r0"},
      {"ps.1.1\n#define X 1\nmov r0, v0", "line 2: preprocessor directives are not supported"},
      {"ps.1.1\ntex t0\n+tex t1\nmov r0, t0", "line 3: only arithmetic instructions of 1.x programs can be co-issued"},
      {"ps.1.4\ntexld r0, r1\nmov r0, r0", "line 2: texld reads a texture coordinate register"},
      {"ps.1.4\nphase\nphase\nmov r0, v0", "line 3: phase appears twice"},
      {"ps_2_0\ndcl_cube s0\nmov oC0, v0", "line 2: samplers must be declared dcl_2d"},
      {"ps_2_0\ntexld r0, t0, s8\nmov oC0, r0", "line 2: register s8 does not exist"},
      {"ps_2_0\nrcp r0, v0\nmov oC0, r0", "line 2: a scalar source needs a single component selector"},
      {"ps_2_0\nmov oC1, v0", "line 2: register oc1 does not exist"},
      {"ps_2_0\nmov r0, v0", "line 2: the program never writes oC0"},
      {"ps_2_0\nm4x4 r0, v0, -c0\nmov oC0, r0", "line 2: m4x4 takes its matrix registers without modifiers"},
      {"ps_2_0\nm4x4 r0, v0, c30\nmov oC0, r0", "line 2: register c32 does not exist"},
  };
  for (const auto& c : cases) {
    AssembledPixelShader out;
    std::string messages;
    // An EXPECT, so one program wrongly accepted does not stop the remaining rows from being
    // tried.
    EXPECT_FALSE(AssemblePixelShader(c.source, out, messages)) << c.source;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.source << "\ngot: " << messages;
    // Some rows fail only on their third line, after instructions that translate well. Nothing of
    // that earlier work may be left in the result.
    EXPECT_TRUE(out.glsl.empty()) << c.source;
  }
}

}  // namespace

namespace {

TEST(D3DXShaderAsm, TheShippedShadersAssemble) {
  for (const char* name : {"pspost.txt", "pspost_grayscale.txt"}) {
    std::string text;
    // Stops the test when a file cannot be read; otherwise the empty text would be refused as an
    // empty program and the failure would point at the assembler.
    ASSERT_TRUE(platform::ReadWholeFile(vesk_test::SourceDir() + "/data/shaders/" + name, text)) << name;
    AssembledPixelShader out;
    std::string messages;
    // The GLSL itself is not compared, so the shaders can be edited without touching this test as
    // long as they stay within what the assembler takes.
    EXPECT_TRUE(AssemblePixelShader(text, out, messages)) << name << "\n" << messages;
  }
}

}  // namespace
