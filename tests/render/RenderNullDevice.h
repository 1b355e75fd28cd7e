// A null device installed as gD3DDevice with a fresh buffer manager, for the
// render core's tests of recorded device calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace vesk_test {

class RenderNullDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device_.Result(), S_OK);
    device_.Install();
    RE_ResetStateCache();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    RE_SetPixelShader(nullptr);
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    device_.ClearCalls();
  }
  // The device itself goes with the fixture, after what the test still holds.
  void TearDown() override {
    delete gBuffersManager;
    gBuffersManager = nullptr;
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
  }
  const std::vector<std::string>& Calls() { return device_.Calls(); }
  void ClearCalls() { device_.ClearCalls(); }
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

  NullDevice device_{64, 64, D3DFMT_D24S8};
  ErrorCapture errors_;
};

}  // namespace vesk_test
