/*
 * Checks the life of shader objects: shared ones live in the manager's cache under their file
 * name, while unshared ones belong to whoever made them and go with FreeIfNotShared. It also
 * covers load failures, which end in a fatal report, and the post effect controller, which turns
 * an effect name into a cached shader and an on or off call to the render root.
 */
#include "render/RE_Shaders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/render/MaterialFixture.h"

namespace {

using vesk_test::MaterialFixture;
using vesk_test::ReportedFatal;

class Shaders : public MaterialFixture {
 protected:
  std::string shaderFile(const std::string& name) { return vesk_test::SourceDir() + "/data/shaders/" + name; }
};

// The render root's switch as the controller sees it.
struct RecordingSwitch : IRenderToTextureSwitch {
  void EnableRenderToTexture(bool enable) override { calls.push_back(enable); }
  std::vector<bool> calls;
};

TEST_F(Shaders, CacheSharesOneShaderPerExactFileName) {
  ShaderClass* first = nullptr;
  ShaderClass* second = nullptr;
  ShaderClass* otherCase = nullptr;
  gShadersManager->GetShader(shaderFile("pspost.txt"), first);
  gShadersManager->GetShader(shaderFile("pspost.txt"), second);
  gShadersManager->GetShader(shaderFile("PSPOST.txt"), otherCase);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, otherCase);
  EXPECT_TRUE(first->IsShared());
  EXPECT_NE(first->GetShader(), nullptr);
  // Three requests leave two entries, because the second one was answered from the cache.
  EXPECT_EQ(gShadersManager->Shaders().size(), 2u);

  // Holders let go without freeing a shared shader, and its copy is itself.
  const uint32_t handle = first->Handle();
  first->FreeIfNotShared();
  EXPECT_EQ(TEngineObject::FromHandle(handle), first);
  IEngineObject* copy = nullptr;
  first->CreateCopy(nullptr, copy);
  EXPECT_EQ(copy->GetSelf(), first);
}

TEST_F(Shaders, UnsharedCopyHoldsTheSameShaderObjectOnItsOwn) {
  auto* shader = new PixelShaderClass(gD3DDevice);
  shader->LoadFromFile(shaderFile("pspost_grayscale.txt"));
  IEngineObject* copyObject = nullptr;
  shader->CreateCopy(nullptr, copyObject);
  auto* copy = static_cast<PixelShaderClass*>(copyObject->GetSelf());
  ASSERT_NE(copy, shader);
  // Both objects name one device shader, so the copy's use of it must not depend on the original
  // staying alive.
  EXPECT_EQ(copy->GetShader(), shader->GetShader());
  EXPECT_EQ(copy->GetFileName(), shader->GetFileName());
  EXPECT_FALSE(copy->IsShared());
  const uint32_t handle = shader->Handle();
  shader->FreeIfNotShared();
  EXPECT_EQ(TEngineObject::FromHandle(handle), nullptr);

  // The copy still works with the device after the original has gone.
  ClearCalls();
  RE_SetPixelShader(copy->GetShader());
  EXPECT_EQ(Calls().size(), 1u);
  copy->FreeIfNotShared();
}

TEST_F(Shaders, UnreadableShaderIsFatal) {
  WriteText("bad.txt", "ps.1.1\nnot_an_instruction r0\n");
  // One file exists but does not assemble, the other is absent; both take the same error path.
  for (const std::string& file : {gDataPath + "bad.txt", gDataPath + "missing.txt"}) {
    auto* shader = new PixelShaderClass(gD3DDevice);
    EXPECT_THROW(shader->LoadFromFile(file), ReportedFatal);
    // A search from the back limited to position 0 can match just at the start, so this tests a
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(errors_.LastMessage().rfind("ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + file, 0), 0u)
        << errors_.LastMessage();
    shader->Free();
  }
}

TEST_F(Shaders, PostEffectSwitchesTheRenderToTexturePassAndPicksTheShader) {
  // The current folder belongs to the whole process, so it is kept and put back for the tests that
  // follow.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(vesk_test::GameDir());  // "data/shaders/..." is relative to the game folder
  RecordingSwitch root;
  auto* controller = new PostEffectControllerClass(&root);
  EXPECT_EQ(controller->GetShader(), nullptr);

  controller->SetEffect("grayscale");
  ShaderClass* grey = controller->GetShader();
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->GetFileName(), "data/shaders/pspost_grayscale.txt");
  controller->SetEffect("simple");
  ShaderClass* simple = controller->GetShader();
  EXPECT_EQ(controller->GetEffectFile(), "data/shaders/pspost.txt");
  EXPECT_EQ(gShadersManager->Shaders().size(), 2u);
  controller->SetEffect("none");  // the pass goes off, the shader stays
  EXPECT_EQ(controller->GetShader(), simple);
  controller->SetEffect("bloom");  // unknown names are "simple"
  EXPECT_EQ(controller->GetShader(), simple);
  // Each SetEffect makes one call, even when the pass is already on: grayscale, simple, none,
  // bloom.
  EXPECT_EQ(root.calls, (std::vector<bool>{true, true, false, true}));

  controller->Free();
  std::filesystem::current_path(previous);
}

}  // namespace
