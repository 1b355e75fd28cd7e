// Pixel-shader text through the assembler: any input must assemble or be
// refused with messages, never crash.
#include <cstdint>
#include <string>

#include "platform/d3d9/D3DX_ShaderAsm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3dx::AssembledPixelShader out;
  std::string messages;
  d3dx::AssemblePixelShader(std::string(reinterpret_cast<const char*>(data), size), out, messages);
  return 0;
}
