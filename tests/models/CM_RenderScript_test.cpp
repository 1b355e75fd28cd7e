/*
 * Runs engine script functions through a Lua machine and compares the error text each one reports,
 * for retired functions, bad arguments and a handle without an object. The fixture puts its own
 * machine in the global pointer for the length of a test.
 */
#include "models/CM_RenderScript.h"

#include <gtest/gtest.h>

#include <string>

#include "core/LuaMachine.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

class RenderScript : public ::testing::Test {
 protected:
  // The guard takes the old pointer in the initialiser list, before the body overwrites it.
  RenderScript() : restore_(gLuaMachine) {
    machine_.Open();
    gLuaMachine = &machine_;
  }
  // The first report a Lua statement made, or "".
  std::string Run(const std::string& command) {
    // Messages pile up over a test, so the count from before the command is the index of its first
    // new report: with 3 already held, the result is message 3. A fatal report is caught because
    // its text is already captured by then.
    const size_t before = capture_.Messages().size();
    try {
      machine_.RunCommand(command);
    } catch (const ReportedFatal&) {
    }
    return capture_.Messages().size() > before ? capture_.Messages()[before] : "";
  }

  ErrorCapture capture_;
  vesk_test::RestoreGlobals<TLuaMachine*> restore_;
  TLuaMachine machine_;
};

TEST_F(RenderScript, RetiredFunctionsAndBadCacheRequestsReportTheirTexts) {
  const struct {
    const char* call;
    const char* report;
  } cases[] = {
      {"engine_CreateVEffect('x')", "engine_CreateVEffect: no more supported"},
      {"engine_AddSlot()", "engine_AddSlot: NO MORE SUPPORTED"},
      {"engine_AddTurretToSlot(1)", "engine_AddTurretToSlot: NO MORE SUPPORTED"},
      {"engine_AddGunToSlot(1, 2)", "engine_AddGunToSlot: NO MORE SUPPORTED"},
      {"engine_AddMeshToCache('fighter')", "engine_AddMeshToCache(): fighter, object class is missing"},
      // The class name is compared with its case.
      {"engine_AddMeshToCache('fighter', 'shipclass')",
       "engine_AddMeshToCache(): fighter, unknown class name: shipclass"},
      {"engine_onObjForsage('1')", "engine_onObjForsage() : не верное число параметров"},
      {"engine_offObjForsage()", "engine_offObjForsage() : не верное число параметров"},
      // A handle that names no live object.
      {"engine_offObjForsage('999999999')", "engine_offObjForsage no object with handle 999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.call), c.report) << c.call;
}

}  // namespace
