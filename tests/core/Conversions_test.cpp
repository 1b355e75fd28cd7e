/*
 * Pins exact results of the engine's conversions between numbers, text, colours, angles and paths,
 * mostly as literal input and output pairs, so a change in rounding, spacing or message wording
 * shows up as a failed comparison. Failing input is checked through ErrorCapture: under it a fatal
 * report arrives as a ReportedFatal exception and its text can be read back. Two tests touch state
 * that outlives them, the process-wide locale and the path.data variable, and each sets that state
 * back before it ends.
 */
#include "core/Conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>

#include "core/EngineObject.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "tests/support/TestSupport.h"

using vesk_test::ErrorCapture;
using vesk_test::ReportedFatal;

namespace {

// Switches to a locale with a decimal comma when one is installed.
class CommaLocale {
 public:
  CommaLocale() {
    // setlocale returns null for a locale that is not installed, so the loop stops at the first
    // name the system accepts. With none accepted, the locale stays as it was and Active() is
    // false.
    for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU"})
      if (std::setlocale(LC_ALL, name)) {
        active_ = true;
        return;
      }
  }
  // The locale belongs to the whole process, so it goes back to "C", the one a C++ program starts
  // in, before the next test runs.
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace

TEST(Conversions, NumberTextUsesADotWhateverTheLocale) {
  // Must stay alive to the end of the test: every check below has to run while the comma locale is
  // set.
  CommaLocale locale;
  if (!locale.Active()) GTEST_LOG_(INFO) << "no comma locale installed; checking under the C locale";
  EXPECT_EQ(zks2f("1.5", "test"), 1.5f);
  EXPECT_EQ(zks2f(" -2.25 ", "test"), -2.25f);
  EXPECT_EQ(FloatToTextDot(1.5), "1.5");
  EXPECT_EQ(FloatToTextDot(0.1), "0.1");
  EXPECT_EQ(FloatToTextDot(1e20), "1E20");
  EXPECT_EQ(FloatToTextDot(1.5e-7), "1.5E-7");
  EXPECT_EQ(FloatToText(-3.75), "-3.75");
  EXPECT_EQ(FloatToFixed2(2.0), "2.00");
  EXPECT_EQ(FloatToFixed(3, -0.5), "-0.500");
  EXPECT_EQ(FloatToFixed(4, 1234.56789), "1234.5680");  // 7 significant digits
  EXPECT_EQ(VectorToText({1, 2.5f, -3}, 1), "v(1.0 2.5 -3.0)");
  EXPECT_EQ(VectorToSemicolonText({1, 2.5f, -3}), "(1;2.5;-3)");
}

TEST(Conversions, MalformedNumbersAreFatalWithTheCallersContext) {
  ErrorCapture capture;
  struct Case {
    std::string text;
    bool integer;
    std::string message;
  };
  // Empty text has a message form of its own, without the "Exception" prefix. The other rows carry
  // the offending text and then the caller's context, so "1,5" with context "ctx" ends in
  // "_str=1,5: ctx".
  const Case cases[] = {
      {"", false, "zks2f: _str=ctx"},
      {"1,5", false, "Exception zks2f: _str=1,5: ctx"},
      {"abc", false, "Exception zks2f: _str=abc: ctx"},
      {"inf", false, "Exception zks2f: _str=inf: ctx"},
      {"+-5", false, "Exception zks2f: _str=+-5: ctx"},
      {"1e39", false, "Exception zks2f: _str=1e39: ctx"},  // beyond a single
      {"-1e+308", false, "Exception zks2f: _str=-1e+308: ctx"},
      {"", true, "zks2i: _str=\"\": ctx"},
      {"1.5", true, "Exception zks2i: _str=1.5: ctx"},
      {"99999999999", true, "Exception zks2i: _str=99999999999: ctx"},
  };
  for (const Case& c : cases) {
    if (c.integer)
      EXPECT_THROW(zks2i(c.text, "ctx"), ReportedFatal) << c.text;
    else
      EXPECT_THROW(zks2f(c.text, "ctx"), ReportedFatal) << c.text;
    EXPECT_EQ(capture.LastMessage(), c.message);
  }
  EXPECT_EQ(zks2f("+.5", "ctx"), 0.5f);
  EXPECT_EQ(zks2f("-1e3", "ctx"), -1000.0f);
  EXPECT_EQ(zks2f("3.4e38", "ctx"), 3.4e38f);
  // A leading dollar sign marks hexadecimal: $10 is 16. All 32 bits may be used, so $FFFFFFFF
  // gives the bit pattern of -1 and is not refused as too large.
  EXPECT_EQ(zks2i("$10", "ctx"), 16);
  EXPECT_EQ(zks2i("$FFFFFFFF", "ctx"), -1);
  EXPECT_EQ(zks2i("-42", "ctx"), -42);
}

TEST(Conversions, FloatsBecomeInt32OnlyWhenTheirWholePartFits) {
  // The fraction is dropped towards zero before the range counts. So 2147483647.9 still fits as
  // INT32_MAX, while 2147483648.0 is the first value above the range that does not.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool fits;
    int32_t result;
  } cases[] = {
      {12.9, true, 12},
      {-12.9, true, -12},
      {2147483647.9, true, INT32_MAX},
      {-2147483648.9, true, INT32_MIN},
      {2147483648.0, false, 0},
      {-2147483649.0, false, 0},
      {1e308, false, 0},
      {inf, false, 0},
      {-inf, false, 0},
      {nan, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 0 for each row, so a result of 0 in a row that does not fit shows that nothing was
    // written to it.
    int32_t out = 0;
    EXPECT_EQ(TryFloatToInt32(c.value, out), c.fits) << c.value;
    EXPECT_EQ(out, c.result) << c.value;  // untouched when it does not fit
  }
}

TEST(Conversions, TextRoutines) {
  // Positions count from 1, and a count running past the end is cut: from 3, ten characters of
  // "abcdef" give the four that are left. A start just past the end gives empty text.
  EXPECT_EQ(CopyStr("abcdef", 3, 10), "cdef");
  EXPECT_EQ(CopyStr("abc", 4, 1), "");
  EXPECT_EQ(CopyStr("abc", 2, 1), "b");
  EXPECT_TRUE(SameTextIgnoreCase("Win.Caption", "WIN.CAPTION"));
  EXPECT_TRUE(SameTextIgnoreCase("", ""));
  EXPECT_FALSE(SameTextIgnoreCase("ship", "ship1"));   // a longer text is another
  EXPECT_FALSE(SameTextIgnoreCase("ship1", "SHIP2"));  // the last letter differs
  EXPECT_FALSE(SameTextIgnoreCase("", "a"));
  EXPECT_EQ(BackslashToSlash("a\\b\\c.dds"), "a/b/c.dds");
  EXPECT_EQ(Int64ToHex8(0x1F), "0000001F");
  // Eight digits are the least, not the most: a value needing ten digits keeps all of them.
  EXPECT_EQ(Int64ToHex8(0x123456789A), "123456789A");
  D3DMATRIX m{};
  m._11 = 1;
  m._44 = -0.5f;
  // Each cell has two decimals and two spaces after it, the last of a row too, and each row ends
  // in a carriage return alone.
  EXPECT_EQ(
      MatrixToText(m),
      "1.00  0.00  0.00  0.00  \r0.00  0.00  0.00  0.00  \r0.00  0.00  0.00  0.00  \r0.00  0.00  0.00  -0.50  \r");
  class Plain : public TEngineObject {};
  Plain* object = new Plain;
  EXPECT_EQ(ObjToHex(object), IdToHex8(object->Handle()));
  object->Free();
}

TEST(Conversions, AnglesMapsFlagsAndColours) {
  // An exact comparison: 57.3 degrees must give 1.0 to the bit, although the mathematical value is
  // about 1.00007.
  EXPECT_EQ(DegToRad(57.3f), 1.0f);
  EXPECT_FLOAT_EQ(RadToDeg(3.14159265f), 180.0f);
  EXPECT_EQ(LinearMap(5, 10, 0, 1, 0), 0.5f);
  // Both ends of the source range are 3, which leaves nothing to divide by. The result must still
  // be a plain 0.
  EXPECT_EQ(LinearMap(5, 3, 3, 1, 0), 0.0f);
  uint64_t flags = 0x1ull;
  EXPECT_FALSE(HasFlag64(flags, 0x1ull << 32));  // a high-half mask tests the high half only
  SetFlag64(flags, 0x1ull << 32);
  EXPECT_TRUE(HasFlag64(flags, 0x1ull << 32));
  ClearFlag64(flags, 0x1ull);
  EXPECT_FALSE(HasFlag64(flags, 0x1ull));
  EXPECT_EQ(ScaleColor(0xFF804020u, 0.5f), 0xFF402010u);
  // Channels wrap and do not saturate: 255 * 2 = 510 = 0x1FE, whose low byte is 0xFE.
  EXPECT_EQ(ScaleColor(0x00FFFFFFu, 2.0f), 0xFFFEFEFEu);  // low 8 bits kept, alpha 255
  EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u);
  EXPECT_EQ(LerpColor(0x00000000u, 0xFF00FF00u, 2.0f), 0xFF00FF00u);  // clamped
  EXPECT_FLOAT_EQ(AlphaToFloat(0x80000000u), 128.0f / 255.0f);
}

// Each channel is its share of 255 moved by t towards the other's, clamped
// and rounded: a fade of any colours, t outside 0..1 too, to the bit.
TEST(Conversions, LerpColorGivesEachChannelsBlendToTheBit) {
  // A fixed seed makes the generator give the same sequence on each run. The shares reach from
  // -0.1 to 1.1, so some draws fall outside 0..1 and exercise the clamp.
  std::mt19937 draws(61);
  std::uniform_real_distribution<float> share(-0.1f, 1.1f);
  for (int i = 0; i < 2000; ++i) {
    // The first round is fixed as white against black, the widest distance a channel can travel.
    // The later rounds are random.
    const uint32_t c1 = i == 0 ? 0xFFFFFFFFu : draws(), c2 = i == 0 ? 0u : draws();
    const float t = share(draws);
    uint32_t expected = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
      const float a = static_cast<float>((c1 >> shift) & 0xFF) / 255.0f;
      const float b = static_cast<float>((c2 >> shift) & 0xFF) / 255.0f;
      const float v = std::clamp(a + t * (b - a), 0.0f, 1.0f);
      // Adding 0.5 before truncating rounds to the nearest value, halves upwards: 127.5 becomes
      // 128, or 0x80.
      expected |= (static_cast<uint32_t>(std::trunc(v * 255.0f + 0.5f)) & 0xFF) << shift;
    }
    ASSERT_EQ(LerpColor(c1, c2, t), expected) << std::hex << c1 << " " << c2 << " " << t;
  }
}

TEST(Conversions, TimingUsesThePerformanceCounter) {
  int64_t start = 0;
  GetPerformanceCounter(start);
  EXPECT_GE(MillisecondsSince(start), 0.0f);
  // Moving the start back stands in for a second's wait. The limit of 60 seconds leaves room for a
  // slow machine.
  EXPECT_LT(SecondsSince(start - 10'000'000), 60.0f);
  EXPECT_GE(SecondsSince(start - 10'000'000), 1.0f);  // 10 MHz: 10 million ticks is a second
}

TEST(Conversions, PathsComeFromTheIniVariable) {
  std::string saved = gIniVars->GetText("path.data");
  // The variable has to be set before InitPaths, which builds the paths from it. The profiles
  // folder lies under the data folder, the logs folder does not.
  gIniVars->Put("path.data", std::string("data/"));
  InitPaths();
  EXPECT_EQ(gDataPath, "data/");
  EXPECT_EQ(gProfilesPath, "data/profiles/");
  EXPECT_EQ(gLogsPath, "logs/");
  gIniVars->Put("path.data", saved);
}
