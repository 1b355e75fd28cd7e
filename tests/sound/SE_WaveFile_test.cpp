/*
 * Checks TWaveFile3, the reader of RIFF wave and Ogg Vorbis sound files, and the free functions
 * SoundFileExists and SoundDuration. Each test writes its files into a temporary folder, opens
 * them through LoadHeader, then compares sizes, formats and the bytes Read returns. A malformed
 * wave file is expected to make LoadHeader return false quietly, while a missing file or a broken
 * Ogg stream is expected to throw ReportedFatal with an exact message.
 */
#include "sound/SE_WaveFile.h"

#include <gtest/gtest.h>

#include "tests/sound/SoundTestFiles.h"
#include "tests/support/TestSupport.h"

using namespace sound_test;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees files left by another. Members
// are initialized in declared order, so the error capture is in place before the folder is made.
class WaveFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return folder + "/" + name; }
  vesk_test::ErrorCapture errors;
  std::string folder = vesk_test::MakeTempFolder();
};

TEST_F(WaveFiles, HeaderWalkAcceptsGoodFilesAndRefusesChunksThatDoNotFit) {
  std::string fmt = chunk("fmt ", fmtBody(1, 22050, 16));
  // The closing 'y' differs from the rest, so finding it at index 441 shows that reading began at
  // the first data byte.
  std::string data = chunk("data", std::string(441, 'x') + "y");  // 442 bytes = 20 ms at 22050 Hz mono
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"plain", riff(fmt + data), true},
      {"odd LIST chunk before data", riff(fmt + chunk("LIST", "abc") + data), true},
      {"longer fmt chunk", riff(chunk("fmt ", fmtBody(1, 22050, 16) + std::string(2, '\0')) + data), true},
      {"no data chunk", riff(fmt + chunk("LIST", "abcd")), false},
      {"not WAVE", "RIFF\x10\0\0\0AVI " + fmt, false},
      {"data beyond the file", riff(fmt + chunk("data", "abcd", 1000)), false},
      {"chunk beyond the file", riff(fmt + chunk("LIST", "ab", 0x7FFFFFF0) + data), false},
      {"zero byte rate", riff(chunk("fmt ", fmtBody(1, 22050, 16, 0)) + data), false},
      {"short fmt", riff(chunk("fmt ", "abcd") + data), false},
      {"data before fmt", riff(data + fmt), false},
      {"truncated header", "RIFF\0\0", false},
  };
  for (const Case& c : cases) {
    writeFile(path("t.wav"), c.bytes);
    // A new reader for each case keeps a refused header from affecting the next one.
    TWaveFile3 reader;
    EXPECT_EQ(reader.LoadHeader(path("t.wav")), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(reader.GetDataSize(), 442) << c.name;
    // 442 bytes at 22050 * 2 = 44100 bytes a second last 10.02 ms, expected as the whole number
    // 10.
    EXPECT_EQ(reader.GetDuration(), 10) << c.name;
    EXPECT_EQ(reader.GetFormat().nSamplesPerSec, 22050u) << c.name;
    EXPECT_TRUE(reader.IsAtStart()) << c.name;
    // Larger than the data, so the read has to stop at the chunk's end and return 442, not 600.
    uint8_t bytes[600];
    EXPECT_EQ(reader.Read(bytes, 600), 442) << c.name;
    EXPECT_EQ(bytes[441], 'y') << c.name;
    EXPECT_TRUE(reader.IsEof()) << c.name;
    reader.Rewind();
    EXPECT_EQ(reader.Read(bytes, 2), 2) << c.name;
  }
  // The refusals above must come as a return value alone, with nothing reported.
  EXPECT_TRUE(errors.Messages().empty());
}

TEST_F(WaveFiles, OggTwinWinsOverTheNameGivenAndReportsItsFormat) {
  struct Case {
    // The second case has no wave file, so the .wav name must be found through the .ogg alone.
    int channels;
    bool withWave;
  } cases[] = {{2, true}, {1, false}};
  for (const Case& c : cases) {
    // Only 100 mono frames, about 2 ms, so a value taken from the wave by mistake cannot match the
    // two seconds expected below.
    if (c.withWave) writeFile(path("x.wav"), toneWave(100, 1));
    ASSERT_TRUE(writeToneOgg(path("x.ogg"), 88200, c.channels));
    EXPECT_TRUE(SoundFileExists(path("x.wav")));
    TWaveFile3 reader;
    ASSERT_TRUE(reader.LoadHeader(path("x.wav")));
    EXPECT_TRUE(reader.IsOgg());
    EXPECT_EQ(reader.GetFileName(), path("x.ogg"));
    EXPECT_EQ(reader.GetFormat().nBlockAlign, 2 * c.channels);
    EXPECT_EQ(reader.GetFormat().nAvgBytesPerSec, 44100u * 2 * c.channels);
    EXPECT_EQ(reader.GetDataSize(), 88200 * 2 * c.channels);
    EXPECT_EQ(reader.GetDuration(), 2000);
    EXPECT_EQ(SoundDuration(path("x.wav")), 2000);
    // Both files go, so the second case starts without a wave and the checks after the loop find
    // neither name.
    std::remove(path("x.wav").c_str());
    std::remove(path("x.ogg").c_str());
  }
  EXPECT_FALSE(SoundFileExists(path("x.wav")));
  EXPECT_FALSE(SoundFileExists("ab"));
}

// Blocks that end inside a decoded packet keep the rest for the next Read,
// so reading in blocks gives exactly the bytes of one whole read.
TEST_F(WaveFiles, OggBlocksCarryOverAndAddUpToTheWholeStream) {
  ASSERT_TRUE(writeToneOgg(path("long.ogg"), 100000, 2));
  TWaveFile3 whole;
  ASSERT_TRUE(whole.LoadHeader(path("long.ogg")));
  // The stream holds 100000 * 4 = 400000 bytes; the 1000 spare ones would reveal a read that runs
  // past its end.
  std::vector<uint8_t> all(whole.GetDataSize() + 1000);
  int32_t total = whole.Read(all.data(), int32_t(all.size()));
  EXPECT_EQ(total, whole.GetDataSize());
  EXPECT_TRUE(whole.IsEof());

  TWaveFile3 blocks;
  ASSERT_TRUE(blocks.LoadHeader(path("long.ogg")));
  std::vector<uint8_t> joined;
  std::vector<uint8_t> block(131072);
  int32_t got = blocks.Read(block.data(), 131072);
  EXPECT_EQ(got, 131072);
  joined.insert(joined.end(), block.begin(), block.begin() + got);
  // The sizes 7 and 3 cut through 4-byte stereo frames. After the first block and the first four
  // of these, 278538 bytes are read, so the fifth gets the last 121462 and the sixth gets 0.
  for (int32_t n : {7, 16384, 3, 131072, 131072, 131072}) {
    got = blocks.Read(block.data(), n);
    joined.insert(joined.end(), block.begin(), block.begin() + got);
  }
  ASSERT_EQ(int32_t(joined.size()), total);
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.begin()));
  // Rewinding must also drop bytes kept from an earlier packet, or the next read would not begin
  // with the stream's first bytes.
  blocks.Rewind();
  EXPECT_EQ(blocks.Read(block.data(), 100), 100);
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 100, all.begin()));
}

TEST_F(WaveFiles, MissingAndBrokenFilesAreReportedAsFatal) {
  TWaveFile3 reader;
  EXPECT_THROW(reader.LoadHeader(path("none.wav")), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "Sound file not found: \"" + path("none.wav") + "\". Check game data.");
  EXPECT_THROW(SoundDuration(path("none.wav")), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "function SoundDuration fault. File not found - " + path("none.wav"));
  // The file exists under the .ogg name only and is opened as bad.wav, so the error comes from
  // decoding the twin and not from a failed search.
  writeFile(path("bad.ogg"), "OggS but nothing else of a Vorbis stream");
  EXPECT_THROW(reader.LoadHeader(path("bad.wav")), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "Bitstream is not Vorbis data.");
}

}  // namespace
