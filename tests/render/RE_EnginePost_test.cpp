// The render root's post pass, lights from suns and lamps, and its laser and
// cursor look-ups, on the null device made by the root's own device helper
// with the render managers of the start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "platform/PL_System.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/render/RefusingDevice.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test drives the real render root through its public calls and then reads back what it left
// behind: the null device's call log, the light manager's slots or a returned pointer. The root,
// device and managers are globals, so the fixture builds them before a test and frees them after
// it, and also puts back the configuration, unit makers, working folder and headless flag. Log
// entries are plain text in call order, with pointers written as "@" and the address in hex. The
// helper here gives a pointer that same form, so that a test can look up the exact call that used
// a given surface or shader.
std::string pointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "@%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
  return text;
}

class EnginePost : public ::testing::Test {
 protected:
  // The order matters: the headless flag and the configuration must stand before the device is
  // made, the device before the draw objects, and the counters before the root. The assertion in
  // the middle stops the set-up when there is no device, since the later steps work on it.
  void SetUp() override {
    wasHeadless_ = platform::IsHeadless();
    platform::SetHeadless(true);
    SetDefaultConfig(gConfig);
    // These fields are written after SetDefaultConfig, which would otherwise overwrite them.
    gConfig.depthFormat = D3DFMT_D24S8;
    gConfig.width = 640;  // the screen of the windowless device
    gConfig.height = 480;
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(vesk_test::GameDir());  // the post shaders are named from the game folder
    RE_CreateCounters();
    gRenderUnitMakers.cursor = nullptr;  // the render root alone: its cursor is a model unit
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    gEngine->GetD3DRoutine()->RE_InitDevices(nullptr);
    ASSERT_NE(gD3DDevice, nullptr);
    gEngine->CreateDrawObjects();
    RE_CreateRenderManagers();
    vesk_test::SetEnvironment(true);
  }
  void TearDown() override {
    vesk_test::SetEnvironment(false);
    // A test may have installed its own suns in this global, so it goes back to a source that has
    // none.
    RE_GetEnvironmentSun = [](int32_t, TSunLight&) { return false; };
    vesk_test::FreeEngineManagersAndDevice();
    // The folder goes back only once the managers are freed, and it must go back because it
    // belongs to the whole process, not to one test.
    std::filesystem::current_path(previousFolder_);
    platform::SetHeadless(wasHeadless_);
  }
  // The frame's calls whose names are among the given ones.
  std::vector<std::string> frameCalls(const std::vector<std::string>& names) {
    // Clearing first leaves out whatever set-up or an earlier frame logged. The result is a copy
    // in call order, so it outlives the next clearing.
    D3D9ClearCallLog(gD3DDevice);
    gEngine->BeginScene();
    gEngine->RenderFrame();
    gEngine->EndScene();
    std::vector<std::string> kept;
    // The name is the text before the bracket and must match in full: "SetRenderTarget(0,@1f)" is
    // kept for "SetRenderTarget".
    for (const std::string& call : D3D9CallLog(gD3DDevice))
      if (std::find(names.begin(), names.end(), call.substr(0, call.find('('))) != names.end()) kept.push_back(call);
    return kept;
  }
  // Counts from the last clearing of the log. The added bracket keeps "CreateTexture" from also
  // counting calls whose names merely begin that way.
  size_t countCalls(const std::string& name) {
    const std::vector<std::string>& calls = D3D9CallLog(gD3DDevice);
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& call) { return call.rfind(name + "(", 0) == 0; });
  }

  vesk_test::ErrorCapture errors_;
  // Both guards are built with the fixture, before SetUp changes the globals, and are destroyed
  // after TearDown, so they hold and restore the values from before the test.
  vesk_test::RestoreGlobals<TConfigRecord> restoreConfig_{gConfig};
  vesk_test::RestoreGlobals<RenderUnitMakers> restoreMakers_{gRenderUnitMakers};
  std::filesystem::path previousFolder_;
  bool wasHeadless_ = false;
};

TEST_F(EnginePost, SelectedEffectDrawsTheSceneIntoTheTextureAndThroughTheQuad) {
  D3D9ClearCallLog(gD3DDevice);
  gPostEffectController->SetEffect("grayscale");
  ASSERT_TRUE(gEngine->RenderToTexture());
  gPostEffectController->SetEffect("simple");  // already on: nothing more is made
  gPostEffectController->SetEffect("grayscale");
  // Two textures for three SetEffect calls: both are made when the first effect goes on and are
  // kept when the effect changes.
  EXPECT_EQ(countCalls("CreateTexture"), 2u);

  // The quad: one strip over the 640 x 480 viewport, the scene texture on stage 0.
  TRenderObject* quad = gEngine->GetPostQuad();
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->primitiveType, D3DPT_TRIANGLESTRIP);
  ROMaterialClass* subset = quad->GetMaterial(0);
  EXPECT_EQ(subset->GetTexturingTechnique(), kPostQuadTechnique);
  EXPECT_EQ(subset->GetMaterial()->GetShader()->GetFileName(), kPostQuadShader);
  IZkTexture* stageTexture = nullptr;
  subset->GetTexture(0, stageTexture);
  EXPECT_EQ(stageTexture, gEngine->GetRenderTargetNode(0));
  std::string name;
  stageTexture->GetName(name);
  EXPECT_EQ(name, "renderTarget.avi");
  gEngine->GetRenderTargetNode(1)->GetName(name);
  EXPECT_EQ(name, "renderTarget2.avi");
  void* data = nullptr;
  ASSERT_EQ(quad->LockVertices(data, 0, 4, 0), S_OK);
  const auto* vertices = static_cast<const TTLVertex*>(data);
  // Columns are x, y, u, v in strip order: top left, bottom left, top right, bottom right. The
  // last corner, 640 x 480, takes u and v of 1, so the texture is stretched exactly over the
  // screen.
  const float expected[4][4] = {{0, 0, 0, 0}, {0, 480, 0, 1}, {640, 0, 1, 0}, {640, 480, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vertices[i].x, expected[i][0]) << i;
    EXPECT_EQ(vertices[i].y, expected[i][1]) << i;
    EXPECT_EQ(vertices[i].u, expected[i][2]) << i;
    EXPECT_EQ(vertices[i].v, expected[i][3]) << i;
    EXPECT_EQ(vertices[i].z, 0.9f);
    // With rhw 1 the positions are already screen pixels and no transform applies to them.
    EXPECT_EQ(vertices[i].rhw, 1.0f);
    EXPECT_EQ(vertices[i].diffuse, 0xFFFFFFFFu);
  }
  quad->UnlockVertices();

  // The scene goes into the texture without a colour clear; the device's own
  // target comes back before the quad draws with the effect's shader, point
  // filters and depth, lighting and depth writes off.
  IDirect3DSurface9* deviceTarget = nullptr;
  gEngine->GetD3DRoutine()->GetRenderTargetSurface(deviceTarget);
  const std::string shader = pointerText(gPostEffectController->GetShader()->GetShader());
  const std::vector<std::string> calls =
      frameCalls({"SetRenderTarget", "Clear", "SetPixelShader", "SetSamplerState", "SetRenderState", "DrawPrimitive"});
  // Gives the first match, or calls.size() when there is none. A missing call therefore sorts
  // after every real one.
  auto position = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  const auto toTexture = position("SetRenderTarget(0," + pointerText(gEngine->GetRenderTargetSurface(0)) + ")");
  const auto back = position("SetRenderTarget(0," + pointerText(deviceTarget) + ")");
  // Primitive type 5 is the triangle strip; from vertex 0 its two triangles use the four corners.
  const auto draw = position("DrawPrimitive(5,0,2)");
  // Once the draw is known to be in the log, the two comparisons below also prove that both target
  // switches are there, because a missing one would have an index beyond the draw.
  ASSERT_LT(draw, static_cast<long>(calls.size()));
  EXPECT_LT(toTexture, back);
  EXPECT_LT(back, draw);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Clear", 0) == 0; }),
            1);
  // Sampler states 6, 5 and 7 are the min, mag and mip filters, set to point, point and none.
  // Render states 7, 137 and 14 are depth test, lighting and depth writes.
  for (const std::string& call :
       {"SetPixelShader(" + shader + ")", std::string("SetSamplerState(0,6,1)"), std::string("SetSamplerState(0,5,1)"),
        std::string("SetSamplerState(0,7,0)"), std::string("SetRenderState(7,0)"), std::string("SetRenderState(137,0)"),
        std::string("SetRenderState(14,0)")}) {
    const auto at = position(call);
    // The first match is what counts, so the same call made earlier in the frame, before the
    // device's target came back, would fail here too.
    EXPECT_GT(at, back) << call;
    EXPECT_LT(at, draw) << call;
  }

  // "none": the scene is drawn and cleared on the device's target again.
  gPostEffectController->SetEffect("none");
  const std::vector<std::string> plain = frameCalls({"SetRenderTarget", "Clear", "DrawPrimitive"});
  // The effect's path logs at least four of these calls: two target switches, a clear and the
  // quad's draw. Two entries starting with a clear rule that path out.
  EXPECT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].rfind("Clear", 0), 0u);
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

// Hands texture creation to the null device until the chosen call, which it refuses.
class TextureRefusingDevice : public vesk_test::RefusingDevice {
 public:
  TextureRefusingDevice(IDirect3DDevice9* real, int refusedCall)
      : RefusingDevice(E_OUTOFMEMORY), real_(real), refusedCall_(refusedCall) {}
  // Passed on to the real device so that the root still reads a true screen size while its
  // textures are refused.
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override { return real_->GetViewport(viewport); }
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
    // Calls count from 1, and only the chosen one fails. With 2, the first texture is really made
    // and the second is refused.
    if (++calls_ == refusedCall_) return E_OUTOFMEMORY;
    return real_->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
  }

 private:
  IDirect3DDevice9* real_;
  int refusedCall_;
  int calls_ = 0;
};

TEST_F(EnginePost, RefusedRenderTargetTexturesAreFatal) {
  struct Case {
    int refusedCall;
    const char* text;
  };
  const Case cases[] = {{1, "TEngineClass.EnableRenderToTexture: tex1"},
                        {2, "TEngineClass.EnableRenderToTexture: tex2"}};
  IDirect3DDevice9* real = gD3DDevice;
  // Each case has a fresh device whose count starts at zero. The second case reaches its refusal
  // only if the first left no texture behind: tex1 must be made again as call 1 for tex2 to be
  // call 2.
  for (const Case& c : cases) {
    TextureRefusingDevice refusing(real, c.refusedCall);
    {
      // The inner block ends before the refusing device does, so the global never points at a
      // destroyed object, even after the throw.
      vesk_test::RestoreGlobals restore(gD3DDevice);
      gD3DDevice = &refusing;
      // Switching off still makes what is missing.
      EXPECT_THROW(gEngine->EnableRenderToTexture(false), vesk_test::ReportedFatal);
    }
    EXPECT_EQ(errors_.LastMessage().rfind(c.text, 0), 0u) << errors_.LastMessage();
  }
  // A failure of either texture comes before the quad is made.
  EXPECT_EQ(gEngine->GetPostQuad(), nullptr);
}

// A lamp child as the lights see it.
class LampUnit : public TBaseRenderUnit, public ILampLight {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<LampUnit>; }
  float GetLightRange() override { return range; }
  D3DCOLOR GetColor() override { return colour; }
  float GetIntensity() override { return intensity; }

  float range = 0;
  D3DCOLOR colour = 0;
  float intensity = 1;
};

TEST_F(EnginePost, SunsAndLampsBecomeLightsThatResetLightsTakesBack) {
  auto* owner = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(owner);
  auto addLamp = [&](float range, const D3DVECTOR& position) {
    auto* lamp = TBaseRenderUnit::Create<LampUnit>(owner);
    lamp->_Set(BRU_LAMP);
    lamp->range = range;
    // Red is 0x80, green 0x40 and blue 0xFF, three different values, so a mix-up of channels would
    // show in the checks below.
    lamp->colour = 0xFF8040FF;
    lamp->intensity = 0.5f;
    lamp->SetWorldPosition(position);
    owner->AddChild(lamp);
  };
  addLamp(0, {1, 2, 3});  // no light
  addLamp(50, {4, 5, 6});
  auto* plain = TBaseRenderUnit::Create(owner);  // not a lamp
  owner->AddChild(plain);
  TLightManager* lights = gEngine->GetViewports()->GetLightManager();

  // Without an environment there are no suns.
  owner->SetupLights(2);
  EXPECT_EQ(lights->UsedCount(), 0);

  // Index 0 gives x 100, diffuse 0.25 and specular red 0.1; index 1 gives 200, 0.5 and 0.2.
  // Returning false from index 2 on ends the list.
  RE_GetEnvironmentSun = [](int32_t index, TSunLight& sun) {
    if (index > 1) return false;
    const float f = static_cast<float>(index + 1);
    sun = {{100 * f, 0, 0}, {f / 4, f / 4, f / 4, 1}, {0.1f * f, 0.2f, 0.3f, 1}};
    return true;
  };
  struct Case {
    uint64_t mask;
    int suns;
    int lamps;
  };
  // Bit value 2 asks for suns and 4 for lamps, so 6 gives two suns and one lamp, while 1 gives
  // neither.
  for (const Case& c : {Case{2, 2, 0}, Case{4, 0, 1}, Case{6, 2, 1}, Case{1, 0, 0}}) {
    owner->SetupLights(c.mask);
    ASSERT_EQ(lights->UsedCount(), c.suns + c.lamps) << c.mask;
    for (int i = 0; i < c.suns; ++i) {
      const D3DLIGHT9& light = lights->SlotLight(i);
      EXPECT_EQ(lights->SlotGroup(i), kUnitLightsGroup);
      EXPECT_EQ(light.Position.x, 100.0f * (i + 1));
      EXPECT_EQ(light.Diffuse.r, (i + 1) / 4.0f);
      EXPECT_EQ(light.Specular.r, 0.1f * (i + 1));
      EXPECT_EQ(light.Attenuation0, 1.0f);
    }
    if (c.lamps) {
      // Suns fill the first slots, so the lamp sits at index c.suns: slot 0 for mask 4, slot 2 for
      // mask 6.
      const D3DLIGHT9& light = lights->SlotLight(c.suns);
      EXPECT_EQ(lights->SlotGroup(c.suns), kUnitLightsGroup);
      // 0.02 is 1 / 50, the range of the second lamp, and y 5 is that lamp's position. The lamp of
      // range 0 took no slot.
      EXPECT_FLOAT_EQ(light.Attenuation0, 0.02f);
      EXPECT_EQ(light.Position.y, 5.0f);
      // Colour bytes are scaled to 0..1 and multiplied by the intensity: 0.5 * 128 / 255 is about
      // 0.251 for red.
      EXPECT_FLOAT_EQ(light.Diffuse.r, 0.5f * 0x80 / 255.0f);
      EXPECT_FLOAT_EQ(light.Diffuse.g, 0.5f * 0x40 / 255.0f);
      EXPECT_FLOAT_EQ(light.Diffuse.b, 0.5f);
    }
    // Every slot must come back here, or the next mask would start with lights left over and its
    // count would be off.
    owner->ResetLights();
    EXPECT_EQ(lights->UsedCount(), 0) << c.mask;
  }
}

// A laser effect unit fired by `from`.
class LaserUnit : public TBaseRenderUnit, public IFXLaser {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<LaserUnit>; }
  TBaseRenderUnit* GetFromBRU() override { return from; }
  TBaseRenderUnit* from = nullptr;
};

TEST_F(EnginePost, LaserIsTheFirstFlaggedChildFiredByTheUnitAndThereIsNoCursor) {
  auto* shipA = TBaseRenderUnit::Create(gEngine);
  auto* shipB = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(shipA);
  gEngine->AddChild(shipB);
  auto addLaser = [](TBaseRenderUnit* parent, TBaseRenderUnit* from, bool flagged) {
    auto* laser = TBaseRenderUnit::Create<LaserUnit>(parent);
    laser->from = from;
    if (flagged) laser->_Set(BRU_LASER);
    parent->AddChild(laser);
    return laser;
  };
  // It matches shipA and comes first, but lacks the flag, so the look-up has to pass over it.
  addLaser(gEngine, shipA, false);
  LaserUnit* fromB = addLaser(gEngine, shipB, true);
  LaserUnit* wanted = addLaser(gEngine, shipA, true);
  addLaser(gEngine, shipA, true);
  // shipB precedes the root's own lasers among the children, so a search that went down the tree
  // would meet this one before fromB.
  addLaser(shipB, shipB, true);  // not a direct child of the root

  TBaseRenderUnit* laser = nullptr;
  EXPECT_TRUE(gEngine->GetLaserByFromBRU(shipA, laser));
  EXPECT_EQ(laser, wanted);
  EXPECT_TRUE(gEngine->GetLaserByFromBRU(shipB, laser));
  EXPECT_EQ(laser, fromB);
  // The variable still holds fromB from the look-up before, so the null below shows that a failed
  // look-up clears it.
  EXPECT_FALSE(gEngine->GetLaserByFromBRU(gEngine, laser));
  EXPECT_EQ(laser, nullptr);
  EXPECT_THROW(gEngine->GetLaserByFromBRU(nullptr, laser), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "TEngineClass.GetLaserByFromBRU: _bruFrom=nil");

  // Starts non-null so that the null afterwards can only come from GetCursor.
  TBaseRenderUnit* cursor = shipA;
  EXPECT_EQ(gEngine->GetCursor(cursor), -1);
  EXPECT_EQ(cursor, nullptr);
}

}  // namespace
