/*
 * Registers classes in a local registry, then looks them up by name and creates an object from the
 * result.
 */
#include "core/ClassManager.h"

#include <gtest/gtest.h>

#include "core/EngineObject.h"
#include "tests/support/TestSupport.h"

namespace {
class TGameObjectBullet : public TEngineObject {};
class TOtherBullet : public TEngineObject {};
}  // namespace

TEST(ClassManager, FindsByNameIgnoringCaseAndKeepsTheFirstRegistration) {
  TClassManager registry;
  registry.RegisterClass<TGameObjectBullet>("TGameObjectBullet");
  // Differs from the first name in case alone, so it counts as a duplicate; the dynamic_cast below
  // shows which class was kept.
  registry.RegisterClass<TOtherBullet>("TGAMEOBJECTBULLET");  // ignored
  EXPECT_EQ(registry.Count(), 1u);
  const TClassRef* found = registry.FindClass("tgameobjectbullet");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "TGameObjectBullet");
  TEngineObject* made = found->create();
  EXPECT_NE(dynamic_cast<TGameObjectBullet*>(made), nullptr);
  made->Free();
}

TEST(ClassManager, UnregisteredNameIsFatal) {
  // Captures the report, which must reach both the message list and the log file.
  vesk_test::ErrorCapture capture;
  TClassManager registry;
  EXPECT_THROW(registry.FindClass("TNoSuchClass"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "Класс TNoSuchClass не зарегистрирован");
  EXPECT_NE(capture.ReadLog("errlog.txt").find("TNoSuchClass"), std::string::npos);
}
