/*
 * Checks how registered fields are turned into hexadecimal text and read back. Fields are stored
 * in the order of registration without names, each value with its length in front, so the reader
 * has to register the same layout as the writer. Bad input must end in a fatal report or be cut to
 * the field's size.
 */
#include "core/SaveData.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

struct Record {
  uint8_t bytes[4] = {0x01, 0x02, 0x0A, 0xFF};
  std::string name;
  int32_t hidden = 7;
};

}  // namespace

TEST(SaveData, WritesFieldsAsHexInOrderWithNestedObjectsInPlace) {
  Record outer, inner;
  inner.name = "Az";
  auto* nested = new TSaveDataClass;
  // The size is 0 because a text's length comes from the string itself at saving.
  nested->AddField(&inner.name, 0, TSaveDataClass::kText);
  auto* data = new TSaveDataClass;
  data->AddData(outer.bytes, 4);
  data->AddField(nested, 0, TSaveDataClass::kNested);
  data->AddField(&outer.name, 0, TSaveDataClass::kText);  // empty text: eight zeros
  data->AddField(&outer.hidden, 4, TSaveDataClass::kSkipped);
  TStringStream stream;
  data->SaveToString(stream);
  // Four bytes give 00000004 and their digits. The nested object adds only its own field, 00000002
  // and 417A for "Az", with no length around it. The skipped field leaves no trace.
  EXPECT_EQ(stream.text,
            "0000000401020AFF"
            "00000002417A"
            "00000000");

  Record loaded;
  loaded.bytes[0] = 0;
  auto* loadedNested = new TSaveDataClass;
  loadedNested->AddField(&loaded.name, 0, TSaveDataClass::kText);
  auto* reader = new TSaveDataClass;
  reader->AddData(loaded.bytes, 4);
  reader->AddField(loadedNested, 0, TSaveDataClass::kNested);
  stream.text =
      "0000000401020aff"
      "00000002417A"
      "00000000";  // either case reads
  reader->LoadFromString(stream);
  EXPECT_EQ(loaded.bytes[3], 0xFF);
  EXPECT_EQ(loaded.name, "Az");
  for (TEngineObject* object : std::initializer_list<TEngineObject*>{nested, data, loadedNested, reader})
    object->Free();
}

TEST(SaveData, BadStreamsAreRefusedWithoutWritingPastTheField) {
  vesk_test::ErrorCapture capture;
  uint8_t guard[4] = {0, 0, 0, 0};
  auto* data = new TSaveDataClass;
  data->AddData(guard, 2);
  TStringStream empty;
  EXPECT_THROW(data->LoadFromString(empty), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TSaveDataClass.LoadFromString : _pStringStream - пуст  ");

  // The stream announces 4 bytes for a field of 2: AA and BB are stored, CC and DD are read past,
  // so the position still ends behind the whole value.
  TStringStream longer{"00000004AABBCCDD", 0};
  data->LoadFromString(longer);
  EXPECT_EQ(guard[1], 0xBB);
  EXPECT_EQ(guard[2], 0);  // beyond the registered two bytes
  EXPECT_EQ(longer.position, longer.text.size());

  // Announces 2 bytes but holds only one.
  TStringStream truncated{"00000002AA", 0};
  EXPECT_THROW(data->LoadFromString(truncated), vesk_test::ReportedFatal);
  // G is no hexadecimal digit, so the length itself cannot be read.
  TStringStream notHex{"0000000GAABB", 0};
  EXPECT_THROW(data->LoadFromString(notHex), vesk_test::ReportedFatal);
  data->Free();
}
