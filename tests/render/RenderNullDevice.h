// A null device installed as gD3DDevice with a fresh buffer manager, for the
// render core's tests of recorded device calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vesk_test {

class RenderNullDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    gD3D = Direct3DCreate9Null();
    ASSERT_NE(gD3D, nullptr);
    D3DPRESENT_PARAMETERS params = WindowedPresentParameters(64, 64, nullptr, D3DFMT_D24S8);
    ASSERT_EQ(gD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &gD3DDevice),
              S_OK);
    RE_ResetStateCache();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    RE_SetPixelShader(nullptr);
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    D3D9ClearCallLog(gD3DDevice);
  }
  void TearDown() override {
    delete gBuffersManager;
    gBuffersManager = nullptr;
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    gD3DDevice->Release();
    gD3D->Release();
    gD3DDevice = nullptr;
    gD3D = nullptr;
  }
  const std::vector<std::string>& Calls() { return D3D9CallLog(gD3DDevice); }
  void ClearCalls() { D3D9ClearCallLog(gD3DDevice); }
  // The recorded calls whose text starts with one of the prefixes.
  std::vector<std::string> CallsStartingWith(const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& call : Calls())
      for (const std::string& prefix : prefixes)
        if (call.rfind(prefix, 0) == 0) {
          kept.push_back(call);
          break;
        }
    return kept;
  }

  ErrorCapture errors_;
};

}  // namespace vesk_test
