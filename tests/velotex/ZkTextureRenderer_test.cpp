// The texture renderer object: its interface, frame conversion, media types,
// the boxes it shows, and the library's export.
#include "velotex/ZkTextureRenderer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/velotex/VelotexClips.h"

namespace {

// Records the library's message boxes for the life of a test.
class BoxCapture {
 public:
  // The sink keeps a pointer to this object, which therefore must stay where it was built while
  // the sink is set.
  BoxCapture() {
    VT_SetMessageSink(
        [this](const std::string& text, const std::string& caption) { boxes.emplace_back(caption, text); });
  }
  // Without this, a box shown after the test would be written into a destroyed vector.
  ~BoxCapture() { VT_SetMessageSink(nullptr); }
  std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
};

// Widens byte by byte, so the text has to be ASCII.
std::u16string wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

TEST(FrameConversionTest, RowsConvertToBothTextureFormats) {
  // Bytes blue, green, red; widths with every remainder of the groups of four.
  const BYTE pixel[3] = {0x10, 0x20, 0x30};
  for (int width : {1, 3, 4, 5, 7, 8, 9}) {
    SCOPED_TRACE(width);
    std::vector<BYTE> row;
    // Blue rises and red falls along the row, so swapped channels or pixels written to the wrong
    // place give a different value.
    for (int x = 0; x < width; ++x) row.insert(row.end(), {BYTE(pixel[0] + x), pixel[1], BYTE(pixel[2] - x)});
    // Each target has one element more than the row, filled with a marker that reveals a write
    // past the end.
    std::vector<uint32_t> wideRow(width + 1, 0xDEADBEEF);
    std::vector<uint16_t> shortRow(width + 1, 0xBEEF);
    VT_ConvertRowX8R8G8B8(row.data(), wideRow.data(), width);
    VT_ConvertRowA1R5G5B5(row.data(), shortRow.data(), width);
    for (int x = 0; x < width; ++x) {
      uint32_t blue = 0x10 + x, red = 0x30 - x;
      EXPECT_EQ(wideRow[x], 0xFF000000u | red << 16 | 0x20u << 8 | blue) << x;
      // Each colour keeps its upper five bits, and the single alpha bit is set.
      EXPECT_EQ(shortRow[x], 0x8000 | (red >> 3) << 10 | (0x20 >> 3) << 5 | (blue >> 3)) << x;
    }
    EXPECT_EQ(wideRow[width], 0xDEADBEEFu) << "nothing written past the row";
    EXPECT_EQ(shortRow[width], 0xBEEF);
  }
  uint32_t one = 0;
  uint16_t small = 0;
  VT_ConvertRowX8R8G8B8(pixel, &one, 1);
  VT_ConvertRowA1R5G5B5(pixel, &small, 1);
  EXPECT_EQ(one, 0xFF302010u);
  // Red 0x30 becomes 6, shifted to 0x1800; green 0x20 becomes 4, shifted to 0x80; blue 0x10
  // becomes 2. With the alpha bit 0x8000 the sum is 0x9882.
  EXPECT_EQ(small, 0x9882);
}

TEST(FrameConversionTest, SourceRowsArePaddedToWholeWords) {
  // Three pixels take 9 bytes and are padded to 12, four fill 12 exactly, and five take 15 and are
  // padded to 16.
  EXPECT_EQ(VT_SourcePitch(3), 12);
  EXPECT_EQ(VT_SourcePitch(4), 12);
  EXPECT_EQ(VT_SourcePitch(5), 16);
}

TEST(ZkTextureRendererTest, AcceptsOnlyRgb24VideoInfo) {
  ZkTextureRendererClass renderer;
  VIDEOINFOHEADER format = {};
  auto type = [&](const GUID& major, const GUID& sub, const GUID& formatType) {
    // The media type only points at the local format block, which has to outlive the checks below.
    return AM_MEDIA_TYPE{major, sub, formatType, sizeof(format), reinterpret_cast<BYTE*>(&format)};
  };
  AM_MEDIA_TYPE rgb24 = type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
  // Each rejected type differs from the accepted one in a single field, so its result shows which
  // check refused it. A wrong format type gives E_INVALIDARG, a wrong major type or subtype
  // E_FAIL.
  AM_MEDIA_TYPE rgb32 = type(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
  AM_MEDIA_TYPE sound = type(MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
  AM_MEDIA_TYPE wave = type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx);
  EXPECT_EQ(renderer.CheckMediaType(nullptr), E_POINTER);
  EXPECT_EQ(renderer.CheckMediaType(&wave), E_INVALIDARG);
  EXPECT_EQ(renderer.CheckMediaType(&rgb32), E_FAIL);
  EXPECT_EQ(renderer.CheckMediaType(&sound), E_FAIL);
  EXPECT_EQ(renderer.CheckMediaType(&rgb24), S_OK);
}

TEST(ZkTextureRendererTest, ExportMakesRendererWhoseOwnInterfaceAnswersItself) {
  std::string path = vesk_test::GameDir() + "/" + kVelotexLibraryName;
  // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, instead of at a
  // later call. RTLD_LOCAL keeps the library's symbols from being used to resolve those of
  // libraries loaded later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<ZkCreateTexRenProc>(dlsym(library, kVelotexExportName));
  ASSERT_NE(create, nullptr);
  IZkTextureRendererAbstractClass* renderer = create();
  ASSERT_NE(renderer, nullptr);
  void* same = nullptr;
  // The interface must come back as the very pointer the export returned, since callers may
  // compare or mix the two.
  EXPECT_EQ(renderer->QueryInterface(IID_IZkTextureRendererAbstractClass, &same), S_OK);
  EXPECT_EQ(same, renderer);
  EXPECT_EQ(renderer->AddRef(), 2u) << "one reference from the export, one now; the query added none";
  EXPECT_EQ(renderer->Release(), 1u);
  EXPECT_EQ(renderer->Release(), 0u);
  // The count wraps below zero, and the calls that follow still use the object. Freeing it at zero
  // would break them.
  EXPECT_EQ(renderer->Release(), ULONG(-1)) << "a plain counter: the object is never freed";
  int probe = 0;
  EXPECT_EQ(renderer->Probe(&probe), S_OK);
  EXPECT_EQ(probe, 1234);
  EXPECT_EQ(renderer->GetTexture(), nullptr) << "no texture before a video format";
  EXPECT_EQ(renderer->Render(), S_OK);
  void* filter = nullptr;
  EXPECT_EQ(renderer->QueryInterface(IID_IBaseFilter, &filter), S_OK) << "other queries go to the filter";
  EXPECT_NE(filter, nullptr);
  // The library stays loaded, as the game keeps it.
}

TEST(ZkTextureRendererTest, MissingAndBrokenFilesAreShownInBoxesAndLoadStillSucceeds) {
  BoxCapture capture;
  std::string folder = vesk_test::MakeTempFolder();
  std::string broken = folder + "/broken.avi";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Load opens it.
  std::ofstream(broken) << "RIFF\x10\0\0\0AVI garbage that is no clip";
  struct Case {
    std::string file;
    std::string text;
  };
  const Case cases[] = {
      {folder + "/missing.avi", "The file was not found."},
      {broken, "The media type of this file is not recognized."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case takes a new renderer, because one that has already tried a file would carry its
    // graph and remembered name into the next case.
    auto* renderer = static_cast<IZkTextureRendererAbstractClass*>(ZkCreateTexRen());
    capture.boxes.clear();
    EXPECT_EQ(renderer->Init(nullptr, nullptr), S_OK);
    capture.boxes.clear();  // "(d3dd == NULL)" depends on the thread's last error
    EXPECT_EQ(renderer->Load(wide(c.file).c_str()), S_OK);
    // This has to stop the test on a wrong count, since the next lines read the first box.
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].first, "pGB->AddSourceFilter");
    EXPECT_EQ(capture.boxes[0].second, c.text);
    // A failed load leaves no media control, so callers must check for null even though Load
    // returned S_OK.
    EXPECT_EQ(renderer->GetMediaControl(), nullptr);
    EXPECT_EQ(renderer->Render(), S_OK);
    capture.boxes.clear();
    // The name is remembered although the load failed. Trying the same file again therefore shows
    // no second box, and it does not retry the file either.
    EXPECT_EQ(renderer->Load(wide(c.file).c_str()), S_OK);
    EXPECT_TRUE(capture.boxes.empty()) << "the same name again does nothing";
  }
}

TEST(ZkTextureRendererTest, SoundOnlyClipLoadsWithoutTexture) {
  BoxCapture capture;
  std::string folder = vesk_test::MakeTempFolder();
  std::string path = vesk_test::WriteClip(folder, "voice.ogg", vesk_test::SoundClip("ogg", "libvorbis", 0.3));
  auto* renderer = ZkCreateTexRen();
  renderer->Init(nullptr, nullptr);
  // Drops whatever Init reported about the null device, so that only boxes from Load are counted.
  capture.boxes.clear();
  ASSERT_EQ(renderer->Load(wide(path).c_str()), S_OK);
  EXPECT_TRUE(capture.boxes.empty());
  ASSERT_NE(renderer->GetMediaPosition(), nullptr);
  REFTIME stop = 0;
  renderer->GetMediaPosition()->get_StopTime(&stop);
  // The tolerance allows for an encoded length that differs slightly from the requested 0.3
  // seconds.
  EXPECT_NEAR(stop, 0.3, 0.05);
  EXPECT_EQ(renderer->GetTexture(), nullptr);
}

TEST(ZkTextureRendererTest, ShowFormatErrorPutsTheValueInHexadecimal) {
  BoxCapture capture;
  ShowFormatError("Texture is format we can't handle! Format = 0x%x", 0x1C);
  // A success code shows nothing, which is why three calls leave two boxes.
  ShowHResultError(S_OK, "nothing");
  ShowHResultError(static_cast<HRESULT>(0x80001234), "unknown");
  ASSERT_EQ(capture.boxes.size(), 2u);
  EXPECT_EQ(capture.boxes[0],
            std::make_pair(std::string("Qv dll"), std::string("Texture is format we can't handle! Format = 0x1c")));
  // The second argument becomes the caption; for this failure code the text is just the library's
  // name.
  EXPECT_EQ(capture.boxes[1], std::make_pair(std::string("unknown"), std::string("Velotex.dll")));
}

}  // namespace
