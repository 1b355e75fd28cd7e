/*
 * Turns pixel-shader assembly text into a buffer of program words and reports refusals as readable
 * text. The file entry point reads the whole text and passes it to the in-memory one, which runs
 * the assembler and packs the version token and the generated GLSL into DWORDs. Program and
 * messages leave in the same kind of byte buffer.
 */
#include "platform/d3d9/D3DX_Shader.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/PL_Files.h"
#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/D3DX_ShaderAsm.h"
#include "platform/d3d9/D3DX_Texture.h"

namespace {

class Buffer final : public d3d9::RefCounted<ID3DXBuffer> {
 public:
  explicit Buffer(DWORD size) : bytes_(size, 0) {}
  void* GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

ID3DXBuffer* makeBuffer(const void* data, size_t size) {
  ID3DXBuffer* buffer = nullptr;
  D3DXCreateBuffer(static_cast<DWORD>(size), &buffer);
  if (size) std::memcpy(buffer->GetBufferPointer(), data, size);
  return buffer;
}

// The size counts the terminator that c_str() supplies, so "abc" makes a 4-byte buffer that reads
// as a C string.
HRESULT refuse(HRESULT result, const std::string& messages, ID3DXBuffer** errorMsgs) {
  if (errorMsgs) *errorMsgs = makeBuffer(messages.c_str(), messages.size() + 1);
  return result;
}

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = new Buffer(size);
  return S_OK;
}

HRESULT D3DXAssembleShader(const char* srcData, UINT srcDataLen, const D3DXMACRO* defines, ID3DXInclude* include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errorMsgs) {
  // Both outputs are cleared before the arguments are checked, so a failed call leaves no stale
  // pointer behind.
  if (shader) *shader = nullptr;
  if (errorMsgs) *errorMsgs = nullptr;
  if (!srcData || !shader) return D3DERR_INVALIDCALL;
  // A macro list ends at a null Name, so an empty list passes just like a null pointer.
  if (defines && defines[0].Name) return refuse(D3DERR_INVALIDCALL, "macro definitions are not supported\n", errorMsgs);
  d3dx::AssembledPixelShader program;
  std::string messages;
  if (!d3dx::AssemblePixelShader(std::string(srcData, srcDataLen), program, messages))
    return refuse(D3DXERR_INVALIDDATA, messages, errorMsgs);
  std::vector<DWORD> words = PackPixelShaderProgram(program.versionToken, program.glsl);
  *shader = makeBuffer(words.data(), words.size() * sizeof(DWORD));
  return S_OK;
}

HRESULT D3DXAssembleShaderFromFile(const char* srcFile, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                                   ID3DXBuffer** shader, ID3DXBuffer** errorMsgs) {
  std::string text;
  if (!srcFile || !platform::ReadWholeFile(srcFile, text)) {
    if (shader) *shader = nullptr;
    return refuse(D3DXERR_INVALIDDATA, std::string("cannot read \"") + (srcFile ? srcFile : "") + "\"\n", errorMsgs);
  }
  return D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), defines, include, flags, shader, errorMsgs);
}
