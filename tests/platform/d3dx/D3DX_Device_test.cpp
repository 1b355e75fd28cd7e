// The D3DX entry points on the null device: textures made from files (sizes,
// formats, mip-maps, the bytes the levels hold) and shaders assembled from files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX_Shader.h"
#include "platform/d3d9/D3DX_Texture.h"
#include "tests/platform/d3dx/D3DXTestImages.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

using namespace d3dx_test;

namespace {

// Fixture that gives each test a fresh folder and null device. Tests write a file with Save, turn
// it into a texture with Load and compare the stored bytes through LevelBytes.
class D3DXOnNullDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = vesk_test::MakeTempFolder();
    // A fatal failure here keeps the test body from running with a null device.
    ASSERT_EQ(nullDevice.Result(), S_OK);
    device = nullDevice.Device();
  }

  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before a loader opens the returned path.
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // Usage, colour key and the info and palette outputs stay at zero or null. The pointer starts as
  // null, so refusal tests can check that no texture came back. A texture that is returned belongs
  // to the caller, who must release it.
  IDirect3DTexture9* Load(const std::string& path, UINT width, UINT height, UINT mips, D3DFORMAT format,
                          HRESULT expected = S_OK) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileEx(device, path.c_str(), width, height, mips, 0, format, D3DPOOL_MANAGED,
                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              expected)
        << path;
    return texture;
  }

  // Copies one level without the padding that the locked pitch may add to a row, so the result can
  // be compared with file bytes directly.
  std::vector<uint8_t> LevelBytes(IDirect3DTexture9* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<uint8_t> bytes;
    // A compressed level is stored in rows of 4x4 blocks: height 8 gives 2 rows, and heights 1 to
    // 4 give 1.
    UINT rows = IsCompressedFormat(desc.Format) ? (desc.Height + 3) / 4 : desc.Height;
    UINT rowBytes = FormatRowPitch(desc.Format, desc.Width);
    for (UINT row = 0; row < rows; ++row) {
      const uint8_t* from = static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch;
      bytes.insert(bytes.end(), from, from + rowBytes);
    }
    texture->UnlockRect(level);
    return bytes;
  }

  // Declared before nullDevice, so it is constructed earlier and destroyed later than the device.
  vesk_test::ErrorCapture errors;
  std::string folder;
  vesk_test::NullDevice nullDevice{64, 64, D3DFMT_UNKNOWN};
  // Borrowed from nullDevice; the fixture does not release it.
  IDirect3DDevice9* device = nullptr;
};

TEST_F(D3DXOnNullDevice, TexturesTakeTheAskedSizeFormatAndLevels) {
  const std::string bmp = Save("wide.bmp", D3DXTestBmp24(D3DXTestPattern(512, 256, false)));
  const std::string jpg = Save("photo.jpg", D3DXTestJpeg(D3DXTestPattern(16, 8, false)));
  const std::string png = Save("alpha.png", D3DXTestPng(D3DXTestPattern(16, 8, true), 4));
  const std::string dds = Save("blocks.dds", D3DXTestDds(D3DXTestPattern(8, 8, true), D3DFMT_DXT5, 4));
  // Zero or D3DX_DEFAULT as size takes the file's size, and as level count asks for the whole
  // chain: 256x128 runs down to 1x1 in 9 levels, 16x8 in 5. With D3DFMT_UNKNOWN the file's format
  // decides, where 24-bit BMP and JPEG data become X8R8G8B8, while PNG alpha and DXT5 are kept.
  const struct {
    std::string path;
    UINT width, height, mips;
    D3DFORMAT format;
    UINT expectedWidth, expectedHeight, expectedLevels;
    D3DFORMAT expectedFormat;
  } cases[] = {
      {bmp, 256, 128, 0, D3DFMT_DXT1, 256, 128, 9, D3DFMT_DXT1},  // divider 2, as the texture manager asks
      {bmp, 170, 85, 1, D3DFMT_DXT1, 170, 85, 1, D3DFMT_DXT1},    // divider 3
      {bmp, 0, 0, 1, D3DFMT_UNKNOWN, 512, 256, 1, D3DFMT_X8R8G8B8},
      {jpg, 0, 0, 0, D3DFMT_UNKNOWN, 16, 8, 5, D3DFMT_X8R8G8B8},
      {png, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 16, 8, 5, D3DFMT_A8R8G8B8},
      {png, 0, 0, 1, D3DFMT_R5G6B5, 16, 8, 1, D3DFMT_R5G6B5},
      {dds, 0, 0, 0, D3DFMT_UNKNOWN, 8, 8, 4, D3DFMT_DXT5},
      {dds, 0, 0, 0, D3DFMT_A8R8G8B8, 8, 8, 4, D3DFMT_A8R8G8B8},
  };
  for (const auto& c : cases) {
    IDirect3DTexture9* texture = Load(c.path, c.width, c.height, c.mips, c.format);
    // Fatal, because the checks below call through the pointer.
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Width, c.expectedWidth) << c.path;
    EXPECT_EQ(desc.Height, c.expectedHeight) << c.path;
    EXPECT_EQ(desc.Format, c.expectedFormat) << c.path;
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << c.path;
    EXPECT_EQ(texture->GetLevelCount(), c.expectedLevels) << c.path;
    texture->Release();
  }
}

TEST_F(D3DXOnNullDevice, LevelsHoldTheFilesPixels) {
  d3dx::Image pattern = D3DXTestPattern(4, 2, true);
  IDirect3DTexture9* texture = Load(Save("p.png", D3DXTestPng(pattern, 4)), 0, 0, 1, D3DFMT_A8R8G8B8);
  ASSERT_NE(texture, nullptr);
  std::vector<uint8_t> bytes = LevelBytes(texture, 0);
  // 4 x 2 pixels of 4 bytes each.
  ASSERT_EQ(bytes.size(), 32u);
  // The comparison relies on a little-endian machine, where an ARGB word lies in memory as B, G,
  // R, A, just as A8R8G8B8 stores it.
  EXPECT_EQ(std::memcmp(bytes.data(), pattern.argb.data(), 32), 0);
  texture->Release();

  // A DXT file loaded in its own format keeps its blocks, mip-maps included.
  std::vector<uint8_t> file = D3DXTestDds(D3DXTestPattern(8, 8, true), D3DFMT_DXT1, 4);
  texture = Load(Save("b.dds", file), 0, 0, 0, D3DFMT_UNKNOWN);
  ASSERT_NE(texture, nullptr);
  // An 8x8 DXT1 level is 4 blocks of 8 bytes, which are bytes 128 to 159 of the file, right behind
  // the header.
  EXPECT_TRUE(LevelBytes(texture, 0) == std::vector<uint8_t>(file.begin() + 128, file.begin() + 160));
  // Level 3 is 1x1 but still fills one whole block, the last 8 bytes of the file.
  EXPECT_TRUE(LevelBytes(texture, 3) == std::vector<uint8_t>(file.end() - 8, file.end()));
  texture->Release();
}

TEST_F(D3DXOnNullDevice, ImageInformationAndRefusedFiles) {
  D3DXIMAGE_INFO info{};
  const std::string bmp = Save("a.bmp", D3DXTestBmp24(D3DXTestPattern(6, 3, false)));
  ASSERT_EQ(D3DXGetImageInfoFromFile(bmp.c_str(), &info), S_OK);
  EXPECT_EQ(info.Width, 6u);
  EXPECT_EQ(info.Height, 3u);
  // The information names the format stored in the file, R8G8B8, although a texture loaded from
  // such a BMP becomes X8R8G8B8.
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
  EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);

  const std::string missing = folder + "/missing.dds";
  const std::string garbage = Save("garbage.jpg", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  // A missing file and an unreadable one give the same error code, both here and when loading.
  EXPECT_EQ(D3DXGetImageInfoFromFile(missing.c_str(), &info), D3DXERR_INVALIDDATA);
  EXPECT_EQ(D3DXGetImageInfoFromFile(garbage.c_str(), &info), D3DXERR_INVALIDDATA);
  EXPECT_EQ(Load(missing, 0, 0, 1, D3DFMT_UNKNOWN, D3DXERR_INVALIDDATA), nullptr);
  EXPECT_EQ(Load(garbage, 0, 0, 1, D3DFMT_UNKNOWN, D3DXERR_INVALIDDATA), nullptr);
  // The BMP itself is readable; it is the requested L8 format that is refused, hence the different
  // error code.
  EXPECT_EQ(Load(bmp, 0, 0, 1, D3DFMT_L8, D3DERR_INVALIDCALL), nullptr);
}

TEST_F(D3DXOnNullDevice, ShaderFilesAssembleIntoProgramsTheDeviceTakes) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  const std::string file = vesk_test::SourceDir() + "/data/shaders/pspost_grayscale.txt";
  ASSERT_EQ(D3DXAssembleShaderFromFile(file.c_str(), nullptr, nullptr, 0, &code, &messages), S_OK);
  // An assembly without errors leaves the message buffer null, so there is nothing to release.
  EXPECT_EQ(messages, nullptr);
  DWORD version = 0;
  std::string glsl;
  // The buffer does not hold plain Direct3D bytecode: it unpacks into a shader version and GLSL
  // source, and CreatePixelShader below takes the same words.
  ASSERT_TRUE(UnpackPixelShaderProgram(static_cast<const DWORD*>(code->GetBufferPointer()), version, glsl));
  EXPECT_EQ(version, D3DPS_VERSION(1, 1));
  EXPECT_NE(glsl.find("d3d_PixelShader"), std::string::npos);
  IDirect3DPixelShader9* shader = nullptr;
  EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), S_OK);
  if (shader) shader->Release();
  // The variable still holds the old address after this. The failing call below has to set it to
  // null itself, which the check on code confirms.
  code->Release();

  const std::string faulty =
      Save("faulty.txt", {'p', 's', '.', '1', '.', '1', '\n', 'm', 'o', 'v', ' ', 'r', '5', ',', ' ', 'v', '0', '\n'});
  EXPECT_EQ(D3DXAssembleShaderFromFile(faulty.c_str(), nullptr, nullptr, D3DXSHADER_DEBUG, &code, &messages),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(messages, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(messages->GetBufferPointer())).find("line 2: register r5"),
            std::string::npos);
  messages->Release();

  const std::string missing = folder + "/none.txt";
  // The message pointer may be null even when assembly fails.
  EXPECT_EQ(D3DXAssembleShaderFromFile(missing.c_str(), nullptr, nullptr, 0, &code, nullptr), D3DXERR_INVALIDDATA);
  // The macro list ends with a null pair. One real definition is enough to get the call refused,
  // though the same file assembled without macros above.
  const D3DXMACRO defines[] = {{"X", "1"}, {nullptr, nullptr}};
  EXPECT_EQ(D3DXAssembleShaderFromFile(file.c_str(), defines, nullptr, 0, &code, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
