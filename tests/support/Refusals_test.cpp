#include "tests/support/Refusals.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/d3d9/D3D9.h"
#include "platform/dsound/PL_DSound.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace {

// A refused call the test did not expect is kept for the listener, which
// fails the test with it; an expected one is counted by its marker.
TEST(RefusalCheck, SeesRefusedCallsOfBothLayersAndLetsOnlyExpectedOnesPass) {
  vesk_test::ErrorCapture errors;
  vesk_test::NullDevice device;
  ASSERT_EQ(device.Result(), S_OK);
  platform::dsound::SetLoopbackMode(true);
  IDirectSound8* sound = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), S_OK);
  DSCAPS caps{};  // no dwSize: refused

  EXPECT_EQ(device.Device()->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(sound->GetCaps(&caps), DSERR_INVALIDPARAM);
  const std::vector<std::string> unexpected = vesk_test::TakeUnexpectedRefusals();
  ASSERT_EQ(unexpected.size(), 2u);
  EXPECT_EQ(unexpected[0].rfind("Direct3D: EndScene", 0), 0u) << unexpected[0];
  EXPECT_EQ(unexpected[1].rfind("DirectSound: Device::GetCaps", 0), 0u) << unexpected[1];

  {
    vesk_test::ExpectRefusal refused("EndScene");
    EXPECT_EQ(device.Device()->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(sound->GetCaps(&caps), DSERR_INVALIDPARAM);  // not the marker's
    EXPECT_EQ(refused.Count(), 1);
  }
  EXPECT_EQ(vesk_test::TakeUnexpectedRefusals().size(), 1u);
  sound->Release();
}

TEST(RefusalCheck, AMarkerThatSeesNoRefusalFailsTheTest) {
  EXPECT_NONFATAL_FAILURE({ vesk_test::ExpectRefusal refused("EndScene"); }, "no refused call holding \"EndScene\"");
}

}  // namespace
