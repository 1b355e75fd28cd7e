/*
 * Buffers the glyphs of a frame and draws them later in one batch. PutSymbol fills slots taken
 * from a fixed pool, items_ keeps them in drawing order, and Flush walks that list, changing
 * renderer wherever the font changes. EndFrame leaves the items alone, so they last until
 * ClearItems or the next BeginFrame. The font library and the point batch are globals shared with
 * other code, so Redraw compares a batch stamp before it reuses the points.
 */
#include "interface/IE_GdiTextOut.h"

#include "core/Logs.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"

namespace {

constexpr int32_t kFirstMadeSize = 12;
constexpr int32_t kLastMadeSize = 22;
constexpr int32_t kStartFontSize = 14;
constexpr float kFlushFontSize = 10.0f;

}  // namespace

TextOutGDIClass::TextOutGDIClass() {
  // Checked before the pool is made, so that a refusal leaves nothing behind.
  if (!gEngine) {
    ReportError("TextOutGDIClass.Init: TEngine=nil", "mhl");
    return;
  }
  itemPool_ = new ObjManagerClass(kTextItemPoolSize, 0, "interface meta data", this);

  if (gD3DDevice) {
    HRESULT result = gD3DDevice->CreateTexture(256, 256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr);
    CheckResult(result, "TextOutGDIClass.Init: d3dd.CreateTexture", "mhl");
    if (FAILED(result)) return;
    result = texture_->GetSurfaceLevel(0, &ownSurface_);
    CheckResult(result, "TextOutGDIClass.Init: texture.GetSurfaceLevel", "mhl");
    if (FAILED(result)) return;
  }

  // The library is global, so an output made while it already exists skips this step and uses the
  // fonts it finds.
  if (!gGDIFontLib) {
    // The fonts are enumerated over the output's own surface, or the
    // screen's context when there is no device to make one.
    platform::HDC dc = nullptr;
    if (ownSurface_) {
      HRESULT result = platform::GetSurfaceDC(ownSurface_, &dc);
      CheckResult(result, "MySurface.GetDC(dc)", "mhl");
      if (FAILED(result)) return;
    }
    gGDIFontLib = new GDIFontLibClass(dc);
    if (ownSurface_) CheckResult(platform::ReleaseSurfaceDC(ownSurface_, dc), "ReleaseDC(dc)", "mhl");
  }

  // Only the creation in the library matters here; the returned pointers are dropped. The start
  // size 14 lies within 12 to 22, so GetFont below can find it.
  for (int32_t size = kFirstMadeSize; size <= kLastMadeSize; ++size) {
    IFontInterface* made = nullptr;
    gGDIFontLib->CreateFont(curFontName_, size, made);
  }
  IFontInterface* font = nullptr;
  if (!gGDIFontLib->GetFont(curFontName_, kStartFontSize, font)) {
    ReportError("not gGDIFontLib.GetFont(CurFontName,12,CurrentFont)", "mhl");
    return;
  }
  SetFont(font);
}

void TextOutGDIClass::InitObject(ManagedObjectClass* slot) {
  const MetaDataStruct zeroed{};
  slot->SetData(&zeroed, sizeof zeroed);
}

// Returns true even when no renderer was found, so callers test currentRenderer_ instead. A
// renderer can only come from a font, so a non-null currentRenderer_ means currentFont_ is
// non-null too.
bool TextOutGDIClass::SetFont(IFontInterface* font) {
  currentFont_ = dynamic_cast<IGDIFontInterface*>(font);
  IEngineObject* renderOps = nullptr;
  if (currentFont_) currentFont_->GetRenderOps(renderOps);
  currentRenderer_ = dynamic_cast<IRenderSymbols*>(renderOps);
  if (!currentRenderer_)
    ReportError("TextOutGDIClass.SetFont: CurrentFont.GetRenderOps.QueryInterface(IID_IRenderSymbols...)", "mhl");
  return true;
}

void TextOutGDIClass::GetFontLib(IFontLib*& fontLib) {
  fontLib = gGDIFontLib;
}

// A DC passed in is borrowed; without one the back buffer's DC is taken and ownsDC_ makes EndFrame
// give it back. begun_ stays set when that fails, so EndFrame is due in either case.
void TextOutGDIClass::BeginFrame(platform::HDC dc) {
  if (begun_) {
    ReportError("TextOutGDIClass.BeginFrame: invalid call: already begin", "mhl");
    return;
  }
  begun_ = true;
  ClearItems();
  if (dc) {
    dc_ = dc;
    ownsDC_ = false;
    return;
  }
  HRESULT result =
      gD3DDevice ? gD3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &frameSurface_) : D3DERR_INVALIDCALL;
  CheckResult(result, "TextOutGDIClass.BeginFrame: d3dd.GetBackBuffer", "mhl");
  if (FAILED(result)) return;
  ownsDC_ = SUCCEEDED(platform::GetSurfaceDC(frameSurface_, &dc_));
}

void TextOutGDIClass::EndFrame() {
  if (!begun_) {
    ReportError("TextOutGDIClass.EndFrame: invalid call: call BeginFrame before", "mhl");
    return;
  }
  begun_ = false;
  // The DC belongs to the surface, so it goes back before the surface reference is dropped.
  if (ownsDC_) platform::ReleaseSurfaceDC(frameSurface_, dc_);
  ownsDC_ = false;
  dc_ = nullptr;
  if (frameSurface_) frameSurface_->Release();
  frameSurface_ = nullptr;
}

MetaDataStruct* TextOutGDIClass::takeItem() {
  if (!itemPool_ || itemPool_->GetCount() >= kTextItemPoolSize) return nullptr;
  ManagedObjectClass* slot = itemPool_->GetObject();
  items_.push_back(slot);
  return static_cast<MetaDataStruct*>(slot->GetData());
}

void TextOutGDIClass::PutSymbol(D3DCOLOR colour, IMySymbol* symbol, float x, float y) {
  MetaDataStruct* item = takeItem();
  if (!item) return;
  item->kind = kMetaDataGlyph;
  item->x = x;
  item->y = y;
  item->colour = colour;
  item->font = currentFont_;
  item->glyph = symbol;
}

void TextOutGDIClass::PutLine(D3DCOLOR colour, float x1, float y1, float x2, float y2) {
  if (MetaDataStruct* item = takeItem()) item->kind = kMetaDataLine;
}

void TextOutGDIClass::ClearItems() {
  for (ManagedObjectClass* slot : items_) {
    // A slot returned to the pool must not keep a pointer to a font that may be gone when it is
    // reused.
    static_cast<MetaDataStruct*>(slot->GetData())->font = nullptr;
    slot->Release();
  }
  items_.clear();
}

void TextOutGDIClass::Flush() {
  IFontInterface* start = nullptr;
  if (gGDIFontLib) gGDIFontLib->GetFontBySize(start, kFlushFontSize);
  SetFont(start);
  flushed_ = false;
  if (!currentRenderer_) return;
  // Every renderer writes into the one shared batch, so any of them closes it.
  IRenderSymbols* opener = currentRenderer_;
  opener->Begin();
  flushed_ = gTextPointBuffer != nullptr;
  // Read after Begin, so that the stamp is the one this batch is written under.
  flushedStamp_ = gTextPointBatchStamp;
  for (ManagedObjectClass* slot : items_) {
    const MetaDataStruct& item = *static_cast<const MetaDataStruct*>(slot->GetData());
    if (item.kind != kMetaDataGlyph || !item.glyph) continue;
    // The two pointers have different interface types and may differ in address for one font, so
    // the objects behind them are compared. Fonts A, A, B cause one switch, at B; an item without
    // a font uses the current renderer.
    if (item.font && item.font->GetSelf() != currentFont_->GetSelf()) {
      SetFont(item.font);
      if (!currentRenderer_) break;
    }
    currentRenderer_->RenderSymbol(item.glyph->GetCode(), item.colour, item.x, item.y);
  }
  (currentRenderer_ ? currentRenderer_ : opener)->End();
}

bool TextOutGDIClass::Redraw() {
  // Nobody has begun a batch since: the buffer holds this output's points.
  if (!flushed_ || !gTextPointBuffer || gTextPointBatchStamp != flushedStamp_ || gTextPointVertices) return false;
  if (gD3DDevice) gTextPointBuffer->Render();
  return true;
}

// The open frame ends first, and the slots go back while their pool still exists.
void TextOutGDIClass::Free() {
  if (begun_) EndFrame();
  ClearItems();
  if (itemPool_) itemPool_->Free();
  itemPool_ = nullptr;
  if (ownSurface_) ownSurface_->Release();
  if (texture_) texture_->Release();
  ownSurface_ = nullptr;
  texture_ = nullptr;
  TEngineObject::Free();
}
