/*
 * Checks how positional sounds are ranked, limited, faded and released. The helper place() starts
 * a sound with an owner of its own and sets its position through the controller it gets back. A
 * Tick then ranks the sounds, and the tests look at buffer states, the list from Enum or the
 * rendered output. Owners are freed before the engine is torn down, since the links between them
 * refer to the engine's sounds.
 */
#include "sound/SE_SpaceChannel.h"

#include "tests/sound/SoundEngineFixture.h"

using namespace sound_test;

namespace {

// An object that makes sounds; freeing it ends their links.
class Owner : public TEngineObject {};

class SpaceChannel : public SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    space = engine->SpaceChannel();
    engine->SetMute(SC_SPACE, false);
    // The channel starts muted with a mute time of 2000 ms, so 2100 ms carries the unmuting to its
    // end before the volume is set.
    engine->Tick(2100);
    engine->SetVolume(SC_SPACE, 1.0f);
  }
  void TearDown() override {
    for (Owner* owner : owners) owner->Free();
    gDestroyManager->Process();
    SoundEngineTest::TearDown();
  }
  // Plays sound `id` at (x, y, 0) and returns its buffer.
  TCustom3DSoundBuffer* place(int32_t id, float x, float y = 0, int32_t weight = 1) {
    // The owner and the controller are stored even when the engine refuses the sound, so the same
    // index in both lists belongs to the same call.
    owners.push_back(new Owner());
    ISoundObjectController* controller = engine->Play3DSound(SC_SPACE, id, 10, 1000, weight, owners.back());
    EXPECT_NE(controller, nullptr);
    controllers.push_back(controller);
    if (controller) controller->SetPosAndVelocity({x, y, 0}, {0, 0, 0});
    // A null controller casts to null, so a refused sound returns a null buffer instead of
    // crashing here.
    auto* link = dynamic_cast<TDynamicLink*>(controller);
    return link ? link->Buffer() : nullptr;
  }
  // The order is the engine's own. A line holds rank, index, ranking key, distance and file: "00 -
  // 0001  10.00  100.00" is the sound with index 1, ranked first.
  std::vector<std::string> sorted() {
    std::vector<std::string> list;
    engine->Enum(SC_SPACE, list);
    return list;
  }

  TSpaceChannel* space = nullptr;
  std::vector<Owner*> owners;
  std::vector<ISoundObjectController*> controllers;
};

TEST_F(SpaceChannel, TheNearestSoundsPlayAndASurplusLoopPausesUntilItRanksAgain) {
  int32_t hum = engine->Add(SC_SPACE, file("hum.wav", toneWave(22050, 1)), 0, 0, "", true);
  ASSERT_EQ(hum, 0);
  std::vector<TCustom3DSoundBuffer*> sounds;
  for (int i = 1; i <= 7; ++i) sounds.push_back(place(hum, 10.0f * i));
  engine->Tick(16);
  EXPECT_EQ(engine->GetSpaceSoundCount(), "7");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(sounds[i]->GetPlaying()) << i;
  EXPECT_TRUE(sounds[6]->IsPaused());
  EXPECT_EQ(sorted().front(), "00 - 0000  10.00  10.00  " + folder + "/hum.wav");
  EXPECT_EQ(sorted().back(), "06 - 0006  70.00  70.00  " + folder + "/hum.wav");

  // At 5 this sound passes the one at 10 and ranks first, which pushes the sound at 60 into
  // seventh place.
  controllers[6]->SetPosAndVelocity({5, 0, 0}, {0, 0, 0});
  engine->Tick(16);
  EXPECT_TRUE(sounds[6]->GetPlaying());
  EXPECT_FALSE(sounds[6]->IsPaused());
  EXPECT_TRUE(sounds[5]->IsPaused());
  EXPECT_EQ(engine->GetPlayingCount(SC_SPACE), 6);

  // A count of 0 does not silence the channel: the first-ranked sound still plays.
  engine->SetMaxPlayCount(SC_SPACE, 0);
  engine->Tick(16);
  EXPECT_EQ(engine->GetPlayingCount(SC_SPACE), 1);
  EXPECT_TRUE(sounds[6]->GetPlaying());
}

TEST_F(SpaceChannel, RankingWeighsDistanceByPriorityAndKeepsTheListOrderOnTies) {
  int32_t loop = engine->Add(SC_SPACE, file("loop.wav", toneWave(22050, 1)), 0, 0, "", true);
  int32_t shot = engine->Add(SC_SPACE, file("shot.wav", toneWave(22050, 1)), 0, 0, "", false);
  place(loop, 50);          // index 0, key 50
  // The key is distance divided by weight, 100 / 10 = 10, so the farthest sound ranks first.
  place(shot, 100, 0, 10);  // index 1, key 10 at its start
  place(loop, 0, 30);       // index 2, key 30
  place(loop, 30);          // index 3, key 30: after index 2
  engine->Tick(16);
  std::string loopName = folder + "/loop.wav";
  EXPECT_EQ(sorted(), (std::vector<std::string>{
                          "00 - 0001  10.00  100.00  " + folder + "/shot.wav", "01 - 0002  30.00  30.00  " + loopName,
                          "02 - 0003  30.00  30.00  " + loopName, "03 - 0000  50.00  50.00  " + loopName}));
  engine->Stop(SC_SPACE);
  engine->Tick(16);
  EXPECT_EQ(engine->GetSpaceSoundCount(), "0");
  EXPECT_TRUE(sorted().empty());
}

// With the defaults a surplus one-shot is lowered by 2000 mB a tick and
// stopped in the tick that reaches -8000.
TEST_F(SpaceChannel, SurplusOneShotsFadeOutAndStayQuietInAMutedChannel) {
  int32_t shot = engine->Add(SC_SPACE, file("shot.wav", toneWave(44100, 1)), 0, 0, "", false);
  engine->SetMaxPlayCount(SC_SPACE, 0);
  place(shot, 10);
  TCustom3DSoundBuffer* surplus = place(shot, 20);
  std::vector<int32_t> volumes;
  // Five ticks of 16 ms cover far less than the sound's one second, so it is the fade that stops
  // it, not its end.
  for (int tick = 0; tick < 5; ++tick) {
    engine->Tick(16);
    volumes.push_back(surplus->GetStoredVolume());
  }
  EXPECT_EQ(volumes, (std::vector<int32_t>{-2000, -4000, -6000, -8000, -8000}));
  EXPECT_FALSE(surplus->GetPlaying());

  // Muted, the channel's volume is -10000 mB; lowered further it must stay
  // silent on the device, never turn loud.
  engine->Clear(SC_SPACE);
  shot = engine->Add(SC_SPACE, "shot.wav", 0, 0, "", false);
  engine->SetVolume(SC_SPACE, 0.0f);
  place(shot, 10);
  surplus = place(shot, 20);
  engine->Tick(16);
  // -10000 is the lowest volume DirectSound accepts, and another 2000 down would leave its range.
  // It is also already below -8000, so the sound stops in the first tick, not the fourth.
  EXPECT_EQ(surplus->GetVolume(), -10000);
  EXPECT_FALSE(surplus->GetPlaying());
}

TEST_F(SpaceChannel, OnlyTheAllowedSoundIsHeardAndItComesFromItsSide) {
  int32_t hum = engine->Add(SC_SPACE, file("hum.wav", toneWave(44100, 1)), 0, 0, "", true);
  engine->SetMaxPlayCount(SC_SPACE, 0);
  // With the front along +z and the top along +y, DirectSound's left-handed axes put +x at the
  // listener's right.
  D3DVECTOR front{0, 0, 1}, top{0, 1, 0};
  engine->SetListenerOrientation(front, top);
  place(hum, -10);    // at the listener's left, the nearer
  place(hum, 20);     // at its right, paused
  engine->Tick(200);  // ranks and commits
  Level heard = levelOf(play(300), 2205);
  EXPECT_GT(heard.left, 3 * heard.right);
  // Now nearer than the sound at -10, this one takes the single place and the output changes
  // sides.
  controllers[1]->SetPosAndVelocity({5, 0, 0}, {0, 0, 0});
  play(200);
  heard = levelOf(play(300), 2205);
  EXPECT_GT(heard.right, 3 * heard.left);
}

TEST_F(SpaceChannel, FreeingTheOwnerStopsALoopAndLetsAOneShotFinish) {
  int32_t hum = engine->Add(SC_SPACE, file("hum.wav", toneWave(44100, 1)), 0, 0, "", true);
  int32_t shot = engine->Add(SC_SPACE, file("shot.wav", toneWave(44100, 1)), 0, 0, "", false);
  TCustom3DSoundBuffer* loop = place(hum, 10);
  TCustom3DSoundBuffer* once = place(shot, 10);
  ASSERT_NE(loop->Link(), nullptr);
  // A second controller for a linked sound is refused and logged.
  EXPECT_EQ(loop->GetController(owners[0]), nullptr);
  EXPECT_NE(lines.back().find("TCustom3DSoundBuffer.GetController fault: link already exist. Index="),
            std::string::npos);
  // Moves both sounds off their start, so that position 0 below proves a rewind.
  play(200);
  for (Owner* owner : owners) owner->Free();
  // Keeps TearDown from freeing the same owners again.
  owners.clear();
  EXPECT_EQ(loop->Link(), nullptr);
  EXPECT_FALSE(loop->GetPlaying());
  // Starts at 1 so that the 0 checked below must come from the buffer.
  DWORD position = 1;
  loop->Buffer8()->GetCurrentPosition(&position, nullptr);
  EXPECT_EQ(position, 0u);
  EXPECT_TRUE(once->GetPlaying());
  gDestroyManager->Process();  // the links go; nothing moves the sounds any more
  controllers.clear();
  // With the 200 ms already played, this runs past the one-shot's single second.
  play(1000);
  EXPECT_FALSE(once->GetPlaying());
}

}  // namespace
