// Registered fields of an engine object written to and read from a text
// stream as one run of hexadecimal digits; nested objects write in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"

// A text with a read position, as the save and load calls share it.
struct TStringStream {
  std::string text;
  size_t position = 0;
};

class TSaveDataClass : public TEngineObject {
 public:
  // Field kinds.
  static constexpr int32_t kNested = 5;  // another TSaveDataClass
  static constexpr int32_t kBytes = 6;
  static constexpr int32_t kText = 7;  // the address of a std::string
  static constexpr int32_t kSkipped = 9;

  TSaveDataClass() = default;  // the working constructor ("Init")

  int32_t AddField(void* address, uint32_t size, int32_t kind);  // returns 3 x the entry's index
  int32_t AddData(void* address, uint32_t size) { return AddField(address, size, kBytes); }
  virtual void SaveToString(TStringStream& stream);
  virtual void LoadFromString(TStringStream& stream);

 private:
  struct Field {
    void* address;
    uint32_t size;
    int32_t kind;
  };
  bool readHex(TStringStream& stream, size_t digits, uint32_t& value);
  std::vector<Field> fields_;
  TStringStream* stream_ = nullptr;
};
