/*
 * Checks the multirole unit in its uses: as the root of a viewport, as a ship preview, as a
 * model's sub-object, and as the placeholder for a removed child, along with the cursor and the
 * video end event. Units are built under the engine or on their own, drawn through a recording
 * device, and judged by the calls that device logged or by the order in a shared journal. Logs are
 * cleared right before the step under test, so that set-up calls do not count. Objects taken out
 * of the tree are freed by the test itself.
 */
#include "models/CM_Multirole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/CE_Camera.h"
#include "models/CM_Cursor.h"
#include "models/CM_Ship.h"
#include "models/CM_TreeManager.h"
#include "render/RE_RenderObject.h"
#include "render/RE_SceneUnit.h"
#include "render/RE_TextureManager.h"
#include "tests/models/ShipWorld.h"
#include "tests/support/FreePtr.h"
#include "tests/support/TestSupport.h"

namespace {

using ship_test::UnitPtr;

// Shared by all journal units, so each test must empty it before the drawing it wants to look at.
std::vector<std::string> gJournal;

// A unit of one pass that notes when it is drawn.
class JournalUnit : public TBaseRenderUnit {
 public:
  // A unit's class is expressed as the address of its factory function, so each test type names
  // its own instance of the template.
  TBRUClass ClassType() const override { return &NewRenderUnit<JournalUnit>; }
  void RenderSelf() override { gJournal.push_back(Name()); }
};

// Remembers only the end event it was given; the playing calls do nothing and the times are 0.
class FakeVideo : public TEngineObject, public IZkVideoRenderer {
 public:
  void Play() override {}
  void Stop() override {}
  void Pause() override {}
  void Render() override {}
  void SetRect(int32_t, int32_t, int32_t, int32_t) override {}
  void SetVisible(bool) override {}
  double GetPosition() override { return 0.0; }
  void SetPosition(double) override {}
  double GetStopTime() override { return 0.0; }
  void SetEndEvent(IEngineObject* event) override { endEvent = event; }
  void Load(const std::u16string&) override {}
  // Sets the caller's pointer to null, so it is not left with an old value.
  void GetTexture(IDirect3DTexture9*& texture) override { texture = nullptr; }
  void SetLoop(bool) override {}

  IEngineObject* endEvent = nullptr;
};

// A unit that may carry a clip, as the cinematic objects do.
class VideoUnit : public TBaseRenderUnit, public IVideoCarrier {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<VideoUnit>; }
  // Hands out null for a carrier without a clip, a case the end-event test relies on.
  void GetVideoRenderer(IZkVideoRenderer*& out) override { out = video; }
  IZkVideoRenderer* video = nullptr;
};

// A copy of the child list without its empty slots. Callers may discard or remove children while
// they walk it.
std::vector<TBaseRenderUnit*> Children(TBaseRenderUnit* unit) {
  std::vector<TBaseRenderUnit*> children;
  if (unit->ChildsBRU())
    for (TBaseRenderUnit* child : *unit->ChildsBRU())
      if (child) children.push_back(child);
  return children;
}

class MultiroleTest : public ::testing::Test {
 protected:
  MultiroleTest() : camera_(new CameraClass("viewport")), world_(vesk_test::SourceDir(), vesk_test::MakeTempFolder()) {
    platform::SetHeadless(true);
    gJournal.clear();
    // The camera stands at x = 10 and looks along +y, which gives the cursor test its expected
    // position.
    camera_->SetPosition(D3DXVECTOR3(10, 0, 0));
    camera_->SetTarget(D3DXVECTOR3(10, 100, 0));
    camera_->SetUpVector(D3DXVECTOR3(0, 0, 1));
    // Switched on so that the ship preview test can see them change.
    camera_->SetFlags(CAM_ZOOM | CAM_IDLESWAY);
    const D3DVIEWPORT9 rect{8, 8, 32, 32, 0.0f, 1.0f};
    viewport_ = gEngine->GetViewports()->AddViewport(&rect, camera_.get());
  }

  // The device calls starting with one of the prefixes.
  std::vector<std::string> Calls(const std::vector<std::string>& prefixes) {
    // rfind from position 0 can match only at the start, which makes it a prefix test. The
    // device's order is kept. A call that fits two prefixes would be listed twice, so the prefixes
    // should not overlap.
    std::vector<std::string> kept;
    for (const std::string& call : world_.Device().Calls())
      for (const std::string& prefix : prefixes)
        if (call.rfind(prefix, 0) == 0) kept.push_back(call);
    return kept;
  }

  vesk_test::ErrorCapture errors_;
  vesk_test::FreePtr<CameraClass> camera_;  // goes after the world's root, which holds it
  ship_test::ShipWorld world_;
  int viewport_ = 0;
};

TEST_F(MultiroleTest, AViewportRootDrawsItsSceneIntoItsViewportAndAShipPreviewOrARootNotClearingKeepsTheTargetsColour) {
  gEngine->CreateDrawObjects();  // the root's viewport becomes the device's
  gEngine->Render();             // the frame learns that there is an environment
  // In Direct3D 9 a clear with flag 1 is the colour target and with 2 the depth buffer. Depth is
  // cleared in every case; colour only for a root that clears its target and is no ship preview.
  const struct {
    uint32_t lowFlags2;
    bool clearsTarget;
    std::vector<std::string> clears;
  } cases[] = {{0, true, {"Clear(0,1,", "Clear(0,2,"}},
               {static_cast<uint32_t>(BRU2_SHIPPREVIEW), true, {"Clear(0,2,"}},
               {0, false, {"Clear(0,2,"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lowFlags2 << " clears " << c.clearsTarget);
    // The owner only carries the viewport index; the root under test has to take it over in
    // RE_InitViewportUnit.
    UnitPtr<TBaseRenderUnit> owner(TBaseRenderUnit::Create(nullptr));
    owner->SetViewportIndex(viewport_);
    UnitPtr<MultiroleBRUClass> root(TBaseRenderUnit::Create<MultiroleBRUClass>(nullptr));
    // The blended unit is created and added first. Drawing in child order would journal "blend"
    // before "opaque", so the expected order proves the passes.
    auto* blend = TBaseRenderUnit::Create<JournalUnit>(root.get());
    blend->SetName("blend");
    blend->_Set(BRU_BLEND);
    auto* opaque = TBaseRenderUnit::Create<JournalUnit>(root.get());
    opaque->SetName("opaque");
    opaque->_Set(BRU_OPAQUE);
    root->AddChild(blend);
    root->AddChild(opaque);
    RE_InitViewportUnit(root.get(), owner.get(), c.lowFlags2, 0);
    // Compared as a whole and not as a mask: no other flag may be left on the root.
    EXPECT_EQ(root->Flags(), BRU_MULTIROLE | BRU_VIEWPORTROOT);
    EXPECT_EQ(root->GetViewportIndex(), viewport_);
    EXPECT_FLOAT_EQ(root->GetSortOrder(), 1000000.0f);
    root->SetAmbientColor(0x00112233);
    root->SetClearsTarget(c.clearsTarget);
    blend->SetViewportIndex(viewport_);
    opaque->SetViewportIndex(viewport_);

    // Setting up may have logged calls of its own. From here the log holds a single
    // RenderToViewport.
    gJournal.clear();
    world_.Device().ClearCalls();
    root->RenderToViewport();
    EXPECT_EQ(gJournal, (std::vector<std::string>{"opaque", "blend"}));
    EXPECT_EQ(blend->GetRenderGroup(), 2);
    std::vector<std::string> clears = Calls({"Clear("});
    ASSERT_EQ(clears.size(), c.clears.size());
    // Only the beginning is compared, because the clear colour and depth follow in the same text.
    for (size_t i = 0; i < clears.size(); ++i) EXPECT_EQ(clears[i].rfind(c.clears[i], 0), 0u) << clears[i];
    // Its own viewport and ambient colour while it draws, the root's afterwards.
    const std::vector<std::string> viewports = Calls({"SetViewport("});
    // Exactly two changes: one to the root's own rectangle and one back to the full 64 by 64
    // target.
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports.front().rfind("SetViewport(8,8,32,32,", 0), 0u) << viewports.front();
    EXPECT_EQ(viewports.back().rfind("SetViewport(0,0,64,64,", 0), 0u) << viewports.back();
    // Render state 139 is the ambient colour. The log writes it in decimal, so 0x00112233 appears
    // as 1122867, and 0 is put back afterwards.
    EXPECT_EQ(
        Calls({"SetRenderState(139,"}),
        (std::vector<std::string>{"SetRenderState(139," + std::to_string(0x00112233) + ")", "SetRenderState(139,0)"}));
  }
}

TEST_F(MultiroleTest, ShipViewsShareTheViewportsSceneAndTurnAsWireFramesBeforeItsCamera) {
  world_.AddShipMesh("preview");
  UnitPtr<MultiroleBRUClass> view(TBaseRenderUnit::Create<MultiroleBRUClass>(gEngine));
  view->SetName("vpSelf_ship");
  // Calling twice on one view must add a second ship to the same scene and not build a second
  // scene. The view also loses the name given above and takes one made from the mesh id.
  ShipClass* first = view->CreateShipView("preview", "", viewport_);
  ShipClass* second = view->CreateShipView("preview", "", viewport_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, first);
  EXPECT_EQ(view->Name(), "vpch_preview");
  EXPECT_TRUE(view->_Is2(BRU2_SHIPPREVIEW));

  std::vector<TBaseRenderUnit*> children = Children(view.get());
  ASSERT_EQ(children.size(), 1u);
  auto* scene = dynamic_cast<SceneClass*>(children[0]);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->Name(), "scene");
  EXPECT_EQ(Children(scene), (std::vector<TBaseRenderUnit*>{first, second}));
  ASSERT_NE(scene->GetLights(), nullptr);
  EXPECT_EQ(scene->GetLights()->GetLightCount(), 4);  // two "scenelight"s each time
  EXPECT_EQ(scene->GetRenderGroup(), 2);

  float radius = 0.0f;
  first->GetBounds(nullptr, nullptr, &radius);
  // A radius of 0 would make the camera checks below meaningless, so the test stops here in that
  // case.
  ASSERT_GT(radius, 0.0f);
  for (ShipClass* ship : {first, second}) {
    EXPECT_TRUE(ship->_Is2(BRU2_PARENTLIGHTS));
    EXPECT_EQ(ship->GetViewportIndex(), viewport_);
    EXPECT_EQ(ship->GetRenderGroup(), 2);
    EXPECT_EQ(ship->GetShipLightMask(), 4);
    D3DXVECTOR3 position;
    ship->GetPosition(position);
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    // Wire frame while it draws, solid again after.
    world_.Device().ClearCalls();
    ship->SetRenderStates();
    ship->RestoreRenderStates();
    // Render state 8 is the fill mode, with 2 for wire frame and 3 for solid.
    const std::vector<std::string> fill = Calls({"SetRenderState(8,"});
    EXPECT_EQ(fill, (std::vector<std::string>{"SetRenderState(8,2)", "SetRenderState(8,3)"}));
  }
  // The camera looks at the origin from the ship's radius out, and holds still.
  D3DXVECTOR3 eye;
  camera_->GetPosition(eye);
  // The eye is moved by the same share of the radius along x and z: a radius of 10 would put both
  // at 8.66.
  EXPECT_FLOAT_EQ(eye.x, radius * 0.866f);
  EXPECT_FLOAT_EQ(eye.z, radius * 0.866f);
  // The fixture set both flags, so a camera left as it was would fail here.
  EXPECT_FALSE(camera_->TestFlags(CAM_ZOOM | CAM_IDLESWAY));
  // A discard only empties the scene's slot: the test lets it go itself.
  view->RemoveChild(scene);
  // The qualified name calls the base version directly, past any override in SceneClass. The scene
  // was removed from the view first, so the view no longer lists it when it is freed.
  scene->TBaseRenderUnit::DiscardBRU();
  scene->Free();
}

TEST_F(MultiroleTest, TheCursorSurvivesTheRootsCleanUpAndSitsFarOutAlongItsCamerasView) {
  TBaseRenderUnit* cursor = nullptr;
  ASSERT_EQ(gEngine->GetCursor(cursor), 0);
  ASSERT_NE(dynamic_cast<CursorClass*>(cursor), nullptr);
  EXPECT_EQ(cursor->Name(), "cursor");
  EXPECT_FALSE(cursor->_Is(BRU_OPAQUE | BRU_BLEND));
  EXPECT_EQ(cursor->Parent(), gEngine);

  // Without a camera it stays where it is.
  gEngine->SmartTransform(nullptr);
  D3DXVECTOR3 position;
  cursor->GetPosition(position);
  EXPECT_FLOAT_EQ(position.y, 0.0f);
  // With a camera the cursor is placed 9999999 along its view. From (10, 0, 0) looking along +y
  // that is (10, 9999999, 0).
  gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), camera_.get());
  gEngine->SmartTransform(nullptr);
  cursor->GetPosition(position);
  EXPECT_FLOAT_EQ(position.x, 10.0f);
  EXPECT_FLOAT_EQ(position.y, 9999999.0f);

  // Every child of the root discarded: the others go, the cursor stays, once.
  auto* other = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(other);
  // The handle is kept because the object is about to be destroyed and its pointer would dangle.
  // Looking the handle up afterwards gives null.
  const uint32_t otherHandle = other->Handle();
  // The second round shows that the cursor can be discarded again and is still listed once, not
  // added a further time.
  for (int frame = 0; frame < 2; ++frame) {
    for (TBaseRenderUnit* child : Children(gEngine)) child->MarkDiscarded();
    // Two steps are needed: the lists let go of the discarded units, then the destroy manager
    // disposes of them. Only after both is the handle dead.
    gEngine->CleanChildLists();
    gDestroyManager->Process();
    EXPECT_EQ(TEngineObject::FromHandle(otherHandle), nullptr);
    std::vector<TBaseRenderUnit*> children = Children(gEngine);
    EXPECT_EQ(std::count(children.begin(), children.end(), cursor), 1);
    TBaseRenderUnit* kept = nullptr;
    EXPECT_EQ(gEngine->GetCursor(kept), 0);
    EXPECT_EQ(kept, cursor);
    EXPECT_FALSE(cursor->_Is(BRU_DISCARDED));
    EXPECT_FALSE(cursor->IsReleased());
    EXPECT_EQ(cursor->Name(), "cursor");
  }
  // The viewport lets go of the fixture's camera before the test ends.
  gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), nullptr);
}

TEST_F(MultiroleTest, SubObjectsAreTheNamedObjectsOfTheModelUpToAnEmptyName) {
  // Each GetCMTree here is matched by a Destroy when the test no longer needs the tree.
  CMTreeClass* tree = gCMTreeManager->GetCMTree(world_.Folder() + "/ship.cm");
  world_.AddShipMesh("empty_second", "zksubobjects = {'canopy', '', 'turret01'}");
  world_.AddShipMesh("unknown_first", "zksubobjects = {'nothing', 'CANOPY'}");
  world_.AddShipMesh("no_list");
  // An empty name ends the list, so 'turret01' is not reached. An unknown name is only skipped,
  // and 'CANOPY' after it is still loaded: it matches the model's "canopy" in another case, and
  // the unit keeps the spelling of the list.
  const struct {
    const char* mesh;
    std::vector<std::string> names;
  } cases[] = {{"empty_second", {"canopy"}}, {"unknown_first", {"CANOPY"}}, {"no_list", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mesh);
    // A fresh unit for each case, so children of an earlier list are not counted again.
    UnitPtr<TBaseRenderUnit> ship(TBaseRenderUnit::Create(gEngine));
    ship->LoadSubObjects(ship.get(), c.mesh, tree);
    std::vector<std::string> names;
    for (TBaseRenderUnit* child : Children(ship.get())) {
      auto* part = dynamic_cast<MultiroleBRUClass*>(child);
      ASSERT_NE(part, nullptr);
      names.push_back(part->Name());
      EXPECT_TRUE(part->_Is(BRU_VISIBLE) && part->_Is(BRU_MULTIROLE) && part->_Is(BRU_RENDERDELAY));
      // On two truth values this means exactly one: a part belongs to the opaque or to the blended
      // pass, not to both and not to neither.
      EXPECT_TRUE(part->_Is(BRU_OPAQUE) != part->_Is(BRU_BLEND));
      ASSERT_EQ(part->ROList()->size(), 1u);
      EXPECT_EQ(part->ROList()->front()->geometryObjectName, "canopy");
      D3DMATRIX matrix;
      tree->GetGeomobjectMatrix("canopy", matrix);
      // The unit stands where its render object does; the x shift of both matrices is compared.
      EXPECT_FLOAT_EQ(part->LocalMatrix()._41, part->ROList()->front()->localMatrix._41);
    }
    EXPECT_EQ(names, c.names);
  }
  tree->Destroy();
}

TEST_F(MultiroleTest, ASubObjectDrawsOnceItsDelayHasPassedWithFogAndClipPlanesOffWhereAsked) {
  CMTreeClass* tree = gCMTreeManager->GetCMTree(world_.Folder() + "/ship.cm");
  UnitPtr<MultiroleBRUClass> part(gEngine->CreateMultiroleBRU("base", gEngine, 2, 0, tree));
  // The test gives up its hold on the tree as soon as the part is made, and the part still draws
  // below.
  tree->Destroy();
  EXPECT_EQ(part->Parent(), gEngine);
  EXPECT_EQ(part->Name(), "base");
  EXPECT_FALSE(part->_Is(BRU_VISIBLE));  // until its maker shows it
  part->SetVisible(true);
  const struct {
    bool fogOff, noClipPlanes;
    std::vector<std::string> states;  // fog (28) and clip-plane (152) states around the draw
  } cases[] = {
      {false, false, {"draw"}},
      {true, false, {"SetRenderState(28,0)", "draw", "SetRenderState(28,1)"}},
      {false, true, {"SetRenderState(152,0)", "draw", "SetRenderState(152,3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fogOff) + std::to_string(c.noClipPlanes));
    // The same part serves all cases, so both settings are written each time. Otherwise the fog
    // switched off in the second case would remain off in the third.
    part->SetFogEnabled(!c.fogOff);
    if (c.noClipPlanes)
      part->_Set2(BRU2_NOCLIPPLANE);
    else
      part->_Clear2(BRU2_NOCLIPPLANE);
    // Both states start at values other than 0, so switching off and putting back are visible. The
    // clip-plane value is a bit mask: 3 means planes 0 and 1.
    RE_SetRenderState(D3DRS_FOGENABLE, 1);
    RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 3);
    // A delay of 1 is used up by the first RenderSelf, which draws nothing; the second one draws.
    part->SetRenderDelayTree(1);
    world_.Device().ClearCalls();
    part->RenderSelf();  // still waiting
    EXPECT_TRUE(Calls({"Draw"}).empty());
    world_.Device().ClearCalls();
    // Direct3D 9 draws between BeginScene and EndScene. The waiting call above needs no scene.
    gD3DDevice->BeginScene();
    part->RenderSelf();
    gD3DDevice->EndScene();
    // Draw calls in a row are reduced to one "draw", so the expectation does not depend on how
    // many the part issues.
    std::vector<std::string> states;
    for (const std::string& call : Calls({"SetRenderState(28,", "SetRenderState(152,", "Draw"}))
      if (call.rfind("Draw", 0) != 0)
        states.push_back(call);
      else if (states.empty() || states.back() != "draw")
        states.push_back("draw");
    EXPECT_EQ(states, c.states);
  }
}

TEST_F(MultiroleTest, ARemovedChildsPlaceholderIsAMultiroleUnitAndTheFirstVideoCarrierGetsTheEndEvent) {
  UnitPtr<TBaseRenderUnit> parent(TBaseRenderUnit::Create(nullptr));
  auto* child = TBaseRenderUnit::Create(parent.get());
  parent->AddChild(child);
  parent->RemoveChild(child);
  // Removing a child does not shorten the list; a placeholder, already marked discarded, takes its
  // slot. The removed child is left to the test, which discards and frees it below.
  auto* placeholder = dynamic_cast<MultiroleBRUClass*>((*parent->ChildsBRU())[0]);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Name(), "null");
  EXPECT_TRUE(placeholder->_Is(BRU_DISCARDED));
  child->DiscardBRU();
  child->Free();

  auto* event = new TEngineObject();
  auto* withoutClip = new FakeVideo();
  auto* first = new FakeVideo();
  auto* second = new FakeVideo();
  // The search ends at the first carrier even if that one has no clip. In the second case the
  // event therefore reaches nobody, although `second` has a carrier further on.
  const struct {
    std::vector<FakeVideo*> videos;  // of the carriers in tree order; nil: a carrier without a clip
    FakeVideo* told;
  } cases[] = {{{first, second}, first}, {{nullptr, second}, nullptr}, {{}, nullptr}};
  for (const auto& c : cases) {
    UnitPtr<TBaseRenderUnit> root(TBaseRenderUnit::Create(nullptr));
    // The carriers hang one level deeper under a plain unit, so the search has to go down the tree
    // to find them.
    TBaseRenderUnit* plain = TBaseRenderUnit::Create(root.get());
    root->AddChild(plain);
    for (FakeVideo* video : c.videos) {
      auto* carrier = TBaseRenderUnit::Create<VideoUnit>(plain);
      // The flag marks the unit as a carrier for the search, in addition to its interface.
      carrier->_Set(BRU_VIDEOCARRIER);
      carrier->video = video;
      plain->AddChild(carrier);
    }
    // The fakes are shared by the cases, so an event left from the one before must be wiped.
    for (FakeVideo* video : {first, second}) video->endEvent = nullptr;
    RE_SetVideoEvent(root.get(), event);
    // Both fakes are checked: the chosen one holds the event and the other still holds null.
    for (FakeVideo* video : {first, second}) EXPECT_EQ(video->endEvent, video == c.told ? event : nullptr);
  }
  // Freed only now, after the loop has let go of every root whose carriers pointed to the videos.
  for (TEngineObject* object : std::vector<TEngineObject*>{event, withoutClip, first, second}) object->Free();
}

}  // namespace
