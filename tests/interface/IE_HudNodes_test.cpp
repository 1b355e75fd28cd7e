// The HUD's installation in the desktop, its timers, the noise overlay and
// the lock pointer's start, on a desktop of their own.
#include <gtest/gtest.h>

#include <string>

#include "core/Core.h"
#include "core/ge_global.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_Variators.h"
#include "tests/interface/IE_HudPanelsFixture.h"
#include "tests/interface/IE_HudRadarFixture.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

class HudNodes : public vesk_test::NodeTest {
 protected:
  // The HUD's nodes Upload binds, each of its class unless told otherwise.
  void buildHud(const std::string& missing = "", const std::string& wrongClass = "") {
    const auto make = [&](const std::string& name, auto* typed) {
      using T = std::remove_pointer_t<decltype(typed)>;
      if (name == missing) return;
      if (name == wrongClass)
        add<TMegaButton>(desk_, name);
      else
        add<T>(desk_, name);
    };
    make("spaceAH", static_cast<TAHLayer*>(nullptr));
    make("Map", static_cast<TMap*>(nullptr));
    make("IndicatorArray", static_cast<TIndicator*>(nullptr));
    make("FOVVariator", static_cast<TVarFOV*>(nullptr));
    make("Radar", static_cast<TRadar*>(nullptr));
    make("CountdownTimer", static_cast<TGameTimer*>(nullptr));
    make("GameTimer", static_cast<TGameTimer*>(nullptr));
    vesk_test::BuildHudPanelNodes(desk_);  // the weapons panel's and the status engine's
  }

  THudInstallation hud_;
};

// Upload's order: the layer first, then the nodes in their order; the first
// missing or wrong one is the level-2 fault that ends the program.
TEST_F(HudNodes, UploadBindsInOrderAndAMissingOrWrongNodeIsItsFault) {
  struct Case {
    const char* missing;
    const char* wrongClass;
    const char* text;  // nullptr: all bound
  };
  const Case cases[] = {
      {"", "", nullptr},
      {"spaceAH", "", "TDeskTop.Upload fault: spaceAH interface control not found"},
      {"", "spaceAH", "TDeskTop.Upload fault: spaceAH interface control not found"},
      {"Map", "Radar", "TDeskTop.Upload fault: Map interface control not found"},
      {"", "IndicatorArray", "TDeskTop.Upload fault: IndicatorArray interface control not found"},
      {"FOVVariator", "GameTimer", "TDeskTop.Upload fault: FOVVariator interface control not found"},
      {"Radar", "", "TDeskTop.Upload fault: Radar interface control not found"},
      {"", "CountdownTimer", "TDeskTop.Upload fault: CountdownTimer interface control not found"},
      {"GameTimer", "", "TDeskTop.Upload fault: GameTimer interface control not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.missing) + "/" + c.wrongClass);
    desk_->ReleaseChildren();
    gDestroyManager->Process();
    buildHud(c.missing, c.wrongClass);
    if (!c.text) {
      hud_.InitEngines(*desk_);
      hud_.BindNodes(*desk_);
      EXPECT_NE(hud_.Layer(), nullptr);
      EXPECT_NE(hud_.Map(), nullptr);
      EXPECT_NE(hud_.IndicatorArray(), nullptr);
      EXPECT_NE(hud_.Radar(), nullptr);
      EXPECT_NE(hud_.FOVVariator(), nullptr);
      EXPECT_NE(hud_.CountdownTimer(), nullptr);
      EXPECT_NE(hud_.GameTimer(), nullptr);
      EXPECT_NE(hud_.CountdownTimer(), hud_.GameTimer());
      continue;
    }
    EXPECT_THROW(
        {
          hud_.InitEngines(*desk_);
          hud_.BindNodes(*desk_);
        },
        vesk_test::ReportedFatal);
    EXPECT_EQ(capture_.LastMessage(), c.text);
  }
}

TEST_F(HudNodes, PauseStopsTheCountdownTimerAndTheLockPointer) {
  buildHud();
  hud_.InitEngines(*desk_);
  hud_.BindNodes(*desk_);
  auto* pointer = add<TMovingNode>(desk_, "RocketLockAnimPointer");
  hud_.SetLockPointer(pointer);
  hud_.PauseChanged(true);
  EXPECT_FALSE(hud_.CountdownTimer()->GetTicked());
  EXPECT_FALSE(pointer->GetTicked());
  EXPECT_TRUE(hud_.GameTimer()->GetTicked()) << "the game timer is the scripts' to stop";
  hud_.PauseChanged(false);
  EXPECT_TRUE(hud_.CountdownTimer()->GetTicked());
  EXPECT_TRUE(pointer->GetTicked());
  hud_.GameMouseDelta(3, 0);
  EXPECT_FALSE(pointer->IsApproaching()) << "mouse motion pushes the pointer back";
  // A pointer that went is no longer reached.
  pointer->Release();
  gDestroyManager->Process();
  EXPECT_EQ(hud_.LockPointer(), nullptr);
  hud_.PauseChanged(true);
}

TEST_F(HudNodes, TimersCountUpAndDownAndStandStillWhilePaused) {
  auto* timer = add<TGameTimer>(desk_, "timer");
  struct Case {
    bool countdown;
    int32_t seconds, tickMs;
    const char* text;
    bool visible;
  };
  const Case cases[] = {
      {false, 0, 125000, "2:05", true},
      {false, 0, 59999, "0:59", true},
      {true, 66, 570, "1:05.43", true},
      {true, 1, 1000, nullptr, false},  // reaches 0: stopped and hidden
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tickMs);
    timer->SetProperty("COUNTDOWN", c.countdown ? "1" : "0");
    timer->SetProperty("TIMER", std::to_string(c.seconds));
    timer->SetText("");
    timer->Tick(c.tickMs);
    if (c.text) {
      EXPECT_EQ(timer->GetText(), c.text);
    }
    EXPECT_EQ(timer->GetVisible(), c.visible);
  }
  EXPECT_EQ(timer->GetTime(), 0);
  timer->SetProperty("COUNTDOWN", "1");
  timer->SetProperty("TIMER", "90");
  CoreSetPaused(true);
  timer->Tick(500);
  CoreSetPaused(false);
  EXPECT_EQ(timer->GetTimeMs(), 90000) << "paused";
  timer->Tick(500);
  EXPECT_EQ(timer->GetTime(), 89);
  timer->ExeMethod("STOPTIMER");
  EXPECT_FALSE(timer->GetVisible());
  EXPECT_EQ(timer->GetTime(), 0);
}

TEST_F(HudNodes, NoiseShowsOneFramePerTickAndASplashHoldsItsLevel) {
  auto* noise = add<TNoiseGenerator>(desk_, "noise");
  TImageNode* frames[3] = {add<TImageNode>(noise, "n1"), add<TImageNode>(noise, "n2"), add<TImageNode>(noise, "n3")};
  noise->SetProperty("NOISELEVEL", "80");
  noise->SetProperty("SPLASHTIME", "500");
  noise->SetProperty("BASICNOISELEVEL", "5");
  for (TImageNode* frame : frames) EXPECT_EQ(frame->GetImageAlpha(), 80);
  noise->ExeMethod("SPLASH");
  const int32_t order[] = {1, 2, 0, 1};
  for (int32_t tick = 0; tick < 4; ++tick) {
    noise->Tick(200);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(frames[i]->GetVisible(), i == order[tick]) << tick;
    // 500 ms of splash: 80 through the second tick, 5 from the third.
    EXPECT_EQ(frames[0]->GetImageAlpha(), tick < 2 ? 80 : 5) << tick;
  }
  std::string level;
  EXPECT_TRUE(noise->GetProperty("NOISELEVEL", level));
  EXPECT_EQ(level, "5");
  noise->SetProperty("NOISELEVEL", "140");  // beyond 100 the frames stay at 100
  EXPECT_EQ(frames[2]->GetImageAlpha(), 100);
}

// The pointer at rest in the centre, given a marker 300 to the right, starts
// APPROACHDIST short of it; the same marker again changes nothing.
TEST_F(HudNodes, TheLockPointerStartsApproachDistShortOfANewMarker) {
  auto* pointer = add<TMovingNode>(desk_, "pointer");
  auto* marker = add<TEnemyShipHelper>(desk_, "raider");
  marker->SetLeft(811);
  marker->SetTop(383);
  pointer->SetProperty("APPROACHDIST", "200");
  pointer->SetVisible(false);
  pointer->Track(marker);
  EXPECT_EQ(pointer->Tracked(), marker);
  EXPECT_EQ(pointer->GetLeft(), 611);
  EXPECT_EQ(pointer->GetTop(), 383);
  EXPECT_TRUE(pointer->IsFading()) << "an invisible pointer fades in";
  pointer->SetLeft(700);
  pointer->Track(marker);
  EXPECT_EQ(pointer->GetLeft(), 700);
  marker->Release();
  gDestroyManager->Process();
  EXPECT_EQ(pointer->Tracked(), nullptr) << "a deleted marker is never reached";
}

// The pointer flies at SPEED pixels a second toward a marker APPROACHDIST
// away, so at 10 it locks the raider about 20 s after it starts; pushed
// back on every tick (the mouse moving) it drifts away at a fifth of SPEED.
class HudLockPointer : public hud_test::HudTest {};

TEST_F(HudLockPointer, FliesAtSpeedAndBacksAtAFifthOfIt) {
  TGameObject* raider = ShipAt("raider", 0.0f, 0.0f, 800.0f);
  auto* marker = dynamic_cast<TEnemyShipHelper*>(desk_->CreateChild("TEnemyShipHelper", "", false));
  ASSERT_NE(marker, nullptr);
  marker->SetProperty("OBJPOINTER", HandleText(raider));
  marker->SetLeft(711);
  marker->SetTop(383);
  struct Case {
    const char* name;
    bool pushedBack;
    int32_t ms;           // ticked in steps of 100 ms until locked or this long
    float lockedAfterMs;  // 0: never locks
    float distanceAfter;  // from the marker when the time is up
  };
  const Case cases[] = {
      {"approaching", false, 25000, 20000.0f, 0.0f},
      {"pushed back", true, 5000, 0.0f, 210.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPlayer->setPShipTarget(nullptr);
    auto* pointer = dynamic_cast<TMovingNode*>(desk_->CreateChild("TMovingNode", "", false));
    ASSERT_NE(pointer, nullptr);
    pointer->SetProperty("SPEED", "10");
    pointer->SetProperty("APPROACHDIST", "200");
    pointer->Track(marker);
    ASSERT_EQ(pointer->GetLeft(), 511);
    int32_t lockedAt = 0;
    for (int32_t ms = 100; ms <= c.ms && lockedAt == 0; ms += 100) {
      if (c.pushedBack) pointer->StopApproach();
      pointer->Tick(100);
      if (gPlayer->getPShipTarget() == raider) lockedAt = ms;
    }
    if (c.lockedAfterMs > 0.0f) {
      EXPECT_NEAR(static_cast<float>(lockedAt), c.lockedAfterMs, 200.0f);
      EXPECT_FALSE(pointer->GetVisible()) << "a lock hides the pointer";
    } else {
      EXPECT_EQ(lockedAt, 0);
      EXPECT_NEAR(711.0f - pointer->GetPosition().x, c.distanceAfter, 0.5f);
      EXPECT_EQ(pointer->GetPosition().y, 383.0f);
    }
    pointer->Release();
  }
}

}  // namespace
