// A sound engine on a loopback device: the tests render exact sample counts
// and drive the sound thread's cycle and the fade clock themselves.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dsound/PL_DSound.h"
#include "sound/SE_SoundEngine.h"
#include "tests/sound/SoundTestFiles.h"
#include "tests/support/TestSupport.h"

namespace sound_test {

struct Level {
  double left = 0, right = 0;
  double both() const { return (left + right) / 2; }
};

inline Level levelOf(const std::vector<int16_t>& out, size_t firstFrame = 0, size_t frames = SIZE_MAX) {
  Level result;
  size_t last = std::min(out.size() / 2, frames == SIZE_MAX ? SIZE_MAX : firstFrame + frames);
  for (size_t f = firstFrame; f < last; ++f) {
    result.left += double(out[2 * f]) * out[2 * f];
    result.right += double(out[2 * f + 1]) * out[2 * f + 1];
  }
  double n = double(std::max<size_t>(last - std::min(last, firstFrame), 1));
  result.left = std::sqrt(result.left / n);
  result.right = std::sqrt(result.right / n);
  return result;
}

class SoundEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::dsound::SetLoopbackMode(true);
    gSoundCore = std::make_unique<TSoundCore>();
    engine = std::make_unique<TSoundEngine>();
    engine->SetErrorCallback([this](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(engine->Init(nullptr), 0);
    platform::dsound::SetLoopbackMode(false);
    engine->Shutdown();  // the tests run the thread's cycle themselves
    engine->SetFileFolder(folder + "/");
    for (uint8_t id = SC_MUSIC; id <= SC_DIALOG; ++id) engine->StreamChannel(id)->SetClock([this] { return clockMs; });
    lines.clear();
    // Channels start silent until scripts raise them; the space channel stays so.
    for (uint8_t id = SC_MUSIC; id <= SC_INTERFACE; ++id) engine->SetMute(id, false);
    engine->Tick(5000);
    ASSERT_EQ(engine->GetVolume(SC_INTERFACE), 1.0f);
  }
  void TearDown() override {
    engine.reset();
    gSoundCore.reset();
  }

  // Renders in steps of 50 ms: each step is a sound-thread cycle and a frame.
  std::vector<int16_t> play(uint32_t ms) {
    std::vector<int16_t> out;
    for (uint32_t done = 0; done < ms; done += 50) {
      std::vector<int16_t> step(2205 * 2);
      platform::dsound::RenderLoopback(gSoundCore->Device(), step.data(), 2205);
      out.insert(out.end(), step.begin(), step.end());
      engine->ThreadCycle();
      clockMs += 50;
      engine->Tick(50);
    }
    return out;
  }

  std::string file(const std::string& name, const std::string& bytes) {
    writeFile(folder + "/" + name, bytes);
    return name;
  }

  vesk_test::ErrorCapture errors;
  std::string folder = vesk_test::MakeTempFolder();
  std::unique_ptr<TSoundEngine> engine;
  std::vector<std::string> lines;
  int64_t clockMs = 0;
};

}  // namespace sound_test
