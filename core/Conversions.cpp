/*
 * Converts numbers to text and back with one fixed notation, and holds the arithmetic shared for
 * timing, angles, flags and colours. The two zks2 readers wrap the Try parsers and turn a refusal
 * into an error report, while the vector and matrix texts are built from the number formatters.
 * Timing takes two steps: GetPerformanceCounter stores a start value, and the Since functions
 * measure from it. Apart from the game speed, which TCore::Frame multiplies in, no changeable
 * state is kept here.
 */
#include "core/Conversions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/EngineObject.h"
#include "core/Logs.h"
#include "platform/PL_System.h"

float gGameSpeed = 1.0f;

namespace {

constexpr double kSecondsPerTick = 1.0 / static_cast<double>(platform::kPerformanceFrequency);

// Text of blanks alone gives an empty string, since begin runs up to end. The casts matter because
// isspace is undefined for a negative char.
std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// Use the value only after a true result: "1.5x" is refused for its tail, yet 1.5 has been stored
// by then.
bool TryTextToFloat(const std::string& text, double& value) {
  // from_chars ignores the C locale, so "." is the separator everywhere.
  std::string t = trimmed(text);
  if (t.empty()) return false;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (*first == '+') ++first;  // from_chars takes "-" only
  // Digits only: no "inf", "nan" or a second sign, which data never means.
  const char* digits = first < last && *first == '-' && first == t.data() ? first + 1 : first;
  // For "+-5" first has already moved past the plus, so the minus is tested as a digit here and
  // the text is refused. "-.5" passes, because a leading point is allowed.
  if (digits == last || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.')) return false;
  auto result = std::from_chars(first, last, value);
  // The error code catches numbers too large for a double, and the pointer test catches text left
  // over after the number.
  return result.ec == std::errc() && result.ptr == last;
}

// The sign is read before the base prefix, so "-$10" gives -16. The result is written just before
// returning true, so a refused text leaves the caller's value alone.
bool TryTextToInt(const std::string& text, int32_t& value) {
  std::string t = trimmed(text);
  if (t.empty()) return false;
  bool negative = false;
  size_t pos = 0;
  if (t[pos] == '-' || t[pos] == '+') {
    negative = t[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < t.size() && t[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < t.size() && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= t.size()) return false;
  // Parsed in 64 bits because the sign is applied afterwards: "-2147483648" passes through
  // 2147483648, which an int32 cannot hold.
  int64_t parsed = 0;
  auto result = std::from_chars(t.data() + pos, t.data() + t.size(), parsed, base);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return false;
  if (negative) parsed = -parsed;
  // Hexadecimal text may spell a full 32-bit pattern ("$FFFFFFFF" is -1).
  if (base == 16 && parsed >= 0 && parsed <= 0xFFFFFFFFll) {
    value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    return true;
  }
  // Decimal 4294967295 is refused here, though the same bits written in hexadecimal were accepted
  // above.
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool TryFloatToInt32(double value, int32_t& out) {
  // The comparisons fail for NaN; the bounds are the first values whose whole
  // part no longer fits.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  // The range test has to come first, as converting a double that does not fit is undefined.
  // 2147483647.9 still passes and becomes 2147483647.
  out = static_cast<int32_t>(value);
  return true;
}

// Only truly empty text takes the first branch; blanks reach the parser, which trims them and
// fails, and so get the second report. The zeros matter only if ReportError returns.
float zks2f(const std::string& text, const std::string& context) {
  if (text.empty()) {
    ReportError("zks2f: _str=" + context, "mhl");
    return 0.0f;
  }
  double value = 0.0;
  // A number beyond a single does not convert either.
  if (!TryTextToFloat(text, value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    ReportError("Exception zks2f: _str=" + text + ": " + context, "mhl");
    return 0.0f;
  }
  return static_cast<float>(value);
}

int32_t zks2i(const std::string& text, const std::string& context) {
  if (text.empty()) {
    ReportError("zks2i: _str=\"\": " + context, "mhl");
    return 0;
  }
  int32_t value = 0;
  if (!TryTextToInt(text, value)) {
    ReportError("Exception zks2i: _str=" + text + ": " + context, "mhl");
    return 0;
  }
  return value;
}

std::string FloatToTextDot(double x) {
  if (std::isnan(x)) return "NAN";
  // These words do not read back: TryTextToFloat wants a digit or a point at the start.
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.15g", x);
  std::string text = buffer;
  // %g is locale-dependent in principle; keep "." whatever the locale says.
  std::replace(text.begin(), text.end(), ',', '.');
  // The engine's exponent form: "1E20", "1.5E-7" (no "+", no leading zeros).
  size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    // atoi takes the sign and drops leading zeros, so "1e+20" becomes "1E20" and "1.5e-07" becomes
    // "1.5E-7".
    int exponent = std::atoi(text.c_str() + e + 1);
    text = mantissa + "E" + std::to_string(exponent);
  }
  return text;
}

std::string FloatToText(double x) {
  return FloatToTextDot(x);
}

// Rounds twice on purpose, so that digits beyond the seventh show as zeros: 123456.789 with 2
// decimals becomes 1.234568e+05, then "123456.80". From 1e7 up the scientific form is returned and
// decimals is ignored: 12345678 gives "1.234568E+07".
std::string FloatToFixed(int decimals, double x) {
  constexpr int kPrecision = 7;
  if (!std::isfinite(x)) return FloatToTextDot(x);
  char buffer[512];
  if (x != 0.0 && std::fabs(x) >= 1e7) {
    std::snprintf(buffer, sizeof(buffer), "%.*E", kPrecision - 1, x);
  } else {
    // Round to the precision's significant digits first, then lay out.
    std::snprintf(buffer, sizeof(buffer), "%.*e", kPrecision - 1, x);
    double rounded = x;
    std::string scientific = buffer;
    // from_chars stops at a comma, so a locale's separator must be replaced before parsing, or
    // only the leading digit would be read.
    std::replace(scientific.begin(), scientific.end(), ',', '.');
    std::from_chars(scientific.data(), scientific.data() + scientific.size(), rounded);
    std::snprintf(buffer, sizeof(buffer), "%.*f", std::clamp(decimals, 0, 18), rounded);
  }
  std::string text = buffer;
  std::replace(text.begin(), text.end(), ',', '.');
  return text;
}

std::string FloatToFixed2(double x) {
  return FloatToFixed(2, x);
}

std::string IntToText(int64_t x) {
  return std::to_string(x);
}
std::string Int64ToText(int64_t x) {
  return std::to_string(x);
}

// Eight digits is a minimum, not a limit: -1 is printed as its full 64-bit pattern, sixteen F's.
std::string Int64ToHex8(int64_t x) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%08llX", static_cast<unsigned long long>(x));
  return buffer;
}

std::string IdToHex8(uint32_t id) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%08X", id);
  return buffer;
}

// A null object gives "00000000".
std::string ObjToHex(const TEngineObject* object) {
  return IdToHex8(object ? object->Handle() : 0);
}

std::string VectorToText(const D3DVECTOR& v, int decimals) {
  return "v(" + FloatToFixed(decimals, v.x) + " " + FloatToFixed(decimals, v.y) + " " + FloatToFixed(decimals, v.z) +
         ")";
}

// The floats are widened to double and printed with 15 digits, so a component of 0.1f appears as
// 0.100000001490116.
std::string VectorToSemicolonText(const D3DVECTOR& v) {
  return "(" + FloatToText(v.x) + ";" + FloatToText(v.y) + ";" + FloatToText(v.z) + ")";
}

std::string MatrixToText(const D3DMATRIX& m) {
  std::string text;
  for (const auto& row : m.m) {
    for (float value : row) text += FloatToFixed2(value) + "  ";
    text += "\r";
  }
  return text;
}

std::string UpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string LowerCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool SameTextIgnoreCase(const std::string& a, const std::string& b) {
  // Letter by letter, as the two upper-cased texts compare, without making them:
  // the ships registry asks it of every ship for every name it looks up.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string BackslashToSlash(const std::string& text) {
  std::string result = text;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

// A start below 1 moves to 1 without shortening the count: ("abcd", -1, 2) gives "ab". A count
// past the end is cut, and a start past the end gives empty text before substr could throw.
std::string CopyStr(const std::string& text, int start, int count) {
  if (start < 1) start = 1;
  if (count <= 0 || static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

std::string TrimText(const std::string& text) {
  return trimmed(text);
}

void GetPerformanceCounter(int64_t& counter) {
  counter = platform::QueryPerformanceCounter();
}

// The integer readings are subtracted before the conversion to float; a large counter value turned
// into a float first would swallow short intervals.
float SecondsSince(int64_t startCounter) {
  return static_cast<float>(static_cast<double>(platform::QueryPerformanceCounter() - startCounter) * kSecondsPerTick);
}

float MillisecondsSince(int64_t startCounter) {
  return static_cast<float>(static_cast<double>(platform::QueryPerformanceCounter() - startCounter) * kSecondsPerTick *
                            1000.0);
}

float MicrosecondsSince(int64_t startCounter) {
  return static_cast<float>(static_cast<double>(platform::QueryPerformanceCounter() - startCounter) * kSecondsPerTick *
                            1000000.0);
}

float DegToRad(float x) {
  return x / 57.3f;
}
// Not the exact inverse of DegToRad, which divides by 57.3: 180 degrees go out and come back as
// about 179.987.
float RadToDeg(float x) {
  return x * 180.0f / 3.14159265358979f;
}

// The far end of each range comes before the near one: (5, 10, 0, 100, 20) gives 20 + 5 * 80 / 10
// = 60. Nothing is clamped, so x = 15 gives 140.
float LinearMap(float x, float x2, float x1, float y2, float y1) {
  if (x1 == x2) return 0.0f;
  return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

// One shared bit is enough: a mask of several flags asks whether at least one is set, and a mask
// of 0 gives false.
bool HasFlag64(uint64_t flags, uint64_t mask) {
  return (flags & mask) != 0;
}
void SetFlag64(uint64_t& flags, uint64_t mask) {
  flags |= mask;
}
void ClearFlag64(uint64_t& flags, uint64_t mask) {
  flags &= ~mask;
}
bool HasFlag(uint32_t flags, uint32_t mask) {
  return (flags & mask) != 0;
}
void SetFlag(uint32_t& flags, uint32_t mask) {
  flags |= mask;
}
bool HasFlag16(uint16_t flags, uint16_t mask) {
  return (flags & mask) != 0;
}
void SetFlag16(uint16_t& flags, uint16_t mask) {
  flags = static_cast<uint16_t>(flags | mask);
}

float AlphaToFloat(uint32_t colour) {
  return static_cast<float>(colour >> 24) / 255.0f;
}

// The result is opaque whatever alpha came in, and fractions are cut: 0x80FF8040 at 0.5 gives
// 0xFF7F4020. Factors from 0 to 1 keep each channel within its byte.
uint32_t ScaleColor(uint32_t colour, float factor) {
  auto scaled = [&](int shift) {
    uint32_t channel = (colour >> shift) & 0xFF;
    return (static_cast<uint32_t>(static_cast<int64_t>(channel * factor)) & 0xFF) << shift;
  };
  return 0xFF000000u | scaled(16) | scaled(8) | scaled(0);
}

namespace {

// The channels' shares of 255, each made by the division it stands for:
// every particle of a fight fades through here every frame, and the eight
// divisions were most of the cost.
struct ChannelShares {
  float of[256]{};
  constexpr ChannelShares() {
    for (int channel = 0; channel < 256; ++channel) of[channel] = static_cast<float>(channel) / 255.0f;
  }
};
constexpr ChannelShares kShares;

}  // namespace

// Alpha is blended like the colours. From 0 to 255 at t = 0.5 a channel gives 127.5 + 0.5 = 128; a
// t outside 0 to 1 extrapolates until the clamp stops it.
uint32_t LerpColor(uint32_t c1, uint32_t c2, float t) {
  const auto channel = [c1, c2, t](int shift) {
    const float a = kShares.of[(c1 >> shift) & 0xFF];
    const float b = kShares.of[(c2 >> shift) & 0xFF];
    const float v = std::clamp(a + t * (b - a), 0.0f, 1.0f);
    // v * 255 + 0.5 lies in 0.5 ... 255.5: the conversion truncates as std::trunc does.
    return (static_cast<uint32_t>(v * 255.0f + 0.5f) & 0xFF) << shift;
  };
  return channel(0) | channel(8) | channel(16) | channel(24);
}

int32_t SaturatedInt(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// NaN needs its own test, since it would pass through the clamp unchanged and its conversion is
// undefined. Infinities end at the int32 limits, where TryFloatToInt32 would refuse them.
int32_t SaturatedTrunc(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(
      std::clamp<double>(std::trunc(value), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
