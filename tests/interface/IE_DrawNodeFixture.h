// Node tests that draw: beside the engine's device (installed by the test
// first), the buffer manager, the texture manager over the capture's data
// folder with the test textures "interface/button" (64 x 32 grey) and "blue"
// (4 x 4), the drawing classes registered, and a root node "screen" for the
// nodes drawn; the virtual screen unscaled. All let go in the order the
// nodes need: they give their vertex chunks back before the buffers go.
#pragma once

#include <string>
#include <utility>

#include "core/Core.h"
#include "core/Paths.h"
#include "interface/IE_ImageNodes.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_TextureManager.h"
#include "tests/interface/IE_NodeFixture.h"
#include "tests/render/MaterialFixture.h"

namespace vesk_test {

class DrawNodeTest : public NodeTest {
 protected:
  void StartDrawing() {
    RE_ResetStateCache();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    RE_SetPixelShader(nullptr);
    gScaleX = gScaleY = 1.0f;
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    gDataPath = capture_.LogsFolder() + "/data/";
    WriteDataBmp("Textures/general/checker.bmp", 4, 4, 0xFF00FF);
    WriteDataBmp("Textures/interface/button.bmp", 64, 32, 0x808080);
    WriteDataBmp("Textures/blue.bmp", 4, 4, 0x0000FF);
    RE_CreateTextureManager();
    IE_RegisterImageNodeClasses();
    screen_ = add<TScriptNode>(desk_, "screen");
  }
  void StopDrawing() {
    desk_->ReleaseChildren();
    gDestroyManager->Process();
    RE_ClearTextureCache();
    for (DWORD stage = 0; stage < kCachedStages; ++stage) gD3DDevice->SetTexture(stage, nullptr);
    gTextureManager->Free();
    gTextureManager = nullptr;
    RE_ForgetStreamCache();
    gD3DDevice->SetStreamSource(0, nullptr, 0, 0);
    delete gBuffersManager;
    gBuffersManager = nullptr;
  }

  // A node under "screen" (or the parent given) with its settings as
  // property texts.
  template <typename T = TImageNode>
  T* node(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> settings,
          TSimpleNode* parent = nullptr) {
    T* made = add<T>(parent ? parent : screen_, name);
    for (const auto& [key, value] : settings) EXPECT_TRUE(made->SetProperty(key, value)) << key;
    return made;
  }

  RestoreGlobals<std::string, float, float> restoreDrawing_{gDataPath, gScaleX, gScaleY};
  TScriptNode* screen_ = nullptr;
};

}  // namespace vesk_test
