// Small shared routines: number text with "." whatever the locale, timing
// on the performance counter, angles, flag sets, colours and list helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PL_D3DTypes.h"

class TEngineObject;

extern float gGameSpeed;  // multiplies every frame time; 1.0 at start

// Fatal ("mhl") on empty or malformed text, naming the caller's context.
float zks2f(const std::string& text, const std::string& context);
int32_t zks2i(const std::string& text, const std::string& context);  // "$" prefix: hexadecimal
// Non-fatal forms for callers that handle bad text themselves.
bool TryTextToFloat(const std::string& text, double& value);
bool TryTextToInt(const std::string& text, int32_t& value);
bool TryFloatToInt32(double value, int32_t& out);  // false for NaN, infinity or outside int32 (truncates toward zero)

std::string FloatToTextDot(double x);  // shortest text, 15 significant digits, ".", exponent as "1E20"
std::string FloatToText(double x);     // the locale's separator is "." here too
// Fixed notation after rounding to 7 significant digits; scientific when
// the integer part needs more than 7.
std::string FloatToFixed2(double x);
std::string FloatToFixed(int decimals, double x);
std::string IntToText(int64_t x);
// Scripts may give any number: values made of them are computed wide and held
// at the ends of the int range instead of wrapping.
int32_t SaturatedInt(int64_t value);
int32_t SaturatedTrunc(double value);  // toward zero; NaN gives 0
std::string Int64ToText(int64_t x);
std::string Int64ToHex8(int64_t x);  // at least 8 hexadecimal digits
std::string IdToHex8(uint32_t id);   // 8 upper-case hexadecimal digits
// The object's handle as 8 upper-case hexadecimal digits (log texts and
// unique names): the object's registry handle, which scripts can resolve, in
// place of its address.
std::string ObjToHex(const TEngineObject* object);

std::string VectorToText(const D3DVECTOR& v, int decimals);  // "v(x y z)": the console's vector syntax
std::string VectorToSemicolonText(const D3DVECTOR& v);       // "(x;y;z)"
std::string MatrixToText(const D3DMATRIX& m);                // four rows of "%.2f  ", each ended by CR

bool SameTextIgnoreCase(const std::string& a, const std::string& b);
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
std::string BackslashToSlash(const std::string& text);
std::string CopyStr(const std::string& text, int start, int count);  // 1-based, Pascal's Copy
std::string TrimText(const std::string& text);

void GetPerformanceCounter(int64_t& counter);
float SecondsSince(int64_t startCounter);
float MillisecondsSince(int64_t startCounter);
float MicrosecondsSince(int64_t startCounter);

float DegToRad(float x);  // x / 57.3: the data's own constant, not 180 / pi
float RadToDeg(float x);
float LinearMap(float x, float x2, float x1, float y2, float y1);  // 0 when x1 = x2

// 64-bit flag sets are kept as one 64-bit value; the low half is the first.
bool HasFlag64(uint64_t flags, uint64_t mask);
void SetFlag64(uint64_t& flags, uint64_t mask);
void ClearFlag64(uint64_t& flags, uint64_t mask);
bool HasFlag(uint32_t flags, uint32_t mask);
void SetFlag(uint32_t& flags, uint32_t mask);
bool HasFlag16(uint16_t flags, uint16_t mask);
void SetFlag16(uint16_t& flags, uint16_t mask);

float AlphaToFloat(uint32_t colour);
uint32_t ScaleColor(uint32_t colour, float factor);
uint32_t LerpColor(uint32_t c1, uint32_t c2, float t);

// Pointer lists with nil slots, as the engine's lists keep them.
template <typename T>
int AddToFirstFreeSlot(std::vector<T*>& list, T* item) {
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i]) {
      list[i] = item;
      return static_cast<int>(i);
    }
  list.push_back(item);
  return static_cast<int>(list.size() - 1);
}

template <typename T>
void RemoveListItems(std::vector<T*>* list, const std::vector<T*>* items) {
  if (!list || !items) return;
  for (T* item : *items)
    for (auto it = list->begin(); it != list->end(); ++it)
      if (*it == item) {
        list->erase(it);
        break;
      }
}
