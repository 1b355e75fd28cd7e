/*
 * Turns registered fields into one run of hex digits and back. Each byte or text field is an
 * eight-digit length followed by two digits per byte, and nested objects write their own fields in
 * place. The text holds no names or kinds, so loading relies on the same fields being registered
 * in the same order as when saving. Both directions share the stream, whose read position moves on
 * through nested objects.
 */
#include "core/SaveData.h"

#include <cstdio>

#include "core/Logs.h"

namespace {

void appendHex(std::string& out, uint32_t value, int digits) {
  char buffer[16];
  // The width is a minimum, padded with zeros: 10 with two digits becomes "0A".
  std::snprintf(buffer, sizeof(buffer), "%0*X", digits, value);
  out += buffer;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int32_t TSaveDataClass::AddField(void* address, uint32_t size, int32_t kind) {
  // Only the address is kept, so the field must outlive this object's saves and loads. Nested
  // addresses must point to the TSaveDataClass part, as they are cast back from void*.
  fields_.push_back({address, size, kind});
  return static_cast<int32_t>(3 * (fields_.size() - 1));
}

void TSaveDataClass::SaveToString(TStringStream& stream) {
  stream_ = &stream;
  for (const Field& field : fields_) {
    switch (field.kind) {
      case kNested:
        static_cast<TSaveDataClass*>(field.address)->SaveToString(stream);
        break;
      case kText: {
        const std::string& text = *static_cast<const std::string*>(field.address);
        appendHex(stream.text, static_cast<uint32_t>(text.size()), 8);
        // Unsigned matters here: a sign-extended byte above 0x7F would print eight digits instead
        // of two. The text "AB" is written as 000000024142.
        for (unsigned char c : text) appendHex(stream.text, c, 2);
        break;
      }
      case kSkipped:
        break;
      default: {
        appendHex(stream.text, field.size, 8);
        // Bytes go out in memory order, so a 32-bit 1 on a little-endian machine becomes
        // 0000000401000000.
        const auto* bytes = static_cast<const unsigned char*>(field.address);
        for (uint32_t i = 0; i < field.size; ++i) appendHex(stream.text, bytes[i], 2);
      }
    }
  }
}

bool TSaveDataClass::readHex(TStringStream& stream, size_t digits, uint32_t& value) {
  // A short or non-hex text is refused rather than read past its end.
  if (stream.position + digits > stream.text.size()) {
    ReportError("TSaveDataClass.LoadFromString: the hex text ends too early", "mhl");
    return false;
  }
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int digit = hexValue(stream.text[stream.position + i]);
    if (digit < 0) {
      ReportError("TSaveDataClass.LoadFromString: not a hex digit at " + std::to_string(stream.position + i), "mhl");
      return false;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // The position moves only after all digits have proved valid; a refused read leaves it where it
  // was.
  stream.position += digits;
  return true;
}

void TSaveDataClass::LoadFromString(TStringStream& stream) {
  if (stream.text.empty()) {
    ReportError("TSaveDataClass.LoadFromString : _pStringStream - пуст  ", "mhl");
    return;
  }
  stream_ = &stream;
  for (Field& field : fields_) {
    if (field.kind == kNested) {
      static_cast<TSaveDataClass*>(field.address)->LoadFromString(stream);
      continue;
    }
    if (field.kind == kSkipped) continue;
    uint32_t length = 0;
    // A failed read ends this object's load; the fields before it keep their newly loaded values.
    if (!readHex(stream, 8, length)) return;
    if (field.kind == kText) {
      std::string text;
      for (uint32_t i = 0; i < length; ++i) {
        uint32_t code = 0;
        if (!readHex(stream, 2, code)) return;
        text += static_cast<char>(code);
      }
      *static_cast<std::string*>(field.address) = text;
      continue;
    }
    // The field's memory holds only its registered size: longer stored data
    // is read past but not written past it.
    auto* bytes = static_cast<unsigned char*>(field.address);
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t byte = 0;
      if (!readHex(stream, 2, byte)) return;
      if (i < field.size) bytes[i] = static_cast<unsigned char>(byte);
    }
    // Shorter data leaves the field's remaining bytes as they were, and the smaller size is what
    // the next save writes.
    if (length < field.size) field.size = length;
  }
}
