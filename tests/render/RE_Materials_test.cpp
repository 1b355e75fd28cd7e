/*
 * Checks how materials turn technique numbers into stage and render states, which device calls
 * Apply and Restore make through the state cache, and how Lua material tables are read with an
 * alternate that fills in missing keys. The tests mostly build a material, run a step and compare
 * the stored states, the logged device calls or the captured error text. A materials table must
 * have been run in the Lua machine before a material is loaded from it. The last tests load the
 * demo materials, copy a subset's index chunk and start the render managers twice.
 */
#include "render/RE_Materials.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using vesk_test::MaterialFixture;
using vesk_test::ReportedFatal;

// Stage-state lists as short text: "cop=4 ca1=2" (colour op, colour arg 1...).
std::string statesText(const std::vector<TStageStateEntry>& entries) {
  // The keys are Direct3D 9 texture stage state numbers. A state that is not listed makes the
  // lookup throw, so an unexpected one fails the test instead of going missing from the text.
  static const std::map<DWORD, const char*> kNames = {{1, "cop"}, {2, "ca1"}, {3, "ca2"}, {4, "aop"},
                                                      {5, "aa1"}, {6, "aa2"}, {11, "tci"}};
  std::string text;
  // Entries keep their order in the list, so comparing the text also checks the order in which
  // states would be set.
  for (const TStageStateEntry& entry : entries)
    text += std::string(text.empty() ? "" : " ") + kNames.at(entry.type) + "=" + std::to_string(entry.value);
  return text;
}

// Does the same for render states: the entries 27 = 1, 19 = 2, 20 = 2 become "blend=1 src=2
// dst=2".
std::string renderStatesText(const std::vector<TRenderStateEntry>& entries) {
  static const std::map<DWORD, const char*> kNames = {{27, "blend"}, {19, "src"}, {20, "dst"}};
  std::string text;
  for (const TRenderStateEntry& entry : entries)
    text += std::string(text.empty() ? "" : " ") + kNames.at(entry.state) + "=" + std::to_string(entry.value);
  return text;
}

// A material that frees itself at the end of the test.
struct OwnedMaterial {
  MaterialClass* material = new MaterialClass();
  // Runs also when an assertion or an exception leaves the test early, so the material is not left
  // behind.
  ~OwnedMaterial() { material->Free(); }
  MaterialClass* operator->() const { return material; }
};

class Materials : public MaterialFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the Lua machine used next belongs to it.
    MaterialFixture::SetUp();
    // The checker carries the full set of colours and filters and serves as the usual alternate.
    // The key "hull.v2" contains a dot, so it cannot be reached as a plain dotted path. The
    // entries tooMany, lumAndLight and lightAndOpacity are there to fail, and bare has nothing of
    // its own but an id.
    lua_.RunCommand(R"(materials = {
      checker = { id = "checker", texture_technique = "20", diffuse_color = "FF808080", specular_color = "202020",
                  ambient_color = "FFFFFF", emissive_color = "0", power = "2.5",
                  diffuse_map = { name = "general/checker", mipbias = "-0.5", minfilter = "1", magfilter = "1",
                                  mipfilter = "0" },
                  maps = { { mipbias = "0.25", minfilter = "3", magfilter = "2", mipfilter = "1" },
                           { mipbias = "0", minfilter = "2", magfilter = "2", mipfilter = "2" } } },
      ["hull.v2"] = { id = "hull", texture_technique = "31", ambient_color = "336699", power = "8",
                      diffuse_map = { name = "hull", mipmaps = "1", format = "x8r8g8b8", mipbias = "1" } },
      layered = { id = "layered", maps = { { name = "hull" }, { name = "glow", mipbias = "-2" } } },
      tooMany = { id = "tooMany", maps = { {}, {}, {}, {}, {}, {}, {}, {} } },
      lumAndLight = { id = "x", luminace_map = { name = "a" }, light_map = { name = "b" } },
      lightAndOpacity = { id = "x", light_map = { name = "a" }, opacity_map = { name = "b" } },
      lit = { id = "lit", diffuse_map = { name = "hull" },
              light_map = { name = "light", mipbias = "0", minfilter = "2", magfilter = "2", mipfilter = "2" } },
      bare = { id = "bare" },
    })");
    WriteBmp("TEXTURES/hull.bmp", 8, 8, 0x336699);
    WriteBmp("TEXTURES/glow.bmp", 4, 4, 0xFFFFFF);
    WriteBmp("TEXTURES/light.bmp", 4, 4, 0x808080);
  }

  // The number is a position in the material's list, which can differ from the device stage: in
  // the layered material, position 1 is stage 2. A position without a texture gives an empty
  // string.
  static std::string textureName(MaterialClass* material, int stage) {
    IZkTexture* texture = nullptr;
    material->GetTexture(stage, texture);
    std::string name;
    if (texture) texture->GetRequestedName(name);
    return name;
  }
};

TEST_F(Materials, TechniqueTableBuildsTheStageStates) {
  struct Case {
    int technique;
    const char* renderStates;  // all on stage 0
    const char* stage0;
    const char* stage1;
    const char* restore0;
    const char* restore1;
  };
  // A stage switched off: operation 1 disables both its colour and its alpha part.
  const char* off = "cop=1 aop=1";
  // The values are Direct3D's own. Operation 2 selects argument 1, operations 4, 5 and 6 multiply
  // with a factor of 1, 2 and 4, and 7 adds; argument 0 is the vertex colour, 1 the result so far
  // and 2 the texture. Technique 42 thus multiplies texture and vertex colour by 4 on stage 0,
  // then adds the texture of stage 1 to that.
  const Case cases[] = {
      {10, "blend=0", "ca1=0 cop=2 aop=1", off, "", ""},
      {20, "blend=0", "ca1=2 cop=2 aop=1", off, "", ""},
      {31, "blend=0", "cop=5 ca1=2 ca2=0 aop=1", off, "", ""},
      {42, "blend=0", "cop=6 ca1=2 ca2=0 aop=1", "tci=0 cop=7 ca1=2 ca2=1 aop=1", "", ""},
      {50, "blend=1 src=2 dst=2", "ca1=2 cop=2 aop=1", off, "", ""},
      {51, "blend=1 src=2 dst=2", "ca1=0 cop=2 aop=1", off, "", ""},
      {60, "blend=1 src=2 dst=2", "cop=4 ca1=2 ca2=0 aop=1", off, "", ""},
      {70, "blend=1 src=5 dst=6", "ca1=2 cop=2 aa1=2 aop=2", "aop=1", "", ""},
      {82, "blend=1 src=5 dst=6", "cop=6 ca1=2 ca2=0 aop=4 aa1=2 aa2=0", off, "", ""},
      {90, "blend=1 src=5 dst=6", off, off, "", ""},
      {101, "blend=1 src=5 dst=6", "cop=5 ca1=2 ca2=0 aa1=2 aop=2", off, "", ""},
      {110, "blend=1 src=5 dst=6", "cop=4 ca1=2 ca2=0 aop=5 aa1=2 aa2=0", off, "", ""},
      {113, "", "", "", "", ""},
      {116, "blend=0", "tci=1 cop=2 ca1=2 ca2=0 aop=1", "tci=0 cop=6 ca1=2 ca2=1 aop=1", "tci=0", "tci=1"},
      {131, "blend=0", "", "", "", ""},
      {133, "blend=0", "ca1=2 cop=2 aop=1", off, "", ""},
      {300, "blend=0", "ca1=0 cop=2 aop=1", off, "", ""},  // 255 and above mean 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    OwnedMaterial material;
    material->SetTexturingTechnique(c.technique);
    // The list has three positions for the techniques tried here, even those that use a single
    // stage. The lookups below depend on it, hence the assertion that stops the test.
    ASSERT_EQ(material->GetTexturePropCount(), 3u);
    TexturePropertiesClass* stage0 = material->GetTextureProp(0);
    TexturePropertiesClass* stage1 = material->GetTextureProp(1);
    EXPECT_EQ(renderStatesText(stage0->RenderStates()), c.renderStates);
    EXPECT_EQ(statesText(stage0->StageStates()), c.stage0);
    EXPECT_EQ(statesText(stage1->StageStates()), c.stage1);
    // Of the cases listed, only 116 has something to undo: it swaps the coordinate sets of the two
    // stages, so stage 0 goes back to set 0 and stage 1 to set 1.
    EXPECT_EQ(statesText(stage0->RestoreStageStates()), c.restore0);
    EXPECT_EQ(statesText(stage1->RestoreStageStates()), c.restore1);
    EXPECT_TRUE(material->GetTextureProp(2)->StageStates().empty());
    EXPECT_TRUE(stage1->RenderStates().empty());
    // Each entry carries its own stage number, so being in the second stage's list does not by
    // itself prove that it targets stage 1.
    for (const TStageStateEntry& entry : stage1->StageStates()) EXPECT_EQ(entry.stage, 1);
  }
  OwnedMaterial big;
  big->SetTexturingTechnique(300);
  // The number is replaced before it is stored, so the getter returns 10 and not the 300 passed
  // in.
  EXPECT_EQ(big->GetTexturingTechnique(), 10);
}

TEST_F(Materials, TechniqueChangesRebuildStagesAndUnknownNumbersAreFatal) {
  OwnedMaterial material;
  material->SetTexturingTechnique(-1);  // its current number: nothing happens
  EXPECT_TRUE(material->GetTextureProp(0)->StageStates().empty());

  IZkTexture* hull = nullptr;
  gTextureManager->LoadTexture("hull", 0, hull, false);
  // The technique has to be set before the texture, because changing it afterwards drops the
  // texture, as the switch to 30 below shows.
  material->SetTexturingTechnique(20);
  material->SetTexture(0, hull);
  material->SetTexturingTechnique(20);  // same number: the texture survives
  EXPECT_EQ(textureName(material.material, 0), "hull");
  material->SetTexturingTechnique(30);  // a new technique drops it
  EXPECT_EQ(textureName(material.material, 0), "");

  struct Case {
    int technique;
    const char* message;
  };
  // The number -1 is fatal here because the material already stands at 10; on a new material it
  // equals the current number and is ignored. The number 132 fails differently, by asking for a
  // stage position beyond the end of the list.
  const Case fatal[] = {{11, "utt"}, {-1, "utt"}, {132, "MaterialClass.GetTextureProp: Texture.Count<=_stage"}};
  for (const Case& c : fatal) {
    // Each case gets a new material, so a change that failed halfway cannot influence the next
    // one.
    OwnedMaterial other;
    other->SetTexturingTechnique(10);
    EXPECT_THROW(other->SetTexturingTechnique(c.technique), ReportedFatal) << c.technique;
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
  // With three stages the last valid position is 2.
  EXPECT_THROW(material->GetTextureProp(3), ReportedFatal);
  EXPECT_THROW(material->GetTextureProp(-1), ReportedFatal);  // 65535 as an unsigned 16-bit position
}

TEST_F(Materials, ApplySetsMaterialStagesCullModeAndShaderThroughTheCache) {
  OwnedMaterial material;
  material->SetTexturingTechnique(20);
  IZkTexture* hull = nullptr;
  gTextureManager->LoadTexture("hull", 0, hull, false);
  material->SetTexture(0, hull);
  material->SetDoubleSided();
  // The call log identifies a texture by its device pointer, which is needed to write the expected
  // SetTexture line.
  IDirect3DTexture9* d3dHull = nullptr;
  hull->GetD3DTexture(d3dHull);

  // Loading the texture may have logged calls of its own; only those made by Apply are to be
  // compared.
  ClearCalls();
  material->Apply();
  // The sampler state takes an integer, so the float is passed as its bit pattern: -1.0 is
  // 0xBF800000, or 3212836864 in decimal.
  const std::string bias = "3212836864";  // -1.0 as bits
  // The stages come in order, with the sampler states ahead of the render states, stage states and
  // texture. The cull mode, state 22, comes last, and its value 1 means no culling because the
  // material is double sided.
  const std::vector<std::string> first = {"SetMaterial()",
                                          "SetSamplerState(0,8," + bias + ")",
                                          "SetSamplerState(0,6,2)",
                                          "SetSamplerState(0,5,2)",
                                          "SetSamplerState(0,7,2)",
                                          "SetRenderState(27,0)",
                                          "SetTextureStageState(0,2,2)",
                                          "SetTextureStageState(0,1,2)",
                                          "SetTextureStageState(0,4,1)",
                                          "SetTexture(0," + D3D9CallLogPointer(d3dHull) + ")",
                                          "SetSamplerState(1,8," + bias + ")",
                                          "SetSamplerState(1,6,2)",
                                          "SetSamplerState(1,5,2)",
                                          "SetSamplerState(1,7,2)",
                                          "SetTextureStageState(1,1,1)",
                                          "SetTextureStageState(1,4,1)",
                                          "SetSamplerState(2,8," + bias + ")",
                                          "SetSamplerState(2,6,2)",
                                          "SetSamplerState(2,5,2)",
                                          "SetSamplerState(2,7,2)",
                                          "SetRenderState(22,1)"};
  EXPECT_EQ(Calls(), first);

  // Again: the cached states and textures make no calls.
  ClearCalls();
  material->Apply();
  // The material, the mip biases and the two render states are sent again on every Apply; the
  // filters, stage states and texture are the ones the cache filters out.
  const std::vector<std::string> second = {"SetMaterial()",
                                           "SetSamplerState(0,8," + bias + ")",
                                           "SetRenderState(27,0)",
                                           "SetSamplerState(1,8," + bias + ")",
                                           "SetSamplerState(2,8," + bias + ")",
                                           "SetRenderState(22,1)"};
  EXPECT_EQ(Calls(), second);

  ClearCalls();
  material->Restore();
  // Technique 20 has no states to put back, so Restore has nothing to send.
  EXPECT_TRUE(Calls().empty());
  // Technique 114 does have coordinate sets to put back, set 0 on stage 0 and set 1 on stage 1.
  // Restore sends them although this technique was not applied here.
  material->SetTexturingTechnique(114);
  material->Restore();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTextureStageState(0,11,0)", "SetTextureStageState(1,11,1)"}));
}

TEST_F(Materials, LuaMaterialTakesMissingKeysFromTheAlternate) {
  OwnedMaterial material;
  // The result false says that the material itself was found; borrowing single keys from the
  // alternate does not change that.
  EXPECT_FALSE(material->SetMaterialFromLua("hull.v2", "checker"));
  std::string name;
  material->GetName(name);
  // The name is the key in the table and not the id field, which holds "hull".
  EXPECT_EQ(name, "hull.v2");
  EXPECT_EQ(material->GetTexturingTechnique(), 31);
  D3DMATERIAL9 d3d{};
  material->GetD3DMaterial(d3d);
  EXPECT_FLOAT_EQ(d3d.Power, 8.0f);
  EXPECT_FLOAT_EQ(d3d.Ambient.r, 0x33 / 255.0f);  // own colour, six digits: opaque
  EXPECT_FLOAT_EQ(d3d.Ambient.b, 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(d3d.Ambient.a, 1.0f);
  EXPECT_FLOAT_EQ(d3d.Diffuse.r, 0x80 / 255.0f);  // the checker's
  // The checker's FF808080 has eight digits, of which the first two are the alpha, here 255 and so
  // opaque.
  EXPECT_FLOAT_EQ(d3d.Diffuse.a, 1.0f);
  EXPECT_FLOAT_EQ(d3d.Specular.g, 0x20 / 255.0f);
  EXPECT_FLOAT_EQ(d3d.Emissive.r, 0.0f);

  EXPECT_EQ(textureName(material.material, 0), "hull");
  IZkTexture* texture = nullptr;
  material->GetTexture(0, texture);
  // A level count of 0 asks Direct3D for the full chain of mip levels.
  EXPECT_EQ(texture->GetMipLevels(), 0u);
  EXPECT_EQ(texture->GetSurfaceDesc().Format, D3DFMT_DXT1);  // X8R8G8B8 outside "/FX/"
  TexturePropertiesClass* stage = material->GetTextureProp(0);
  EXPECT_FLOAT_EQ(stage->GetMipBias(), 1.0f);  // own key
  EXPECT_EQ(stage->GetMinFilter(), 1u);        // the rest from "checker"
  EXPECT_EQ(stage->GetMipFilter(), 0u);

  OwnedMaterial checker;
  // Serving as its own alternate, it can borrow nothing from another material.
  checker->SetMaterialFromLua("checker", "checker");
  checker->GetD3DMaterial(d3d);
  EXPECT_FLOAT_EQ(d3d.Ambient.r, 1.0f);  // exactly "FFFFFF" keeps alpha 0
  EXPECT_FLOAT_EQ(d3d.Ambient.a, 0.0f);
}

TEST_F(Materials, MissingMaterialIsLoggedAndNamesNeverRunAsLua) {
  OwnedMaterial material;
  // Pasted into Lua source, the quote and bracket would close the index expression and the rest
  // would run as an assignment to the global hacked.
  const std::string hostile = "x\"] hacked = 1 a = materials[\"checker";
  EXPECT_TRUE(material->SetMaterialFromLua(hostile, "checker"));
  // A global that was not set reads as an empty string; had the assignment run, this would be "1".
  EXPECT_EQ(script_GetString("hacked"), "");
  EXPECT_NE(errors_.ReadLog("errlog.txt")
                .find("MaterialClass.SetMaterialFromLua: MATERIAL NOT FOUND: " + hostile + ", use checker"),
            std::string::npos);
  // The technique 20 is the checker's, so the material is usable after the fallback.
  EXPECT_EQ(material->GetTexturingTechnique(), 20);
  // A missing material is only logged; unlike the faults in the next test, it does not raise an
  // error.
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(Materials, LuaMaterialFaultsAreFatal) {
  struct Case {
    const char* name;
    const char* alternate;
    std::string message;
  };
  // The first two cases show that a valid alternate is required even though hull.v2 itself exists.
  // In the last one, bare has no diffuse colour and neither has its alternate hull.v2, so an empty
  // string reaches the number conversion.
  const Case cases[] = {
      {"hull.v2", "", "MaterialClass.SetMaterialFromLua: _alternateMaterialName=\"\" - you must pass valid name"},
      {"hull.v2", "nothing",
       "MaterialClass.SetMaterialFromLua: IsLuaStringNotEmpty(_alternateMaterialName,_alternateMaterialName): "
       "<>nothing"},
      {"lumAndLight", "checker", "MaterialClass.SetMaterialFromLua: lumAndLight maps error"},
      {"lightAndOpacity", "checker", "MaterialClass.SetMaterialFromLua: lightAndOpacity maps error"},
      {"tooMany", "checker",
       "MaterialClass.SetMaterialFromLua: tooMany: 8 maps, more than the texture stages 1 to 7 allow"},
      {"bare", "hull.v2",
       "zks2i: _str=\"\": MaterialClass.ReadColorFromLUA: script_GetVar(material[\"hull.v2\"].diffuse_color)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedMaterial material;
    EXPECT_THROW(material->SetMaterialFromLua(c.name, c.alternate), ReportedFatal);
    // Only the beginning is compared, so a message may continue after the listed text.
    EXPECT_EQ(errors_.LastMessage().substr(0, c.message.size()), c.message);
  }
}

TEST_F(Materials, MapArrayMakesStagesFromOneAndSingleMapsFillTheFirst) {
  OwnedMaterial layered;
  layered->SetMaterialFromLua("layered", "checker");
  // Two maps make two positions, numbered from 0, while their device stages are numbered from 1.
  // The assertion protects the lookups that follow.
  ASSERT_EQ(layered->GetTexturePropCount(), 2u);
  EXPECT_EQ(layered->GetTextureProp(0)->GetStage(), 1);
  EXPECT_EQ(layered->GetTextureProp(1)->GetStage(), 2);
  EXPECT_EQ(textureName(layered.material, 1), "glow");
  EXPECT_FLOAT_EQ(layered->GetTextureProp(1)->GetMipBias(), -2.0f);
  EXPECT_EQ(layered->GetTextureProp(1)->GetMinFilter(), 2u);  // the alternate's maps[2]
  // The first stage's sampling then comes from the checker's diffuse map.
  EXPECT_FLOAT_EQ(layered->GetTextureProp(0)->GetMipBias(), -0.5f);
  // The single-map step loads the material's own (missing) diffuse map onto
  // the first stage: the checker in place of the hull.
  IZkTexture* first = nullptr;
  // The file name is checked here because it tells which bitmap was really loaded.
  layered->GetTexture(0, first);
  std::string file;
  first->GetFileName(file);
  EXPECT_NE(file.find("checker.bmp"), std::string::npos);

  OwnedMaterial lit;
  lit->SetMaterialFromLua("lit", "checker");
  // Without a maps array, the single maps take the positions in turn: the light map comes first
  // and the diffuse map after it.
  EXPECT_EQ(textureName(lit.material, 0), "light");
  EXPECT_EQ(textureName(lit.material, 1), "hull");
}

TEST_F(Materials, CopiesKeepStagesAndFreedMaterialsAreForgotten) {
  OwnedMaterial source;
  source->SetMaterialFromLua("layered", "checker");
  source->SetPrimitiveCount(12);
  source->SetDoubleSided();
  IEngineObject* copyObject = nullptr;
  source->CreateCopy(nullptr, copyObject);
  // CreateCopy hands back an interface pointer; GetSelf leads to the object behind it, which can
  // then be cast to its class.
  auto* copy = static_cast<MaterialClass*>(copyObject->GetSelf());
  EXPECT_EQ(copy->GetTexturePropCount(), source->GetTexturePropCount());
  EXPECT_EQ(copy->GetPrimitiveCount(), 12u);
  EXPECT_TRUE(copy->IsDoubleSided());
  EXPECT_EQ(copy->GetTextureProp(1)->GetStage(), 2);
  // The stages are equal in content but are separate objects, so a change to the copy's stage does
  // not reach the source.
  EXPECT_NE(copy->GetTextureProp(1), source->GetTextureProp(1));
  // Taken while the copy is still alive, so freeing it must lower the count by exactly one.
  const int32_t count = MaterialClass::MaterialCount();
  copy->Free();
  EXPECT_EQ(MaterialClass::MaterialCount(), count - 1);

  // A render object frees a subset's material before the subset; the subset
  // must not free it again.
  auto* subset = new ROMaterialClass();
  subset->GetMaterial()->Free();
  EXPECT_EQ(subset->GetMaterial(), nullptr);
  subset->Free();
  // The subset's own material was counted once and freed once, which leaves the count where it
  // was; a second free would have lowered it further.
  EXPECT_EQ(MaterialClass::MaterialCount(), count - 1);

  auto* plain = new ROMaterialClass();
  EXPECT_THROW(plain->SetIB(nullptr), ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "ROMaterialClass.SetIB: fib = nil");
  plain->Free();
}

TEST_F(Materials, MaterialAppliesItsPixelShaderAndSharesIt) {
  // Held by plain pointers because both materials must be freed before the last check looks at
  // which shaders remain.
  auto* material = new MaterialClass();
  material->SetShaderByName(vesk_test::SourceDir() + "/data/shaders/pspost.txt");
  auto* other = new MaterialClass();
  other->SetShaderByName(vesk_test::SourceDir() + "/data/shaders/pspost.txt");
  // Naming the same file twice gives both materials one shader object, which is what lets the
  // cache skip the second SetPixelShader.
  EXPECT_EQ(material->GetShader(), other->GetShader());

  auto* pixelShader = static_cast<PixelShaderClass*>(material->GetShader())->GetShader();
  ClearCalls();
  material->Apply();
  EXPECT_EQ(Calls().back(), "SetPixelShader(" + D3D9CallLogPointer(pixelShader) + ")");
  ClearCalls();
  other->Apply();  // same shader: the cache skips it
  // The search can match only at position 0, so any result other than 0 means that the last call
  // was not SetPixelShader.
  EXPECT_NE(Calls().back().rfind("SetPixelShader", 0), 0u);
  material->Free();
  other->Free();
  EXPECT_EQ(gShadersManager->Shaders().size(), 1u);  // cached shaders outlive their holders
}

}  // namespace

namespace {

using vesk_test::MaterialFixture;

// Adds nothing to the base fixture, but keeps these tests away from the table that Materials runs,
// so that the materials come from the demo script.
class DemoMaterials : public MaterialFixture {};

TEST_F(DemoMaterials, EveryDemoMaterialLoadsItsOwnTexture) {
  // Set before the script runs, because the script's path is built from it.
  gDataPath = vesk_test::SourceDir() + "/data/";
  lua_.RunFile(gDataPath + "Scripts/materials.lua");
  // Lua joins the keys into one string with "^" after each, the form from which the next line
  // takes its list.
  lua_.RunCommand("names = '' for name in pairs(materials) do names = names .. name .. '^' end");
  const std::vector<std::string> names = script_GetStringList("names");
  // Guards against an empty table, with which the loop below would pass without checking anything.
  EXPECT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto* material = new MaterialClass();
    EXPECT_FALSE(material->SetMaterialFromLua(name, "checker"));
    IZkTexture* texture = nullptr;
    material->GetTexture(0, texture);
    std::string file;
    texture->GetFileName(file);
    // Both sides must agree: the checker has to load a checker file, and another material that
    // does so has lost its own texture. Upper case makes the comparison ignore how the file name
    // is spelled.
    EXPECT_EQ(UpperCase(file).find("CHECKER") != std::string::npos, name == "checker") << file;
    material->Free();
  }
  // A material that is not found writes a line to this log, so it has to stay empty.
  EXPECT_EQ(errors_.ReadLog("errlog.txt"), "");
}

TEST_F(DemoMaterials, SubsetIndexChunkIsLockedCopiedAndReleased) {
  IIndexBuffer* chunk = nullptr;
  gBuffersManager->GetIB(6, 0, chunk, D3DPOOL_MANAGED);
  auto* subset = new ROMaterialClass();
  subset->SetIB(chunk);
  void* data = nullptr;
  subset->LockIB(data, 6);
  // The indices are stored backwards, 5 at position 0 down to 0 at position 5, so a buffer left at
  // zero or filled in rising order would not pass for a copy.
  for (uint32_t i = 0; i < 6; ++i) chunk->SetIndex(data, i, 5 - i);
  subset->UnlockIB();

  IEngineObject* copyObject = nullptr;
  subset->CreateCopy(nullptr, copyObject);
  auto* copy = static_cast<ROMaterialClass*>(copyObject->GetSelf());
  ASSERT_NE(copy->GetIB(), nullptr);
  // The copy must have a chunk of its own, since the original's is given back while the copy is
  // still in use.
  EXPECT_NE(copy->GetIB(), chunk);
  copy->LockIB(data, 6);
  EXPECT_EQ(copy->GetIB()->GetIndex(data, 0), 5u);
  EXPECT_EQ(copy->GetIB()->GetIndex(data, 5), 0u);
  copy->UnlockIB();

  subset->Free();  // its chunk goes back to the shared buffer
  IIndexBuffer* again = nullptr;
  // A request of the same size is expected to receive the range that was just given back.
  gBuffersManager->GetIB(6, 0, again, D3DPOOL_MANAGED);
  EXPECT_EQ(again->GetStartIndex(), chunk->GetStartIndex());
  // This chunk was not handed to a subset that would release it, so the test has to do so itself.
  again->ReleaseChunk();
  copy->Free();
}

}  // namespace

namespace {

class RenderManagers : public vesk_test::RenderNullDevice {};

TEST_F(RenderManagers, StartUpMakesEachManagerOnceWithTheDevice) {
  // Start-up fills this global, so it is put back afterwards to keep units in later tests from
  // being made with these makers.
  vesk_test::RestoreGlobals restoreMakers(gRenderUnitMakers);
  // Emptied first, so that the check further down proves that start-up filled the makers.
  gRenderUnitMakers = RenderUnitMakers();
  RE_CreateRenderManagers();
  ShadersManagerClass* shaders = gShadersManager;
  // The second call must leave existing managers alone; the shaders manager's unchanged pointer
  // shows it.
  RE_CreateRenderManagers();
  EXPECT_EQ(gShadersManager, shaders);
  ASSERT_NE(gTextureManager, nullptr);
  EXPECT_NE(gMaterialMan, nullptr);
  ASSERT_NE(gPostEffectController, nullptr);
  // Units get their rotator and killer from here on.
  EXPECT_TRUE(gRenderUnitMakers.rotator && gRenderUnitMakers.killer);
  ShaderClass* shader = nullptr;
  gShadersManager->GetShader(vesk_test::SourceDir() + "/data/shaders/pspost.txt", shader);
  EXPECT_NE(shader->GetShader(), nullptr);  // made on the null device

  shader->Free();
  delete gShadersManager;
  // Start-up keeps a manager it finds, so the pointer must be cleared for a later call to make a
  // new one.
  gShadersManager = nullptr;
  delete gMaterialMan;
  gMaterialMan = nullptr;
  gPostEffectController->Free();
  gPostEffectController = nullptr;
  gTextureManager->Free();
}

}  // namespace
