// The null device with the texture manager, the shader cache and a Lua host
// whose "materials" table the test writes; textures go under a temporary
// data folder. Everything is let go after each test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "tests/render/RenderNullDevice.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"
#include "tools/texgen/TG_Textures.h"

namespace vesk_test {

// A file under the data folder gDataPath names, folders made as needed.
inline void WriteDataFile(const std::string& relativePath, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path = gDataPath + relativePath;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A one-colour 24-bit BMP under the data folder.
inline void WriteDataBmp(const std::string& relativePath, uint32_t width, uint32_t height, uint32_t rgb) {
  WriteDataFile(relativePath, texgen::EncodeBmp24(width, height, std::vector<uint32_t>(width * height, rgb)));
}

class MaterialFixture : public RenderNullDevice {
 protected:
  void SetUp() override {
    RenderNullDevice::SetUp();
    gDataPath = errors_.LogsFolder() + "/data/";
    RE_CreateTextureManager();
    gShadersManager = new ShadersManagerClass(gD3DDevice, PixelShaderClass::Make);
    lua_.Open();
    gLuaMachine = &lua_;
    lua_.RunCommand(kScriptLengthFunction);
    WriteBmp("Textures/general/checker.bmp", 4, 4, 0xFF00FF);
  }

  void TearDown() override {
    if (gLuaMachine == &lua_) gLuaMachine = nullptr;
    for (ShaderClass* shader : gShadersManager->Shaders()) shader->Free();
    delete gShadersManager;
    gShadersManager = nullptr;
    if (gTextureManager) gTextureManager->Free();
    RE_SetPixelShader(nullptr);  // the cache must not outlive the shader
    RenderNullDevice::TearDown();
  }

  void WriteBmp(const std::string& relativePath, uint32_t width, uint32_t height, uint32_t rgb) {
    WriteDataBmp(relativePath, width, height, rgb);
  }
  void WriteData(const std::string& relativePath, const std::vector<uint8_t>& bytes) {
    WriteDataFile(relativePath, bytes);
  }
  void WriteText(const std::string& relativePath, const std::string& text) {
    WriteDataFile(relativePath, std::vector<uint8_t>(text.begin(), text.end()));
  }

  TLuaMachine lua_;
  RestoreGlobals<std::string> restore_{gDataPath};
};

}  // namespace vesk_test
