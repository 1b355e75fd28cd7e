/*
 * Tests how texture names become shared texture nodes, and whether the generated demo textures
 * decode to the shapes drawing needs. The manager tests write small files under the data path,
 * load them by name through the global manager and then look at the node: its key, file, surface
 * description and Direct3D texture. Reloads are lazy, so the order of calls matters: GetD3DTexture
 * runs a pending reload, while GetSurfaceDesc only reports. The demo tests need no manager; they
 * pass the generator's bytes through the image decoder or compare them with the files on disk.
 */
#include "render/RE_TextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "platform/d3d9/D3DX_Image.h"
#include "tests/render/MaterialFixture.h"

namespace {

using vesk_test::MaterialFixture;
using vesk_test::ReportedFatal;

// An uncompressed A8R8G8B8 DDS file of one colour.
std::vector<uint8_t> ddsFile(uint32_t width, uint32_t height, uint32_t argb) {
  // After the 4-byte magic come 31 header words, 124 bytes, so the pixels start at byte 128. A 2
  // by 2 image makes 128 + 4 * 4 = 144 bytes.
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  // Writes the low byte first whatever the host's byte order: 124 goes out as 7C 00 00 00.
  const auto put = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
  };
  put(124);
  put(0x100F);  // caps, height, width, pitch, pixel format
  put(height);
  put(width);
  // Bytes per row: four per pixel without padding, which matches the tightly packed pixels written
  // at the end.
  put(width * 4);
  put(0);
  put(0);
  for (int i = 0; i < 11; ++i) put(0);
  put(32);
  put(0x41);  // RGB with alpha
  put(0);
  put(32);
  put(0x00FF0000);
  put(0x0000FF00);
  put(0x000000FF);
  put(0xFF000000);
  put(0x1000);
  for (int i = 0; i < 4; ++i) put(0);
  for (uint32_t i = 0; i < width * height; ++i) put(argb);
  return out;
}

class Textures : public MaterialFixture {
 protected:
  // The pointer starts as null, so a load that sets nothing cannot hand back a stale node. With
  // the defaults the file keeps its own size and no particular format is asked for.
  IZkTexture* load(const std::string& name, D3DFORMAT format = 0, int32_t divider = 1) {
    IZkTexture* texture = nullptr;
    gTextureManager->LoadTextureEx(name, divider, texture, false, format);
    return texture;
  }
  static std::string fileOf(IZkTexture* texture) {
    std::string file;
    texture->GetFileName(file);
    return file;
  }
  // Moves on by one character after each hit, so overlapping matches would count too. A plain find
  // could not tell a message logged once from one logged twice.
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(Textures, OneTexturePerKeyWhateverTheSpelling) {
  WriteBmp("Textures/hull.bmp", 8, 8, 0x336699);
  IZkTexture* hull = load("hull");
  // Case, slash direction and the leading data folder must all fold into one key. Comparing node
  // pointers proves sharing, where equal contents would not.
  for (const char* name : {"HULL", "textures\\Hull", "data/textures/hull", "Hull"}) EXPECT_EQ(load(name), hull) << name;
  EXPECT_EQ(gTextureManager->Textures().size(), 2u);  // the default texture and the hull
  std::string key;
  hull->GetName(key);
  // The key has no extension because the request had none; the extension found on disk shows up
  // only in the file name.
  EXPECT_EQ(key, UpperCase(gDataPath + "TEXTURES/HULL"));
  EXPECT_EQ(fileOf(hull), gDataPath + "TEXTURES/HULL.BMP");
  IDirect3DTexture9* d3d = nullptr;
  hull->GetD3DTexture(d3d);
  EXPECT_NE(d3d, nullptr);

  IZkTexture* defaultTexture = nullptr;
  gTextureManager->GetDefaultTexture(defaultTexture);
  // Here d3d still holds the hull's texture, so a null result shows that the call overwrites its
  // output even when the node has no texture.
  defaultTexture->GetD3DTexture(d3d);
  EXPECT_EQ(d3d, nullptr);
}

TEST_F(Textures, MissingFilesBecomeTheCheckerLoggedOnce) {
  IZkTexture* missing = load("nothing/here");
  // Another spelling of the same missing name must find the node made by the first miss. A second
  // search would log the message again and break the count of one below.
  EXPECT_EQ(load("NOTHING\\here"), missing);
  EXPECT_EQ(fileOf(missing), gDataPath + "Textures/general\\checker.bmp");
  EXPECT_EQ(count(errors_.ReadLog("errlog.txt"), "TEXTURE NOT FOUND: " + gDataPath + "TEXTURES/NOTHING/HERE"), 1u);
  IDirect3DTexture9* d3d = nullptr;
  missing->GetD3DTexture(d3d);
  EXPECT_NE(d3d, nullptr);
  std::string requested;
  missing->GetRequestedName(requested);
  // The requested name keeps the spelling of the first load, unlike the upper-case key, and
  // survives the switch to the checker file.
  EXPECT_EQ(requested, "nothing/here");
}

TEST_F(Textures, ExtensionSearchLooksAtTheFileNameOnly) {
  WriteBmp("Textures/v1.5/hull.bmp", 4, 4, 0x112233);  // a "." in a folder name
  WriteBmp("Textures/both.bmp", 4, 4, 0x112233);
  WriteData("Textures/both.dds", ddsFile(2, 2, 0x80FF0000));
  WriteBmp("Textures/plain.bmp", 4, 4, 0x112233);

  EXPECT_EQ(fileOf(load("v1.5/hull")), gDataPath + "TEXTURES/V1.5/HULL.BMP");
  // The file and the request differ in format on purpose: the result stays A8R8G8B8 although
  // X8R8G8B8 was asked for, so the alpha in the file is not lost.
  IZkTexture* both = load("both", D3DFMT_X8R8G8B8);  // ".dds" first, in its own format
  EXPECT_EQ(fileOf(both), gDataPath + "TEXTURES/BOTH.DDS");
  EXPECT_EQ(both->GetSurfaceDesc().Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(fileOf(load("plain.bmp")), gDataPath + "TEXTURES/PLAIN.BMP");
  // Although plain.bmp exists, the name's own extension is taken as given and the load ends at the
  // checker.
  EXPECT_NE(fileOf(load("plain.old")).find("checker.bmp"), std::string::npos);  // a dot: no search
}

TEST_F(Textures, DividerAndOpaqueFormatsOutsideFXBecomeDXT1) {
  WriteBmp("Textures/wide.bmp", 6, 3, 0x445566);
  WriteBmp("Textures/fx/glow.bmp", 4, 4, 0x445566);
  struct Case {
    const char* name;
    int32_t divider;
    D3DFORMAT format;
    UINT width, height;
    D3DFORMAT stored;
  };
  // Sizes are divided by the divider: 6 by 3 with divider 3 gives 2 by 1. Outside the fx folder
  // R5G6B5, which has no alpha, is stored as DXT1, while A8R8G8B8 stays. Inside fx both opaque
  // formats are kept. Each row uses its own spelling, with or without extension, since a name
  // already loaded would return the earlier node with its old size and format.
  const Case cases[] = {
      {"wide", 3, D3DFMT_A8R8G8B8, 2, 1, D3DFMT_A8R8G8B8},
      {"wide.bmp", 0, D3DFMT_R5G6B5, 6, 3, D3DFMT_DXT1},  // divider 0: the file's size
      {"fx/glow", 1, D3DFMT_X8R8G8B8, 4, 4, D3DFMT_X8R8G8B8},
      {"fx/glow.bmp", 2, D3DFMT_R8G8B8, 2, 2, D3DFMT_R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const D3DSURFACE_DESC desc = load(c.name, c.format, c.divider)->GetSurfaceDesc();
    EXPECT_EQ(desc.Width, c.width);
    EXPECT_EQ(desc.Height, c.height);
    EXPECT_EQ(desc.Format, c.stored);
  }
}

TEST_F(Textures, FindByRequestedNameIgnoresCaseAndLogsTheListOnAMiss) {
  WriteBmp("Textures/hull.bmp", 4, 4, 0x112233);
  IZkTexture* hull = load("Ships/Hull");
  IZkTexture* found = nullptr;
  // The search compares the name that was passed to the load, not the file the node ended up with.
  EXPECT_TRUE(gTextureManager->RE_FindTextureByFileName("ships/HULL", found));
  EXPECT_EQ(found, hull);
  EXPECT_FALSE(gTextureManager->RE_FindTextureByFileName("ships/wing", found));
  // A miss must clear the output, which still held the hull from the successful search.
  EXPECT_EQ(found, nullptr);
  std::string log = errors_.ReadLog("log.txt");
  // Dropping carriage returns lets one expected text match whichever line ending the log uses.
  std::erase(log, '\r');
  EXPECT_NE(log.find("--------------------------begin texes[]--------------------------\n"
                     "try to find \"ships/wing\" in: \n\nShips/Hull\n"
                     "--------------------------end texes[]--------------------------"),
            std::string::npos)
      << log;
  // An unknown name is an ordinary false for the search but a fatal error for a reload.
  EXPECT_THROW(gTextureManager->RE_ReloadTexture("ships/wing"), ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "TextureManagerClass.RE_ReloadTexture: tex not found: ships/wing");
}

TEST_F(Textures, MarkedTexturesReloadOnNextUseAndOthersStayAlone) {
  WriteBmp("Textures/hull.bmp", 4, 4, 0x112233);
  IZkTexture* hull = load("hull");
  IDirect3DTexture9* target = nullptr;
  gD3DDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target, nullptr);
  IZkTexture* unnamed = nullptr;
  // A node made around an existing Direct3D texture with no file name: there is nothing on disk to
  // load it from again.
  gTextureManager->AddTexture("", target, unnamed);
  target->Release();  // the node holds its own reference
  IDirect3DTexture9* d3d = nullptr;
  unnamed->GetD3DTexture(d3d);  // a new node's pending reload runs and finds no file
  // The first entry is the default texture. Its pending reload has to run now as well, or the
  // check below could not tell an old flag from one set by MarkAllForReload.
  gTextureManager->Textures()[0]->GetD3DTexture(d3d);

  WriteBmp("Textures/hull.bmp", 8, 2, 0x445566);  // changed on disk
  gTextureManager->MarkAllForReload();
  EXPECT_TRUE(static_cast<TextureNodeClass*>(hull->GetSelf())->IsReloadPending());
  EXPECT_FALSE(static_cast<TextureNodeClass*>(unnamed->GetSelf())->IsReloadPending());
  EXPECT_FALSE(gTextureManager->Textures()[0]->IsReloadPending());
  // Marking alone loads nothing: the description still shows the 4-pixel file until GetD3DTexture
  // runs the reload and the width becomes 8.
  EXPECT_EQ(hull->GetSurfaceDesc().Width, 4u);
  hull->GetD3DTexture(d3d);
  EXPECT_EQ(hull->GetSurfaceDesc().Width, 8u);
  EXPECT_FALSE(static_cast<TextureNodeClass*>(hull->GetSelf())->IsReloadPending());
  unnamed->GetD3DTexture(d3d);
  // The pointer is still valid after the Release above because the node's reference keeps the
  // texture alive.
  EXPECT_EQ(d3d, target);
}

// A video that plays nothing and hands out a small texture.
class FakeVideo : public TEngineObject, public IZkVideoRenderer {
 public:
  void Play() override { calls.push_back("Play"); }
  void Stop() override {}
  void Pause() override {}
  void Render() override {}
  void SetRect(int32_t, int32_t, int32_t, int32_t) override {}
  void SetVisible(bool) override {}
  double GetPosition() override { return 0; }
  void SetPosition(double) override {}
  double GetStopTime() override { return 0; }
  void SetEndEvent(IEngineObject*) override {}
  void Load(const std::u16string& fileName) override {
    // Narrows each UTF-16 unit to one char, which is enough for the plain ASCII paths used here.
    calls.push_back("Load " + std::string(fileName.begin(), fileName.end()));
  }
  void GetTexture(IDirect3DTexture9*& texture) override {
    // Makes a new texture on every call and passes its single reference to the caller.
    gD3DDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  }
  void SetLoop(bool loop) override { calls.push_back(loop ? "SetLoop on" : "SetLoop off"); }
  // Shared by all instances, because the objects are made inside the factory during a load. A test
  // must clear it before it compares the calls.
  static inline std::vector<std::string> calls;
};

TEST_F(Textures, AviFilesPlayAsLoopingVideoTexturesAndNeverReload) {
  WriteText("Textures/clip.avi", "not really a video");
  EXPECT_THROW(load("clip"), ReportedFatal);  // no video renderer installed yet

  std::vector<FakeVideo*> made;
  // The lambda below captures nothing, so it reaches the local vector through this static pointer.
  // It is set anew on each run, before the factory can be called.
  static std::vector<FakeVideo*>* madeList = nullptr;
  madeList = &made;
  FakeVideo::calls.clear();
  RE_SetVideoRendererFactory([](IDirect3D9*, IDirect3DDevice9*) -> IZkVideoRenderer* {
    madeList->push_back(new FakeVideo());
    return madeList->back();
  });
  WriteText("Textures/other/clip.avi", "");
  IZkTexture* clip = load("other/clip.avi");
  // The second spelling returns the same node, so the factory must run once only, as the size
  // check on made confirms.
  EXPECT_EQ(load("other/CLIP.AVI"), clip);
  // The factory is global; clearing it keeps this fake out of later tests.
  RE_SetVideoRendererFactory(nullptr);
  ASSERT_EQ(made.size(), 1u);
  const std::string file = gDataPath + "TEXTURES/OTHER/CLIP.AVI";
  EXPECT_EQ(FakeVideo::calls, (std::vector<std::string>{"Load " + file, "SetLoop on", "Play"}));
  EXPECT_EQ(clip->GetMipLevels(), 1u);
  EXPECT_EQ(clip->GetSurfaceDesc().Width, 2u);

  IDirect3DTexture9* before = nullptr;
  clip->GetD3DTexture(before);
  // An explicit reload must leave a video node's texture in place: the same pointer comes back
  // before and after.
  clip->Reload();
  IDirect3DTexture9* after = nullptr;
  clip->GetD3DTexture(after);
  EXPECT_EQ(before, after);
  for (FakeVideo* video : made) video->Free();
}

}  // namespace

namespace {

// The demo textures whose shape is their alpha: the loader must keep it (a
// 32-bit BMP of the same pixels loses it), or smoke puffs and hull scorches
// draw as squares.
TEST(DemoTextures, ShapesInAlphaKeepItThroughTheImageReader) {
  // Collects the paths that were really checked. Without the final count, a texture renamed in the
  // generator would be skipped and the test would still pass.
  std::set<std::string> found;
  for (const texgen::DemoTexture& texture : texgen::MakeDemoTextures()) {
    if (texture.path != "Textures/FX/smoke.dds" && texture.path != "Textures/FX/defect.dds" &&
        texture.path != "Textures/Stars/skystar.dds" && texture.path != "Textures/FX/fx_smoke_blend.dds" &&
        texture.path != "Textures/FX/fx_smoke_alpha.dds")
      continue;
    found.insert(texture.path);
    d3dx::DecodedFile file;
    std::string error;
    ASSERT_TRUE(d3dx::DecodeImageFile(texture.bytes.data(), texture.bytes.size(), file, error)) << error;
    EXPECT_EQ(file.info.format, D3DFMT_A8R8G8B8) << texture.path;
    const d3dx::Image& image = file.levels.at(0);
    // Evaluated left to right: half the rows, times the width, plus half a row. For 64 by 64 that
    // is 32 * 64 + 32 = 2080.
    const uint32_t middle = image.height / 2 * image.width + image.width / 2;
    EXPECT_GT(image.argb[middle] >> 24, 128u) << texture.path;
    EXPECT_EQ(image.argb[0] >> 24, 0u) << texture.path;  // a corner
  }
  EXPECT_EQ(found.size(), 5u);
}

// The sprites and quads that are added to the screen (glows, sparks, gun
// streaks, fire, jets, flare elements) show their shape only where their
// texture is dark: every texel of the rim, where a wrapping sampler also
// meets the opposite edge, must be near black, or the quad's edges show.
TEST(DemoTextures, AddedSpritesFadeToBlackAtEveryEdge) {
  const std::set<std::string> sprites = {
      "Textures/FX/flare.bmp",     "Textures/FX/spark.bmp",         "Textures/FX/bullet.bmp",
      "Textures/FX/glow.bmp",      "Textures/FX/fx_burst.bmp",      "Textures/FX/fx_lamp.bmp",
      "Textures/FX/jet.bmp",       "Textures/FX/explosion0000.bmp", "Textures/FX/explosion0003.bmp",
      "Textures/FX/lens.bmp",      "Textures/FX/lens_glow.bmp",     "Textures/FX/lens_hex.bmp",
      "Textures/FX/lens_ring.bmp", "Textures/FX/lens_sun.bmp",      "Textures/FX/lens_ghost.bmp"};
  std::set<std::string> found;
  for (const texgen::DemoTexture& texture : texgen::MakeDemoTextures()) {
    if (!sprites.count(texture.path)) continue;
    found.insert(texture.path);
    d3dx::DecodedFile file;
    std::string error;
    ASSERT_TRUE(d3dx::DecodeImageFile(texture.bytes.data(), texture.bytes.size(), file, error)) << error;
    const d3dx::Image& image = file.levels.at(0);
    uint32_t brightestRim = 0, brightest = 0;
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t c = image.argb[y * image.width + x];
        // The strongest of red, green and blue counts, since a single bright channel is enough to
        // show when added. 0x00102030 gives 0x30 = 48, which is over the rim's limit of 24.
        const uint32_t channel = std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
        brightest = std::max(brightest, channel);
        if (x == 0 || y == 0 || x + 1 == image.width || y + 1 == image.height)
          brightestRim = std::max(brightestRim, channel);
      }
    EXPECT_LE(brightestRim, 24u) << texture.path;
    EXPECT_GE(brightest, 60u) << texture.path;  // and the sprite shows at all
  }
  // Comparing whole sets also catches a listed sprite that the generator no longer makes.
  EXPECT_EQ(found, sprites);
}

TEST(DemoTextures, CommittedFilesAreTheGeneratorsOutput) {
  for (const texgen::DemoTexture& texture : texgen::MakeDemoTextures()) {
    // A file that cannot be opened reads as empty, so it fails the comparison below with the same
    // advice as an outdated one.
    std::ifstream file(vesk_test::SourceDir() + "/data/" + texture.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not two long byte lists.
    EXPECT_TRUE(bytes == texture.bytes) << texture.path << ": run vesk-texgen data";
  }
}

}  // namespace
