// Fonts and glyphs of the interface: each character is rasterised once into
// a small surface, its lit pixels kept as a list of points with their
// coverage, and text is drawn by copying those points, offset and coloured,
// into one shared batch of screen points drawn once a frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/EngineObject.h"
#include "interface/IE_Interfaces.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_RenderObject.h"

// A table indexed by UTF-16 code, in pages of 256 entries made on first use,
// so that a font pays only for the code ranges its texts use.
template <typename T>
class CodeTable {
 public:
  T& operator[](uint16_t code) {
    std::unique_ptr<Page>& page = pages_[code >> 8];
    if (!page) page = std::make_unique<Page>();
    return (*page)[code & 0xFF];
  }
  template <typename Visit>
  void ForEach(Visit visit) {
    for (std::unique_ptr<Page>& page : pages_)
      if (page)
        for (T& entry : *page) visit(entry);
  }

 private:
  using Page = std::array<T, 256>;
  std::array<std::unique_ptr<Page>, 256> pages_;
};

// One point of a glyph or of the shared batch (FVF 0x144: pre-transformed
// position, diffuse colour, one texture coordinate).
struct TLColorTexVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
static_assert(sizeof(TLColorTexVertex) == 28);

constexpr DWORD kGlyphPointFVF = 0x144;
constexpr uint32_t kTextPointCapacity = 500000;  // points of one frame
constexpr UINT kGlyphSurfaceSide = 64;

class SymbolClass : public TEngineObject, public IMySymbol {
 public:
  explicit SymbolClass(uint16_t code);
  void SetWidth(float width) override { width_ = width; }
  void SetHeight(float height) override {}
  uint16_t GetCode() override { return code_; }
  void SetCode(uint16_t code) override { code_ = code; }
  uint8_t GetAnsiCode() override { return ansiCode_; }
  void SetAnsiCode(uint8_t code) override { ansiCode_ = code; }
  float GetWidth() const { return width_; }

 private:
  float width_ = 0.0f;
  uint16_t code_;
  uint8_t ansiCode_;
};

// A font: its name, pixel size, glyph renderer and the glyphs made so far.
// Freeing it frees its glyphs and its renderer.
class FontClass : public TEngineObject, public IFontSetup, public virtual IFontInterface {
 public:
  virtual SymbolClass* CreateSymbol(uint16_t code) = 0;
  virtual bool Load(const std::string& name) = 0;

  void SetSize(int32_t size) override { size_ = size; }
  void SetName(const std::string& name) override { name_ = name; }
  void SetRenderOps(IEngineObject* renderOps) override { renderOps_ = renderOps; }
  void GetSymbol(uint16_t code, IMySymbol*& symbol) override;
  int32_t GetSize() override { return size_; }
  void GetName(std::string& name) override { name = name_; }
  void GetRenderOps(IEngineObject*& renderOps) override { renderOps = renderOps_; }
  float GetSymbolWidth(uint16_t code) override;
  void Free() override;

 protected:
  SymbolClass* symbolFor(uint16_t code);

 private:
  std::string name_;
  int32_t size_ = 0;
  IEngineObject* renderOps_ = nullptr;
  CodeTable<SymbolClass*> symbols_;
};

// The points of one glyph: its lit pixels at their column and row, with the
// coverage in the colour's low byte, in a vertex chunk of the buffer manager.
class PixelSymbolClass {
 public:
  PixelSymbolClass() = default;
  ~PixelSymbolClass();  // gives the chunk back
  PixelSymbolClass(const PixelSymbolClass&) = delete;
  PixelSymbolClass& operator=(const PixelSymbolClass&) = delete;

  void SetCount(int32_t count);  // above 0: a chunk of that many points; else none
  int32_t GetCount() const { return count_; }
  DWORD GetFVF() const { return kGlyphPointFVF; }
  uint32_t GetVertexSize() const { return sizeof(TLColorTexVertex); }
  IVertexBuffer* GetBuffer() const { return chunk_; }
  void Lock(DWORD flags = 0);
  void Unlock();
  TLColorTexVertex* GetVertex(int32_t index);  // of the locked points

 private:
  int32_t count_ = 0;
  TLColorTexVertex* locked_ = nullptr;
  IVertexBuffer* chunk_ = nullptr;
};

// The drawing and analysis surfaces every glyph renderer shares.
class PixelFontsContainer {
 public:
  static void CreateSurfaces();  // once; the device must exist
  static void ReleaseSurfaces();
  static IDirect3DSurface9* DrawSurface() { return drawSurface_; }
  static IDirect3DSurface9* AnalyseSurface() { return analyseSurface_; }

 private:
  static IDirect3DTexture9* drawTexture_;
  static IDirect3DTexture9* analyseTexture_;
  static IDirect3DSurface9* drawSurface_;
  static IDirect3DSurface9* analyseSurface_;
};

// The batch of screen points all text of a frame goes into: a render object
// of pre-transformed points in a dynamic vertex chunk, drawn as one point
// list on the diffuse-only alpha-blended technique, without depth test or
// lighting. Its subset's primitive count is the number of points written.
extern TRenderObject* gTextPointBuffer;       // made by the first glyph renderer
extern TLColorTexVertex* gTextPointVertices;  // its vertices while the batch is open
// Counts the batches begun (and the batch buffers gone): a writer that reads
// the count it left knows that the points are still its own.
extern uint64_t gTextPointBatchStamp;

// The glyph renderer of one font.
class PixelAnalizerClass : public TEngineObject, public IRenderSymbols {
 public:
  explicit PixelAnalizerClass(IFontInterface* owner);
  void PrepareSymbol(uint16_t code) override;
  void RenderSymbol(uint16_t code, D3DCOLOR colour, float x, float y) override;
  void Begin() override;
  void End() override;

  PixelSymbolClass* GetPixelSymbol(uint16_t code);  // nullptr for a glyph without lit pixels
  void DrawSymbol(uint16_t code);
  void SmoothSymbol();
  void AnalyseSymbol(uint16_t code, PixelSymbolClass& symbol);
  int32_t RasterisedCount() const { return rasterised_; }

 private:
  CodeTable<std::unique_ptr<PixelSymbolClass>> pixelSymbols_;
  platform::HFONT fontHandle_ = nullptr;  // the owner's, drawn with a clear brush
  IFontInterface* owner_;
  int32_t rasterised_ = 0;
};

// Program end (and tests): the shared surfaces and the point batch go.
void IE_ReleaseGlyphResources();
