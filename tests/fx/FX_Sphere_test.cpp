/*
 * Follows a sphere effect from its template entry to its material and matrix, and checks the
 * requests and models it refuses. The fixture saves a sphere model in the test folder, registers
 * it as a mesh and adds one effect entry, "range". Each test calls FXLoadTemplates itself, since a
 * handle exists only after loading and one test replaces the entry first. Spheres are then spawned
 * through FXSpawn, and colour and radius are read back from the first material and the local
 * matrix.
 */
#include "fx/FX_Sphere.h"

#include <gtest/gtest.h>

#include "fx/FX_BeamTemplates.h"
#include "models/CM_Helpers.h"
#include "models/CM_Writer.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "tests/fx/FXWorld.h"
#include "tools/cmtool/CMT_Fx.h"
#include "world/WE_Location.h"

namespace {

using fx_test::FXTest;

class FXSphereTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    CMTreeClass model;
    cmtool::MakeFxSphere(model);
    CMSaveTree(model, folder_ + "/sphere.cm");
    world_->AddMesh("sphere", "{path = " + LuaQuote(folder_) + ", name = 'sphere'}");
    AddFx("range", "{type = 'sphere', id = 'range', mesh = 'sphere', r = '50', color = 'FF4080C0', opacity = '0.5'}");
    unit = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(unit);
  }
  // The six items are an empty first one, the template's handle, the parent's handle, then radius,
  // colour and opacity as text. Gives null when the spawned unit is of another class. Templates
  // must be loaded before the call.
  FXSphereClass* Spawn(TBaseRenderUnit* on, const std::string& radius, const std::string& colour,
                       const std::string& opacity) {
    return dynamic_cast<FXSphereClass*>(
        FXSpawn({"", HandleText(Hex("range")), HandleText(on), radius, colour, opacity}));
  }
  // Reads the first material of the first render object, so the sphere must have one. Channels are
  // floats, with 255 stored as 1.0.
  static D3DCOLORVALUE Ambient(FXSphereClass* sphere) {
    D3DMATERIAL9 material;
    sphere->ROList()->front()->GetMaterial(0)->GetD3DMaterial(material);
    return material.Ambient;
  }
  TBaseRenderUnit* unit = nullptr;
};

TEST_F(FXSphereTest, OneRenderObjectTakesTheColourByOpacityAndTheRadiusAsScale) {
  FXLoadTemplates();
  // FF4080C0 has red 0x40 = 64 and blue 0xC0 = 192, so opacity 0.5 expects 32 / 255 and 96 / 255.
  struct Case {
    const char* opacity;
    float red, blue;
  } const cases[] = {
      {"0", 0, 0},                       // black
      {"1", 64 / 255.0f, 192 / 255.0f},  // the colour itself
      {"0.5", 32 / 255.0f, 96 / 255.0f},
  };
  for (const Case& c : cases) {
    FXSphereClass* sphere = Spawn(unit, "20.5", "FF4080C0", c.opacity);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->Parent(), unit);
    ASSERT_EQ(sphere->ROList()->size(), 1u);
    EXPECT_EQ(sphere->Name().rfind("_copy_of_range", 0), 0u);  // keeps its copy name
    sphere->UpdateBaseParams();
    const D3DCOLORVALUE ambient = Ambient(sphere);
    // The slack of one colour step allows for a scaled channel being rounded to a whole byte.
    EXPECT_NEAR(ambient.r, c.red, 1.0f / 255) << c.opacity;
    EXPECT_NEAR(ambient.b, c.blue, 1.0f / 255) << c.opacity;
    EXPECT_FLOAT_EQ(ambient.a, 1.0f);  // its alpha becomes 255
    EXPECT_FLOAT_EQ(sphere->LocalMatrix()._11, 20.5f);
  }
}

TEST_F(FXSphereTest, NewDescriptionValuesShowAtTheNextFrame) {
  FXLoadTemplates();
  FXSphereClass* sphere = Spawn(unit, "10", "FF4080C0", "1");
  // The sphere was spawned with radius 10 and green 0x80, so the 70 and 1.0 read below can only
  // come from this description.
  FXDescrStruct desc{};
  desc.SphereRadius = 70;
  desc.SphereColor = 0xFFFFFFFF;
  desc.SphereOpacity = 1;
  sphere->SetFromDescStruct(&desc);
  gD3DDevice->BeginScene();
  sphere->RenderSelf();
  gD3DDevice->EndScene();
  EXPECT_FLOAT_EQ(sphere->LocalMatrix()._11, 70.0f);
  EXPECT_FLOAT_EQ(Ambient(sphere).g, 1.0f);
  sphere->SetPosition(D3DXVECTOR3(5, 5, 5));  // it stays at its parent's origin
  EXPECT_FLOAT_EQ(sphere->LocalMatrix()._41, 0.0f);
}

TEST_F(FXSphereTest, ASphereRequestHasExactlySixItems) {
  FXLoadTemplates();
  const std::string hex = HandleText(Hex("range"));
  // One item too few and one too many, so the count has to match exactly.
  const std::vector<std::vector<std::string>> wrong = {
      {"", hex, HandleText(unit), "10", "FF4080C0"},
      {"", hex, HandleText(unit), "10", "FF4080C0", "1", "extra"},
  };
  for (const std::vector<std::string>& items : wrong) {
    EXPECT_THROW(FXSpawn(items), vesk_test::ReportedFatal);
    EXPECT_NE(errors_.LastMessage().find("sphere"), std::string::npos);
  }
}

TEST_F(FXSphereTest, OnAUniversalHelperOrALocationTheSphereHangsFromADbgHelperThatGoesWithIt) {
  FXLoadTemplates();
  auto* location = TBaseRenderUnit::Create<WELocationClass>(gEngine);
  gEngine->AddChild(location);
  for (TBaseRenderUnit* marker :
       {unit->AddUHelper("marker", D3DXVECTOR3(30, 0, 0), 5), static_cast<TBaseRenderUnit*>(location)}) {
    SCOPED_TRACE(marker->ClassName());
    // Counted after the marker is made and before the spawn, so the difference is the spawn's own
    // doing.
    const int32_t children = marker->ChildCount();
    FXSphereClass* sphere = Spawn(marker, "10", "FF4080C0", "1");
    ASSERT_NE(sphere, nullptr);
    TBaseRenderUnit* helper = sphere->Parent();
    ASSERT_NE(helper, marker);
    EXPECT_EQ(helper->Name().rfind("dbg_ve", 0), 0u);
    EXPECT_TRUE(gEngine->ContainsUnit(helper));
    EXPECT_EQ(marker->ChildCount(), children + 1);  // a discarded placeholder holds its old place
    sphere->MarkDiscarded();
    CleanUp();
    EXPECT_TRUE(helper->_Is(BRU_DISCARDED));  // no growth: the helper goes with its sphere
  }
}

TEST_F(FXSphereTest, AModelWithoutItsObjectIsReported) {
  CMTreeClass bare;
  bare.sceneName = "bare";
  GeomObjStruct other = cmtool::MakeObject("other");
  cmtool::AddBox(other, {-1, -1, -1}, {1, 1, 1});
  cmtool::FitBox(other);
  // The model is well formed, but its only object is called "other".
  bare.geomObjects.push_back(other);
  CMSaveTree(bare, folder_ + "/bare.cm");
  world_->AddMesh("bare", "{path = " + LuaQuote(folder_) + ", name = 'bare'}");
  // Takes the place of the fixture's "range" entry under the same key, so loading meets the bare
  // model and stops before any spawn.
  AddFx("range", "{type = 'sphere', id = 'range', mesh = 'bare', r = '50', color = 'FF4080C0', opacity = '0.5'}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
}

}  // namespace
