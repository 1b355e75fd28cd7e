// Fixtures of the game-operations and dynamic-position tests: units with
// helpers and physical units, an object that records the messages it gets,
// and the makers the start-up installs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/CM_CollDetect.h"
#include "models/CM_GameOps.h"
#include "models/CM_Helpers.h"
#include "platform/PL_System.h"
#include "tests/models/UnitFixtures.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace gameops_test {

using vesk_test::PhysicalOwner;
using PhysicalOwnerPtr = vesk_test::EngineObjectPtr<PhysicalOwner>;

// An engine object that records the messages its subscriptions bring.
class Recorder : public TEngineObject {
 public:
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
    messages.push_back(msg);
    TEngineObject::Message(sender, msg, param);
  }
  int Count(int32_t msg) const {
    int count = 0;
    for (int32_t m : messages) count += m == msg;
    return count;
  }
  std::vector<int32_t> messages;
};
using RecorderPtr = vesk_test::FreePtr<Recorder>;

inline bool IsAlive(uint32_t handle) {
  return TEngineObject::FromHandle(handle) != nullptr;
}

// Fatal reports are caught; the helper containers, the game operations and
// the parent-ship link are installed as at start-up, whatever an earlier
// test left in the globals.
class GameOpsTest : public ::testing::Test {
 protected:
  GameOpsTest() : restore_(gRenderUnitMakers, gCollisionLinks) {
    platform::SetHeadless(true);
    gDestroyManager->Process();  // what earlier tests released goes before the counts are taken
    CM_InstallHelpers();
    CM_InstallGameOps();
  }
  ~GameOpsTest() override { gDestroyManager->Process(); }

  // The fatal text the call reports, "" when it reports none.
  static std::string FatalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    return {};
  }

  static GameOpsClass* GameOpsOf(TBaseRenderUnit* unit) {
    IGameInterface* game = nullptr;
    unit->GetGameInterface(game);
    return dynamic_cast<GameOpsClass*>(game);
  }

  vesk_test::ErrorCapture capture_;
  vesk_test::RestoreGlobals<RenderUnitMakers, CollisionLinks> restore_;
};

}  // namespace gameops_test
