/*
 * Checks how sound commands in scripts become engine calls or fatal reports. Each command runs in
 * a Lua machine while the global engine is a recorder, whose overrides turn the calls they receive
 * into text. The fixture's run() returns that text, or the first fatal report, so a single string
 * describes the outcome of a command. The recorder derives from the silent engine, so a call it
 * does not override leaves no trace in the text. The last test reads real wave files instead of
 * looking at engine calls.
 */
#include "sound/SE_Script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/LuaMachine.h"
#include "sound/SE_SoundGag.h"
#include "tests/sound/SoundTestFiles.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes down the calls the script functions make.
class RecordingEngine : public TSoundGag {
 public:
  // Refers to the fixture's list, so the fixture can clear and read it while the global owns the
  // engine. The list must outlive the recorder.
  std::vector<std::string>& calls;
  explicit RecordingEngine(std::vector<std::string>& record) : calls(record) {}
  void Start(uint8_t c) override { calls.push_back("Start " + std::to_string(c)); }
  void Stop(uint8_t c) override { calls.push_back("Stop " + std::to_string(c)); }
  int32_t Add(uint8_t c, const std::string& f, int32_t in, int32_t out, const std::string& cb, bool loop) override {
    calls.push_back("Add " + std::to_string(c) + " " + f + " " + std::to_string(in) + " " + std::to_string(out) + " [" +
                    cb + "] " + (loop ? "loop" : "once"));
    // A value no script passes in, so the "PlaySound 6 4" row proves that engine_PlaySound hands
    // on the index it got from Add.
    return 4;
  }
  int32_t Play(uint8_t c, const std::string& f, int32_t in, int32_t out, const std::string& cb) override {
    calls.push_back("Play " + std::to_string(c) + " " + f + " " + std::to_string(in) + " " + std::to_string(out) +
                    " [" + cb + "]");
    return 0;
  }
  void SetVolume(uint8_t c, float v) override {
    // std::to_string writes six decimals, so a script level of 50 appears as 0.500000.
    calls.push_back("SetVolume " + std::to_string(c) + " " + std::to_string(v));
  }
  void SetLoop(uint8_t c, bool loop) override {
    calls.push_back("SetLoop " + std::to_string(c) + " " + std::to_string(loop));
  }
  int32_t PlaySound(uint8_t c, int32_t id) override {
    calls.push_back("PlaySound " + std::to_string(c) + " " + std::to_string(id));
    return 0;
  }
  int32_t SetMute(uint8_t c, bool mute) override {
    calls.push_back("SetMute " + std::to_string(c) + " " + std::to_string(mute));
    return 0;
  }
  void SetMuteTime(uint8_t c, int32_t ms) override {
    calls.push_back("SetMuteTime " + std::to_string(c) + " " + std::to_string(ms));
  }
  void SetSmartStopStep(uint8_t c, int32_t mb) override {
    calls.push_back("SetSmartStopStep " + std::to_string(c) + " " + std::to_string(mb));
  }
  void SetTimeFactor(int32_t f) override { calls.push_back("SetTimeFactor " + std::to_string(f)); }
  void SetMaxPlayCount(uint8_t c, int32_t n) override {
    calls.push_back("SetMaxPlayCount " + std::to_string(c) + " " + std::to_string(n));
  }
  void Clear(uint8_t c) override { calls.push_back("Clear " + std::to_string(c)); }
};

class SoundScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global is borrowed: the engine found here is kept and put back in TearDown, which also
    // destroys the recorder while its list still exists.
    previous_ = std::move(gSoundEngine);
    gSoundEngine = std::make_unique<RecordingEngine>(calls);
    machine_.Open();
    gLuaMachine = &machine_;
  }
  void TearDown() override {
    // The machine is a member and dies after TearDown, so the global pointer must be cleared first
    // or it would dangle.
    gLuaMachine = nullptr;
    gSoundEngine = std::move(previous_);
  }
  // The calls a command made, or the fatal report it ended with.
  std::string run(const std::string& command) {
    // Only the record is reset between commands. The Lua state lasts for the whole test, so a
    // global set by one command can be read after it.
    calls.clear();
    // Messages pile up over the commands of a test, so the count taken here is the index of the
    // first report this command adds.
    size_t before = errors.Messages().size();
    try {
      machine_.RunCommand(command);
    } catch (const vesk_test::ReportedFatal&) {
    }
    // A report wins over the record: calls made before the fault do not show in the result.
    if (errors.Messages().size() > before) return "FATAL " + errors.Messages()[before];
    std::string text;
    for (const std::string& call : calls) text += (text.empty() ? "" : "; ") + call;
    return text;
  }

  vesk_test::ErrorCapture errors;
  std::vector<std::string> calls;
  TLuaMachine machine_;
  std::unique_ptr<ISoundEngine> previous_;
};

// The rows fix how arguments are read. ParamCount includes the service name, so ADD needs 7 and
// fails with 6. A level of 50 is divided by 100 and unmutes the channel first, while 0, 101 and
// text (read as -1) are refused. Text in other places falls back quietly: 0 for LOOP and
// PLAYSOUND, 1 for MUTETIME. Fractions are cut toward zero for steps, counts and the time factor,
// but refused as fade times.
TEST_F(SoundScript, ServicesMapOntoTheEngineAndFaultsEndTheProgram) {
  struct Case {
    const char* command;
    std::string result;
  } cases[] = {
      {"engine_Sound('volume', 'Music', 50)", "SetMute 1 0; SetVolume 1 0.500000"},
      {"engine_Sound('VOLUME', 'ALL', '50')", ""},
      {"engine_Sound('VOLUME', 'MUSIC', 0)",
       "FATAL engine_Sound fault - wrong level value. Volume=0; Service: VOLUME, Channel: MUSIC, ParamCount= 3"},
      {"engine_Sound('VOLUME', 'MUSIC', 101)",
       "FATAL engine_Sound fault - wrong level value. Volume=101; Service: VOLUME, Channel: MUSIC, ParamCount= 3"},
      {"engine_Sound('VOLUME', 'radio', 'loud')",
       "FATAL engine_Sound fault - wrong level value. Volume=-1; Service: VOLUME, Channel: RADIO, ParamCount= 3"},
      {"engine_Sound('LOOP', 'MUSIC', 1)", "SetLoop 1 1"},
      {"engine_Sound('LOOP', 'MUSIC', 'yes')", "SetLoop 1 0"},
      {"engine_Sound('PLAYSOUND', 'INTERFACE', 3)", "PlaySound 6 3"},
      {"engine_Sound('PLAYSOUND', 'MUSIC', 'x')", "PlaySound 1 0"},
      {"engine_Sound('START')", "Start 0"},
      {"engine_Sound('ADD', 'SPACE', 'boom.wav', 0, 0, '', '1')", "Add 7 boom.wav 0 0 [] loop"},
      {"engine_Sound('ADD', 'MUSIC', 'a.wav', 100, 200, 'f()', 0)", "Add 1 a.wav 100 200 [f()] once"},
      {"engine_Sound('ADD', 'MUSIC', 'a.wav', 100, 200, 'f()')",
       "FATAL engine_Sound fault - be shy of params; Service: ADD, Channel: MUSIC, ParamCount= 6"},
      {"engine_Sound('PLAY', 'DIALOG', 'a.wav', 'soon', 0, '')",
       "FATAL engine_Sound fault - incorrect fadein time; Service: PLAY, Channel: DIALOG, ParamCount= 6"},
      {"engine_Sound('PLAY', 'DIALOG', 'a.wav', 5, 0.5, '')",
       "FATAL engine_Sound fault - incorrect fadeout time; Service: PLAY, Channel: DIALOG, ParamCount= 6"},
      {"engine_Sound('PLAY', 'DIALOG', 'a.wav', 5, 6, 'g()')", "Play 5 a.wav 5 6 [g()]"},
      {"engine_Sound('MUTE', 'battle', 'on')", "SetMute 4 1"},
      {"engine_Sound('MUTE', 'battle', 'maybe')",
       "FATAL engine_Sound fault - incorrect param - \"MAYBE\"; Service: MUTE, Channel: BATTLE, ParamCount= 3"},
      {"engine_Sound('MUTETIME', 'ALL', 'x')", "SetMuteTime 0 1"},
      {"engine_Sound('SMARTSTOPSTEP', 'MUSIC', 1500.7)", "SetSmartStopStep 1 1500"},
      {"engine_Sound('TIMEFACTOR', 'SPACE', 12.9)", "SetTimeFactor 12"},
      // Numbers without a whole int32 value are bad numbers, as the text
      // conversions report them; the time factor is read as a single first.
      {"engine_Sound('SMARTSTOPSTEP', 'MUSIC', 'nan')", "FATAL Exception zks2i: _str=nan: engine_Sound SMARTSTOPSTEP"},
      {"engine_Sound('MAXPLAYCOUNT', 'SPACE', 1e308)", "FATAL Exception zks2i: _str=1e+308: engine_Sound MAXPLAYCOUNT"},
      {"engine_Sound('MAXPLAYCOUNT', 'SPACE', -2147483648.9)", "SetMaxPlayCount 7 -2147483648"},
      {"engine_Sound('TIMEFACTOR', 'ALL', -math.huge)", "FATAL Exception zks2i: _str=-inf: engine_Sound TIMEFACTOR"},
      {"engine_Sound('TIMEFACTOR', 'ALL', 2147483647)",
       "FATAL Exception zks2i: _str=2147483647: engine_Sound TIMEFACTOR"},
      {"engine_Sound('CLEAR', 'ambience')", "Clear 2"},
      {"engine_Sound('STOP', 'nowhere')",
       "FATAL engine_Sound fault - incorrect channel; Service: STOP, Channel: NOWHERE, ParamCount= 2"},
      {"engine_Sound('FADE', 'MUSIC')",
       "FATAL engine_Sound fault - incorrect service; Service: FADE, Channel: MUSIC, ParamCount= 2"},
      {"engine_PlaySound('click.wav', 'interface', 1, 'x')", "Add 6 click.wav 0 0 [] once; PlaySound 6 4"},
      {"engine_PlaySound('click.wav', 'Interface')", ""},
      {"engine_LoadSound('a', 'b'); engine_StopSound(); engine_SetSoundPan(1)", ""},
  };
  // The time factor 2147483647 fails because the nearest single is 2147483648, one above the
  // largest int32. The count -2147483648.9 passes because cutting its fraction gives the smallest
  // int32.
  for (const Case& c : cases) EXPECT_EQ(run(c.command), c.result) << c.command;
}

TEST_F(SoundScript, SoundLengthAnswersMillisecondsAndAMissingFileIsFatal) {
  std::string folder = vesk_test::MakeTempFolder();
  // 22050 frames at 44100 Hz last half a second, hence the 500 below.
  sound_test::writeFile(folder + "/one.wav", sound_test::toneWave(22050, 1));
  EXPECT_EQ(run("length = engine_SoundLength('" + folder + "/one.wav')"), "");
  // Reads the Lua global that the command before assigned; the empty result there shows that no
  // engine call was recorded and no fault raised.
  EXPECT_EQ(script_GetString("length"), "500");
  EXPECT_EQ(run("engine_SoundLength('" + folder + "/none.wav')"),
            "FATAL function SoundDuration fault. File not found - " + folder + "/none.wav");
}

}  // namespace
