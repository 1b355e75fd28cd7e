// Presentation parameters the device tests share: a windowed X8R8G8B8 back
// buffer of the given size, presented at once.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace vesk_test {

// `depthFormat` D3DFMT_UNKNOWN means no depth buffer.
inline D3DPRESENT_PARAMETERS WindowedPresentParameters(UINT width, UINT height, HWND window = nullptr,
                                                       D3DFORMAT depthFormat = D3DFMT_UNKNOWN) {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = depthFormat != D3DFMT_UNKNOWN ? TRUE : FALSE;
  params.AutoDepthStencilFormat = depthFormat;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return params;
}

}  // namespace vesk_test
