// The text output behind the text layer: it records one item per drawn
// glyph during a frame and flushes them all through the glyph renderers of
// their fonts into the shared point batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ObjManager.h"
#include "interface/IE_GdiFonts.h"
#include "interface/IE_Interfaces.h"

constexpr int32_t kMetaDataGlyph = 1;
constexpr int32_t kMetaDataLine = 2;
constexpr int32_t kTextItemPoolSize = 100000;  // items of one frame; the pool does not grow

// One recorded item.
struct MetaDataStruct {
  int32_t kind;  // kMetaDataGlyph or kMetaDataLine
  float x;
  float y;
  D3DCOLOR colour;
  IFontInterface* font;
  IEngineObject* spare;  // never set
  IMySymbol* glyph;
};

class TextOutGDIClass : public TEngineObject, public ITextOutInterface, public IManagedObjectInitiator {
 public:
  // Init: the item pool, the font library and the fonts of 12 to 22 pixels;
  // fatal without the render root.
  TextOutGDIClass();

  bool SetFont(IFontInterface* font) override;
  void GetFontLib(IFontLib*& fontLib) override;
  void BeginFrame(platform::HDC dc) override;
  void EndFrame() override;
  void FillRect(float x, float y, float width, float height, D3DCOLOR colour) override {}
  // Items beyond the pool's size are dropped.
  void PutSymbol(D3DCOLOR colour, IMySymbol* symbol, float x, float y) override;
  void PutLine(D3DCOLOR colour, float x1, float y1, float x2, float y2) override;
  void ClearItems() override;
  void CheckVertexLimit(const std::string& messagePrefix) override {}
  void Flush() override;
  bool Redraw() override;
  void InitObject(ManagedObjectClass* slot) override;
  void Free() override;

  IGDIFontInterface* GetCurrentFont() const { return currentFont_; }
  const std::string& GetCurrentFontName() const { return curFontName_; }
  size_t ItemCount() const { return items_.size(); }
  platform::HDC GetDC() const { return dc_; }

 private:
  MetaDataStruct* takeItem();  // nullptr when the frame's pool is used up

  platform::HDC dc_ = nullptr;
  std::string curFontName_ = "Verdana";
  IGDIFontInterface* currentFont_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;  // the output's own 256 x 256 surface
  IDirect3DSurface9* ownSurface_ = nullptr;
  IDirect3DSurface9* frameSurface_ = nullptr;  // the back buffer between the frame brackets
  ObjManagerClass* itemPool_ = nullptr;
  std::vector<ManagedObjectClass*> items_;
  bool begun_ = false;
  bool ownsDC_ = false;
  IRenderSymbols* currentRenderer_ = nullptr;
  bool flushed_ = false;       // the points of the last Flush went into the batch
  uint64_t flushedStamp_ = 0;  // the batch count they were written under
};
