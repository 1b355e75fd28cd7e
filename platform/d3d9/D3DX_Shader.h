// Shader assembly from text files as the render core calls it, and the
// buffer object that carries the assembled program and the messages.
#pragma once

#include "platform/d3d9/D3D9.h"

// A block of bytes owned by the assembler's caller (reference-counted).
class ID3DXBuffer : public IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);  // zero-filled

struct D3DXMACRO {
  const char* Name;
  const char* Definition;
};
class ID3DXInclude;  // include handlers are accepted and never called: "#include" is refused

// Assembly flags; they change nothing in the program made here.
constexpr DWORD D3DXSHADER_DEBUG = 0x1;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;

// Pixel-shader text (ps.1.1 to ps.1.4, ps.2.0) to the program CreatePixelShader
// takes. On failure the messages buffer (when asked for) holds the faults as
// text ending in a zero byte: D3DXERR_INVALIDDATA for a missing file or a
// program refused, D3DERR_INVALIDCALL for macro definitions.
HRESULT D3DXAssembleShaderFromFile(const char* srcFile, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                                   ID3DXBuffer** shader, ID3DXBuffer** errorMsgs);
HRESULT D3DXAssembleShader(const char* srcData, UINT srcDataLen, const D3DXMACRO* defines, ID3DXInclude* include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errorMsgs);
