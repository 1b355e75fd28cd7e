/*
 * Pins the two-way mapping between channel names and ids, and the fixed answers of the silent
 * engine, neither of which needs a sound device.
 */
#include "sound/SE_Interface.h"

#include <gtest/gtest.h>

#include "sound/SE_SoundGag.h"

TEST(SoundChannelNames, ScriptNamesMapToIdsInAnyCaseAndOthersToUnknown) {
  struct Case {
    const char* name;
    uint8_t id;
  } cases[] = {{"all", 0},       {"Music", 1}, {"AMBIENCE", 2}, {"radio", 3},  {"Battle", 4}, {"dialog", 5},
               {"Interface", 6}, {"space", 7}, {"", 8},         {"Unknow", 8}, {"music ", 8}};
  // Case is ignored but spaces count: "music " does not match and falls to 8.
  for (const Case& c : cases) EXPECT_EQ(ChannelFromName(c.name), c.id) << c.name;
  EXPECT_EQ(ChannelName(0), "All");
  EXPECT_EQ(ChannelName(7), "Space");
  EXPECT_EQ(ChannelName(8), "Unknow");
  EXPECT_EQ(ChannelName(9), "");
}

TEST(SoundGag, AnswersNeutralValuesAndTellsTheCallbackOnce) {
  TSoundGag gag;
  std::vector<std::string> lines;
  gag.SetErrorCallback([&](const std::string& line) { lines.push_back(line); });
  // No other method has run yet, so setting the callback is what sends the line.
  EXPECT_EQ(lines, std::vector<std::string>{"Sound is disable"});
  EXPECT_FALSE(gag.IsEnabled());
  // A refused Add on the real engine gives -1; here it is 0.
  EXPECT_EQ(gag.Add(7, "x.wav", 0, 0, "", true), 0);
  EXPECT_EQ(gag.GetChannelState(1), 3);
  EXPECT_EQ(gag.GetThreadCycles(), -1);
  EXPECT_EQ(gag.Play3DSound(7, 0, 1, 2, 1, nullptr), nullptr);
  EXPECT_EQ(gag.GetStatusText(), "Sound is disable");
  EXPECT_EQ(gag.GetLog(5), "Sound is disable");
  EXPECT_EQ(gag.GetSpaceSoundCount(), "");
  gag.Tick(16);
  gag.Shutdown();
  EXPECT_EQ(lines.size(), 1u);  // later operations log nothing
}
