/*
 * Makes a Direct3D object and device for a test, on the null or the GL implementation, and can
 * lend them to the engine through gD3D and gD3DDevice. Both constructors go through Create, whose
 * outcome stays in result_ for the test to check before it uses the device. Install swaps the
 * globals and the destructor swaps them back.
 */
#include "tests/support/Devices.h"

#include <cstdlib>

#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_D3D.h"

namespace vesk_test {

TestDevice::~TestDevice() {
  if (installed_) {
    // Put back before the releases below, so the globals do not keep pointing at objects this
    // holder has given up.
    gD3D = savedD3D_;
    gD3DDevice = savedDevice_;
  }
  if (device_) device_->Release();
  if (d3d_) d3d_->Release();
}

void TestDevice::Install() {
  // Saves on the first call only; a second one would save this holder's own pointers over the
  // earlier ones.
  if (!installed_) {
    savedD3D_ = gD3D;
    savedDevice_ = gD3DDevice;
    installed_ = true;
  }
  gD3D = d3d_;
  gD3DDevice = device_;
}

void TestDevice::Create(IDirect3D9* d3d, UINT width, UINT height, D3DFORMAT depthFormat, HWND window) {
  d3d_ = d3d;
  if (!d3d_) return;
  D3DPRESENT_PARAMETERS params = WindowedPresentParameters(width, height, window, depthFormat);
  result_ = d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_);
}

NullDevice::NullDevice(UINT width, UINT height, D3DFORMAT depthFormat) {
  Create(Direct3DCreate9Null(), width, height, depthFormat, nullptr);
}

bool PrepareGL() {
  if (!std::getenv("DISPLAY")) return false;
  // The last argument 0 keeps a value the environment already has.
  setenv("LP_NUM_THREADS", "0", 0);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  platform::SetHeadless(false);
  return platform::InitVideo();
}

namespace {

HWND TestWindow() {
  static HWND window = platform::CreateMainWindow("vesk test", 64, 64, false);
  return window;
}

}  // namespace

GLDevice::GLDevice(UINT width, UINT height, D3DFORMAT depthFormat, UINT sdkVersion) {
  // Without a window Create is not reached, so Result() stays E_FAIL and Device() null.
  HWND window = TestWindow();
  if (window) Create(Direct3DCreate9(sdkVersion), width, height, depthFormat, window);
}

}  // namespace vesk_test
