// Pixel-shader assembly (ps.1.1 to ps.1.4 and ps.2.0) translated into a GLSL
// function `vec4 d3d_PixelShader()` for the OpenGL device: the colour the
// program writes, before fog, which the device applies afterwards as
// Direct3D does. Device-free; CreatePixelShader receives the packed result.
#pragma once

#include <string>

#include "platform/d3d9/D3D9.h"

namespace d3dx {

struct AssembledPixelShader {
  DWORD versionToken = 0;  // D3DPS_VERSION of the program
  std::string glsl;        // the function body the device wraps (see D3D9.h)
};

// False when the text is not a program this layer can run; `messages` then
// holds one line per fault, "line N: ..." with N counted from 1.
bool AssemblePixelShader(const std::string& source, AssembledPixelShader& out, std::string& messages);

}  // namespace d3dx
