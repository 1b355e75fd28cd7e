// Direct3D devices of the tests: the null device (records its calls, draws
// nothing) and the OpenGL device (Mesa under the test command's X server),
// each with its Direct3D object, released when the holder goes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "tests/support/D3DTestSupport.h"

namespace vesk_test {

class TestDevice {
 public:
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;
  ~TestDevice();  // puts gD3D and gD3DDevice back first when installed

  HRESULT Result() const { return result_; }  // of CreateDevice; E_FAIL without a Direct3D object
  IDirect3D9* D3D() const { return d3d_; }
  IDirect3DDevice9* Device() const { return device_; }
  // Makes them gD3D and gD3DDevice until the holder goes.
  void Install();

 protected:
  TestDevice() = default;
  void Create(IDirect3D9* d3d, UINT width, UINT height, D3DFORMAT depthFormat, HWND window);

 private:
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  HRESULT result_ = E_FAIL;
  bool installed_ = false;
  IDirect3D9* savedD3D_ = nullptr;
  IDirect3DDevice9* savedDevice_ = nullptr;
};

class NullDevice : public TestDevice {
 public:
  // A windowed X8R8G8B8 back buffer; D3DFMT_UNKNOWN means no depth buffer.
  explicit NullDevice(UINT width = 64, UINT height = 64, D3DFORMAT depthFormat = D3DFMT_D24S8);
  const std::vector<std::string>& Calls() const { return D3D9CallLog(Device()); }
  void ClearCalls() { D3D9ClearCallLog(Device()); }
};

// The GL set-up every GL test needs before its first device: llvmpipe on one
// thread (its workers outlive the test and trip the leak checker at exit),
// no shader cache on disk, the video system up. False without a display.
bool PrepareGL();

class GLDevice : public TestDevice {
 public:
  // Needs PrepareGL(); drawn into the back buffer of the program's one
  // window, which the video system keeps until exit.
  explicit GLDevice(UINT width = 64, UINT height = 64, D3DFORMAT depthFormat = D3DFMT_D24S8,
                    UINT sdkVersion = D3D_SDK_VERSION);
};

// A test on a null device installed as gD3D and gD3DDevice.
class NullDeviceTest : public ::testing::Test {
 protected:
  explicit NullDeviceTest(UINT width = 64, UINT height = 64, D3DFORMAT depthFormat = D3DFMT_D24S8)
      : device_(width, height, depthFormat) {}
  void SetUp() override {
    ASSERT_EQ(device_.Result(), S_OK);
    device_.Install();
    device_.ClearCalls();
  }
  const std::vector<std::string>& Calls() const { return device_.Calls(); }
  void ClearCalls() { device_.ClearCalls(); }

  NullDevice device_;
};

// A test on a GL device installed as gD3D and gD3DDevice; skipped without a
// display.
class GLDeviceTest : public ::testing::Test {
 protected:
  explicit GLDeviceTest(UINT width = 64, UINT height = 64, D3DFORMAT depthFormat = D3DFMT_D24S8)
      : width_(width), height_(height), depthFormat_(depthFormat) {}
  void SetUp() override {
    if (!PrepareGL()) GTEST_SKIP() << "no display";
    device_ = std::make_unique<GLDevice>(width_, height_, depthFormat_);
    ASSERT_EQ(device_->Result(), S_OK);
    device_->Install();
  }
  void TearDown() override { device_.reset(); }
  IDirect3DDevice9* Device() const { return device_->Device(); }

  UINT width_, height_;
  D3DFORMAT depthFormat_;
  std::unique_ptr<GLDevice> device_;
};

}  // namespace vesk_test
