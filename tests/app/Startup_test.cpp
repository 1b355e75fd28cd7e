// The steps the start-up installs in the core, as the program's own.
#include "app/Startup.h"

#include <gtest/gtest.h>

#include "core/Core.h"
#include "interface/IE_DeskTop.h"
#include "tests/support/GlobalsGuard.h"

TEST(StartupTickSteps, PlayerControlOnlyInGameModesWithoutMouseRotation) {
  // An assertion that ends the test here, since the checks below go through this pointer.
  ASSERT_NE(gCoreTickSteps, nullptr) << "InstallSubsystems installs the engine's tick steps";
  TDeskTop deskTop;
  // Declared after deskTop and so destroyed before it: the global gets its old value back while
  // the local desktop still exists.
  vesk_test::RestoreGlobals<TDeskTop*> restore{gDeskTop};
  gDeskTop = nullptr;
  EXPECT_FALSE(gCoreTickSteps->PlayerControlActive()) << "no desktop yet";
  gDeskTop = &deskTop;
  struct Case {
    int32_t mode;
    bool mouseRotate;
    bool active;
  };
  // Each mode that allows control is tried without mouse rotation; IMGAME is tried with it too,
  // and mode 2 stands for the modes that refuse.
  for (Case c : {Case{IMGAME, false, true}, Case{IMHIDEINTERFACE, false, true}, Case{IMGAME, true, false},
                 Case{2, false, false}}) {
    deskTop.mode = c.mode;
    deskTop.mouseRotate = c.mouseRotate;
    EXPECT_EQ(gCoreTickSteps->PlayerControlActive(), c.active) << c.mode << " " << c.mouseRotate;
  }
}
