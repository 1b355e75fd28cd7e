#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/PL_System.h"
#include "tests/sound/SoundEngineFixture.h"
#include "tests/support/Refusals.h"

using namespace sound_test;

namespace {

using SoundEngine = SoundEngineTest;

TEST_F(SoundEngine, RefusedRequestsWriteTheirLogLinesAndResults) {
  file("a.wav", toneWave(4410, 1));
  std::string full = folder + "/a.wav";
  EXPECT_EQ(engine->Add(SC_ALL, "a.wav", 0, 0, "cb", false), -1);
  EXPECT_EQ(engine->Add(SC_INTERFACE, "none.wav", 5, 6, "", true), -1);
  EXPECT_EQ(engine->Play(SC_MUSIC, "none.wav", 0, 0, ""), 0);
  EXPECT_EQ(engine->Play(SC_INTERFACE, "a.wav", 0, 0, ""), -1);
  EXPECT_EQ(engine->PlaySound(SC_MUSIC, 3), -1);
  engine->SetLoop(SC_ALL, true);
  engine->SetLoop(SC_INTERFACE, true);
  EXPECT_EQ(engine->Play3DSound(SC_SPACE, 9, 1, 2, 1, nullptr), nullptr);
  engine->Start(9);
  engine->Clear(8);
  engine->SetMaxPlayCount(SC_MUSIC, 4);
  std::vector<std::string> list;
  engine->Enum(SC_RADIO, list);
  std::vector<std::string> expected = {
      "ERR SoundEngine.Add fault. Channel=All, FileName=" + full +
          ", FadeIn=0, FadeOut=0, CallBack=\"cb\", Loop=False, S_OK",
      "ERR SoundEngine.Add fault - file not found: " + folder + "/none.wav",
      "ERR SoundEngine.Add fault. Channel=Interface, FileName=" + folder +
          "/none.wav, FadeIn=5, FadeOut=6, CallBack=\"\", Loop=True, S_OK",
      "ERR SoundEngine.Play fault. File not found. Channel=Music, Filename=" + folder + "/none.wav",
      "ERR SoundEngine.Play fault. Channel=Interface, Filename=" + full,
      "ERR SoundEngine.PlaySound fault. Channel=Music, ID=3",
      "ERR SoundEngine.SetLoop fault. Channel=All, loop=True",
      "ERR SoundEngine.SetLoop fault. Channel=Interface, loop=True",
      "ERR SoundEngine.Play3DSound fault. Channel=Space, SoundID=9, MinDist=1, MaxDist=2",
      "ERR SoundEngine.Play3DSound fault. Channel=Space, ID=9, MinDist=1, MaxDist=2",
      "ERR SoundEngine.Start fault. Channel=",
      "MSG SoundEngine.Clear fault. Channel=Unknow",
      "ERR SoundEngine.SetMaxPlayCount fault. Channel=Music, MaxCount=4)",
      "MSG SoundEngine.Enum fault. Channel= Radio",
  };
  EXPECT_EQ(lines, expected);
  for (uint8_t id = SC_MUSIC; id <= SC_DIALOG; ++id) {
    engine->SetLoop(id, true);
    EXPECT_TRUE(engine->GetLoop(id));
  }
  EXPECT_EQ(lines.size(), expected.size());
  // The log keeps the newest 100 lines, newest first, each with its time.
  for (int i = 0; i < 120; ++i) engine->Log("line " + std::to_string(i));
  std::string log = engine->GetLog(1000);
  EXPECT_EQ(std::count(log.begin(), log.end(), '#'), 100);
  EXPECT_NE(log.find(" line 119#R"), std::string::npos);
  EXPECT_EQ(log.find(" line 19#R"), std::string::npos);
  EXPECT_EQ(engine->GetLog(1).substr(8), " line 119#R");
}

// A sound that does not load fails again with every shot or click that plays
// it; "errlog.txt" hears each failure once per file and cause.
TEST_F(SoundEngine, ASoundThatDoesNotLoadIsToldOnceHoweverOftenItPlays) {
  const std::string whole = toneWave(4410, 1);
  file("cut.wav", whole.substr(0, whole.size() / 2));  // "data" runs past the end
  file("head.wav", whole.substr(0, 30));               // no "fmt " chunk
  vesk_test::ExpectRefusal refused("CreateSoundBuffer");
  const std::string cut = folder + "/cut.wav";
  const int32_t shotSound = engine->Add(SC_SPACE, "cut.wav", 0, 0, "", false);  // an effect's template
  for (int shot = 0; shot < 3; ++shot) {
    EXPECT_EQ(engine->Play3DSound(SC_SPACE, shotSound, 10, 600, 1, nullptr), nullptr);
    for (const char* click : {"cut.wav", "head.wav", "none.wav"})  // engine_PlaySound loads and plays
      EXPECT_EQ(engine->PlaySound(SC_INTERFACE, engine->Add(SC_INTERFACE, click, 0, 0, "", false)), -1);
  }
  const std::string addFault = "ERR SoundEngine.Add fault. Channel=";
  const std::string added = ", FadeIn=0, FadeOut=0, CallBack=\"\", Loop=False, ";
  std::vector<std::string> expected = {
      addFault + "Space, FileName=" + cut + added + "DSERR_INVALIDPARAM",
      "ERR SoundEngine.Play3DSound fault. Channel=Space, SoundID=-1, MinDist=10, MaxDist=600",
      "ERR SoundEngine.Play3DSound fault. Channel=Space, ID=-1, MinDist=10, MaxDist=600",
      addFault + "Interface, FileName=" + cut + added + "DSERR_INVALIDPARAM",
      "ERR SoundEngine.PlaySound fault. Channel=Interface, ID=-1",
      addFault + "Interface, FileName=" + folder + "/head.wav" + added + "DSERR_INVALIDPARAM",
      "ERR SoundEngine.Add fault - file not found: " + folder + "/none.wav",
      addFault + "Interface, FileName=" + folder + "/none.wav" + added + "DSERR_INVALIDPARAM",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(SoundEngine, StartUpLeavesTheSpaceChannelSilentAndAllSkipsItWhereItShould) {
  // The fixture has unmuted channels 1 to 6, which start at volume 0 too.
  EXPECT_EQ(engine->GetVolume(SC_SPACE), 0.0f);
  EXPECT_TRUE(engine->SpaceChannel()->IsMuted());
  EXPECT_EQ(engine->GetStatusText(),
            "Sound Engine Status: #RAmbience Waiting, Vol=1, File=, FIT=0, FOT=0#RBattle Waiting, Vol=1, File=, "
            "FIT=0, FOT=0#RDialog Waiting, Vol=1, File=, FIT=0, FOT=0#RMusic Waiting, Vol=1, File=, FIT=0, "
            "FOT=0#RRadio Waiting, Vol=1, File=, FIT=0, FOT=0#RSpace: Playing, Vol=0#R");
  EXPECT_EQ(engine->GetVolume(9), -1.0f);
  EXPECT_EQ(engine->GetChannelState(SC_INTERFACE), 3);
  EXPECT_EQ(engine->GetCurrentFile(SC_SPACE), "--");
  engine->SetMuteTime(SC_ALL, 300);
  EXPECT_EQ(engine->SpaceChannel()->GetMuteTime(), 2000);
  EXPECT_EQ(engine->InterfaceChannel()->GetMuteTime(), 300);
  engine->SetVolume(SC_ALL, 0.5f);
  EXPECT_EQ(engine->GetVolume(SC_RADIO), 0.5f);
  EXPECT_EQ(engine->SpaceChannel()->IsMuted(), true);
  engine->SetMute(SC_ALL, true);
  EXPECT_EQ(engine->SetMute(8, true), -1);
  engine->Tick(300);
  EXPECT_EQ(engine->GetVolume(SC_INTERFACE), 0.0f);
}

TEST_F(SoundEngine, InterfaceSoundsPlayAtTheChannelAndMasterVolumeAndNotWhenMuted) {
  file("beep.wav", toneWave(44100, 1));
  ASSERT_TRUE(writeToneOgg(folder + "/hum.ogg", 44100, 1));
  int32_t beep = engine->Add(SC_INTERFACE, "beep.wav", 0, 0, "", false);
  int32_t hum = engine->Add(SC_INTERFACE, "hum.wav", 0, 0, "", false);  // only the Ogg file exists
  EXPECT_EQ(beep, 0);
  EXPECT_EQ(hum, 1);
  EXPECT_EQ(engine->Add(SC_INTERFACE, "beep.wav", 0, 0, "", false), 0);
  EXPECT_EQ(engine->Add(SC_INTERFACE, "BEEP.wav", 0, 0, "", false), 2);  // names differ in case: two sounds

  EXPECT_EQ(engine->PlaySound(SC_INTERFACE, beep), 0);
  double full = levelOf(play(200), 2205).both();
  EXPECT_NEAR(full, 12000 / std::sqrt(2.0) * std::sqrt(0.5), 1500);  // a centred mono sound
  engine->InterfaceChannel()->StopAll();
  EXPECT_EQ(engine->PlaySound(SC_INTERFACE, hum), 0);
  EXPECT_NEAR(levelOf(play(200), 2205).both() / full, 1.0, 0.3);  // the Ogg file at its level
  engine->InterfaceChannel()->StopAll();

  struct Case {
    float channel;
    int master;
    double ratio;
  } cases[] = {{0.5f, 100, std::pow(10.0, (-5000.0 / 6.0) / 2000.0)},  // -5000 mB through the curve
               {1.0f, 50, std::pow(10.0, -1591.0 / 2000.0)},
               {0.0f, 100, 0.0}};
  for (const Case& c : cases) {
    engine->SetVolume(SC_INTERFACE, c.channel);
    gSoundCore->SetGeneralVolume(c.master);
    EXPECT_EQ(gSoundCore->GetGeneralVolume(), c.master);
    engine->InterfaceChannel()->StopAll();
    engine->PlaySound(SC_INTERFACE, beep);
    engine->SetVolume(SC_INTERFACE, c.channel);  // the stored volume through the curve
    EXPECT_NEAR(levelOf(play(200), 2205).both() / full, c.ratio, 0.03) << c.channel << " " << c.master;
  }
  gSoundCore->SetGeneralVolume(100);
  engine->SetVolume(SC_INTERFACE, 1.0f);
  engine->SetMute(SC_INTERFACE, true);
  play(1100);
  engine->InterfaceChannel()->StopAll();
  engine->PlaySound(SC_INTERFACE, beep);
  EXPECT_LT(levelOf(play(200)).both(), 1.0);
}

// Patterns of loud and quiet 50 ms segments: a repeat or a gap inside a
// theme shifts the pattern heard.
std::string patternWave(const std::string& bits) {
  std::string bytes;
  for (char bit : bits) bytes += toneBytes(2205, 1, bit == '1' ? 12000 : 0);
  return riff(chunk("fmt ", fmtBody(1, 44100, 16)) + chunk("data", bytes));
}

std::string heardPattern(const std::vector<int16_t>& out, size_t& window, size_t segments) {
  const size_t kWindow = 441;
  auto loud = [&](size_t w) { return levelOf(out, w * kWindow, kWindow).both() > 1000; };
  auto inside = [&] { return (window + 1) * kWindow <= out.size() / 2; };
  if (window > 0)  // past the tail of the pattern before
    while (inside() && loud(window)) ++window;
  while (inside() && !loud(window)) ++window;
  std::string heard;
  for (size_t k = 0; k < segments; ++k) {
    size_t middle = window + 5 * k + 2;
    if ((middle + 1) * kWindow > out.size() / 2) break;
    heard += loud(middle) ? '1' : '0';
  }
  window += 5 * segments;
  return heard;
}

TEST_F(SoundEngine, PlaylistPlaysAcrossTheRingHalvesWithoutGapsOrRepeatsAndRunsItsEndCommands) {
  const std::string first = "1101001110010110100111010011100101101001";          // 2.0 s
  const std::string second = "10110011100011110000101011001101011001101101110";  // 2.35 s
  file("first.wav", patternWave(first));
  file("second.wav", patternWave(second));
  std::vector<std::string> ended;
  engine->StreamChannel(SC_MUSIC)->SetThemeEndCallback([&](const std::string& text) { ended.push_back(text); });
  EXPECT_EQ(engine->Add(SC_MUSIC, "first.wav", 0, 0, "one()", false), 0);
  EXPECT_EQ(engine->Add(SC_MUSIC, "second.wav", 0, 0, "", false), 0);
  engine->Start(SC_MUSIC);
  engine->Tick(0);  // the frame that completes the fade-in of 0 ms
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 1);
  EXPECT_EQ(engine->GetCurrentFile(SC_MUSIC), folder + "/first.wav");
  std::vector<int16_t> out = play(9000);
  size_t window = 0;
  EXPECT_EQ(heardPattern(out, window, first.size()), first);
  EXPECT_EQ(heardPattern(out, window, second.size()), second);
  EXPECT_LT(levelOf(out, window * 441).both(), 1.0);  // nothing after the last theme
  EXPECT_EQ(ended, std::vector<std::string>{"one()"});
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 0);
  EXPECT_EQ(engine->GetCurrentFile(SC_MUSIC), folder + "/first.wav");  // back at theme 0, waiting
}

TEST_F(SoundEngine, PlayWhileAThemePlaysFadesItOutThenFadesTheNewOneIn) {
  file("old.wav", toneWave(44100 * 4, 1));
  file("new.wav", toneWave(44100 * 4, 1, 12000, 882));
  TStreamSoundChannel* music = engine->StreamChannel(SC_MUSIC);
  engine->Play(SC_MUSIC, "old.wav", 0, 1000, "");
  play(500);
  EXPECT_EQ(music->FadeFactor(), 1.0f);  // a fade-in of 0 ms is complete at once
  double full = levelOf(play(200)).both();
  engine->Play(SC_MUSIC, "new.wav", 400, 0, "");
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 2);
  play(500);
  EXPECT_NEAR(music->FadeFactor(), 0.5f, 0.01f);
  // (1 - 0.5) × -10000 = -5000 mB, lifted by the curve to -833.
  EXPECT_NEAR(levelOf(play(50)).both() / full, std::pow(10.0, -833.0 / 2000.0), 0.06);
  play(500);
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 1);
  EXPECT_EQ(engine->GetCurrentFile(SC_MUSIC), folder + "/new.wav");
  EXPECT_LT(music->FadeFactor(), 0.5f);
  play(400);
  EXPECT_EQ(music->FadeFactor(), 1.0f);
  EXPECT_NEAR(levelOf(play(200)).both() / full, 1.0, 0.1);
  // A muted stream channel is silent.
  engine->SetMute(SC_MUSIC, true);
  play(1100);
  EXPECT_LT(levelOf(play(200)).both(), 1.0);
}

// A clear while a fade-out is about to start the next theme leaves nothing
// to start: the fade ends in silence and the channel waits.
TEST_F(SoundEngine, ClearDuringTheFadeOutBeforeANewThemeStopsInsteadOfStartingIt) {
  file("old.wav", toneWave(44100 * 4, 1));
  file("new.wav", toneWave(44100 * 4, 1, 12000, 882));
  engine->Play(SC_MUSIC, "old.wav", 0, 400, "");
  play(300);
  engine->Play(SC_MUSIC, "new.wav", 0, 0, "");
  ASSERT_EQ(engine->GetChannelState(SC_MUSIC), 2);
  engine->Clear(SC_MUSIC);
  EXPECT_EQ(engine->GetCurrentFile(SC_MUSIC), "");
  play(600);
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 0);
  EXPECT_EQ(engine->GetCurrentFile(SC_MUSIC), "");
  EXPECT_LT(levelOf(play(300)).both(), 1.0);
  engine->Start(SC_MUSIC);  // an empty playlist has nothing to start
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 0);
}

TEST_F(SoundEngine, HeadlessEngineRunsOnASilentDeviceAndShutsItsThreadDown) {
  engine.reset();
  gSoundCore.reset();
  platform::SetHeadless(true);
  gSoundCore = std::make_unique<TSoundCore>();
  engine = std::make_unique<TSoundEngine>();
  EXPECT_EQ(engine->Init(nullptr), 0);
  platform::SetHeadless(false);
  file("beep.wav", toneWave(4410, 1));
  engine->SetFileFolder(folder + "/");
  engine->PlaySound(SC_INTERFACE, engine->Add(SC_INTERFACE, "beep.wav", 0, 0, "", false));
  // A theme's end is seen only through the thread's refills: 0.1 s at 96 kHz
  // stereo fills part of one half of the ring (0.34 s a half).
  writeFile(folder + "/short.wav", riff(chunk("fmt ", fmtBody(2, 96000, 16)) + chunk("data", toneBytes(9600, 2))));
  std::vector<std::string> ended;
  engine->StreamChannel(SC_MUSIC)->SetThemeEndCallback([&](const std::string& text) { ended.push_back(text); });
  engine->Play(SC_MUSIC, "short.wav", 0, 0, "done()");
  const int32_t cyclesBefore = engine->GetThreadCycles();
  for (int i = 0; i < 150 && ended.empty(); ++i) {
    engine->Tick(20);
    platform::Sleep(20);
  }
  EXPECT_EQ(ended, std::vector<std::string>{"done()"});
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 0);
  EXPECT_GE(engine->GetThreadCycles() - cyclesBefore, 2);  // one refill in each half
  engine->Shutdown();
  int32_t cycles = engine->GetThreadCycles();
  platform::Sleep(120);
  EXPECT_EQ(engine->GetThreadCycles(), cycles);
}

// The halt of a fatal report joins the sound thread. Each case raises a fatal
// report from a music channel's work, with the box up long enough for the
// thread's next refill of that channel; the halt must still end the process.
void haltFromTheMusicChannel(const std::string& folder, bool fromEndCommand) {
  alarm(10);  // a halt that never completes ends here, by the signal
  MarkMainThread();
  SetLogsFolder(folder);
  platform::SetHeadless(true);
  gSoundCore = std::make_unique<TSoundCore>();
  auto engine = std::make_unique<TSoundEngine>();
  if (engine->Init(nullptr) != 0) std::_Exit(2);
  engine->SetFileFolder(folder + "/");
  ErrorReportHandlers handlers;
  handlers.showMessage = [](const std::string& message) {
    std::fprintf(stderr, "box: %s\n", message.c_str());
    platform::Sleep(300);
  };
  handlers.shutdown = [&engine] {
    engine->Shutdown();
    std::fprintf(stderr, "halted\n");
    std::_Exit(0);
  };
  SetErrorReportHandlers(handlers);
  if (fromEndCommand) {
    // A script fault in the theme-end command (engine_Sound's are fatal).
    engine->StreamChannel(SC_MUSIC)->SetThemeEndCallback(
        [](const std::string& text) { ReportError("end command " + text, "mhl"); });
    writeFile(folder + "/short.wav", toneWave(441, 1));
    engine->Play(SC_MUSIC, "short.wav", 0, 0, "fault()");
    for (int i = 0; i < 200; ++i) {
      engine->Tick(20);
      platform::Sleep(20);
    }
  } else {
    writeFile(folder + "/not_music.ogg", "this is not an ogg stream");
    engine->Add(SC_MUSIC, "not_music.ogg", 0, 0, "", false);
    engine->Start(SC_MUSIC);
  }
  std::_Exit(3);  // the report did not halt
}

TEST(SoundEngineHaltDeathTest, AFatalReportFromTheMusicChannelCompletesTheHalt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = vesk_test::MakeTempFolder();
  // A music file that is no Ogg stream, reported as its theme starts.
  EXPECT_EXIT(haltFromTheMusicChannel(folder, false), ::testing::ExitedWithCode(0),
              "box: Bitstream is not Vorbis data.\nhalted\n");
  EXPECT_EXIT(haltFromTheMusicChannel(folder, true), ::testing::ExitedWithCode(0),
              "box: end command fault\\(\\)\nhalted\n");
}

// Start-up's engine: with sound off, or on without a device that opens, the
// silent engine, and the reason told once; with a device, the engine.
TEST(SoundEngineChoice, SoundOffOrNoDeviceGivesTheSilentEngineToldOnce) {
  struct Case {
    const char* name;
    bool soundOn, deviceMissing, enabled;
    std::string firstLine;
  } cases[] = {
      {"sound off", false, false, false, "Sound is disable"},
      {"no device", true, true, false, "ERR SoundEngine.Init fault - no sound device: DSERR_NODRIVER. Sound is off"},
      {"device", true, false, true, "MSG SoundEngine.GetCapabilities "},
  };
  vesk_test::ErrorCapture errors;
  for (const Case& c : cases) {
    gSoundCore = std::make_unique<TSoundCore>();
    std::optional<vesk_test::ExpectRefusal> noDevice;
    if (c.deviceMissing) noDevice.emplace("DirectSoundCreate8: no output device opens");
    platform::dsound::SetLoopbackMode(!c.deviceMissing);  // never the real output in a test
    platform::dsound::SetOutputMissing(c.deviceMissing);
    std::vector<std::string> lines;
    std::unique_ptr<ISoundEngine> engine =
        CreateSoundEngine(c.soundOn, nullptr, [&](const std::string& line) { lines.push_back(line); });
    platform::dsound::SetOutputMissing(false);
    platform::dsound::SetLoopbackMode(false);
    ASSERT_NE(engine, nullptr) << c.name;
    EXPECT_EQ(engine->IsEnabled(), c.enabled) << c.name;
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.front(), c.firstLine) << c.name;
    if (!c.enabled) {
      // Silent: scripts' requests go nowhere and say nothing more.
      EXPECT_EQ(engine->Add(SC_INTERFACE, "none.wav", 0, 0, "", false), 0) << c.name;
      EXPECT_EQ(engine->Play(SC_MUSIC, "none.wav", 0, 0, ""), 0) << c.name;
      engine->Tick(16);
      EXPECT_EQ(lines.size(), 1u) << c.name;
    }
    engine.reset();
    gSoundCore.reset();
  }
  EXPECT_TRUE(errors.Messages().empty());
}

TEST(SoundCoreVolume, MasterPercentAndMillibelsAreInverseAndKeptWithoutADevice) {
  TSoundCore core;  // no device: the value is stored
  for (int percent = 0; percent <= 100; ++percent) {
    core.SetGeneralVolume(percent);
    EXPECT_EQ(core.GetGeneralVolume(), percent);
  }
  core.SetGeneralVolume(50);
  core.SetGeneralVolume(140);  // above 0 mB: refused as the device would
  EXPECT_EQ(core.GetGeneralVolume(), 50);
  core.SetGeneralVolume(-5);
  EXPECT_EQ(core.GetGeneralVolume(), 0);
}

}  // namespace
