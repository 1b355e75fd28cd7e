// Contracts of the interface engine's text: glyphs, fonts, the glyph
// renderer of a font, the font library and the text output.
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"
#include "platform/PL_Fonts.h"

// One glyph; codes are UTF-16 code units.
class IMySymbol : public virtual IEngineObject {
 public:
  virtual void SetWidth(float width) = 0;  // the advance in screen pixels
  virtual void SetHeight(float height) = 0;
  virtual uint16_t GetCode() = 0;
  virtual void SetCode(uint16_t code) = 0;
  virtual uint8_t GetAnsiCode() = 0;
  virtual void SetAnsiCode(uint8_t code) = 0;
};

class IFontSetup : public virtual IEngineObject {
 public:
  virtual void SetSize(int32_t size) = 0;  // pixels
  virtual void SetName(const std::string& name) = 0;
  virtual void SetRenderOps(IEngineObject* renderOps) = 0;  // the font's glyph renderer
};

class IFontInterface : public virtual IEngineObject {
 public:
  virtual void GetSymbol(uint16_t code, IMySymbol*& symbol) = 0;  // made on first request
  virtual int32_t GetSize() = 0;
  virtual void GetName(std::string& name) = 0;
  virtual void GetRenderOps(IEngineObject*& renderOps) = 0;
  virtual float GetSymbolWidth(uint16_t code) = 0;
};

// Draws glyphs of one font as points into the frame's shared point batch.
class IRenderSymbols {
 public:
  virtual void PrepareSymbol(uint16_t code) = 0;  // rasterises the glyph once
  virtual void RenderSymbol(uint16_t code, D3DCOLOR colour, float x, float y) = 0;
  virtual void Begin() = 0;  // opens the batch
  virtual void End() = 0;    // closes and draws it

 protected:
  ~IRenderSymbols() = default;
};

// A font bound to a font handle of the platform layer.
class IGDIFontInterface : public virtual IFontInterface {
 public:
  virtual void SetHandleFrom(const platform::HFONT& handle) = 0;
  virtual platform::HFONT GetHandle() = 0;
  virtual void SetHandle(platform::HFONT handle) = 0;
  // Glyph widths and height from the font selected into the context (none:
  // the screen's).
  virtual void MeasureGlyphs(platform::HDC dc) = 0;
};

class IFontLib : public virtual IEngineObject {
 public:
  virtual void CreateFont(const std::string& name, int32_t size, IFontInterface*& font) = 0;
  virtual void AddFont(IFontInterface* font) = 0;
  virtual bool GetFont(const std::string& name, int32_t size, IFontInterface*& font) = 0;
  virtual bool GetFontBySize(IFontInterface*& font, float size) = 0;  // size in virtual-screen pixels
};

// Collects the glyphs of a frame and draws them in one batch.
class ITextOutInterface : public virtual IEngineObject {
 public:
  virtual bool SetFont(IFontInterface* font) = 0;
  virtual void GetFontLib(IFontLib*& fontLib) = 0;
  virtual void BeginFrame(platform::HDC dc) = 0;  // none: the back buffer's
  virtual void EndFrame() = 0;
  virtual void FillRect(float x, float y, float width, float height, D3DCOLOR colour) = 0;
  virtual void PutSymbol(D3DCOLOR colour, IMySymbol* symbol, float x, float y) = 0;
  virtual void PutLine(D3DCOLOR colour, float x1, float y1, float x2, float y2) = 0;
  virtual void ClearItems() = 0;
  virtual void CheckVertexLimit(const std::string& messagePrefix) = 0;
  virtual void Flush() = 0;
  // Draws what the last Flush drew once more, when it is still there to draw;
  // false (nothing drawn) when it is not. An unchanged text costs no glyphs.
  virtual bool Redraw() { return false; }
};
