/*
 * Pins the binary layout of the configuration file and the way faulty files are refused. A record
 * is encoded to bytes, checked at fixed offsets, written, read back and encoded again; damaged
 * copies of the same bytes then go through the reader. The last test runs the set-up program as a
 * separate process and reads the file it leaves behind.
 */
#include "core/ConfigBin.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// Starts from the defaults and changes several fields, so the tests can recognise their values in
// the bytes.
TConfigRecord sampleConfig() {
  TConfigRecord config;
  SetDefaultConfig(config);
  config.fullScreen = 1;
  config.soundOn = 1;
  config.depthFormat = 75;
  config.adapterDescription = "Test Adapter";
  config.textureSizeDivisor = 2;
  config.logTxt = 1;
  config.multisample = 4;
  return config;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

TEST(ConfigBin, FieldsSitAtTheirFileOffsetsAndReadBack) {
  TConfigRecord config = sampleConfig();
  auto bytes = EncodeConfig(config);
  EXPECT_EQ(bytes.size(), 562u);
  EXPECT_EQ(bytes[0], 0xFF);  // adapter -1
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[6], 1);
  EXPECT_EQ(bytes[7], 1);                       // device type
  // Numbers are stored low byte first: 1024 is 0x0400, so byte 11 is 0 and byte 12 is 4.
  EXPECT_EQ(bytes[11] | bytes[12] << 8, 1024);  // width
  EXPECT_EQ(bytes[15] | bytes[16] << 8, 768);   // height
  EXPECT_EQ(bytes[19], 60);
  EXPECT_EQ(bytes[23], 22);
  EXPECT_EQ(bytes[31], 75);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[35])), "Test Adapter");
  EXPECT_EQ(bytes[548], 2);
  EXPECT_EQ(bytes[552], 1);  // nozzles
  EXPECT_EQ(bytes[556], 1);
  EXPECT_EQ(bytes[557], 0);
  EXPECT_EQ(bytes[558], 4);

  std::string path = vesk_test::MakeTempFolder() + "/config.bin";
  ASSERT_TRUE(WriteConfigFile(path, config));
  TConfigRecord read;
  ASSERT_EQ(ReadConfigFile(path, read), ConfigReadResult::Ok);
  EXPECT_EQ(read.adapter, -1);
  EXPECT_EQ(read.width, 1024u);
  EXPECT_EQ(read.height, 768u);
  EXPECT_EQ(read.depthFormat, 75);
  EXPECT_EQ(read.adapterDescription, "Test Adapter");
  EXPECT_EQ(read.multisample, 4);
  // Encoding the record again also covers the fields not compared one by one above.
  EXPECT_EQ(EncodeConfig(read), bytes);
}

TEST(ConfigBin, BadFilesAskForTheSetUpProgram) {
  std::string folder = vesk_test::MakeTempFolder();
  auto valid = EncodeConfig(sampleConfig());
  std::string good(valid.begin(), valid.end());
  // Works on a copy, so the cases do not affect each other.
  auto patched = [&](size_t offset, char value) {
    std::string bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    ConfigReadResult expected;
    const char* problem;
  };
  // The width starts at byte 11 and the height at byte 15. For a zero width the second byte has to
  // be cleared too, as it holds the 4 of 1024. 100000 is 0x186A0, stored as A0 86 01. A file one
  // byte short or long is refused by its size, not its contents.
  const Case cases[] = {
      {"561 bytes", good.substr(0, 561), ConfigReadResult::WrongSize, ""},
      {"563 bytes", good + '\0', ConfigReadResult::WrongSize, ""},
      {"empty", "", ConfigReadResult::WrongSize, ""},
      {"width 0", patched(11, 0).replace(12, 1, 1, '\0'), ConfigReadResult::Invalid,
       "the width is 0 (1 to 16384 can be played)"},
      {"width 100000", patched(11, '\xA0').replace(12, 2, "\x86\x01"), ConfigReadResult::Invalid,
       "the width is 100000 (1 to 16384 can be played)"},
      {"height 0", patched(15, 0).replace(16, 1, 1, '\0'), ConfigReadResult::Invalid,
       "the height is 0 (1 to 16384 can be played)"},
      {"full-screen byte 2", patched(4, 2), ConfigReadResult::Invalid,
       "the full-screen switch is 2 (0 windowed or 1 full screen)"},
      {"device byte 5", patched(7, 5), ConfigReadResult::Invalid,
       "the device type is 5 (1, hardware, is the one played)"},
  };
  for (const Case& c : cases) {
    writeBytes(folder + "/config.bin", c.bytes);
    TConfigRecord read;
    EXPECT_EQ(ReadConfigFile(folder + "/config.bin", read), c.expected) << c.what;
    // The problem text is compared just for records that were read but found invalid; the other
    // cases leave it empty.
    if (c.expected == ConfigReadResult::Invalid) {
      EXPECT_EQ(ConfigProblem(read), c.problem) << c.what;
    }
  }
  TConfigRecord read;
  // A file that is not there has its own result, unlike the empty file above, which has the wrong
  // size.
  EXPECT_EQ(ReadConfigFile(folder + "/missing.bin", read), ConfigReadResult::Missing);
}

TEST(ConfigBin, AdapterTextWithoutItsZeroStopsAtTheFieldEnd) {
  auto bytes = EncodeConfig(sampleConfig());
  // Fills all 513 bytes of the text field, 35 to 547, so no terminating zero is left. The divisor
  // at byte 548 must still read 2, and the text must not run on into it.
  for (size_t i = 35; i < 548; ++i) bytes[i] = 'A';
  TConfigRecord read;
  ASSERT_EQ(DecodeConfig(bytes.data(), bytes.size(), read), ConfigReadResult::Ok);
  EXPECT_EQ(read.adapterDescription, std::string(513, 'A'));
  EXPECT_EQ(read.textureSizeDivisor, 2);
}

TEST(ConfigBin, SetUpProgramWritesTheDefaultsAndItsOptions) {
  std::string program = vesk_test::GameDir() + "/vesk-setup";
  std::string path = vesk_test::MakeTempFolder() + "/config.bin";
  // Returns the program's exit code, or -1 when it could not be started or did not exit normally.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {program, "--output", path});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the program has
    // been started. The list has to end with a null pointer.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Waits for the program to end, so the file is complete before a test reads it.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run({}), 0);
  TConfigRecord read;
  ASSERT_EQ(ReadConfigFile(path, read), ConfigReadResult::Ok);
  EXPECT_EQ(read.adapter, -1);
  EXPECT_EQ(read.fullScreen, 0);
  EXPECT_EQ(read.width, 1024u);
  EXPECT_EQ(read.height, 768u);
  EXPECT_EQ(read.backBufferFormat, 22);
  EXPECT_EQ(read.depthFormat, 75);
  EXPECT_EQ(read.deviceType, 1);
  EXPECT_EQ(read.multisample, 0);
  EXPECT_EQ(read.logTxt, 1);
  EXPECT_EQ(read.memLog, 1);
  EXPECT_EQ(read.soundOn, 1);  // a machine without a sound device falls back to silence by itself
  EXPECT_EQ(read.nozzles, 1);

  // The second run replaces the file of the first: the options given appear in it.
  ASSERT_EQ(run({"--width", "800", "--sound", "0", "--adapter-name", "GPU"}), 0);
  ASSERT_EQ(ReadConfigFile(path, read), ConfigReadResult::Ok);
  EXPECT_EQ(read.width, 800u);
  EXPECT_EQ(read.soundOn, 0);
  EXPECT_EQ(read.adapterDescription, "GPU");

  // Three kinds of refusal: a value out of range, an option without its value and an unknown
  // option. The width of 800 from the run before must survive them.
  EXPECT_NE(run({"--fullscreen", "2"}), 0);
  EXPECT_NE(run({"--width"}), 0);
  EXPECT_NE(run({"--bogus", "1"}), 0);
  ASSERT_EQ(ReadConfigFile(path, read), ConfigReadResult::Ok);  // refused runs leave the file alone
  EXPECT_EQ(read.width, 800u);
}
