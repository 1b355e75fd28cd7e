// The OpenGL backend of the Direct3D 9 layer (compatibility profile through
// SDL2 and Mesa). Direct3D's conventions are kept by a few fixed choices:
// - everything is drawn into framebuffer objects whose row 0 is Direct3D's
//   top row (the back buffer too; Present blits it to the window upside
//   down), so texture rows, read-backs and render-to-texture agree;
// - the projection is corrected for that flip, for Direct3D's depth range 0
//   to 1 and for its pixel centres at whole coordinates;
// - the texture stages run on GL's texture-environment combiners; small
//   vertex programs draw pre-transformed vertices and point sprites.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/PL_D3DXMath.h"
#include "platform/d3d9/D3D9Internal.h"

namespace d3d9 {
namespace {

// Some render states carry a float's bits in a DWORD, so the bytes are copied instead of
// converting the number: 0x3F800000 comes back as 1.0f, where a cast would give about 1.07e9.
float bitsFloat(DWORD bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// D3DCOLOR packs alpha in the top byte, then red, green and blue; GL wants r, g, b, a. For example
// 0x80FF0000 becomes {1, 0, 0, 0.502}.
void colourFloats(D3DCOLOR colour, GLfloat out[4]) {
  out[0] = ((colour >> 16) & 0xFF) / 255.0f;
  out[1] = ((colour >> 8) & 0xFF) / 255.0f;
  out[2] = (colour & 0xFF) / 255.0f;
  out[3] = ((colour >> 24) & 0xFF) / 255.0f;
}

// Holds GL names only and frees nothing when destroyed. The names are deleted in flushLocked(), so
// an object has to be handed to Forget() for its GL storage to go.
struct GLTexture : GpuObject {
  GLuint name = 0;
  // Both stay 0 for a texture that is only sampled; PrepareRenderTarget() fills them.
  GLuint framebuffer = 0, depth = 0;  // render targets
};

// Like GLTexture, this has no destructor that touches GL: flushLocked() deletes the buffer name.
struct GLBuffer : GpuObject {
  GLuint name = 0;
  size_t size = 0;
};

GLenum blendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    // Every value without a case ends here, D3DBLEND_SRCALPHASAT among them.
    default:
      return GL_SRC_ALPHA_SATURATE;
  }
}

GLenum compareFunc(DWORD cmp) {
  // Indexed directly by D3DCMPFUNC, which runs from 1 (never) to 8 (always); slot 0 only fills the
  // gap. D3DCMP_LESSEQUAL is 4 and picks GL_LEQUAL.
  static const GLenum kFuncs[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  // The clamp keeps an out-of-range value inside the table, where it reads as "always".
  return kFuncs[std::min<DWORD>(cmp, 8)];
}

GLenum primitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
      return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    default:
      return GL_TRIANGLE_FAN;
  }
}

GLint addressMode(DWORD address) {
  switch (address) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    // Plain wrapping, and also the fallback for address modes without a case above.
    default:
      return GL_REPEAT;
  }
}

// A combiner source and operand for a Direct3D texture argument.
void combinerArg(DWORD arg, bool alpha, GLenum& source, GLenum& operand) {
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      source = GL_PRIMARY_COLOR;
      break;
    case D3DTA_TEXTURE:
      source = GL_TEXTURE;
      break;
    case D3DTA_TFACTOR:
      source = GL_CONSTANT;
      break;
    // D3DTA_CURRENT lands here. On the first unit GL_PREVIOUS means the primary colour, which
    // agrees with Direct3D, where "current" in stage 0 is the diffuse colour.
    default:
      source = GL_PREVIOUS;
      break;
  }
  const bool complement = (arg & D3DTA_COMPLEMENT) != 0;
  // The alpha half of a GL combiner accepts alpha operands only. The colour half may take either,
  // and reading alpha there is what replicates it over red, green and blue.
  if (alpha || (arg & D3DTA_ALPHAREPLICATE))
    operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
  else
    operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// Sets one half (colour or alpha) of a unit's combiner from a Direct3D op.
void setCombiner(bool alpha, DWORD op, DWORD arg1, DWORD arg2) {
  // Everything below acts on the active texture unit, so the caller selects the unit first. The
  // settings take effect only while the unit's environment mode is GL_COMBINE, which applyStages()
  // sets.
  const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
  const GLenum scaleName = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
  const GLenum sources[3] = {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB};
  const GLenum sourcesA[3] = {GL_SRC0_ALPHA, GL_SRC1_ALPHA, GL_SRC2_ALPHA};
  const GLenum operands[3] = {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB};
  const GLenum operandsA[3] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA};
  // Fills one argument slot. forceAlpha makes the colour half read the argument's alpha, which the
  // blend ops need for a weight that is the same for all three channels.
  auto source = [&](int slot, DWORD arg, bool forceAlpha) {
    GLenum src, operand;
    combinerArg(arg, alpha || forceAlpha, src, operand);
    glTexEnvi(GL_TEXTURE_ENV, alpha ? sourcesA[slot] : sources[slot], src);
    glTexEnvi(GL_TEXTURE_ENV, alpha ? operandsA[slot] : operands[slot], operand);
  };
  GLenum mode = GL_MODULATE;
  float scale = 1.0f;
  switch (op) {
    case D3DTOP_DISABLE:  // alpha only: the colour carries on unchanged
      mode = GL_REPLACE;
      source(0, D3DTA_CURRENT, false);
      break;
    case D3DTOP_SELECTARG1:
      mode = GL_REPLACE;
      source(0, arg1, false);
      break;
    case D3DTOP_SELECTARG2:
      mode = GL_REPLACE;
      source(0, arg2, false);
      break;
    // The three modulate ops share one body by falling through. 4X arrives at the next case with
    // scale 4, so the test there leaves it alone; 2X arrives with 1 and is raised to 2; plain
    // modulate keeps 1.
    case D3DTOP_MODULATE4X:
      scale = 4.0f;
      [[fallthrough]];
    case D3DTOP_MODULATE2X:
      if (scale == 1.0f) scale = 2.0f;
      [[fallthrough]];
    case D3DTOP_MODULATE:
      mode = GL_MODULATE;
      source(0, arg1, false);
      source(1, arg2, false);
      break;
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
      // GL_ADD_SIGNED computes a + b - 0.5 and GL_SUBTRACT computes a - b, so the argument order
      // is the same as Direct3D's. The 2X form differs from ADDSIGNED by its scale alone.
      mode = op == D3DTOP_ADD ? GL_ADD : op == D3DTOP_SUBTRACT ? GL_SUBTRACT : GL_ADD_SIGNED;
      if (op == D3DTOP_ADDSIGNED2X) scale = 2.0f;
      source(0, arg1, false);
      source(1, arg2, false);
      break;
    case D3DTOP_DOTPRODUCT3:
      // This mode writes the dot product to alpha as well as to colour, and GL then ignores the
      // unit's alpha combiner.
      mode = GL_DOT3_RGBA;
      source(0, arg1, false);
      source(1, arg2, false);
      break;
    default: {  // the four blends: arg1 * a + arg2 * (1 - a)
      mode = GL_INTERPOLATE;
      source(0, arg1, false);
      source(1, arg2, false);
      // The weight is the alpha that arg1 is multiplied by. With arg1 = 1.0, arg2 = 0.2 and a
      // weight of 0.25 the result is 0.25 + 0.15 = 0.4.
      DWORD weight = op == D3DTOP_BLENDDIFFUSEALPHA   ? D3DTA_DIFFUSE
                     : op == D3DTOP_BLENDTEXTUREALPHA ? D3DTA_TEXTURE
                     : op == D3DTOP_BLENDFACTORALPHA  ? D3DTA_TFACTOR
                                                      : D3DTA_CURRENT;
      source(2, weight, true);
    }
  }
  glTexEnvi(GL_TEXTURE_ENV, combine, mode);
  // Sent even when it is 1, because the unit keeps the scale of its last op: a modulate after a
  // MODULATE2X would otherwise come out twice as bright.
  glTexEnvf(GL_TEXTURE_ENV, scaleName, scale);
}

// A vertex program replaces the whole fixed vertex stage, so coordinates and colours reach the
// combiners or pixel shader only if it copies them. Both vertex programs end with this text. As a
// plain pointer to a literal it is ready before the std::string constants below are built from it.
const char* kTexCoordCopy =
    "  gl_TexCoord[0] = gl_MultiTexCoord0; gl_TexCoord[1] = gl_MultiTexCoord1;\n"
    "  gl_TexCoord[2] = gl_MultiTexCoord2; gl_TexCoord[3] = gl_MultiTexCoord3;\n"
    "  gl_TexCoord[4] = gl_MultiTexCoord4; gl_TexCoord[5] = gl_MultiTexCoord5;\n"
    "  gl_TexCoord[6] = gl_MultiTexCoord6; gl_TexCoord[7] = gl_MultiTexCoord7;\n"
    "  gl_FrontColor = gl_Color; gl_BackColor = gl_Color;\n"
    "  gl_FrontSecondaryColor = gl_SecondaryColor; gl_BackSecondaryColor = gl_SecondaryColor;\n";

// Pre-transformed vertices: (x, y, z, rhw) in render-target pixels.
const std::string kPretransformedProgram = std::string(
                                               "#version 120\n"
                                               "uniform vec4 d3d_Viewport;\n"  // x, y, width, height
                                               "void main() {\n"
                                               "  float w = gl_Vertex.w != 0.0 ? 1.0 / gl_Vertex.w : 1.0;\n"
                                               "  vec2 ndc = (gl_Vertex.xy + 0.5 - d3d_Viewport.xy) * 2.0 / "
                                               "d3d_Viewport.zw - 1.0;\n"
                                               "  gl_Position = vec4(ndc, gl_Vertex.z * 2.0 - 1.0, 1.0) * w;\n"
                                               "  gl_FogFragCoord = w;\n") +
                                           kTexCoordCopy + "}\n";

// Points with a per-vertex size and Direct3D's distance scale.
const std::string kPointProgram =
    std::string(
        "#version 120\n"
        "attribute float d3d_PointSize;\n"
        "uniform vec4 d3d_PointSizes;\n"  // state size, use vertex size, min, max
        "uniform vec4 d3d_PointScale;\n"  // A, B, C, viewport height (0: no scaling)
        "void main() {\n"
        "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
        "  gl_Position = gl_ProjectionMatrix * eye;\n"
        "  gl_ClipVertex = eye;\n"
        "  gl_FogFragCoord = abs(eye.z);\n"
        "  float size = d3d_PointSizes.y > 0.5 ? d3d_PointSize : d3d_PointSizes.x;\n"
        "  if (d3d_PointScale.w > 0.0) {\n"
        "    float d = length(eye.xyz);\n"
        "    size = d3d_PointScale.w * size * sqrt(1.0 / (d3d_PointScale.x + d3d_PointScale.y * d + "
        "d3d_PointScale.z * d * d));\n"
        "  }\n"
        "  gl_PointSize = clamp(size, d3d_PointSizes.z, d3d_PointSizes.w);\n") +
    kTexCoordCopy + "}\n";

// Goes in front of the shader's own text, so #version stays the first line. The samplers declared
// here are tied to texture units 0 to 7 in program().
const char* kPixelShaderPrologue =
    "#version 120\n"
    "uniform sampler2D d3d_Sampler0, d3d_Sampler1, d3d_Sampler2, d3d_Sampler3;\n"
    "uniform sampler2D d3d_Sampler4, d3d_Sampler5, d3d_Sampler6, d3d_Sampler7;\n"
    "uniform vec4 d3d_Fog;\n";  // mode (0 none, 1 exp, 2 exp2, 3 linear), start, end, density
// The text before this must define d3d_PixelShader() returning a vec4. Fixed-function fog does not
// run behind a fragment shader, so it is worked out here: f is the share of the unfogged colour.
// With linear fog from 10 to 50, a distance of 30 gives (50 - 30) / (50 - 10) = 0.5.
const char* kPixelShaderMain =
    "\nvoid main() {\n"
    "  vec4 c = d3d_PixelShader();\n"
    "  if (d3d_Fog.x > 0.5) {\n"
    "    float d = gl_FogFragCoord;\n"
    "    float f = d3d_Fog.x < 1.5 ? exp(-d * d3d_Fog.w) : d3d_Fog.x < 2.5 ? exp(-(d * d3d_Fog.w) * (d * "
    "d3d_Fog.w)) : (d3d_Fog.z - d) / (d3d_Fog.z - d3d_Fog.y);\n"
    "    c.rgb = mix(gl_Fog.color.rgb, c.rgb, clamp(f, 0.0, 1.0));\n"
    "  }\n"
    "  gl_FragColor = c;\n"
    "}\n";

// The values form the low two bits of the key in program(), so they must stay below 4.
// PreparePixelShader() walks from the first to the last, so they must also stay contiguous.
enum VertexKind { kFixedVertices = 0, kPretransformedVertices = 1, kPointVertices = 2 };
// Bound to this slot before each program is linked, so setArrays() can point the array at it
// without knowing which program will draw.
constexpr GLuint kPointSizeAttribute = 6;

// One linked program in the cache. A name of 0 marks a build that failed, and a location of -1 a
// uniform the program does not have, which useProgram() then skips.
struct Program {
  GLuint name = 0;
  GLint viewport = -1, pointSizes = -1, pointScale = -1, fog = -1;
};

// On success the caller owns the shader name. On failure the shader is deleted and set to 0, and
// the log holds up to 2047 characters of the driver's message.
bool compileShader(GLenum kind, const std::string& text, GLuint& shader, std::string& log) {
  shader = glCreateShader(kind);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  char buffer[2048] = {};
  glGetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
  log = buffer;
  glDeleteShader(shader);
  shader = 0;
  return false;
}

// What GL was last given of the lights and the material, compared byte for
// byte (0 against -0 counts as a change: sent again, which is harmless).
struct SentLights {
  // The view belongs in the comparison because GL stores lights and planes already transformed by
  // it: a camera move alone means they must be sent again.
  D3DMATRIX view;
  DWORD count = 0;
  std::array<D3DLIGHT9, kD3DMaxActiveLights> lights;
  DWORD clipPlaneEnable = 0;
  std::array<std::array<float, 4>, kD3DMaxClipPlanes> clipPlanes;
  // Zeroes the unused lights and planes too. Without that they would hold leftover stack bytes and
  // two equal sets would compare as different.
  SentLights() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
};
// The specular switch and the followed colour are kept with the material because sendMaterial()
// depends on all three.
struct SentMaterial {
  D3DMATERIAL9 material;
  DWORD specular;
  GLenum follow;
};
// Keeps `now` as what GL was last given; false when it is that already.
template <typename T>
bool changedFromSent(std::optional<T>& sent, const std::type_identity_t<T>& now) {
  // The new value is recorded before the caller has sent it, so a true result obliges the caller
  // to send. An empty optional always counts as changed, which is how reset() forces a resend. T
  // is deduced from `sent` alone, letting a D3DXMATRIX be passed where a D3DMATRIX is kept.
  if (sent && std::memcmp(&*sent, &now, sizeof now) == 0) return false;
  sent = now;
  return true;
}

// The 8 in the first sum is the two DWORDs, count and clipPlaneEnable; 16 is one plane of four
// floats. In the second, 8 is the specular flag plus the GLenum. A new field has to be added here
// as well.
static_assert(sizeof(SentLights) ==
                      sizeof(D3DMATRIX) + 8 + sizeof(D3DLIGHT9) * kD3DMaxActiveLights + 16 * kD3DMaxClipPlanes &&
                  sizeof(SentMaterial) == sizeof(D3DMATERIAL9) + 8,
              "compared byte for byte: no padding");

// Turns the device's recorded state into GL calls at draw time. DeviceState's dirty flags say what
// may have changed, and the caches kept here say what GL already has; both must stay true to GL
// for calls to be skipped correctly. Its GL work belongs on the thread that made it, with the
// context current; Forget() is written to be called from other threads too.
class GLBackend : public Backend {
 public:
  // Needs the context to be current already. The backend takes over the context and deletes it in
  // the destructor; the window stays the caller's.
  GLBackend(SDL_Window* window, SDL_GLContext context, const D3DPRESENT_PARAMETERS& params, UINT width, UINT height)
      : window_(window), context_(context), width_(width), height_(height), thread_(std::this_thread::get_id()) {
    // Types 0 and 1 do not name a sample count, so both give a single-sampled back buffer. From 2
    // upwards the type is the number of samples.
    samples_ = params.MultiSampleType >= 2 ? params.MultiSampleType : 0;
    GLenum colour = params.BackBufferFormat == D3DFMT_R5G6B5 ? GL_RGB565 : GL_RGBA8;
    GLenum depth = params.AutoDepthStencilFormat == D3DFMT_D16     ? GL_DEPTH_COMPONENT16
                   : params.AutoDepthStencilFormat == D3DFMT_D24X8 ? GL_DEPTH_COMPONENT24
                                                                   : GL_DEPTH24_STENCIL8;
    // A depth-only format cannot be attached at the combined depth-stencil point, so the
    // attachment follows the requested format.
    GLenum depthAttachment =
        params.AutoDepthStencilFormat == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    // A depth format of 0 tells makeTarget() to create no depth buffer.
    makeTarget(backFramebuffer_, backColour_, backDepth_, colour, params.EnableAutoDepthStencil ? depth : 0,
               depthAttachment, samples_);
    // Multisampled pixels can neither be read with glReadPixels nor blitted to a different size,
    // so resolve() first copies them into this single-sampled colour buffer.
    if (samples_) makeTarget(resolveFramebuffer_, resolveColour_, resolveDepth_, colour, 0, 0, 0);
    glGenSamplers(GLsizei(samplers_.size()), samplers_.data());
    // One sampler object stays bound to each unit for good and overrides the texture's own filter
    // and wrap settings. That lets one texture be used by two stages with different sampler
    // states.
    for (GLuint unit = 0; unit < samplers_.size(); ++unit) glBindSampler(unit, samplers_[unit]);
    // A white texture stands in for a stage without one.
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    const uint32_t whitePixel = 0xFFFFFFFF;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &whitePixel);
    // GL's default maximum level is 1000, which would make a one-level texture incomplete under a
    // mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // Without this GL ignores the gl_PointSize that the point program writes.
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    // Row 0 of the targets is the top row, so GL's lower-left origin falls on Direct3D's
    // upper-left corner of the sprite.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_BLEND);  // blending is switched by its factors (ONE, ZERO when off)
    glBlendFunc(GL_ONE, GL_ZERO);
    // The modelview stays the current matrix between calls. The glLoadMatrixf calls for the
    // world-view and for the lights rely on it, so code that switches the mode has to switch back.
    glMatrixMode(GL_MODELVIEW);
  }

  ~GLBackend() override {
    // Deletions act on the current context, so this one is made current before anything is
    // released.
    SDL_GL_MakeCurrent(window_, context_);
    flushForgotten();
    for (auto& entry : programs_)
      if (entry.second.name) glDeleteProgram(entry.second.name);
    glDeleteSamplers(GLsizei(samplers_.size()), samplers_.data());
    glDeleteTextures(1, &white_);
    deleteTarget(backFramebuffer_, backColour_, backDepth_);
    deleteTarget(resolveFramebuffer_, resolveColour_, resolveDepth_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
  }

  bool IsNull() const override { return false; }

  // Direct3D confines a clear to the viewport and ignores the write masks, while GL ignores the
  // viewport and obeys the masks. So the rectangles are clipped by hand and the masks opened
  // first.
  HRESULT Clear(DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z) override {
    flushForgotten();
    bindTarget(state);
    const D3DVIEWPORT9& vp = state.viewport;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
      GLfloat c[4];
      colourFloats(color, c);
      glClearColor(c[0], c[1], c[2], c[3]);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    // Nothing here tests or reads the stencil, so it is cleared with the
    // depth: Mesa then fills whole depth-stencil words, where keeping each
    // word's stencil byte reads every word back (three times the cost).
    if (flags & D3DCLEAR_ZBUFFER) {
      glClearDepth(z);
      glDepthMask(GL_TRUE);
      mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
    // The scissor is what limits glClear to a rectangle.
    glEnable(GL_SCISSOR_TEST);
    // Clips to the viewport: a rectangle from x = 10 to 200 in a viewport at X = 50 with width 100
    // becomes 50 to 150. An empty result returns early, since glScissor rejects a negative size.
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
      x1 = std::max<LONG>(x1, LONG(vp.X));
      y1 = std::max<LONG>(y1, LONG(vp.Y));
      x2 = std::min<LONG>(x2, LONG(vp.X + vp.Width));
      y2 = std::min<LONG>(y2, LONG(vp.Y + vp.Height));
      if (x2 <= x1 || y2 <= y1) return;
      glScissor(x1, y1, x2 - x1, y2 - y1);  // row 0 is the top row: no flip
      glClear(mask);
    };
    // No rectangles means the whole viewport; the huge bounds are cut down to it by the clipping.
    if (count == 0) clearRect(0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    glDisable(GL_SCISSOR_TEST);
    // The masks may have been forced open above, so the next draw must send the application's own
    // again.
    state.dirtyRenderStates.set(D3DRS_COLORWRITEENABLE);
    state.dirtyRenderStates.set(D3DRS_ZWRITEENABLE);
    return S_OK;
  }

  // The order of steps matters. bindTarget() may mark depth testing and transforms dirty, and
  // applyRenderStates() may mark lights and stages dirty, so each runs before the step that
  // consumes its marks. Returns early, with nothing drawn, if a stage or program cannot be set up.
  HRESULT Draw(DeviceState& state, const DrawCall& call) override {
    flushForgotten();
    const VertexLayout& layout = *call.layout;
    // Pre-transformed points take the pre-transformed program instead, which does not write a
    // point size.
    const bool points = call.type == D3DPT_POINTLIST && !layout.pretransformed;
    const VertexKind kind = layout.pretransformed ? kPretransformedVertices : points ? kPointVertices : kFixedVertices;
    bindTarget(state);
    applyViewport(state, kind);
    applyRenderStates(state);
    applyLightsAndTransforms(state, layout, kind);
    HRESULT result = applyStages(state, layout, kind);
    if (FAILED(result)) return result;
    if (!useProgram(state, kind)) return D3DERR_DRIVERINTERNALERROR;
    // Vertices.
    // An address in user memory or an offset into the bound buffer, added as
    // integers: null plus an offset is undefined behaviour.
    uintptr_t base = 0;
    if (call.vertexBuffer) {
      // A plain draw reads exactly its own vertices, so only those need to
      // reach the GPU now: a large dynamic batch locked whole but drawn in
      // part is not sent whole every frame.
      size_t usedBegin = 0, usedEnd = SIZE_MAX;
      if (!call.indexed) {
        // With no vertexOffset, startVertex 100, stride 32 and 50 vertices, the draw reads bytes
        // 3200 to 4800. An indexed draw may reach any vertex, so it keeps the full range.
        usedBegin = size_t(call.vertexOffset) + size_t(call.startVertex) * call.stride;
        usedEnd = usedBegin + size_t(call.vertexCount) * call.stride;
      }
      GLBuffer& buffer = upload(call.vertexBuffer->data, GL_ARRAY_BUFFER, usedBegin, usedEnd);
      glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
      base = uintptr_t(call.vertexOffset);
    } else {
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      base = reinterpret_cast<uintptr_t>(call.userVertices);
    }
    // The start vertex is folded into the array address, which is why glDrawArrays below begins at
    // 0. Indexed draws pass baseVertex to GL instead.
    if (!call.indexed) base += size_t(call.startVertex) * call.stride;
    // A buffer name of 0 tells setArrays() that the vertices are in user memory. For a vertex
    // buffer, upload() above has already made sure that the GL object exists.
    setArrays(state, layout, call.vertexBuffer ? static_cast<GLBuffer*>(call.vertexBuffer->data.gpu.get())->name : 0,
              base, call.stride, kind);
    const GLenum mode = primitiveMode(call.type);
    if (!call.indexed) {
      glDrawArrays(mode, 0, GLsizei(call.vertexCount));
    } else {
      const GLenum type = call.indexFormat == D3DFMT_INDEX16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
      const size_t indexBytes = call.indexFormat == D3DFMT_INDEX16 ? 2 : 4;
      const uint8_t* indices;
      if (call.indexBuffer) {
        GLBuffer& buffer = upload(call.indexBuffer->data, GL_ELEMENT_ARRAY_BUFFER);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.name);
        // With an element buffer bound, GL reads this pointer as a byte offset: startIndex 30 with
        // 16-bit indices gives 60.
        indices = reinterpret_cast<const uint8_t*>(uintptr_t(call.startIndex * indexBytes));
      } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        indices = call.userIndices;
      }
      // For an indexed draw, vertexCount is the number of indices to read.
      glDrawElementsBaseVertex(mode, GLsizei(call.vertexCount), type, indices, call.baseVertex);
    }
    return S_OK;
  }

  // Blits to the window's framebuffer 0 and swaps. Blits obey the scissor test, which Clear()
  // switches off again when it is done.
  HRESULT Present() override {
    flushForgotten();
    GLuint source = resolve();
    int windowWidth = 0, windowHeight = 0;
    SDL_GL_GetDrawableSize(window_, &windowWidth, &windowHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The destination runs from windowHeight down to 0, which turns the top-row-first image
    // upright for GL's window. Filtering is needed only when the sizes differ.
    glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT,
                      (GLint(width_) == windowWidth && GLint(height_) == windowHeight) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window_);
    // The bindings were changed behind bindTarget()'s back; ~0u means "unknown" and makes it bind
    // again.
    boundFramebuffer_ = ~0u;
    return S_OK;
  }

  // Writes tightly packed 4-byte BGRA pixels, so `bgra` must have room for width * height * 4
  // bytes.
  HRESULT ReadRenderTarget(DeviceState&, Surface& target, uint8_t* bgra) override {
    GLuint framebuffer;
    if (target.IsBackBuffer()) {
      framebuffer = resolve();
    } else {
      // A missing owner, missing GPU object or object of another type all end as null and are
      // refused.
      auto* texture = target.Owner() ? dynamic_cast<GLTexture*>(target.Owner()->gpu.get()) : nullptr;
      if (!texture) return Refuse(D3DERR_INVALIDCALL, "GetRenderTargetData: the render target has no storage");
      framebuffer = texture->framebuffer;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // Rows arrive top first without a flip, because row 0 of the targets is already Direct3D's top
    // row.
    glReadPixels(0, 0, GLsizei(target.Desc().Width), GLsizei(target.Desc().Height), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    boundFramebuffer_ = ~0u;
    return glGetError() == GL_NO_ERROR ? S_OK : Refuse(D3DERR_DRIVERINTERNALERROR, "GetRenderTargetData: GL error");
  }

  // Gives the texture its GL storage, a depth-stencil buffer of its own and a framebuffer joining
  // the two. bindTarget() relies on this having run before the texture is drawn into. The storage
  // is RGBA8 whatever format the texture names.
  HRESULT PrepareRenderTarget(Texture& texture) override {
    auto gpu = std::make_unique<GLTexture>();
    glGenTextures(1, &gpu->name);
    glBindTexture(GL_TEXTURE_2D, gpu->name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(texture.Width()), GLsizei(texture.Height()), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenRenderbuffers(1, &gpu->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, gpu->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(texture.Width()), GLsizei(texture.Height()));
    glGenFramebuffers(1, &gpu->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gpu->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->name, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gpu->depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    boundFramebuffer_ = ~0u;
    // The bind above replaced what the active unit held, so the remembered names are dropped.
    boundTextures_.fill(~0u);
    // The object is stored even when the framebuffer is incomplete, so its GL names still have an
    // owner.
    texture.gpu = std::move(gpu);
    texture.dirty = false;
    return complete ? S_OK : Refuse(D3DERR_OUTOFVIDEOMEMORY, "CreateTexture: render target incomplete");
  }

  // Links the shader with all three vertex kinds up front. A shader that does not compile is thus
  // refused at creation, and later draws find their program in the cache.
  HRESULT PreparePixelShader(PixelShader& shader) override {
    for (int kind = kFixedVertices; kind <= kPointVertices; ++kind)
      if (!program(VertexKind(kind), &shader))
        return Refuse(D3DERR_INVALIDCALL, "CreatePixelShader: the translated program does not compile");
    return S_OK;
  }

  // Takes ownership. GL names can be deleted only where the context is current, so another thread
  // just leaves the object in the queue for the next flush; the owning thread empties the queue at
  // once.
  void Forget(std::unique_ptr<GpuObject> gpu) override {
    std::lock_guard<std::mutex> guard(forgottenMutex_);
    forgotten_.push_back(std::move(gpu));
    // The mutex is already held and is not recursive, so this calls flushLocked() and not
    // flushForgotten().
    if (std::this_thread::get_id() == thread_) flushLocked();
  }

 private:
  void makeTarget(GLuint& framebuffer, GLuint& colour, GLuint& depth, GLenum colourFormat, GLenum depthFormat,
                  GLenum depthAttachment, GLsizei samples) {
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    // A sample count of 0 gives ordinary single-sampled storage. The depth buffer below uses the
    // same count, as a framebuffer with differing counts is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, colourFormat, GLsizei(width_), GLsizei(height_));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (depthFormat) {
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, depthFormat, GLsizei(width_), GLsizei(height_));
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, depth);
    }
  }

  // GL names that are 0 were never created and are skipped, as for a back buffer without depth or
  // an unused resolve target.
  void deleteTarget(GLuint& framebuffer, GLuint& colour, GLuint& depth) {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (colour) glDeleteRenderbuffers(1, &colour);
    if (depth) glDeleteRenderbuffers(1, &depth);
    framebuffer = colour = depth = 0;
  }

  // The single-sample back buffer (resolving the multisampled one first).
  GLuint resolve() {
    if (!samples_) return backFramebuffer_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    // A multisample resolve needs source and destination of the same size, so scaling is left to
    // Present().
    glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, 0, GLint(width_), GLint(height_), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    boundFramebuffer_ = ~0u;
    return resolveFramebuffer_;
  }

  // Run at the start of Clear(), Draw() and Present() and in the destructor, where the context is
  // expected to be current.
  void flushForgotten() {
    std::lock_guard<std::mutex> guard(forgottenMutex_);
    flushLocked();
  }

  // The caller holds forgottenMutex_ and has the context current.
  void flushLocked() {
    for (auto& gpu : forgotten_) {
      if (auto* texture = dynamic_cast<GLTexture*>(gpu.get())) {
        // GL may give a deleted name to the next texture. If the old name stayed in the cache,
        // that new texture would look bound already and its bind would be skipped.
        for (GLuint& bound : boundTextures_)
          if (bound == texture->name) bound = ~0u;
        glDeleteTextures(1, &texture->name);
        if (texture->framebuffer) glDeleteFramebuffers(1, &texture->framebuffer);
        if (texture->depth) glDeleteRenderbuffers(1, &texture->depth);
        // The same reuse can happen with framebuffer names.
        if (boundFramebuffer_ == texture->framebuffer) boundFramebuffer_ = ~0u;
      } else if (auto* buffer = dynamic_cast<GLBuffer*>(gpu.get())) {
        glDeleteBuffers(1, &buffer->name);
        // The remembered array setup may name this buffer; a new buffer with the same name and
        // layout would otherwise match it and the pointers would not be set again.
        arraysKey_ = {};
      }
    }
    forgotten_.clear();
  }

  // Sends the changed bytes that [usedBegin, usedEnd) covers; what stays
  // unsent keeps its mark for a later draw. A part in the middle of the
  // changed range is sent, but the whole range stays marked (sending it
  // again is harmless).
  GLBuffer& upload(BufferData& data, GLenum target, size_t usedBegin = 0, size_t usedEnd = SIZE_MAX) {
    auto* buffer = static_cast<GLBuffer*>(data.gpu.get());
    // The first use creates the GL buffer and sends the whole contents, whatever range was asked
    // for, so nothing is left marked.
    if (!buffer) {
      auto made = std::make_unique<GLBuffer>();
      glGenBuffers(1, &made->name);
      glBindBuffer(target, made->name);
      glBufferData(target, GLsizeiptr(data.bytes.size()), data.bytes.data(),
                   (data.usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
      made->size = data.bytes.size();
      buffer = made.get();
      data.gpu = std::move(made);
      data.dirtyBegin = data.dirtyEnd = 0;
      arraysKey_ = {};
    } else if (data.dirtyEnd > data.dirtyBegin) {
      // Only the overlap of changed and used bytes is sent. With 0 to 1000 changed, a draw using 0
      // to 400 sends 400 bytes and leaves 400 to 1000 marked; a later one using 600 to 800 sends
      // those and the mark stays at 400 to 1000.
      const size_t begin = std::max<size_t>(data.dirtyBegin, usedBegin);
      const size_t end = std::min<size_t>(data.dirtyEnd, usedEnd);
      if (begin < end) {
        glBindBuffer(target, buffer->name);
        glBufferSubData(target, GLintptr(begin), GLsizeiptr(end - begin), data.bytes.data() + begin);
        if (begin == data.dirtyBegin && end == data.dirtyEnd)
          data.dirtyBegin = data.dirtyEnd = 0;
        else if (begin == data.dirtyBegin)
          data.dirtyBegin = UINT(end);
        else if (end == data.dirtyEnd)
          data.dirtyEnd = UINT(begin);
      }
    }
    // The buffer is not bound when nothing had to be sent, so callers bind it themselves.
    return *buffer;
  }

  // Binds the target and brings the viewport up to date; Clear() and Draw() both begin their state
  // work here. A render-target texture must already have its GPU object.
  void bindTarget(DeviceState& state) {
    GLuint framebuffer = backFramebuffer_;
    if (!state.renderTarget->IsBackBuffer()) {
      Texture* owner = state.renderTarget->Owner();
      framebuffer = static_cast<GLTexture*>(owner->gpu.get())->framebuffer;
    }
    if (framebuffer != boundFramebuffer_) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      boundFramebuffer_ = framebuffer;
    }
    if (state.dirtyTarget) {
      state.dirtyTarget = false;
      // Depth testing also depends on whether a depth surface is set, so that state is worked out
      // again after a target change.
      state.dirtyRenderStates.set(D3DRS_ZENABLE);
    }
    if (state.dirtyViewport) {
      const D3DVIEWPORT9& vp = state.viewport;
      glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
      state.dirtyViewport = false;
      // The corrected projection contains 1 / width and 1 / height of the viewport, so it has to
      // be rebuilt.
      state.dirtyTransforms = true;
      // MinZ and MaxZ may have changed as well; -1 makes applyViewport() send the depth range
      // again.
      depthRangeKind_ = -1;
    }
  }

  void applyViewport(DeviceState& state, VertexKind kind) {
    // Pre-transformed depth is used as it is; other vertices go through the
    // viewport's depth range.
    const int rangeKind = kind == kPretransformedVertices ? 1 : 0;
    if (rangeKind == depthRangeKind_) return;
    depthRangeKind_ = rangeKind;
    if (rangeKind)
      glDepthRange(0.0, 1.0);
    else
      glDepthRange(state.viewport.MinZ, state.viewport.MaxZ);
  }

  void applyRenderStates(DeviceState& state) {
    if (state.dirtyRenderStates.none()) return;
    const auto& rs = state.renderStates;
    auto dirty = [&](DWORD s) { return state.dirtyRenderStates.test(s); };
    auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    // Without a depth surface the test is off whatever the render state says.
    if (dirty(D3DRS_ZENABLE)) toggle(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE && state.depthStencil);
    if (dirty(D3DRS_ZWRITEENABLE)) glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (dirty(D3DRS_ZFUNC)) glDepthFunc(compareFunc(rs[D3DRS_ZFUNC]));
    if (dirty(D3DRS_FILLMODE))
      glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                       : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                 : GL_FILL);
    if (dirty(D3DRS_SHADEMODE)) glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    if (dirty(D3DRS_ALPHATESTENABLE)) toggle(GL_ALPHA_TEST, rs[D3DRS_ALPHATESTENABLE]);
    // GL takes the reference as 0 to 1, so 128 becomes about 0.502. Function and reference go in
    // one call, hence either change sends both.
    if (dirty(D3DRS_ALPHAFUNC) || dirty(D3DRS_ALPHAREF))
      glAlphaFunc(compareFunc(rs[D3DRS_ALPHAFUNC]), rs[D3DRS_ALPHAREF] / 255.0f);
    if (dirty(D3DRS_ALPHABLENDENABLE) || dirty(D3DRS_SRCBLEND) || dirty(D3DRS_DESTBLEND)) {
      // GL_BLEND itself stays enabled; ONE and ZERO write the source unchanged, which equals
      // blending being off.
      if (rs[D3DRS_ALPHABLENDENABLE])
        glBlendFunc(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]));
      else
        glBlendFunc(GL_ONE, GL_ZERO);
    }
    if (dirty(D3DRS_BLENDOP)) {
      // Indexed by D3DBLENDOP, which runs from 1 (add) to 5 (max); slot 0 repeats add.
      static const GLenum kOps[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                    GL_MIN,      GL_MAX};
      glBlendEquation(kOps[std::min<DWORD>(rs[D3DRS_BLENDOP], 5)]);
    }
    if (dirty(D3DRS_CULLMODE)) {
      // Row 0 on top turns Direct3D's screen winding into GL's: Direct3D's
      // clockwise triangles are GL's counter-clockwise ones.
      toggle(GL_CULL_FACE, rs[D3DRS_CULLMODE] != D3DCULL_NONE);
      // GL culls back faces by default and glCullFace is not called here, so naming the front
      // winding decides what is dropped: with D3DCULL_CCW, GL's counter-clockwise triangles are
      // the front ones and stay.
      glFrontFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_CW : GL_CCW);
    }
    if (dirty(D3DRS_DITHERENABLE)) toggle(GL_DITHER, rs[D3DRS_DITHERENABLE]);
    if (dirty(D3DRS_MULTISAMPLEANTIALIAS)) toggle(GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS]);
    if (dirty(D3DRS_COLORWRITEENABLE)) {
      DWORD mask = rs[D3DRS_COLORWRITEENABLE];
      // Bits 1, 2, 4 and 8 are red, green, blue and alpha, so a mask of 7 writes colour and leaves
      // alpha alone.
      glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                  mask & 8 ? GL_TRUE : GL_FALSE);
    }
    if (dirty(D3DRS_FOGENABLE) || dirty(D3DRS_FOGTABLEMODE) || dirty(D3DRS_FOGVERTEXMODE) || dirty(D3DRS_FOGSTART) ||
        dirty(D3DRS_FOGEND) || dirty(D3DRS_FOGDENSITY) || dirty(D3DRS_FOGCOLOR)) {
      // Table fog takes precedence over vertex fog when both modes are set.
      DWORD mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
      // These four floats have the layout of the d3d_Fog uniform, and useProgram() passes them on.
      // The D3DFOGMODE values 0 to 3 are the mode numbers the shader text tests; 0 also stands for
      // fog switched off.
      fog_[0] = rs[D3DRS_FOGENABLE] ? float(mode) : 0.0f;
      fog_[1] = bitsFloat(rs[D3DRS_FOGSTART]);
      fog_[2] = bitsFloat(rs[D3DRS_FOGEND]);
      fog_[3] = bitsFloat(rs[D3DRS_FOGDENSITY]);
      // Fog that is enabled but has no mode gives 0 here too, so GL fog stays off and the
      // GL_LINEAR chosen below has no effect.
      toggle(GL_FOG, fog_[0] > 0.5f);
      glFogi(GL_FOG_MODE, mode == D3DFOG_EXP ? GL_EXP : mode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
      glFogf(GL_FOG_START, fog_[1]);
      glFogf(GL_FOG_END, fog_[2]);
      glFogf(GL_FOG_DENSITY, fog_[3]);
      GLfloat colour[4];
      colourFloats(rs[D3DRS_FOGCOLOR], colour);
      glFogfv(GL_FOG_COLOR, colour);
    }
    if (dirty(D3DRS_AMBIENT)) {
      GLfloat ambient[4];
      colourFloats(rs[D3DRS_AMBIENT], ambient);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    }
    if (dirty(D3DRS_LOCALVIEWER)) glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs[D3DRS_LOCALVIEWER] ? 1 : 0);
    if (dirty(D3DRS_NORMALIZENORMALS)) toggle(GL_NORMALIZE, rs[D3DRS_NORMALIZENORMALS]);
    if (dirty(D3DRS_POINTSPRITEENABLE)) {
      const bool on = rs[D3DRS_POINTSPRITEENABLE] != 0;
      toggle(GL_POINT_SPRITE, on);
      // Coordinate replacement is a setting of each texture unit, so it is switched on all of
      // them.
      for (GLuint unit = 0; unit < kD3DMaxTextureStages; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, on ? GL_TRUE : GL_FALSE);
      }
      // Unit 0 is left active, as elsewhere in this class, because code that binds textures
      // outside the stage loop depends on it.
      glActiveTexture(GL_TEXTURE0);
    }
    // These states are not sent here: applyLightsAndTransforms() reads them and decides what to
    // send.
    if (dirty(D3DRS_TEXTUREFACTOR) || dirty(D3DRS_LIGHTING) || dirty(D3DRS_SPECULARENABLE) ||
        dirty(D3DRS_COLORVERTEX) || dirty(D3DRS_DIFFUSEMATERIALSOURCE) || dirty(D3DRS_SPECULARMATERIALSOURCE) ||
        dirty(D3DRS_AMBIENTMATERIALSOURCE) || dirty(D3DRS_EMISSIVEMATERIALSOURCE) || dirty(D3DRS_CLIPPLANEENABLE))
      state.dirtyLights = true;
    // One bit per stage for all eight: the factor is stored in every unit's environment colour.
    if (dirty(D3DRS_TEXTUREFACTOR)) state.dirtyStages = 0xFF;
    // Clears the marks of states not handled above as well. Point sizes, for instance, are read
    // straight from the state in useProgram() on each draw.
    state.dirtyRenderStates.reset();
  }

  // Lights, clip planes and the material, then the world-view and the
  // corrected projection.
  void applyLightsAndTransforms(DeviceState& state, const VertexLayout& layout, VertexKind kind) {
    const auto& rs = state.renderStates;
    // The vertex programs do not compute lighting, so just the fixed vertex path can be lit.
    const bool lit = rs[D3DRS_LIGHTING] && kind == kFixedVertices;
    if (lit != lit_) {
      lit ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
      lit_ = lit;
    }
    // Material colours taken from the vertex: GL follows one of them.
    GLenum follow = 0;
    // Following the vertex colour makes sense only when the vertices have a diffuse colour.
    if (lit && rs[D3DRS_COLORVERTEX] && layout.diffuse >= 0) {
      const bool diffuse = rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
      const bool ambient = rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
      if (diffuse && ambient)
        follow = GL_AMBIENT_AND_DIFFUSE;
      else if (diffuse)
        follow = GL_DIFFUSE;
      else if (ambient)
        follow = GL_AMBIENT;
      else if (rs[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1)
        follow = GL_EMISSION;
      else if (rs[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1)
        follow = GL_SPECULAR;
    }
    // The followed colour depends on the vertex layout, so it can change between draws with no
    // render state touched.
    if (follow != follow_) state.dirtyLights = true;
    if (state.dirtyLights) {
      state.dirtyLights = false;
      // The renderer takes the same lights off and puts them back around
      // every unit and sets each subset's material: only what differs from
      // GL's copy is sent (half the GL calls of a draw in a big fight).
      SentLights lights;
      lights.view = state.view;
      // Lights beyond the limit are left out, in the order they were enabled.
      lights.count = DWORD(std::min<size_t>(state.enabledLights.size(), kD3DMaxActiveLights));
      for (DWORD i = 0; i < lights.count; ++i) lights.lights[i] = state.lights[state.enabledLights[i]];
      lights.clipPlaneEnable = rs[D3DRS_CLIPPLANEENABLE];
      for (GLuint i = 0; i < kD3DMaxClipPlanes; ++i)
        if ((lights.clipPlaneEnable >> i) & 1) lights.clipPlanes[i] = state.clipPlanes[i];
      if (changedFromSent(sentLights_, lights)) {
        sendLights(lights);
        // sendLights() leaves the view alone in GL's modelview. Forgetting the sent matrix makes
        // the block below load the world-view again even if it has not changed.
        sentModelView_.reset();
        state.dirtyTransforms = true;
      }
      SentMaterial material{state.material, rs[D3DRS_SPECULARENABLE], follow};
      if (changedFromSent(sentMaterial_, material)) sendMaterial(material);
      follow_ = follow;
    }
    // Unlit vertices add their specular colour when specular is on.
    const bool colourSum = !lit && rs[D3DRS_SPECULARENABLE] && layout.specular >= 0;
    if (colourSum != colourSum_) {
      colourSum ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
      colourSum_ = colourSum;
    }
    if (state.dirtyTransforms) {
      state.dirtyTransforms = false;
      D3DXMATRIX worldView;
      D3DXMatrixMultiply(&worldView, &state.world, &state.view);
      // Direct3D's row-major matrices for row vectors have the same memory layout as GL's
      // column-major ones for column vectors, so no transpose is needed.
      if (changedFromSent(sentModelView_, worldView)) glLoadMatrixf(&worldView.m[0][0]);
      // clip' = clip * fix: y flipped (row 0 on top), half a pixel towards
      // the lower right (Direct3D's pixel centres), z from 0..w to -w..w.
      const float dx = 1.0f / float(state.viewport.Width), dy = 1.0f / float(state.viewport.Height);
      D3DMATRIX projection = state.projection;
      for (int r = 0; r < 4; ++r) {
        // Column 3 produces clip w. Scaling the offset by it makes the shift exactly half a pixel
        // after the division by w, at any depth.
        const float w = state.projection.m[r][3];
        projection.m[r][0] = state.projection.m[r][0] + w * dx;
        projection.m[r][1] = -state.projection.m[r][1] + w * dy;
        // A depth of 0 becomes -w and a depth of w becomes 2w - w = w, the two ends of GL's range.
        projection.m[r][2] = 2.0f * state.projection.m[r][2] - w;
      }
      if (changedFromSent(sentProjection_, projection)) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(&projection.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
      }
    }
  }

  // Lights and clip planes are given in world space: GL takes them through
  // the view matrix, which leaves the model-view to be loaded again.
  void sendLights(const SentLights& sent) {
    // GL transforms light positions, spot directions and planes by the modelview in force when
    // they are set, so the view has to be loaded first.
    glLoadMatrixf(&sent.view.m[0][0]);
    for (GLuint i = 0; i < kD3DMaxActiveLights; ++i) {
      const GLenum name = GL_LIGHT0 + i;
      // The loop covers every slot so that lights enabled by an earlier set are switched off.
      if (i >= sent.count) {
        glDisable(name);
        continue;
      }
      const D3DLIGHT9& light = sent.lights[i];
      glEnable(name);
      glLightfv(name, GL_DIFFUSE, &light.Diffuse.r);
      glLightfv(name, GL_SPECULAR, &light.Specular.r);
      glLightfv(name, GL_AMBIENT, &light.Ambient.r);
      GLfloat position[4] = {light.Position.x, light.Position.y, light.Position.z, 1.0f};
      if (light.Type == D3DLIGHT_DIRECTIONAL) {
        // Direct3D gives the way the light travels, while GL wants the way towards it, with w = 0
        // for a light at infinity. Light going straight down, (0, -1, 0), becomes (0, 1, 0, 0).
        position[0] = -light.Direction.x;
        position[1] = -light.Direction.y;
        position[2] = -light.Direction.z;
        position[3] = 0.0f;
      }
      glLightfv(name, GL_POSITION, position);
      glLightf(name, GL_CONSTANT_ATTENUATION, light.Attenuation0);
      glLightf(name, GL_LINEAR_ATTENUATION, light.Attenuation1);
      glLightf(name, GL_QUADRATIC_ATTENUATION, light.Attenuation2);
      if (light.Type == D3DLIGHT_SPOT) {
        glLightfv(name, GL_SPOT_DIRECTION, &light.Direction.x);
        // Phi is the full cone in radians, and GL wants half of it in degrees, 90 at most: 1.0472
        // becomes 30.
        glLightf(name, GL_SPOT_CUTOFF, std::min(90.0f, light.Phi * 0.5f * 57.29578f));
        glLightf(name, GL_SPOT_EXPONENT, std::clamp(light.Falloff, 0.0f, 128.0f));
      } else {
        // 180 means no cone. It has to be set in case the same slot held a spot light before.
        glLightf(name, GL_SPOT_CUTOFF, 180.0f);
      }
    }
    for (GLuint i = 0; i < kD3DMaxClipPlanes; ++i) {
      const bool on = (sent.clipPlaneEnable >> i) & 1;
      if (on) {
        const GLdouble plane[4] = {sent.clipPlanes[i][0], sent.clipPlanes[i][1], sent.clipPlanes[i][2],
                                   sent.clipPlanes[i][3]};
        glClipPlane(GL_CLIP_PLANE0 + i, plane);
      }
      on ? glEnable(GL_CLIP_PLANE0 + i) : glDisable(GL_CLIP_PLANE0 + i);
    }
  }

  void sendMaterial(const SentMaterial& sent) {
    // While colour material is on, GL ignores glMaterial for the followed colour, so it is
    // switched off before the material is sent.
    glDisable(GL_COLOR_MATERIAL);
    const D3DMATERIAL9& m = sent.material;
    const GLfloat black[4] = {0, 0, 0, 0};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, sent.specular ? &m.Specular.r : black);
    // GL accepts a shininess of 0 to 128 and rejects other values, which would leave the old one
    // in place.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.Power, 0.0f, 128.0f));
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, sent.specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    if (sent.follow) {
      // The followed colour is chosen before enabling. The other way round, GL would first copy
      // the vertex colour into whichever one was followed last.
      glColorMaterial(GL_FRONT_AND_BACK, sent.follow);
      glEnable(GL_COLOR_MATERIAL);
    }
  }

  // Brings the dirty texture stages up to date: texture, sampler and combiner. Also used under a
  // pixel shader, which ignores the combiners but needs the textures and samplers.
  HRESULT applyStages(DeviceState& state, const VertexLayout& layout, VertexKind kind) {
    // Textures first: an upload may be due even when no stage state changed.
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
      Texture* texture = state.textures[stage];
      // Render targets are left out, since their contents are drawn by the GPU and not uploaded.
      if (texture && texture->dirty && !texture->IsRenderTarget()) {
        uploadTexture(*texture);
        boundTextures_[stage] = ~0u;
        state.dirtyStages |= 1u << stage;
      }
    }
    if (!state.dirtyStages) return S_OK;
    const bool shader = state.pixelShader != nullptr;
    bool enabled = true;
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
      const auto& ts = state.stageStates[stage];
      // The first stage whose colour op is DISABLE switches off all stages after it. A pixel
      // shader ignores these ops, so under one every stage stays on.
      enabled = enabled && (shader || ts[D3DTSS_COLOROP] != D3DTOP_DISABLE);
      // A stage that is not dirty can still change here, because an earlier stage was disabled or
      // enabled again.
      if (!(state.dirtyStages & (1u << stage)) && enabled == stageEnabled_[stage]) continue;
      glActiveTexture(GL_TEXTURE0 + stage);
      if (enabled != stageEnabled_[stage]) {
        enabled ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        stageEnabled_[stage] = enabled;
      }
      // Skipping the settings loses nothing: once the stage is enabled again it differs from
      // stageEnabled_, and everything is sent then.
      if (!enabled) continue;
      Texture* texture = state.textures[stage];
      // A texture that has no GPU object also gets the white one, which leaves a modulated colour
      // unchanged.
      GLuint name = texture && texture->gpu ? static_cast<GLTexture*>(texture->gpu.get())->name : white_;
      if (boundTextures_[stage] != name) {
        glBindTexture(GL_TEXTURE_2D, name);
        boundTextures_[stage] = name;
      }
      applySampler(stage, state.samplerStates[stage], texture);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
      GLfloat factor[4];
      // GL_CONSTANT in the combiners reads this colour, which is how D3DTA_TFACTOR is provided.
      colourFloats(state.renderStates[D3DRS_TEXTUREFACTOR], factor);
      glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
      setCombiner(false, ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2]);
      setCombiner(true, ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]);
    }
    glActiveTexture(GL_TEXTURE0);
    state.dirtyStages = 0;
    (void)layout;
    (void)kind;
    return S_OK;
  }

  void applySampler(DWORD stage, const std::array<DWORD, kD3DSamplerStateCount>& ss, Texture* texture) {
    const GLuint sampler = samplers_[stage];
    const bool mipmapped = texture && texture->GetLevelCount() > 1;
    const bool anisotropic =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // The comparison relies on the filter order: none 0, point 1, linear 2, anisotropic 3.
    // Anisotropic therefore counts as linear here and adds its sample limit below.
    const bool minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mipmapped && ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
      minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mipmapped && ss[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR)
      minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // GL rejects values below 1, and 1 means no anisotropy.
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        anisotropic ? float(std::max<DWORD>(1, ss[D3DSAMP_MAXANISOTROPY])) : 1.0f);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, addressMode(ss[D3DSAMP_ADDRESSU]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, addressMode(ss[D3DSAMP_ADDRESSV]));
    GLfloat border[4];
    colourFloats(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, bitsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    // MAXMIPLEVEL is the index of the most detailed level allowed, so it acts as the lowest LOD: a
    // value of 2 keeps levels 0 and 1 from being used.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
  }

  // Sends every level anew, converted to BGRA. The texture's mutex is held from reading the pixels
  // until the dirty mark is cleared.
  void uploadTexture(Texture& texture) {
    std::lock_guard<std::mutex> guard(texture.Mutex());
    auto* gpu = static_cast<GLTexture*>(texture.gpu.get());
    if (!gpu) {
      auto made = std::make_unique<GLTexture>();
      glGenTextures(1, &made->name);
      gpu = made.get();
      texture.gpu = std::move(made);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gpu->name);
    boundTextures_[0] = ~0u;
    const UINT levels = texture.GetLevelCount();
    // Tells GL how many levels to expect; with its default a shorter chain would count as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    std::vector<uint8_t> bgra;
    for (UINT level = 0; level < levels; ++level) {
      const UINT w = texture.Width(level), h = texture.Height(level);
      // Level 0 is the largest, so later levels reuse its allocation: 256 by 256 takes 262144
      // bytes once.
      bgra.resize(size_t(w) * h * 4);
      ConvertToBGRA8(texture.Format(), w, h, texture.LevelBits(level).data(), bgra.data());
      glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                   bgra.data());
    }
    texture.dirty = false;
  }

  void setArrays(DeviceState& state, const VertexLayout& layout, GLuint arrayBuffer, uintptr_t base, UINT stride,
                 VertexKind kind) {
    // Gives an address in user memory or, with a buffer bound, a byte offset into it; GL takes
    // both as a pointer.
    auto at = [base](int offset) { return reinterpret_cast<const void*>(base + uintptr_t(offset)); };
    // The stages choose the texture coordinate sets, 4 bits each.
    DWORD sets = 0;
    // Eight stages of 4 bits fill the DWORD. When each stage uses the set of its own number, the
    // result is 0x76543210.
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage)
      sets |= (state.stageStates[stage][D3DTSS_TEXCOORDINDEX] & 0xF) << (stage * 4);
    ArraysKey key{arrayBuffer, base, stride, layout.fvf, kind, sets};
    // When the same buffer, offset and layout come again, GL's array state is already right.
    // Anything that alters the arrays elsewhere must reset arraysKey_. Draws from user memory are
    // set up each time.
    if (arrayBuffer != 0 && key == arraysKey_) return;
    arraysKey_ = arrayBuffer != 0 ? key : ArraysKey{};
    auto enable = [](GLenum array, bool on) { on ? glEnableClientState(array) : glDisableClientState(array); };
    // Pre-transformed vertices carry rhw as the fourth float, which the vertex program reads as
    // gl_Vertex.w.
    glVertexPointer(layout.pretransformed || (layout.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZW ? 4 : 3, GL_FLOAT,
                    GLsizei(stride), at(layout.position));
    glEnableClientState(GL_VERTEX_ARRAY);
    enable(GL_NORMAL_ARRAY, layout.normal >= 0);
    if (layout.normal >= 0)
      glNormalPointer(GL_FLOAT, GLsizei(stride), at(layout.normal));
    else
      glNormal3f(0, 0, 0);
    enable(GL_COLOR_ARRAY, layout.diffuse >= 0);
    if (layout.diffuse >= 0)
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), at(layout.diffuse));
    else
      glColor4f(1, 1, 1, 1);
    enable(GL_SECONDARY_COLOR_ARRAY, layout.specular >= 0);
    if (layout.specular >= 0)
      glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), at(layout.specular));
    else
      glSecondaryColor3f(0, 0, 0);
    if (kind == kPointVertices && layout.pointSize >= 0) {
      glVertexAttribPointer(kPointSizeAttribute, 1, GL_FLOAT, GL_FALSE, GLsizei(stride), at(layout.pointSize));
      glEnableVertexAttribArray(kPointSizeAttribute);
    } else {
      // Left enabled, the array would keep pointing at vertex data of an earlier layout.
      glDisableVertexAttribArray(kPointSizeAttribute);
    }
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
      glClientActiveTexture(GL_TEXTURE0 + stage);
      const DWORD set = state.stageStates[stage][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
      // A stage may ask for a set the vertices do not have; it then gets the constant (0, 0, 0,
      // 1).
      const bool present = set < layout.textureSets;
      enable(GL_TEXTURE_COORD_ARRAY, present);
      if (present)
        glTexCoordPointer(layout.textureFloats[set], GL_FLOAT, GLsizei(stride), at(layout.texture[set]));
      else
        glMultiTexCoord4f(GL_TEXTURE0 + stage, 0, 0, 0, 1);
    }
    glClientActiveTexture(GL_TEXTURE0);
  }

  // Selects the program for this draw and refreshes its uniforms. Returns false if it could not be
  // built, and Draw() then gives up.
  bool useProgram(DeviceState& state, VertexKind kind) {
    const Program* chosen = nullptr;
    // Fixed vertices without a pixel shader need no program, so name 0 selects GL's fixed
    // pipeline. With a pixel shader they get a program that has a fragment part only.
    if (kind != kFixedVertices || state.pixelShader) {
      chosen = program(kind, state.pixelShader);
      if (!chosen) return false;
    }
    const GLuint name = chosen ? chosen->name : 0;
    if (name != usedProgram_) {
      glUseProgram(name);
      usedProgram_ = name;
    }
    if (!chosen) return true;
    const auto& rs = state.renderStates;
    const D3DVIEWPORT9& vp = state.viewport;
    if (chosen->viewport >= 0)
      glUniform4f(chosen->viewport, float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
    if (chosen->pointSizes >= 0) {
      // The second component chooses between the vertex's own size and the render state's; the
      // last is capped by what the driver can draw.
      glUniform4f(chosen->pointSizes, bitsFloat(rs[D3DRS_POINTSIZE]), state.fvf & D3DFVF_PSIZE ? 1.0f : 0.0f,
                  bitsFloat(rs[D3DRS_POINTSIZE_MIN]), std::min(bitsFloat(rs[D3DRS_POINTSIZE_MAX]), maxPointSize_));
      // A height of 0 switches distance scaling off in the program. With a height of 480, size
      // 0.5, A = B = 0 and C = 1, a point 10 units away gets 480 * 0.5 * 0.1 = 24 pixels.
      glUniform4f(chosen->pointScale, bitsFloat(rs[D3DRS_POINTSCALE_A]), bitsFloat(rs[D3DRS_POINTSCALE_B]),
                  bitsFloat(rs[D3DRS_POINTSCALE_C]), rs[D3DRS_POINTSCALEENABLE] ? float(vp.Height) : 0.0f);
    }
    if (chosen->fog >= 0) glUniform4fv(chosen->fog, 1, fog_);
    return true;
  }

  // Finds or builds the program for a vertex kind and an optional pixel shader, and returns null
  // if it failed. The pointer stays valid while the map lives, since std::map does not move its
  // entries.
  const Program* program(VertexKind kind, PixelShader* shader) {
    // Shader id 5 with point vertices (2) gives 5 * 4 + 2 = 22. Id 0 stands for "no shader", so a
    // real shader must not use it.
    const uint64_t key = (uint64_t(shader ? shader->id : 0) << 2) | uint64_t(kind);
    auto found = programs_.find(key);
    if (found != programs_.end()) return found->second.name ? &found->second : nullptr;
    // The entry exists before the build starts. Each early return leaves its name at 0, so a
    // failure is remembered and not compiled or reported again.
    Program& made = programs_[key];
    std::string log;
    GLuint vertex = 0, fragment = 0;
    if (kind != kFixedVertices &&
        !compileShader(GL_VERTEX_SHADER, kind == kPointVertices ? kPointProgram : kPretransformedProgram, vertex,
                       log)) {
      Refuse(D3DERR_DRIVERINTERNALERROR, "vertex program: " + log);
      return nullptr;
    }
    if (shader &&
        !compileShader(GL_FRAGMENT_SHADER, kPixelShaderPrologue + shader->glsl + kPixelShaderMain, fragment, log)) {
      if (vertex) glDeleteShader(vertex);
      Refuse(D3DERR_INVALIDCALL, "pixel shader: " + log);
      return nullptr;
    }
    const GLuint name = glCreateProgram();
    if (vertex) glAttachShader(name, vertex);
    if (fragment) glAttachShader(name, fragment);
    // Attribute slots are fixed at link time, so this must come before glLinkProgram.
    glBindAttribLocation(name, kPointSizeAttribute, "d3d_PointSize");
    glLinkProgram(name);
    // Deleting an attached shader only marks it; GL frees it together with the program.
    if (vertex) glDeleteShader(vertex);
    if (fragment) glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (!linked) {
      char buffer[2048] = {};
      glGetProgramInfoLog(name, sizeof buffer - 1, nullptr, buffer);
      glDeleteProgram(name);
      Refuse(D3DERR_INVALIDCALL, std::string("shader program link: ") + buffer);
      return nullptr;
    }
    made.name = name;
    made.viewport = glGetUniformLocation(name, "d3d_Viewport");
    made.pointSizes = glGetUniformLocation(name, "d3d_PointSizes");
    made.pointScale = glGetUniformLocation(name, "d3d_PointScale");
    made.fog = glGetUniformLocation(name, "d3d_Fog");
    GLuint previous = usedProgram_;
    // glUniform1i acts on the program in use, so the new one is selected for a moment and the
    // previous one put back, which keeps usedProgram_ true.
    glUseProgram(name);
    for (int unit = 0; unit < 8; ++unit) {
      GLint location = glGetUniformLocation(name, ("d3d_Sampler" + std::to_string(unit)).c_str());
      // Sampler n reads unit n, the unit applyStages() fills for stage n. Samplers the shader does
      // not use have no location.
      if (location >= 0) glUniform1i(location, unit);
    }
    glUseProgram(previous);
    return &made;
  }

  // Everything that decides the pointers set in setArrays(). A default key has kind -1 and so
  // equals no real draw.
  struct ArraysKey {
    GLuint buffer = 0;
    uintptr_t base = 0;
    UINT stride = 0;
    DWORD fvf = 0;
    int kind = -1;
    DWORD texCoordSets = 0;
    bool operator==(const ArraysKey&) const = default;
  };

  SDL_Window* window_;
  SDL_GLContext context_;
  UINT width_, height_;
  // The thread that built the backend; Forget() compares against it.
  std::thread::id thread_;
  GLsizei samples_ = 0;
  GLuint backFramebuffer_ = 0, backColour_ = 0, backDepth_ = 0;
  GLuint resolveFramebuffer_ = 0, resolveColour_ = 0, resolveDepth_ = 0;
  // Here and in boundTextures_, ~0u means that the binding is unknown and the next use must bind.
  GLuint boundFramebuffer_ = ~0u;
  GLuint white_ = 0;
  std::array<GLuint, kD3DMaxTextureStages> samplers_{};
  std::array<GLuint, kD3DMaxTextureStages> boundTextures_{~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  // False for every stage agrees with a new context, where GL_TEXTURE_2D is disabled on each unit.
  std::array<bool, kD3DMaxTextureStages> stageEnabled_{};
  std::map<uint64_t, Program> programs_;
  GLuint usedProgram_ = 0;
  GLfloat fog_[4] = {0, 0, 1, 1};
  bool lit_ = false, colourSum_ = false;
  GLenum follow_ = 0;
  // 1 for the full range of pre-transformed vertices, 0 for the viewport's range, -1 when it must
  // be sent again.
  int depthRangeKind_ = -1;
  float maxPointSize_ = 64.0f;
  ArraysKey arraysKey_;
  // What GL was last given; none until the first draw and after the
  // model-view was loaded for the lights.
  std::optional<SentLights> sentLights_;
  std::optional<SentMaterial> sentMaterial_;
  std::optional<D3DMATRIX> sentModelView_, sentProjection_;
  // Guards forgotten_ alone; the other members are not protected against use from several threads.
  std::mutex forgottenMutex_;
  std::vector<std::unique_ptr<GpuObject>> forgotten_;

 public:
  // MakeGLBackend() calls this straight after construction, replacing the default with the
  // driver's limit.
  void SetMaxPointSize(float size) { maxPointSize_ = size; }
};

// SDL applies these to contexts made afterwards, so this runs before SDL_GL_CreateContext. The
// fixed-function calls used here need an OpenGL of this kind, not a core profile.
void setContextAttributes(const D3DPRESENT_PARAMETERS* params) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  (void)params;
}

// Needs a current context. Starts from the null adapter's caps and replaces those the driver
// decides, limited to what the fixed-size arrays of this layer can hold.
void fillCaps(AdapterInfo& info) {
  D3DCAPS9& caps = info.caps;
  caps = NullAdapterInfo().caps;
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  caps.MaxTextureWidth = caps.MaxTextureHeight = caps.MaxTextureAspectRatio = DWORD(value);
  glGetIntegerv(GL_MAX_LIGHTS, &value);
  caps.MaxActiveLights = std::min<DWORD>(DWORD(value), kD3DMaxActiveLights);
  glGetIntegerv(GL_MAX_CLIP_PLANES, &value);
  caps.MaxUserClipPlanes = std::min<DWORD>(DWORD(value), kD3DMaxClipPlanes);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &value);
  caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = std::min<DWORD>(DWORD(value), kD3DMaxTextureStages);
  // The starting values remain if the driver does not answer the query.
  GLfloat range[2] = {1, 1};
  glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
  caps.MaxPointSize = range[1];
  GLfloat anisotropy = 1;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
  caps.MaxAnisotropy = DWORD(anisotropy);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  info.renderer = renderer ? renderer : "OpenGL";
  info.vendor = vendor ? vendor : "OpenGL";
}

bool ensureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Filled by the probe in GLAdapterInfo() and 0 until then, so it is read through GLMaxSamples().
GLint gMaxSamples = 0;

}  // namespace

const AdapterInfo& GLAdapterInfo() {
  // A static local, so the probe runs once, on the first call, and later callers get the same
  // answer. If video, the window or the context fails, the null adapter's values are returned.
  static const AdapterInfo info = [] {
    AdapterInfo made = NullAdapterInfo();
    made.renderer = "OpenGL (no display)";
    if (!ensureVideo()) return made;
    // A hidden window of our own, so the answer does not depend on a device.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    setContextAttributes(nullptr);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return made;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      fillCaps(made);
      glGetIntegerv(GL_MAX_SAMPLES, &gMaxSamples);
      SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
    return made;
  }();
  return info;
}

UINT GLMaxSamples() {
  // Called for its effect: it makes sure that the probe has filled gMaxSamples.
  GLAdapterInfo();
  return UINT(std::max(0, gMaxSamples));
}

bool GLDesktopMode(D3DDISPLAYMODE& mode) {
  SDL_DisplayMode desktop;
  // On failure `mode` is left untouched. The desktop is that of SDL's first display.
  if (!ensureVideo() || SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
  mode = D3DDISPLAYMODE{UINT(desktop.w), UINT(desktop.h), UINT(desktop.refresh_rate), D3DFMT_X8R8G8B8};
  return true;
}

std::vector<D3DDISPLAYMODE> GLDisplayModes() {
  std::vector<D3DDISPLAYMODE> modes;
  if (!ensureVideo()) return modes;
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    D3DDISPLAYMODE entry{UINT(mode.w), UINT(mode.h), UINT(mode.refresh_rate), D3DFMT_X8R8G8B8};
    // SDL can list a size several times with different pixel formats. All are reported as X8R8G8B8
    // here, so they would appear as duplicates.
    const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
      return m.Width == entry.Width && m.Height == entry.Height && m.RefreshRate == entry.RefreshRate;
    });
    if (!seen) modes.push_back(entry);
  }
  // Smallest first, as adapters list them.
  std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    return std::tie(a.Width, a.Height, a.RefreshRate) < std::tie(b.Width, b.Height, b.RefreshRate);
  });
  return modes;
}

void WindowClientSize(HWND window, UINT& width, UINT& height) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  // A window can have no drawable area, for instance when minimised; at least 1 keeps the back
  // buffer and the divisions by its size valid.
  width = UINT(std::max(1, w));
  height = UINT(std::max(1, h));
}

// Checks the window and sample count before creating a context, so a refusal leaves nothing to
// clean up. The returned backend owns the new context.
std::unique_ptr<Backend> MakeGLBackend(HWND window, const D3DPRESENT_PARAMETERS& params, UINT width, UINT height) {
  // Runs the probe first, so its temporary context is gone before the real one is made.
  const AdapterInfo& adapter = GLAdapterInfo();
  // SDL can create a context only for a window made with the OpenGL flag.
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    Refuse(D3DERR_NOTAVAILABLE, "CreateDevice: the window was not made for OpenGL");
    return nullptr;
  }
  if (params.MultiSampleType >= 2 && params.MultiSampleType > GLMaxSamples()) {
    Refuse(D3DERR_NOTAVAILABLE, "CreateDevice: multisample type not available");
    return nullptr;
  }
  setContextAttributes(&params);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    Refuse(D3DERR_NOTAVAILABLE, std::string("CreateDevice: no OpenGL context: ") + SDL_GetError());
    return nullptr;
  }
  SDL_GL_MakeCurrent(window, context);
  // Swaps do not wait for the display's refresh.
  SDL_GL_SetSwapInterval(0);
  // The constructor creates GL objects at once, so the context had to be made current above.
  auto backend = std::make_unique<GLBackend>(window, context, params, width, height);
  backend->SetMaxPointSize(adapter.caps.MaxPointSize);
  return backend;
}

}  // namespace d3d9
