// The sprite renderers on the null device: quad batches in four render
// objects taken in turn, sprite batches by texture, the distance-sorted
// renderer's runs across material types, and the render-ops component that
// makes them under a root.
#include "render/RE_Sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_Files.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderOps.h"
#include "render/RE_SceneUnit.h"
#include "tests/render/MaterialFixture.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/render/SpriteFixtures.h"
#include "tests/support/FreePtr.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using vesk_test::FreePtr;
using vesk_test::ReportedFatal;
using vesk_test::TestCamera;
using vesk_test::TestSprite;

// The demo's materials, so the renderers draw with the blends the game uses.
std::string demoMaterials() {
  // ASSERT macros need a function returning void, so a failed read is recorded as a test failure
  // and the text is returned as it stands.
  std::string text;
  EXPECT_TRUE(platform::ReadWholeFile(vesk_test::SourceDir() + "/data/Scripts/materials.lua", text));
  return text;
}

// Writes what a renderer is asked into a shared journal as "<name> <call>".
class RecordingRenderer : public TEngineObject, public IRendererOps {
 public:
  // The journal is held by reference, so it must outlive the recorder. Several recorders share one
  // journal, which is how a test sees the order of calls across them.
  RecordingRenderer(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}
  int32_t AddClient(ISpriteRender* client) override {
    journal.push_back(name + " add " + client->GetName());
    clients.push_back(client);
    return static_cast<int32_t>(clients.size()) - 1;
  }
  // The client list is left alone on purpose of counting: it gathers what was added over several
  // batches, whatever clears come between.
  void Clear() override { journal.push_back(name + " clear"); }
  void Render() override { journal.push_back(name + " render"); }

  std::string name;
  std::vector<std::string>& journal;
  std::vector<ISpriteRender*> clients;
};

// A null device with the texture manager, the demo materials and a render
// root whose main viewport looks through a test camera.
class SpritesTest : public vesk_test::MaterialFixture {
 protected:
  void SetUp() override {
    // The Lua machine comes from the base fixture, so that set-up runs before the script, and the
    // script runs before any test asks for a material by name.
    MaterialFixture::SetUp();
    RE_CreateCounters();
    lua_.RunCommand(demoMaterials());
    root_ = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    root_->GetViewports()->SetViewportCamera(root_->GetMainViewportIndex(), camera_.get());
  }
  void TearDown() override {
    // The tree goes first, while the device its renderers made their buffers on is still there.
    freeTree(root_);
    MaterialFixture::TearDown();
  }

  // A root and its tree, freed as the clean-up after drawing frees them.
  static void freeTree(TBaseRenderUnit* root) {
    // The qualified name calls the base version directly and passes by any override; a SceneClass,
    // for one, answers the virtual call with false.
    root->TBaseRenderUnit::DiscardBRU();
    root->Free();
    // Freed objects wait in a queue, and this carries out the deletions before the caller goes on.
    gDestroyManager->Process();
  }

  IZkTexture* texture(const std::string& name, uint32_t rgb) {
    // The bitmap has to be on disk before the manager is asked for it by its name below the
    // Textures folder.
    WriteBmp("Textures/FX/" + name + ".bmp", 4, 4, rgb);
    IZkTexture* loaded = nullptr;
    gTextureManager->LoadTexture("FX/" + name, 0, loaded, false);
    return loaded;
  }

  TestSprite* sprite(const D3DXVECTOR3& at, int32_t type, const std::string& name = "", IZkTexture* tex = nullptr) {
    // The fixture owns the sprites and renderers are handed bare pointers. Members are destroyed
    // after TearDown, so a sprite outlives the root's renderers that may still list it.
    sprites_.emplace_back(new TestSprite(at, type, tex));
    sprites_.back()->name = name;
    return sprites_.back().get();
  }

  // Draws go between the device's scene bracket.
  static void inScene(const std::function<void()>& draw) {
    // A failed ASSERT leaves this helper alone, not the test that called it, so the draw is then
    // skipped while the test body carries on.
    ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);
    draw();
    ASSERT_EQ(gD3DDevice->EndScene(), S_OK);
  }

  // The draws of the recorded calls, each with the stage-0 texture set last before it.
  std::vector<std::pair<std::string, std::string>> drawsWithTextures() {
    std::vector<std::pair<std::string, std::string>> draws;
    std::string texture;
    for (const std::string& call : Calls()) {
      // A texture stays set until the next call replaces it, so a draw with no SetTexture of its
      // own is credited with the earlier one. The comma in the prefix keeps the match to stage 0.
      if (call.rfind("SetTexture(0,", 0) == 0) texture = call;
      if (call.rfind("DrawIndexedPrimitive", 0) == 0) draws.emplace_back(texture, call);
    }
    return draws;
  }
  static std::string setTextureCall(IZkTexture* texture) {
    IDirect3DTexture9* d3d = nullptr;
    texture->GetD3DTexture(d3d);
    // Rebuilds the text the call log writes for this texture, pointer included, so that draws can
    // be looked up by it.
    return "SetTexture(0," + D3D9CallLogPointer(d3d) + ")";
  }

  TEngineClass* root_ = nullptr;
  // With the eye at the origin looking along +z, a sprite's distance is simply its z, which the
  // ordering tests rely on.
  FreePtr<TestCamera> camera_{new TestCamera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1))};
  std::vector<FreePtr<TestSprite>> sprites_;
};

// --- quads

TEST_F(SpritesTest, QuadBatchDropsTheQuadBeyondItsCapacity) {
  FreePtr<QuadsRendererClass> quads(new QuadsRendererClass(nullptr, 2000, "fx_burst"));
  quads->CreateBuffers(gD3DDevice);
  quads->Begin();
  // One quad more than the batch was made for; the extra call is ignored without an error.
  for (int i = 0; i < 2001; ++i) quads->AddQuad(0xFFFFFFFF, IdentityMatrix, 1.0f);
  EXPECT_EQ(quads->QuadCount(), 2000u);
  ClearCalls();
  inScene([&] { quads->Render(); });
  const auto draws = drawsWithTextures();
  ASSERT_EQ(draws.size(), 1u);
  // A triangle list (4) over 2000 quads: 2000 x 4 = 8000 vertices and 2000 x 2 = 4000 triangles.
  EXPECT_EQ(draws[0].second, "DrawIndexedPrimitive(4,0,0,8000,0,4000)");
  quads->Begin();  // the next batch starts empty
  EXPECT_EQ(quads->QuadCount(), 0u);
}

TEST_F(SpritesTest, QuadBatchesTakeTheFourRenderObjectsInTurn) {
  FreePtr<QuadsRendererClass> quads(new QuadsRendererClass(nullptr, 8, "fx_burst"));
  quads->CreateBuffers(gD3DDevice);
  std::vector<TRenderObject*> taken;
  // Begin moves on to the next render object, so batches 0 to 3 each get their own and batch 4
  // comes back to the first.
  for (int batch = 0; batch < 5; ++batch) {
    quads->Begin();
    taken.push_back(quads->CurrentRO());
  }
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(taken[i], taken[j]) << i << " " << j;
  EXPECT_EQ(taken[4], taken[0]);
}

TEST_F(SpritesTest, QuadCallsBeforeTheBuffersAreFatal) {
  struct Case {
    const char* name;
    void (*call)(QuadsRendererClass&);
    const char* message;
  };
  // Begin and AddQuad fail inside the shared CheckRO, so their message names that check and not
  // the method called.
  const Case cases[] = {
      {"Begin", [](QuadsRendererClass& q) { q.Begin(); }, "QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst"},
      {"AddQuad", [](QuadsRendererClass& q) { q.AddQuad(0, IdentityMatrix, 1); },
       "QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst"},
      {"CreateBuffers(nil)", [](QuadsRendererClass& q) { q.CreateBuffers(nullptr); },
       "QuadsRendererClass.CreateBuffers: d3dd = nil"},
  };
  for (const Case& c : cases) {
    // A new renderer for each case guarantees that no buffers exist when the call is made.
    FreePtr<QuadsRendererClass> quads(new QuadsRendererClass(nullptr, 8, "fx_burst"));
    EXPECT_THROW(c.call(*quads), ReportedFatal) << c.name;
    EXPECT_EQ(errors_.LastMessage(), c.message) << c.name;
  }
}

TEST_F(SpritesTest, QuadCornersAreTheHalfSizeSquareTimesTheMatrixWithoutPerspective) {
  FreePtr<QuadsRendererClass> quads(new QuadsRendererClass(nullptr, 4, "fx_burst"));
  quads->CreateBuffers(gD3DDevice);
  quads->Begin();
  // Size 2 gives corners at plus and minus 1. They run from upper left round to lower left, with
  // texture coordinates starting at (0, 0).
  quads->AddQuad(0x11223344, IdentityMatrix, 2.0f);
  // A quarter turn about z, then a move; a w column that a divide would show.
  D3DXMATRIX m = IdentityMatrix;
  // Vectors are rows, so x' = x*_11 + y*_21 + _41. For size 4 the first corner is (-2, 2): x' =
  // 2*(-1) + 10 = 8 and y' = -2*1 + 20 = 18, as the table expects.
  m._11 = 0, m._12 = 1, m._21 = -1, m._22 = 0;
  m._41 = 10, m._42 = 20, m._43 = 30;
  // For the second corner (2, 2) this column gives w = 2*0.5 + 2 = 3; a divide would turn its x of
  // 8 into about 2.67.
  m._14 = 0.5f, m._44 = 2.0f;
  quads->AddQuad(0xFF00FF00, m, 4.0f);
  void* data = nullptr;
  // The batch is still open and has not been drawn, so this reads what AddQuad itself wrote: two
  // quads of four vertices.
  ASSERT_EQ(quads->CurrentRO()->LockVertices(data, 0, 8, 0), S_OK);
  const auto* v = static_cast<const TColorTexVertex*>(data);
  const TColorTexVertex expected[8] = {{-1, 1, 0, 0x11223344, 0, 0},   {1, 1, 0, 0x11223344, 1, 0},
                                       {1, -1, 0, 0x11223344, 1, 1},   {-1, -1, 0, 0x11223344, 0, 1},
                                       {8, 18, 30, 0xFF00FF00, 0, 0},  {8, 22, 30, 0xFF00FF00, 1, 0},
                                       {12, 22, 30, 0xFF00FF00, 1, 1}, {12, 18, 30, 0xFF00FF00, 0, 1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(v[i].z, expected[i].z) << i;
    EXPECT_EQ(v[i].diffuse, expected[i].diffuse) << i;
    // Texture coordinates are exactly 0 or 1 and compare exactly, while positions come out of
    // matrix arithmetic and get a tolerance.
    EXPECT_EQ(v[i].u, expected[i].u) << i;
    EXPECT_EQ(v[i].v, expected[i].v) << i;
  }
  quads->CurrentRO()->UnlockVertices();
  EXPECT_EQ(quads->QuadCount(), 2u);
}

TEST_F(SpritesTest, QuadMaterialIsTheRenderersOwnElseTheChecker) {
  struct Case {
    const char* name;
    int32_t technique;
  };
  // The technique number tells which material was picked. The unknown name ends with 20, the
  // checker's, and leaves a line in the log instead of raising an error.
  const Case cases[] = {{"fx_burst", 60}, {"fx_smoke_blend", 80}, {"fx_smoke_alpha", 110}, {"no_such", 20}};
  for (const Case& c : cases) {
    FreePtr<QuadsRendererClass> quads(new QuadsRendererClass(nullptr, 4, c.name));
    quads->CreateBuffers(gD3DDevice);
    quads->Begin();
    EXPECT_EQ(quads->CurrentRO()->GetMaterial(0)->GetTexturingTechnique(), c.technique) << c.name;
  }
  EXPECT_NE(errors_.ReadLog("errlog.txt").find("MATERIAL NOT FOUND: no_such, use checker"), std::string::npos);
}

// --- sprite renderer

TEST_F(SpritesTest, ClientsBeyondTheTableReplaceTheLastOne) {
  SpritesRendererClass* renderer = SpritesRendererClass::Create(root_, "fx_burst");
  TestSprite* first = sprite({0, 0, 1}, 1, "first");
  std::vector<int32_t> indices;
  // The table has 2001 places, indices 0 to 2000. Adding one sprite 2004 times fills it and then
  // overwrites the last place three times; the same client may be listed repeatedly.
  for (int i = 0; i < 2004; ++i) indices.push_back(renderer->AddClient(first));
  TestSprite* last = sprite({0, 0, 1}, 1, "last");
  indices.push_back(renderer->AddClient(last));
  for (int i = 0; i <= 2000; ++i) ASSERT_EQ(indices[i], i);
  for (int i = 2001; i < 2005; ++i) EXPECT_EQ(indices[i], 2000) << i;
  EXPECT_EQ(renderer->ClientCount(), 2001);
  // The newest client wins the last place, and the one that held it is dropped.
  EXPECT_EQ(renderer->Client(2000), last);
  renderer->RestoreRenderStates();  // its render-list entry after drawing
  EXPECT_EQ(renderer->ClientCount(), 0);
  // Emptying also nulls the places themselves, not just the count.
  EXPECT_EQ(renderer->Client(0), nullptr);
}

TEST_F(SpritesTest, SpritesOfThreeTexturesInMixedOrderAreThreeBatches) {
  IZkTexture* red = texture("red", 0xFF0000);
  IZkTexture* green = texture("green", 0x00FF00);
  IZkTexture* blue = texture("blue", 0x0000FF);
  SpritesRendererClass* renderer = SpritesRendererClass::Create(root_, "fx_burst");
  // Red comes three times, green twice and blue once, never next to its own kind, so three batches
  // prove that the renderer groups by texture.
  for (IZkTexture* tex : {red, green, blue, red, green, red}) renderer->AddClient(sprite({0, 0, 5}, 1, "", tex));
  ClearCalls();
  inScene([&] { renderer->Render(); });
  // Keyed by texture because the order of the batches is left open. The map would hide a texture
  // drawn twice, which is why the number of draws is checked as well.
  std::map<std::string, std::string> drawOfTexture;
  for (const auto& [setTexture, draw] : drawsWithTextures()) drawOfTexture[setTexture] = draw;
  EXPECT_EQ(drawsWithTextures().size(), 3u);
  // Three sprites make six triangles. The 8000 is the vertex range of the whole buffer and stays
  // the same however few quads are in it.
  EXPECT_EQ(drawOfTexture[setTextureCall(red)], "DrawIndexedPrimitive(4,0,0,8000,0,6)");
  EXPECT_EQ(drawOfTexture[setTextureCall(green)], "DrawIndexedPrimitive(4,0,0,8000,0,4)");
  EXPECT_EQ(drawOfTexture[setTextureCall(blue)], "DrawIndexedPrimitive(4,0,0,8000,0,2)");
}

TEST_F(SpritesTest, ARunOfMoreThanTwoThousandSpritesOfOneTextureDrawsTwoThousand) {
  SpritesRendererClass* renderer = SpritesRendererClass::Create(root_, "fx_lamp");
  TestSprite* client = sprite({0, 0, 1}, 5);
  // All 2001 entries fit the client table, but a quad batch takes 2000, so the run is drawn as one
  // call of 4000 triangles.
  for (int i = 0; i < 2001; ++i) renderer->AddClient(client);
  ClearCalls();
  inScene([&] { renderer->Render(); });
  const auto draws = drawsWithTextures();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].second, "DrawIndexedPrimitive(4,0,0,8000,0,4000)");
}

TEST_F(SpritesTest, RenderersGoUnderAnyRootAfterItsUnitsAndRefuseOtherParents) {
  SceneClass* scene = TBaseRenderUnit::Create<SceneClass>(nullptr);
  TBaseRenderUnit* plain = nullptr;
  // Each root gets an ordinary unit first, to have something the renderers must sort behind. The
  // scene's unit stays in plain and later serves as the parent to be refused.
  for (TBaseRenderUnit* parent : {static_cast<TBaseRenderUnit*>(root_), static_cast<TBaseRenderUnit*>(scene)}) {
    plain = TBaseRenderUnit::Create<TBaseRenderUnit>(parent);
    parent->AddChild(plain);
  }
  struct Kind {
    const char* className;
    // Construction and Init are kept apart so that the test still holds the unit, and can free it,
    // when Init throws.
    TBaseRenderUnit* (*create)();
    void (*init)(TBaseRenderUnit* unit, TBaseRenderUnit* parent);
  };
  const Kind kinds[] = {
      {"SpritesRendererClass", [] { return static_cast<TBaseRenderUnit*>(new SpritesRendererClass()); },
       [](TBaseRenderUnit* unit, TBaseRenderUnit* parent) {
         static_cast<SpritesRendererClass*>(unit)->Init(parent, "fx_burst");
       }},
      {"SpritesRendererDRClass", [] { return static_cast<TBaseRenderUnit*>(new SpritesRendererDRClass()); },
       [](TBaseRenderUnit* unit, TBaseRenderUnit* parent) {
         static_cast<SpritesRendererDRClass*>(unit)->Init(parent, nullptr, nullptr, nullptr, nullptr);
       }},
  };
  for (const Kind& kind : kinds) {
    for (TBaseRenderUnit* parent : {static_cast<TBaseRenderUnit*>(root_), static_cast<TBaseRenderUnit*>(scene)}) {
      TBaseRenderUnit* renderer = kind.create();
      kind.init(renderer, parent);
      EXPECT_EQ(renderer->Parent(), parent) << kind.className;
      const std::vector<TBaseRenderUnit*>& children = *parent->ChildsBRU();
      EXPECT_GT(std::find(children.begin(), children.end(), renderer) - children.begin(), 0)
          << kind.className << ": sorted after the root's own unit";
      // An absent renderer would also pass the position check above, since the search then yields
      // the end, so its presence is tested separately.
      EXPECT_NE(std::find(children.begin(), children.end(), renderer), children.end());
      EXPECT_TRUE(renderer->_Is(BRU_EFFECT) && renderer->_Is(BRU_BLEND)) << kind.className;
      EXPECT_GE(renderer->GetSortOrder(), 3.01f);
      EXPECT_LT(renderer->GetSortOrder(), 3.109f);
    }
    TBaseRenderUnit* refused = kind.create();
    EXPECT_THROW(kind.init(refused, plain), ReportedFatal) << kind.className;
    EXPECT_EQ(errors_.LastMessage(), std::string(kind.className) + ".Init: _PParent.ClassType<>TEngineClass");
    // The refusal comes before any linking, so the wrong parent is left without a child.
    EXPECT_EQ(plain->ChildCount(), 0);
    refused->Free();
  }
  freeTree(scene);
}

TEST_F(SpritesTest, RenderersRefuseTheVirtualConstructorAndCopies) {
  SpritesRendererClass* sprites = SpritesRendererClass::Create(root_, "fx_burst");
  // One renderer stands in for all four, which is enough because nothing is drawn here.
  SpritesRendererDRClass* sorted = SpritesRendererDRClass::Create(root_, sprites, sprites, sprites, sprites);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { sprites->Init(root_); }, "SpritesRendererClass.Init: use other constructor"},
      {[&] { sorted->Init(root_); }, "SpritesRendererDRClass.Init: use other constructor"},
      {[&] { sprites->CreateCopy(sprites->ClassType(), root_); }, "SpritesRendererClass.CreateCopy: forbidden"},
      {[&] { sorted->CreateCopy(sorted->ClassType(), root_); }, "SpritesRendererDRClass.CreateCopy: forbidden"},
      {[&] { sprites->AddClient(nullptr); }, "SpritesRendererClass.AddClient: _client = nil"},
      {[&] { sorted->AddClient(nullptr); }, "SpritesRendererDRClass.AddClient: _client = nil"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(c.call(), ReportedFatal) << c.message;
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
}

// --- distance-sorted renderer

class SortedSpritesTest : public SpritesTest {
 protected:
  void SetUp() override {
    SpritesTest::SetUp();
    burst_.reset(new RecordingRenderer("burst", journal_));
    smokeBlend_.reset(new RecordingRenderer("blend", journal_));
    lamp_.reset(new RecordingRenderer("lamp", journal_));
    smokeAlpha_.reset(new RecordingRenderer("alpha", journal_));
    // Mind the order: lamp comes before smoke alpha here, although their material types are 5 and
    // 4.
    sorted_ = SpritesRendererDRClass::Create(root_, burst_.get(), smokeBlend_.get(), lamp_.get(), smokeAlpha_.get());
  }

  // Declared before the recorders, so it is destroyed after them; they keep a reference to it.
  std::vector<std::string> journal_;
  FreePtr<RecordingRenderer> burst_, smokeBlend_, lamp_, smokeAlpha_;
  SpritesRendererDRClass* sorted_ = nullptr;
};

TEST_F(SortedSpritesTest, MaterialTypeChoosesTheRenderer) {
  struct Case {
    int32_t type;
    const char* renderer;
  };
  // Types 1 and 2 share the burst renderer, and values outside 1 to 5, such as 0 and 9, fall back
  // to it too.
  const Case cases[] = {{1, "burst"}, {2, "burst"}, {3, "blend"}, {4, "alpha"},
                        {5, "lamp"},  {0, "burst"}, {9, "burst"}};
  for (const Case& c : cases) {
    journal_.clear();
    sorted_->AddClient(sprite({0, 0, 10}, c.type, "s"));
    sorted_->Render();
    // Keeps one case's sprite out of the next. It adds nothing to the journal; the closing "clear"
    // there already comes from Render.
    sorted_->Clear();
    const std::string r = c.renderer;
    EXPECT_EQ(journal_, (std::vector<std::string>{r + " clear", r + " add s", r + " render", r + " clear"}))
        << "type " << c.type;
  }
}

TEST_F(SortedSpritesTest, ClientsGoFarToNearAndEachChangeOfRendererFlushes) {
  // Added near first; drawn blend, alpha, blend.
  sorted_->AddClient(sprite({0, 0, 10}, 3, "near"));
  sorted_->AddClient(sprite({0, 0, 30}, 3, "far"));
  sorted_->AddClient(sprite({0, 0, 20}, 4, "middle"));
  // Its x of 1 does not count, so it lies at distance 5, right after the sprite at 10, and shares
  // that one's batch.
  sorted_->AddClient(sprite({1, 0, 5}, 3, "nearest"));
  sorted_->Render();
  // Blend appears twice because the alpha sprite at 20 lies between its sprites at 30 and 10;
  // joining the two runs would break the far to near order.
  EXPECT_EQ(journal_,
            (std::vector<std::string>{"blend clear", "blend add far", "blend render", "blend clear", "alpha clear",
                                      "alpha add middle", "alpha render", "alpha clear", "blend clear",
                                      "blend add near", "blend add nearest", "blend render", "blend clear"}));
  sorted_->RestoreRenderStates();
  EXPECT_EQ(sorted_->ClientCount(), 0);
}

// Many clients at a few distances: the renderers get them in the order a
// sort of the whole clients by distance gives, ties included, which is not
// the order they came in.
TEST_F(SortedSpritesTest, ClientsAtEqualDistancesKeepTheOrderOfTheSortOfWholeClients) {
  struct Whole {
    float distance;
    TestSprite* client;
    int32_t type;
  };
  std::vector<Whole> plain;
  for (int i = 0; i < 300; ++i) {
    // The sprites run through all five types and six distances, 0 to 50 in steps of 10, so each
    // distance is shared by 50 of the 300. For i = 1 the type is 1 + 7 % 5 = 3 and z is 10 * (13 %
    // 6) = 10.
    const auto type = static_cast<int32_t>(1 + (i * 7) % 5);
    TestSprite* client =
        sprite({static_cast<float>(i % 3), 0, static_cast<float>(10 * ((i * 13) % 6))}, type, "s" + std::to_string(i));
    sorted_->AddClient(client);
    // AddClient is what sets the sprite's distance, so it can be read no earlier than this.
    plain.push_back({client->distance, client, type});
  }
  std::vector<Whole> kept = plain;
  std::stable_sort(kept.begin(), kept.end(), [](const Whole& a, const Whole& b) { return a.distance > b.distance; });
  // std::sort leaves the order of equal elements open, so the expected order comes from running it
  // on the same input with the same comparison. Another algorithm or input order could settle the
  // ties differently.
  std::sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.distance > b.distance; });
  std::vector<std::string> expected, keptOrder;
  for (const Whole& w : plain) expected.push_back(w.client->name);
  for (const Whole& w : kept) keptOrder.push_back(w.client->name);
  // If both sorts agreed, the test could not tell a stable order from the wanted one.
  ASSERT_NE(expected, keptOrder);  // the ties are not left in the order they came
  sorted_->Render();
  std::vector<std::string> added;
  // The marker is five characters long, so "burst add s12" yields "s12"; clear and render lines do
  // not contain it.
  for (const std::string& line : journal_)
    if (const size_t at = line.find(" add "); at != std::string::npos) added.push_back(line.substr(at + 5));
  EXPECT_EQ(added, expected);
}

TEST_F(SortedSpritesTest, ClientsBeyondTheTableReplaceTheLastOne) {
  TestSprite* many = sprite({0, 0, 10}, 1, "many");
  std::vector<int32_t> indices;
  // This table has 20001 places, so the loop just fills it, and the next client takes over index
  // 20000.
  for (int i = 0; i < 20001; ++i) indices.push_back(sorted_->AddClient(many));
  TestSprite* last = sprite({0, 0, 10}, 1, "last");
  indices.push_back(sorted_->AddClient(last));
  EXPECT_EQ(indices[19999], 19999);
  EXPECT_EQ(indices[20000], 20000);
  EXPECT_EQ(indices[20001], 20000);
  EXPECT_EQ(sorted_->ClientCount(), 20001);
  sorted_->Render();
  // The recorder keeps its clients across clears, so this total holds however the run may be split
  // into batches.
  ASSERT_EQ(burst_->clients.size(), 20001u);
  EXPECT_EQ(std::count(burst_->clients.begin(), burst_->clients.end(), last), 1);
}

// A renderer freed before the sorted one is forgotten: its sprites are left
// out, once said in the log, and the others draw on undisturbed.
TEST_F(SortedSpritesTest, SpritesOfAFreedRendererAreLeftOutWithOneLogLine) {
  lamp_.reset();
  EXPECT_EQ(sorted_->RendererFor(5), nullptr);
  // The second frame is there for the log: it meets the missing renderer again and must not repeat
  // the line.
  for (int frame = 0; frame < 2; ++frame) {
    journal_.clear();
    sorted_->AddClient(sprite({0, 0, 30}, 1, "far"));
    sorted_->AddClient(sprite({0, 0, 20}, 5, "glow"));
    sorted_->AddClient(sprite({0, 0, 10}, 1, "near"));
    sorted_->Render();
    sorted_->Clear();
    // The skipped sprite lies between the two burst ones but does not split them; they stay in one
    // batch.
    EXPECT_EQ(journal_, (std::vector<std::string>{"burst clear", "burst add far", "burst add near", "burst render",
                                                  "burst clear"}));
  }
  const std::string log = errors_.ReadLog("errlog.txt");
  const std::string line =
      "SpritesRendererDRClass.RenderSelf: no renderer for material type 5, its sprites are not drawn";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // First and last occurrence are the same place, so the line is there exactly once.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

// Where the camera stands and looks, the distance is how far ahead of or
// behind the eye the sprite lies along the view direction.
TEST_F(SortedSpritesTest, DistanceIsMeasuredAlongTheViewRayWhereverTheCameraStands) {
  struct Case {
    D3DXVECTOR3 eye, direction, sprite;
    float distance;
  };
  // The offset from the eye is projected on the normalised direction and its sign dropped. In the
  // first case (3, 4, 12) gives 12, where the straight length would be 13; in the second the 10 to
  // the side does not count.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}, {3, 4, 12}, 12},
      {{100, 0, 0}, {0, 0, 1}, {110, 0, 60}, 60},
      {{100, 0, 0}, {0, 0, 1}, {80, 0, 50}, 50},
      {{100, 0, 0}, {0, 0, 1}, {100, 7, -20}, 20},  // behind the eye: a length all the same
      {{100, 0, 0}, {0, 0, 4}, {110, 0, 60}, 60},   // a direction of any length
      {{-50, 20, 10}, {1, 0, 0}, {-20, 90, -40}, 30},
      {{5, 5, 5}, {0, 0, 0}, {9, 9, 9}, 0},  // no direction: every sprite level with the eye
  };
  for (const Case& c : cases) {
    camera_->eye = c.eye;
    camera_->direction = c.direction;
    TestSprite* client = sprite(c.sprite, 1);
    // The distance is worked out on adding, so no drawing is needed before it is checked.
    sorted_->AddClient(client);
    EXPECT_NEAR(client->distance, c.distance, 1e-3f) << c.sprite.x << "," << c.sprite.y << "," << c.sprite.z;
    sorted_->Clear();  // the camera is read once a frame
  }

  // Far to near from a camera away from the origin.
  camera_->eye = D3DXVECTOR3(100, 0, 0);
  camera_->direction = D3DXVECTOR3(0, 0, 1);
  sorted_->AddClient(sprite({80, 0, 50}, 4, "near"));
  sorted_->AddClient(sprite({110, 0, 60}, 3, "far"));
  journal_.clear();
  sorted_->Render();
  EXPECT_EQ(journal_, (std::vector<std::string>{"blend clear", "blend add far", "blend render", "blend clear",
                                                "alpha clear", "alpha add near", "alpha render", "alpha clear"}));
}

// --- render ops

class RenderOpsTest : public SpritesTest {
 protected:
  void SetUp() override {
    // This has to happen before the base set-up creates the root. The member makers_ took its copy
    // when the fixture was constructed, so the global list is put back afterwards.
    gRenderUnitMakers.cursor = nullptr;  // the root's children are then its renderers only
    SpritesTest::SetUp();
    // The root already exists at this point but still gets its component, because it is made on
    // request.
    RE_InstallRenderOps();
  }

  // Sorted, so that a comparison does not depend on the order in the tree. A unit without a child
  // list gives no names, and null places in the list are passed over.
  static std::vector<std::string> childNames(TBaseRenderUnit* unit) {
    std::vector<std::string> names;
    if (unit->ChildsBRU())
      for (TBaseRenderUnit* child : *unit->ChildsBRU())
        if (child) names.push_back(child->GetName());
    std::sort(names.begin(), names.end());
    return names;
  }

  vesk_test::RestoreGlobals<RenderUnitMakers> makers_{gRenderUnitMakers};
};

TEST_F(RenderOpsTest, FirstRequestMakesTheFourRenderersAndTheSortedOneUnderTheCarrier) {
  auto* ops = dynamic_cast<RenderOpsClass*>(root_->GetRenderOps());
  ASSERT_NE(ops, nullptr);
  ops->ClearRenderers();  // before any request: nothing to clear, nothing made
  EXPECT_EQ(root_->ChildCount(), 0);

  IRendererOps* forParticles = ops->GetSpritesRenderer(1);
  // The type passed here does not choose the renderer: both requests give the distance-sorted one,
  // which later decides by each sprite's own type.
  EXPECT_EQ(ops->GetSpritesRenderer(5), forParticles);
  EXPECT_EQ(forParticles, ops->DistanceSorted());
  EXPECT_EQ(childNames(root_),
            (std::vector<std::string>{"SpritesRendererDR", "SpritesRenderer_fx_burst", "SpritesRenderer_fx_lamp",
                                      "SpritesRenderer_fx_smoke_alpha", "SpritesRenderer_fx_smoke_blend"}));
  auto* sorted = dynamic_cast<SpritesRendererDRClass*>(forParticles);
  ASSERT_NE(sorted, nullptr);
  const std::pair<int32_t, IRendererOps*> byType[] = {
      {1, ops->Burst()}, {3, ops->SmokeBlend()}, {4, ops->SmokeAlpha()}, {5, ops->Lamp()}};
  for (auto [type, renderer] : byType) EXPECT_EQ(sorted->RendererFor(type), renderer) << type;
  const auto* smokeAlpha = dynamic_cast<SpritesRendererClass*>(ops->SmokeAlpha());
  EXPECT_EQ(smokeAlpha->RendererName(), "fx_smoke_alpha");
  // Smoke alpha has a sort range starting at 3.1, while the fx_burst renderer in the earlier test
  // starts from 3.01.
  EXPECT_GE(smokeAlpha->GetSortOrder(), 3.1f);
  EXPECT_LT(smokeAlpha->GetSortOrder(), 3.199f);
}

TEST_F(RenderOpsTest, RootClearsEveryRendererAfterDrawing) {
  // This request also creates the four others, so Lamp below has something to return.
  IRendererOps* sorted = root_->GetRenderOps()->GetSpritesRenderer(0);
  auto* ops = dynamic_cast<RenderOpsClass*>(root_->GetRenderOps());
  sorted->AddClient(sprite({0, 0, 5}, 3));
  // Added directly, past the sorted renderer, to show that the root's clean-up reaches the
  // material renderers as well.
  ops->Lamp()->AddClient(sprite({0, 0, 5}, 5));
  root_->Render();
  EXPECT_EQ(dynamic_cast<SpritesRendererDRClass*>(sorted)->ClientCount(), 0);
  EXPECT_EQ(dynamic_cast<SpritesRendererClass*>(ops->Lamp())->ClientCount(), 0);
}

TEST_F(RenderOpsTest, ACopyGetsItsOwnRenderersUnderTheNewCarrier) {
  SceneClass* scene = TBaseRenderUnit::Create<SceneClass>(nullptr);
  IRenderOps* ops = scene->GetRenderOps();
  // The base version is named because SceneClass's own CreateCopy ends in a fatal report. The copy
  // is a plain unit, yet it carries a component of its own.
  TBaseRenderUnit* copy = scene->TBaseRenderUnit::CreateCopy(&NewRenderUnit<TBaseRenderUnit>, nullptr);
  IRenderOps* copied = copy->GetRenderOps();
  ASSERT_NE(dynamic_cast<RenderOpsClass*>(copied), nullptr);
  EXPECT_NE(copied, ops);
  IRendererOps* copyRenderer = copied->GetSpritesRenderer(0);
  EXPECT_NE(copyRenderer, ops->GetSpritesRenderer(0));
  EXPECT_EQ(dynamic_cast<TBaseRenderUnit*>(copyRenderer)->Parent(), copy);
  // Four material renderers and the sorted one, under each carrier separately.
  EXPECT_EQ(copy->ChildCount(), 5);
  EXPECT_EQ(scene->ChildCount(), 5);
  freeTree(copy);
  freeTree(scene);
}

// Freeing the component leaves its renderers to the carrier's tree.
TEST_F(RenderOpsTest, FreeingTheComponentDropsItsRendererLinks) {
  auto* ops = dynamic_cast<RenderOpsClass*>(root_->GetRenderOps());
  IRendererOps* sorted = ops->GetSpritesRenderer(0);
  auto* lamp = dynamic_cast<SpritesRendererClass*>(ops->Lamp());
  // The component subscribes to its renderers, so the link has to be undone from its side when it
  // goes first.
  EXPECT_TRUE(lamp->IsSubscriber(ops));
  // Counted beforehand because ops must not be used once freed; the number of slots shows the link
  // is gone without naming it.
  const size_t lampSubscribers = lamp->SubscriberSlots();
  ops->Free();
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
  EXPECT_EQ(lamp->SubscriberSlots(), lampSubscribers - 1);  // no renderer keeps the freed component
  EXPECT_EQ(root_->ChildCount(), 5);
  // The sorted renderer holds its own links to the others, so it can feed the lamp renderer
  // without the component.
  sorted->AddClient(sprite({0, 0, 5}, 5));
  inScene([&] { sorted->Render(); });
  // The root makes a new component on its next request.
  EXPECT_NE(root_->GetRenderOps(), nullptr);
}

TEST_F(RenderOpsTest, ARendererFreedFirstIsForgotten) {
  auto* ops = dynamic_cast<RenderOpsClass*>(root_->GetRenderOps());
  ops->GetSpritesRenderer(0);
  auto* lamp = dynamic_cast<SpritesRendererClass*>(ops->Lamp());
  // Three steps end the renderer: it is marked, taken out of the root's child list, and then
  // deleted by Process, after which the links to it must read null.
  lamp->MarkDiscarded();
  root_->CleanAndRemoveZeroElementsFromChildsBRUList();
  gDestroyManager->Process();
  EXPECT_EQ(ops->Lamp(), nullptr);
  EXPECT_NE(ops->Burst(), nullptr);
  // Has to pass over the place the lamp renderer left empty.
  ops->ClearRenderers();
  // The sorted renderer no longer feeds it either.
  auto* sorted = dynamic_cast<SpritesRendererDRClass*>(ops->DistanceSorted());
  EXPECT_EQ(sorted->RendererFor(5), nullptr);
  // One sprite whose renderer is gone and one that can still be drawn: the first must not keep the
  // scene from being completed.
  sorted->AddClient(sprite({0, 0, 5}, 5));
  sorted->AddClient(sprite({0, 0, 6}, 1));
  inScene([&] { sorted->Render(); });
}

}  // namespace
