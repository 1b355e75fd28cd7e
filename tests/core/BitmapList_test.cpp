/*
 * Drives the global bitmap list through its Lua command, using small files written into a
 * temporary data folder. Good files are checked down to the decoded pixels, and bad commands or
 * files by the text of the fatal report they raise.
 */
#include "core/BitmapList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes the low byte first, the byte order bitmap headers use, whatever the order of the machine.
void put32(std::ofstream& file, uint32_t value) {
  for (int i = 0; i < 4; ++i) file.put(static_cast<char>(value >> (8 * i)));
}

// A 2 x 1 24-bit bitmap: a red and a blue pixel.
void writeBitmap(const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  file << "BM";
  // The file size: 54 bytes of headers plus one 8-byte row, since the 6 bytes of two pixels are
  // padded to a multiple of four.
  put32(file, 62);
  put32(file, 0);
  put32(file, 54);
  put32(file, 40);
  put32(file, 2);
  put32(file, 1);
  file.put(1).put(0).put(24).put(0);
  for (uint32_t value : {0u, 8u, 2835u, 2835u, 0u, 0u}) put32(file, value);
  const unsigned char pixels[8] = {0, 0, 255, 255, 0, 0, 0, 0};  // BGR BGR, padded
  file.write(reinterpret_cast<const char*>(pixels), 8);
}

class Bitmaps : public ::testing::Test {
 protected:
  // The list is global and outlives a test, so it is emptied here and again in TearDown.
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    // File names are appended directly to the data path, so it has to end in a slash.
    gDataPath = capture_.LogsFolder() + "/";
    gBitmapList->Clear();
  }
  void TearDown() override { gBitmapList->Clear(); }
  vesk_test::ErrorCapture capture_;
  TLuaMachine machine_;
  // Built before SetUp runs, so it holds the old values; declared last, it restores them before
  // machine_ is destroyed.
  vesk_test::RestoreGlobals<TLuaMachine*, std::string> restore_{gLuaMachine, gDataPath};
};

}  // namespace

TEST_F(Bitmaps, ScriptsAddAndClearBitmapsFromTheDataFolder) {
  writeBitmap(gDataPath + "pic.bmp");
  machine_.RunCommand("engine_BitMapList('CLEAR') engine_BitMapList('ADD', 'pic.bmp')");
  ASSERT_EQ(gBitmapList->Count(), 1);
  TBMap& entry = gBitmapList->GetBMap(0);
  EXPECT_EQ(entry.name, gDataPath + "pic.bmp");
  // Stored blue first, the bytes 0, 0, 255 become opaque red, 0xFFFF0000.
  EXPECT_EQ(entry.bitmap->argb, (std::vector<uint32_t>{0xFFFF0000u, 0xFF0000FFu}));
  machine_.RunCommand("engine_BitMapList('CLEAR')");
  EXPECT_EQ(gBitmapList->Count(), 0);
  EXPECT_THROW(gBitmapList->GetBMap(0), std::exception);
  EXPECT_EQ(capture_.Messages().front(), "TBitmapList.GetBMap fault - wrong index: 0");
}

TEST_F(Bitmaps, BadCommandsAreFatal) {
  struct Case {
    const char* lua;
    std::string message;
  };
  // Command names are case-sensitive, so 'add' is unknown although 'ADD' works.
  const Case cases[] = {
      {"engine_BitMapList()", "engine_BitMapList fault - parameters not found"},
      {"engine_BitMapList('ADD')", "engine_BitMapList fault - filename not found"},
      {"engine_BitMapList('add', 'x.bmp')", "engine_BitMapList fault - unknow command: add"},
      {"engine_BitMapList('GET')", " Команда engine_BitMapList(GET) временно отключена ..."},
      {"engine_BitMapList('ADD', 'none.bmp')",
       "TBitmapList.LoadBitMap fault - wrong filename: " + gDataPath + "none.bmp"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case makes front() the first message of that case alone.
    vesk_test::ErrorCapture capture;
    EXPECT_THROW(machine_.RunCommand(c.lua), vesk_test::ReportedFatal) << c.lua;
    ASSERT_FALSE(capture.Messages().empty());
    EXPECT_EQ(capture.Messages().front(), c.message);
  }
  // This file exists but is no bitmap, which gives the general text and not the one for a wrong
  // filename.
  std::ofstream(gDataPath + "text.bmp") << "not a picture";
  vesk_test::ErrorCapture capture;
  EXPECT_THROW(machine_.RunCommand("engine_BitMapList('ADD', 'text.bmp')"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.Messages().front(), "engine_BitMapList fault...");
}
