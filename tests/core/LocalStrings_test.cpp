/*
 * Checks how reference files of "[key]=text" lines become hex-coded entries of a Lua table, and
 * how that hex form converts to and from wide strings. The fixture opens a Lua machine, makes it
 * the global one and creates the table; tests then write files into the capture's log folder,
 * parse them and read the entries back through script calls.
 */
#include "core/LocalStrings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/LuaMachine.h"
#include "platform/PL_Text.h"
#include "tests/support/TestSupport.h"

namespace {

class RefFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    // The files under test fill this table, so it has to exist before the first one is parsed.
    machine_.RunCommand("strings = {}");
  }
  // Writes the UTF-8 text as a UTF-16LE reference file with its mark.
  std::string WriteRef(const std::string& name, const std::string& text) {
    std::string path = capture_.LogsFolder() + "/" + name;
    std::ofstream file(path, std::ios::binary);
    // The bytes FF FE are the UTF-16 little-endian mark; the loop below keeps to that order by
    // writing the low byte first.
    file.put(static_cast<char>(0xFF));
    file.put(static_cast<char>(0xFE));
    for (char16_t unit : platform::Utf8ToUtf16(text)) {
      file.put(static_cast<char>(unit & 0xFF));
      file.put(static_cast<char>(unit >> 8));
    }
    return path;
  }
  // Undoes the hex coding so that expectations can be written as plain UTF-8.
  std::string Text(const std::string& key) { return platform::Utf16ToUtf8(HexStr2WideString(script_GetString(key))); }

  vesk_test::ErrorCapture capture_;
  TLuaMachine machine_;
};

}  // namespace

TEST_F(RefFiles, TextLinesBecomeHexCodedEntries) {
  ParseRefFile(WriteRef("ref.txt",
                        "[12]=Hello//note\r\n"
                        "; a comment line\r\n"
                        "\r\n"
                        "[\"name\"]=Привет, мир\r\n"
                        "[-3]=a // b\r\n"
                        "[os.exit()]=never run\r\n"
                        "['x'..y]=skipped\r\n"
                        "[7]=last line without an end"));
  // Each UTF-16 unit takes four hex digits between the @ signs: 0048 is H and 0065 is e.
  EXPECT_EQ(script_GetString("strings[12]"), "@00480065006C006C006F@");
  EXPECT_EQ(Text("strings.name"), "Привет, мир");
  // The text is cut at the // and the space before it is kept.
  EXPECT_EQ(Text("strings[-3]"), "a ");
  EXPECT_EQ(Text("strings[7]"), "last line without an end");
  std::string log = capture_.ReadLog("log.txt");
  EXPECT_NE(log.find("identifier skipped: [os.exit()]=never run"), std::string::npos);
  EXPECT_NE(log.find("identifier skipped: ['x'..y]=skipped"), std::string::npos);
  ParseRefFile(capture_.LogsFolder() + "/missing.txt");  // skipped without a message
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(RefFiles, FolderPrefixPicksTheMatchingTextFiles) {
  WriteRef("menu_a.txt", "[1]=one");
  // The prefix and the extension match regardless of case, so this file is picked up too.
  WriteRef("MENU_b.TXT", "[2]=two");
  WriteRef("other.txt", "[3]=three");
  WriteRef("menu_c.dat", "[4]=four");
  machine_.RunCommand("engine_ParseRefFiles(" + std::string("'") + capture_.LogsFolder() + "', 'menu')");
  EXPECT_EQ(Text("strings[1]"), "one");
  EXPECT_EQ(Text("strings[2]"), "two");
  EXPECT_EQ(script_GetString("strings[3]"), "");
  EXPECT_EQ(script_GetString("strings[4]"), "");
}

TEST_F(RefFiles, HexFormRoundTripsAndRefusesBadGroups) {
  EXPECT_EQ(WideStr2HexString(u""), "@@");
  EXPECT_EQ(platform::Utf16ToUtf8(HexStr2WideString("@0041@B")), "AB");
  // Text outside the @ signs passes through as it is, hex digits may be of either case, and D83D
  // with DE00 forms one surrogate pair.
  EXPECT_EQ(HexStr2WideString("x@00e9d83Dde00@y"), std::u16string(u"x\u00e9\U0001F600y"));
  std::u16string text = u"\U0001F600 ünï";
  EXPECT_EQ(HexStr2WideString(WideStr2HexString(text)), text);
  EXPECT_TRUE(IsHexString("@0041@"));
  EXPECT_FALSE(IsHexString("0041@"));
  EXPECT_TRUE(IsHexDigits("09afAF"));
  EXPECT_FALSE(IsHexDigits("0g"));
  // A group must have exactly four digits per unit; three are refused, and the message quotes both
  // the group and the whole string.
  EXPECT_THROW(HexStr2WideString("@004@"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "HexStr2WideString: we try convert \"004\" into hex (\"@004@\")");
  EXPECT_THROW(HexStr2WideString("@00G1@"), vesk_test::ReportedFatal);
}
