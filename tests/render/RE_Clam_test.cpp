/*
 * Checks what a clam does when its carrier is freed, when its owner releases it first, and when it
 * is made without a carrier. RecordingClam counts calls of the release hook and notes whether the
 * carrier link was still set at that moment. Release and deletion are separate steps: a released
 * clam can still be read until gDestroyManager->Process() runs.
 */
#include "render/RE_Clam.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

class RecordingClam : public ClamClass {
 public:
  using ClamClass::ClamClass;
  int releasedHooks = 0;
  bool carrierSetInHook = false;

 protected:
  void OnCarrierReleased() override {
    ++releasedHooks;
    carrierSetInHook = GetCarrier() != nullptr;
  }
};

}  // namespace

TEST(Clam, FreeingTheCarrierReleasesTheClamOnceWithTheLinkStillSetInTheHook) {
  vesk_test::ErrorCapture errors;
  auto* carrier = new TEngineObject();
  auto* clam = new RecordingClam(carrier);
  // Taken while the clam is alive: after Process() the pointer must not be used, and only a lookup
  // by handle can show that the object is gone.
  const uint32_t clamHandle = clam->Handle();
  carrier->Free();
  EXPECT_EQ(clam->releasedHooks, 1);
  EXPECT_TRUE(clam->carrierSetInHook);
  EXPECT_EQ(clam->GetCarrier(), nullptr);
  EXPECT_TRUE(clam->IsReleased());
  // A later notice from another object only reaches the engine-object handling.
  auto* other = new TEngineObject();
  clam->Message(other, EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  EXPECT_EQ(clam->releasedHooks, 1);
  gDestroyManager->Process();
  EXPECT_EQ(TEngineObject::FromHandle(clamHandle), nullptr);
  other->Free();
  EXPECT_TRUE(errors.Messages().empty());
}

TEST(Clam, ClamReleasedByItsOwnerBeforeTheCarrierGoesIsNotQueuedTwice) {
  vesk_test::ErrorCapture errors;
  auto* carrier = new TEngineObject();
  auto* clam = new RecordingClam(carrier);
  clam->Release();
  carrier->Free();
  gDestroyManager->Process();
  EXPECT_TRUE(errors.Messages().empty());
}

TEST(Clam, PlainConstructorIsFatal) {
  vesk_test::ErrorCapture errors;
  EXPECT_THROW(new ClamClass(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "ClamClass.Create: use Init(_carrier) instead");
}
