/*
 * Rasterises a character the first time it is asked for and replays its lit pixels as coloured
 * screen points. GetPixelSymbol runs DrawSymbol, SmoothSymbol and AnalyseSymbol in that order over
 * two surfaces shared by all renderers, and the last step also hands the measured width to the
 * owning font. Text is written between Begin, which opens the shared batch at zero points, and
 * End, which closes and draws it; RenderSymbol appends in between. The surfaces and the batch are
 * made by the first renderer's constructor and stay until IE_ReleaseGlyphResources.
 */
#include "interface/IE_Fonts.h"

#include <cmath>
#include <cstring>

#include "core/Logs.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"

TRenderObject* gTextPointBuffer = nullptr;
TLColorTexVertex* gTextPointVertices = nullptr;
uint64_t gTextPointBatchStamp = 0;

IDirect3DTexture9* PixelFontsContainer::drawTexture_ = nullptr;
IDirect3DTexture9* PixelFontsContainer::analyseTexture_ = nullptr;
IDirect3DSurface9* PixelFontsContainer::drawSurface_ = nullptr;
IDirect3DSurface9* PixelFontsContainer::analyseSurface_ = nullptr;

namespace {

constexpr int32_t kTextPointTechnique = 90;  // alpha-blended diffuse colour, no texture stage
// Screen points are neither depth-tested nor lit.
constexpr uint64_t kTextPointStates = RS_ZENABLE_OFF | RS_ZWRITE_OFF | RS_LIGHTING_OFF;

// Round to nearest, halves to even.
int32_t roundEven(double value) {
  // Under the default rounding mode 6.5 gives 6 and 7.5 gives 8, so a blank glyph is 6 wide in a
  // 13-pixel font and 8 in a 15-pixel one.
  return int32_t(std::nearbyint(value));
}

// Locks a 64 x 64 glyph surface; a failed lock is fatal with `message`.
bool lockSurface(IDirect3DSurface9* surface, D3DLOCKED_RECT& locked, DWORD flags, const std::string& message) {
  HRESULT result = surface ? surface->LockRect(&locked, nullptr, flags) : D3DERR_INVALIDCALL;
  CheckResult(result, message, "mhl");
  return SUCCEEDED(result);
}

// Pitch counts bytes and may exceed the 256 bytes that 64 pixels take, so the row offset is added
// to a byte pointer before the cast.
uint32_t* surfaceRow(const D3DLOCKED_RECT& locked, UINT row) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(row) * locked.Pitch);
}

// Zeroes a glyph surface; a failed lock is fatal with `message`.
bool clearSurface(IDirect3DSurface9* surface, const std::string& message) {
  D3DLOCKED_RECT locked{};
  if (!lockSurface(surface, locked, 0, message)) return false;
  for (UINT row = 0; row < kGlyphSurfaceSide; ++row) std::memset(surfaceRow(locked, row), 0, kGlyphSurfaceSide * 4);
  surface->UnlockRect();
  return true;
}

// Each of the four bytes of the colour scaled by the coverage.
D3DCOLOR coveredColour(D3DCOLOR colour, uint32_t coverage) {
  // Dividing by 256 rounds down, so full coverage loses a little: a byte of 255 at coverage 255
  // gives 65025 / 256 = 254, and at coverage 128 it gives 127.
  D3DCOLOR result = 0;
  for (int shift = 0; shift < 32; shift += 8) result |= (((colour >> shift) & 0xFF) * coverage / 256) << shift;
  return result;
}

// Rewritten every frame by the CPU: a dynamic chunk of its own.
void createTextPointBuffer() {
  RE_CreateBuffersManager();
  gTextPointBuffer = TRenderObject::CreateWithLayout(D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                     kTextPointCapacity, 0, RO_SCREENPOINTLIST, kTextPointStates, 0);
  ROMaterialClass* subset = gTextPointBuffer->GetMaterial(0);
  subset->SetTexturingTechnique(kTextPointTechnique);
  subset->SetPrimitiveCount(0);
  IRenderStatesInterface* states = nullptr;
  gTextPointBuffer->GetRenderStates(states);
  states->AddState(D3DRS_SPECULARENABLE, 0, "");
}

ROMaterialClass* textPoints() {
  return gTextPointBuffer->GetMaterial(0);
}

}  // namespace

// ---------------------------------------------------------------------------
SymbolClass::SymbolClass(uint16_t code) : code_(code), ansiCode_(uint8_t(code & 0xFF)) {}

SymbolClass* FontClass::symbolFor(uint16_t code) {
  SymbolClass*& symbol = symbols_[code];
  if (!symbol) symbol = CreateSymbol(code);
  return symbol;
}

void FontClass::GetSymbol(uint16_t code, IMySymbol*& symbol) {
  symbol = symbolFor(code);
}

float FontClass::GetSymbolWidth(uint16_t code) {
  SymbolClass* symbol = symbolFor(code);
  return symbol ? symbol->GetWidth() : 0.0f;
}

// The symbols and the renderer belong to the font, so they go before the base's Free. A null entry
// is a code that shares a page with a used one but was not asked for.
void FontClass::Free() {
  symbols_.ForEach([](SymbolClass*& symbol) {
    if (symbol) symbol->Free();
    symbol = nullptr;
  });
  if (renderOps_) renderOps_->GetSelf()->Free();
  renderOps_ = nullptr;
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------
PixelSymbolClass::~PixelSymbolClass() {
  if (chunk_) chunk_->ReleaseChunk();
}

// The old chunk is released first, so earlier points are lost even when the count stays the same.
// A count of zero or less leaves no chunk, which is how a blank glyph is kept.
void PixelSymbolClass::SetCount(int32_t count) {
  if (chunk_) chunk_->ReleaseChunk();
  chunk_ = nullptr;
  count_ = count > 0 ? count : 0;
  if (count_ == 0) return;
  RE_CreateBuffersManager();
  // Read back by the CPU only: system memory.
  gBuffersManager->GetVB(uint32_t(count_), kGlyphPointFVF, chunk_, nullptr, 0, D3DPOOL_SYSTEMMEM);
}

void PixelSymbolClass::Lock(DWORD flags) {
  void* data = nullptr;
  if (chunk_ && SUCCEEDED(chunk_->Lock(data, 0, uint32_t(count_), flags)))
    locked_ = static_cast<TLColorTexVertex*>(data);
}

void PixelSymbolClass::Unlock() {
  if (chunk_ && locked_) chunk_->Unlock();
  locked_ = nullptr;
}

// Valid only between Lock and Unlock. A failed Lock reports nothing itself: it leaves locked_
// null, and the fault is reported here at the first access.
TLColorTexVertex* PixelSymbolClass::GetVertex(int32_t index) {
  if (!chunk_) {
    ReportError("PixelSymbolClass.GetVertex: fvb=nil", "mhl");
    return nullptr;
  }
  if (index < 0 || index >= count_) {
    ReportError("PixelSymbolClass.GetVertex: _index>=count", "mhl");
    return nullptr;
  }
  if (!locked_) {
    ReportError("PixelSymbolClass.GetVertex: not locked", "mhl");
    return nullptr;
  }
  return locked_ + index;
}

// ---------------------------------------------------------------------------
void PixelFontsContainer::CreateSurfaces() {
  if (drawSurface_ && analyseSurface_) return;
  if (!gD3DDevice) {
    ReportError("PixelFontsContainer.CreateSurfaces: d3dd=nil", "mhl");
    return;
  }
  IDirect3DTexture9** textures[2] = {&drawTexture_, &analyseTexture_};
  IDirect3DSurface9** surfaces[2] = {&drawSurface_, &analyseSurface_};
  for (int i = 0; i < 2; ++i) {
    HRESULT result = gD3DDevice->CreateTexture(kGlyphSurfaceSide, kGlyphSurfaceSide, 1, 0, D3DFMT_X8R8G8B8,
                                               D3DPOOL_SYSTEMMEM, textures[i], nullptr);
    CheckResult(result, "PixelFontsContainer.CreateSurfaces: d3dd.CreateTexture", "mhl");
    if (FAILED(result)) return;
    result = (*textures[i])->GetSurfaceLevel(0, surfaces[i]);
    CheckResult(result, "PixelFontsContainer.CreateSurfaces: texture.GetSurfaceLevel", "mhl");
    if (FAILED(result)) return;
  }
}

void PixelFontsContainer::ReleaseSurfaces() {
  for (IDirect3DSurface9** surface : {&drawSurface_, &analyseSurface_})
    if (*surface) {
      (*surface)->Release();
      *surface = nullptr;
    }
  for (IDirect3DTexture9** texture : {&drawTexture_, &analyseTexture_})
    if (*texture) {
      (*texture)->Release();
      *texture = nullptr;
    }
}

// ---------------------------------------------------------------------------
PixelAnalizerClass::PixelAnalizerClass(IFontInterface* owner) : owner_(owner) {
  PixelFontsContainer::CreateSurfaces();
  if (!gTextPointBuffer) createTextPointBuffer();
  // The handle is copied once, so the owner must already have its platform font; a later SetHandle
  // on the owner does not reach this renderer.
  if (auto* gdiFont = dynamic_cast<IGDIFontInterface*>(owner)) fontHandle_ = gdiFont->GetHandle();
}

void PixelAnalizerClass::PrepareSymbol(uint16_t code) {
  GetPixelSymbol(code);
}

PixelSymbolClass* PixelAnalizerClass::GetPixelSymbol(uint16_t code) {
  // The entry is filled before drawing and stays even when no pixel is lit, so a space is
  // rasterised once and later calls return nullptr from its zero count.
  std::unique_ptr<PixelSymbolClass>& symbol = pixelSymbols_[code];
  if (!symbol) {
    symbol = std::make_unique<PixelSymbolClass>();
    ++rasterised_;
    DrawSymbol(code);
    SmoothSymbol();
    AnalyseSymbol(code, *symbol);
  }
  return symbol->GetCount() > 0 ? symbol.get() : nullptr;
}

// Both surfaces are cleared first because they still hold the previous glyph, whose pixels would
// otherwise be counted as this one's.
void PixelAnalizerClass::DrawSymbol(uint16_t code) {
  IDirect3DSurface9* surface = PixelFontsContainer::DrawSurface();
  if (!clearSurface(surface, "PixelAnalizerClass.DrawSymbol_1") ||
      !clearSurface(PixelFontsContainer::AnalyseSurface(), "PixelAnalizerClass.DrawSymbol_2"))
    return;

  platform::HDC dc = nullptr;
  HRESULT result = platform::GetSurfaceDC(surface, &dc);
  CheckResult(result, "PixelAnalizerClass.DrawSymbol: surf.GetDC", "mhl");
  if (FAILED(result)) return;
  // White text lets a colour channel carry the coverage directly, and the transparent background
  // leaves unlit pixels at zero, the value AnalyseSymbol skips.
  platform::SetTextColor(dc, 0xFFFFFF);
  platform::SelectObject(dc, fontHandle_);
  platform::SetBkMode(dc, platform::TRANSPARENT);
  const platform::WCHAR character = code;
  // Drawn at (1, 1) because SmoothSymbol does not copy row 0 and column 0.
  platform::TextOutW(dc, 1, 1, &character, 1);
  platform::ReleaseSurfaceDC(surface, dc);
}

// Applies no filter: rows and columns 1 to 62 are copied unchanged to the analysis surface, which
// DrawSymbol has zeroed. Whatever a large glyph puts in row or column 63 is cut off.
void PixelAnalizerClass::SmoothSymbol() {
  D3DLOCKED_RECT drawn{}, analysed{};
  if (!lockSurface(PixelFontsContainer::DrawSurface(), drawn, D3DLOCK_READONLY, "PixelAnalizerClass.SmoothSymbol_1"))
    return;
  if (!lockSurface(PixelFontsContainer::AnalyseSurface(), analysed, 0, "PixelAnalizerClass.SmoothSymbol_2")) {
    PixelFontsContainer::DrawSurface()->UnlockRect();
    return;
  }
  // The one-pixel border stays dark.
  for (UINT row = 1; row + 1 < kGlyphSurfaceSide; ++row)
    std::memcpy(surfaceRow(analysed, row) + 1, surfaceRow(drawn, row) + 1, (kGlyphSurfaceSide - 2) * 4);
  PixelFontsContainer::AnalyseSurface()->UnlockRect();
  PixelFontsContainer::DrawSurface()->UnlockRect();
}

// Works in two passes under one lock: the first counts the lit pixels, so that the chunk gets
// exactly that size, and the second visits them in the same order, so that next ends equal to lit.
void PixelAnalizerClass::AnalyseSymbol(uint16_t code, PixelSymbolClass& symbol) {
  IDirect3DSurface9* surface = PixelFontsContainer::AnalyseSurface();
  D3DLOCKED_RECT locked{};
  if (!lockSurface(surface, locked, D3DLOCK_READONLY, "PixelAnalizerClass.AnalyseSymbol_2")) return;
  // The width is the last lit column plus about a tenth: for lastColumn 12 the margin is
  // roundEven(1.2 + 0.5) = 2 and the width 14. Column 0 is part of the dark border, so a value
  // below 1 means a blank glyph.
  int32_t lastColumn = -1, lit = 0;
  for (UINT row = 0; row < kGlyphSurfaceSide; ++row)
    for (UINT column = 0; column < kGlyphSurfaceSide; ++column)
      if (surfaceRow(locked, row)[column] != 0) {
        ++lit;
        lastColumn = std::max(lastColumn, int32_t(column));
      }

  // A blank glyph such as the space is half the font size wide.
  const int32_t width =
      lastColumn < 1 ? roundEven(owner_->GetSize() * 0.5) : lastColumn + roundEven(lastColumn * 0.1 + 0.5);
  // GetSymbol is used rather than GetSymbolWidth, which in GDIFontClass would call back into
  // PrepareSymbol.
  IMySymbol* glyph = nullptr;
  owner_->GetSymbol(code, glyph);
  if (glyph) glyph->SetWidth(float(width));

  if (lit > 0) {
    symbol.SetCount(lit);
    symbol.Lock();
    int32_t next = 0;
    for (UINT row = 0; row < kGlyphSurfaceSide; ++row)
      for (UINT column = 0; column < kGlyphSurfaceSide; ++column) {
        const uint32_t pixel = surfaceRow(locked, row)[column];
        if (pixel == 0) continue;
        TLColorTexVertex* point = symbol.GetVertex(next++);
        point->x = float(column);
        point->y = float(row);
        point->z = 0.0f;
        // The low byte (the blue of white text) is the coverage; it becomes
        // the alpha as well.
        point->diffuse = (pixel & 0x00FFFFFFu) | ((pixel & 0xFFu) << 24);
      }
    symbol.Unlock();
  }
  surface->UnlockRect();
}

// A second Begin without an End keeps the existing lock and resets the count, so the points
// written so far are overwritten. The stamp rises in that case too, since those points no longer
// belong to their writers.
void PixelAnalizerClass::Begin() {
  if (!gTextPointBuffer) return;
  ++gTextPointBatchStamp;
  textPoints()->SetPrimitiveCount(0);
  if (gTextPointVertices) return;  // already open: the frame starts over
  void* data = nullptr;
  if (SUCCEEDED(gTextPointBuffer->LockVertices(data, 0, kTextPointCapacity, 0)))
    gTextPointVertices = static_cast<TLColorTexVertex*>(data);
}

void PixelAnalizerClass::End() {
  if (!gTextPointBuffer) return;
  // The vertices are unlocked before Render because Direct3D must not draw from a buffer that is
  // still locked.
  if (gTextPointVertices) gTextPointBuffer->UnlockVertices();
  gTextPointVertices = nullptr;
  if (gD3DDevice) gTextPointBuffer->Render();
}

void PixelAnalizerClass::RenderSymbol(uint16_t code, D3DCOLOR colour, float x, float y) {
  PixelSymbolClass* symbol = GetPixelSymbol(code);
  if (!symbol || !gTextPointBuffer) return;
  if (!gTextPointVertices) {
    ReportError("PixelAnalizerClass.RenderSymbol: pVertsBuffer=nil, call Begin()", "mhl");
    return;
  }
  // The batch's count is also the index of the next free point. Only glyphs that fit are added,
  // which keeps the unsigned subtraction below from wrapping: with 499990 points written, 10 are
  // free and a glyph of 20 is left out.
  const uint32_t start = textPoints()->GetPrimitiveCount();
  const uint32_t count = uint32_t(symbol->GetCount());
  // A glyph that would pass the batch's end is dropped whole.
  if (count > kTextPointCapacity - start) return;
  symbol->Lock(D3DLOCK_READONLY);
  for (uint32_t i = 0; i < count; ++i) {
    const TLColorTexVertex* source = symbol->GetVertex(int32_t(i));
    TLColorTexVertex& target = gTextPointVertices[start + i];
    target.x = source->x + x;
    target.y = source->y + y;
    target.diffuse = coveredColour(colour, source->diffuse & 0xFF);
  }
  symbol->Unlock();
  textPoints()->AddPrimitiveCount(count);
}

void IE_ReleaseGlyphResources() {
  // Null pointers let the next renderer's constructor build everything again, and the raised stamp
  // tells a writer holding an older one that its points are gone.
  PixelFontsContainer::ReleaseSurfaces();
  if (gTextPointBuffer) {
    if (gTextPointVertices) gTextPointBuffer->UnlockVertices();
    gTextPointBuffer->Free();
  }
  gTextPointBuffer = nullptr;
  gTextPointVertices = nullptr;
  ++gTextPointBatchStamp;
}
