// The parent's reading of what a child program left in its game folder: the
// results file, text lines and the captured BMP files.
#include "tests/support/ChildProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

class ChildOutput : public ::testing::Test {
 protected:
  ~ChildOutput() override { std::filesystem::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    return folder_ + "/" + name;
  }
  std::string folder_ = vesk_test::MakeTempFolder();
};

TEST_F(ChildOutput, ResultsReadByNameAndWhatTheChildNeverWroteFailsEveryComparison) {
  const vesk_test::ChildResults results(write("values.txt", "device 1\nplace 10.5 -3\ncamera 1 2 3\nword nil\n\n"));
  EXPECT_EQ(results.Count(), 4u);
  EXPECT_EQ(results.Value("device"), 1.0f);
  EXPECT_EQ(results.Place("place"), (std::pair<float, float>{10.5f, -3.0f}));
  EXPECT_EQ(results["camera"], (std::vector<float>{1, 2, 3}));
  EXPECT_TRUE(results["missing"].empty());
  // A missing line, a missing number and a word read as NaN: no check of a
  // value (0 included) passes on them.
  for (const float missing :
       {results.Value("missing"), results.Value("place", 2), results.Value("word"), results.Place("device").second}) {
    EXPECT_TRUE(std::isnan(missing));
    EXPECT_FALSE(missing == 0.0f);
  }
  EXPECT_EQ(vesk_test::ChildResults(folder_ + "/none.txt").Count(), 0u);
}

TEST_F(ChildOutput, LinesLoseTheirEndsAsTheLogsWriteThem) {
  EXPECT_EQ(vesk_test::ReadLines(write("errlog.txt", "Sound is disable\r\nnext\n\r\nlast")),
            (std::vector<std::string>{"Sound is disable", "next", "", "last"}));
  EXPECT_TRUE(vesk_test::ReadLines(folder_ + "/none.txt").empty());
}

// A 24-bit BMP of 2 x 2 pixels (rows padded to 8 bytes, bottom row first,
// blue first), the top left red and the bottom right blue.
std::string smallBmp() {
  std::string data(54, '\0');
  data[0] = 'B', data[1] = 'M', data[18] = 2, data[22] = 2, data[28] = 24;
  const std::string bottom{'\x10', '\x10', '\x10', '\xFF', '\0', '\0', '\0', '\0'};
  const std::string top{'\0', '\0', '\xFF', '\x20', '\x20', '\x20', '\0', '\0'};
  return data + bottom + top;
}

TEST_F(ChildOutput, CapturesComeInTheOrderOfTheirNamesAndAShortFileHasNoPixels) {
  write("vesk_2.bmp", "BM");
  write("vesk_1.bmp", smallBmp());
  const std::vector<vesk_test::Bmp> captures = vesk_test::ReadCaptures(folder_);
  ASSERT_EQ(captures.size(), 2u);
  const vesk_test::Bmp& picture = captures[0];
  EXPECT_EQ(picture.FileName(), "vesk_1.bmp");
  ASSERT_EQ(picture.Width(), 2u);
  ASSERT_EQ(picture.Height(), 2u);
  EXPECT_EQ(vesk_test::Describe(picture.Pixel(0, 0)), "rgb(255, 0, 0)");
  EXPECT_EQ(vesk_test::Describe(picture.Pixel(1, 0)), "rgb(32, 32, 32)");
  EXPECT_EQ(vesk_test::Describe(picture.Pixel(0, 1)), "rgb(16, 16, 16)");
  EXPECT_EQ(vesk_test::Describe(picture.Pixel(1, 1)), "rgb(0, 0, 255)");
  EXPECT_EQ(vesk_test::Describe(picture.Pixel(2, 0)), "rgb(-1, -1, -1)");  // outside the picture
  const vesk_test::Bmp& cut = captures[1];
  EXPECT_EQ(cut.Width(), 0u);
  EXPECT_EQ(vesk_test::Describe(cut.Pixel(0, 0)), "rgb(-1, -1, -1)");
  EXPECT_TRUE(vesk_test::ReadCaptures(folder_ + "/none").empty());
}

}  // namespace
