/*
 * Builds camera tracks point by point and checks how the camera player orders, edits, saves, loads
 * and flies them. A point takes its place from the camera at the moment NewPoint is called; "play"
 * gathers the points of the tracks into one list, and TGameCamera::Tick then moves the camera
 * along it until the list is emptied and free look takes over. The last tests work with nodes
 * taken from object pools through engine_AddCashedVar.
 */
#include "camera/CE_CameraPlayer.h"

#include <gtest/gtest.h>

#include <memory>

#include "camera/CE_GameCamera.h"
#include "core/ConfigBin.h"
#include "render/RE_Viewport.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

class CameraPlayerTest : public GameTree {
 protected:
  void SetUp() override {
    GameTree::SetUp();
    SetDefaultConfig(gConfig);
    gameCamera = std::make_unique<TGameCamera>();
    gameCamera->CreateCamera();
    gGameCamera = gameCamera.get();
    player = gCameraPlayer;
    // A missing player stops SetUp here; gtest then skips the test body but still runs TearDown.
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->Name(), "cameraPlayer");
  }
  void TearDown() override {
    gGameCamera = nullptr;
    gameCamera.reset();
    GameTree::TearDown();
  }
  CameraClass* Camera() { return gameCamera->Camera(); }
  D3DXVECTOR3 Position() {
    D3DXVECTOR3 v;
    Camera()->GetPosition(v);
    return v;
  }
  // A point of the track placed by the camera at `position`.
  TCameraTaskPoint* AddPoint(TCameraTrack* track, const D3DXVECTOR3& position) {
    // The camera is moved first because the new point takes over its position. With "useVelocity"
    // at 0 the tests can count on one second a segment, whatever the distance between points.
    Camera()->SetPosition(position);
    TCameraTaskPoint* point = player->NewPoint(track);
    static_cast<TGameObjectIntParam*>(point->GetObj("useVelocity"))->setValue(0);
    return point;
  }
  int Num(TCameraTaskPoint* point) { return point->Num()->Value(); }
  // The subtree below `node`: each child's path, and the value of a leaf
  // (the name of the node an event names as its object).
  static std::string Shape(TBaseGameObject* node, const std::string& path = "") {
    std::string text;
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    // Depth first, in the order of IterNext, with the cursor at 0 to start; a node with children
    // is listed without a value, so a "position" holding x gives the lines "position" and
    // "position.x=...".
    while (node->IterNext(cursor, child)) {
      std::string value = child->HasChildList() ? "" : "=" + child->stringValue();
      // A handle text belongs to one particular object and would differ between two nodes of the
      // same shape, so the name of the object it leads to is compared instead.
      if (child->Name() == "eventObj") value = "=" + GameObjectFromHandleText(child->stringValue(), "eventObj")->Name();
      text += path + child->Name() + value + "\n";
      text += Shape(child, path + child->Name() + ".");
    }
    return text;
  }

  vesk_test::RestoreGlobals<TConfigRecord, IViewportCamera*> restore{gConfig, gGameCameraCamera};
  std::unique_ptr<TGameCamera> gameCamera;
  TCameraPlayer* player = nullptr;
};

TEST_F(CameraPlayerTest, PlayFliesEveryPointOfEveryTrackInOrderThenLooksFreely) {
  // Made out of order: the numbers decide.
  TCameraTrack* tracks[3] = {player->NewTrack("a"), player->NewTrack("b"), player->NewTrack("c")};
  // Track b's second point has t = 1 and p = 1 and lies at x = 400, so index times 100 gives the
  // expected place across track borders.
  for (int t = 0; t < 3; ++t)
    for (int p = 0; p < 3; ++p) AddPoint(tracks[t], D3DXVECTOR3(100.0f * (3 * t + p), 0, 0));
  player->Action("play", "");
  ASSERT_EQ(player->CollectedPoints().size(), 9u);
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(player->CollectedPoints()[i].position.x, 100.0f * i) << i;
  EXPECT_TRUE(Camera()->TestFlags(CAM_SPLINE));
  gameCamera->Tick(4500.0f);  // one second a segment: half way through the fifth
  EXPECT_NEAR(Position().x, 450.0f, 0.01f);
  gameCamera->Tick(4000.0f);
  EXPECT_FALSE(player->Playing());
  EXPECT_FALSE(Camera()->TestFlags(CAM_SPLINE));
  EXPECT_TRUE(Camera()->TestFlags(CAM_FREELOOK));
  EXPECT_TRUE(player->CollectedPoints().empty());
}

TEST_F(CameraPlayerTest, NewPointAfterTheCurrentOneRenumbersTheRest) {
  TCameraTrack* track = player->NewTrack("t");
  TCameraTaskPoint* p0 = AddPoint(track, D3DXVECTOR3(0, 0, 0));
  TCameraTaskPoint* p10 = AddPoint(track, D3DXVECTOR3(1, 0, 0));
  TCameraTaskPoint* p20 = AddPoint(track, D3DXVECTOR3(2, 0, 0));
  EXPECT_EQ(Num(p0), 0);
  EXPECT_EQ(Num(p20), 20);
  // Points added in a row are numbered in tens: 0, 10 and 20. With p10 made current, the new point
  // takes 20 and the old 20 moves to 30, while p10 keeps its number.
  track->CurPoint()->setValue(p10->Name());
  TCameraTaskPoint* inserted = AddPoint(track, D3DXVECTOR3(1.5f, 0, 0));
  EXPECT_EQ(Num(inserted), 20);
  EXPECT_EQ(Num(p20), 30);
  EXPECT_EQ(Num(p10), 10);
  EXPECT_EQ(inserted->GetObj("name")->stringValue(), inserted->Name());
  EXPECT_EQ(inserted->Name().rfind("point_", 0), 0u);
}

TEST_F(CameraPlayerTest, StepsBetweenPointsAndFindsNothingBeforeTheFirst) {
  TCameraTrack* track = player->NewTrack("t");
  TCameraTaskPoint* first = AddPoint(track, D3DXVECTOR3(10, 0, 0));
  AddPoint(track, D3DXVECTOR3(20, 0, 0));
  track->CurPoint()->setValue(first->Name());
  // The camera is put away from both points, so a "prevPoint" that moved it to the first point
  // would show. At the first point neither the camera nor the current point changes.
  Camera()->SetPosition(D3DXVECTOR3(-5, -5, -5));
  player->Action("prevPoint", "t");
  ExpectVectorNear(Position(), D3DXVECTOR3(-5, -5, -5));
  EXPECT_EQ(track->CurPoint()->Value(), first->Name());
  player->Action("nextPoint", "t");
  ExpectVectorNear(Position(), D3DXVECTOR3(20, 0, 0));
  player->Action("prevPoint", "t");
  ExpectVectorNear(Position(), D3DXVECTOR3(10, 0, 0));
}

TEST_F(CameraPlayerTest, PauseDoesNothingAndAnUnknownActionIsReported) {
  ErrorCapture capture;
  player->Action("pause", "");
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_THROW(player->Action("rewind", ""), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TCameraPlayer.Execute error: action- \"rewind\" не используется");
  EXPECT_THROW(player->Action("play", ""), ReportedFatal) << "no tracks";
  EXPECT_EQ(capture.LastMessage(), "TCameraPlayer.playTracks error");
}

TEST_F(CameraPlayerTest, SavedTracksLoadBackInPlaceOfTheCurrentOnes) {
  const std::string file = MakeTempFolder() + "/tracks.lua";
  TCameraTrack* track = player->NewTrack("intro");
  AddPoint(track, D3DXVECTOR3(0, 0, 0));
  AddPoint(track, D3DXVECTOR3(100, 0, 0));
  player->Action("save", file);
  // Made after the save, so it isn't in the file: if it is gone after the load, the load has
  // removed the current tracks and not merged into them.
  player->Action("newTrack", "scratch");
  player->Action("load", file);
  gDeletedObjects->Tick(0);
  EXPECT_EQ(player->FindTrack("scratch"), nullptr);
  TCameraTrack* loaded = player->FindTrack("intro");
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->LastPoint(), nullptr);
  float x = 0, y = 0, z = 0;
  static_cast<TGameObjectVectorParam*>(loaded->LastPoint()->GetObj("position"))->GetVector(x, y, z);
  EXPECT_FLOAT_EQ(x, 100.0f);
  player->Action("play", "");
  EXPECT_EQ(player->CollectedPoints().size(), 2u);
}

TEST_F(CameraPlayerTest, CachedCameraNodesAreMadeWholeAndWholeAgainAfterTheirDeletion) {
  TBaseGameObject* list = CreateChild<TBaseGameObjectList>("list", gGlobalObjects);
  for (const char* className : {"TCameraTaskPoint", "TCameraTrack", "TCameraTaskPoint2", "TCameraPlayer"}) {
    goman->FindOrCreateManager(className, 2);  // small pools keep the test quick
    TBaseGameObject* plain = CreateGameObject(className, "node", list);
    // The shape of a node made outside the pool is the reference that both pooled uses must match,
    // in names, order and default values.
    const std::string plainShape = Shape(plain);
    ASSERT_FALSE(plainShape.empty()) << className;
    plain->Delete();
    for (int use = 0; use < 2; ++use) {  // the second use takes the same object back
      // Lets the deletion of the node before go through, so that the name "node" in the list is
      // free again.
      Tick(1);
      Run(std::string("engine_AddCashedVar('list', 'node', '") + className + "')");
      TBaseGameObject* cached = GetObjByPath("list.node");
      EXPECT_NE(cached->PoolSlot(), nullptr) << className;
      EXPECT_EQ(Shape(cached), plainShape) << className << " use " << use;
      cached->Delete();
    }
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(CameraPlayerTest, CachedTracksAndPointsPlay) {
  goman->FindOrCreateManager("TCameraTrack", 2);
  goman->FindOrCreateManager("TCameraTaskPoint", 2);
  Run("engine_AddCashedVar('cameraPlayer.tracks', 'pooled', 'TCameraTrack')");
  TCameraTrack* track = player->FindTrack("pooled");
  ASSERT_NE(track, nullptr);
  AddPoint(track, D3DXVECTOR3(0, 0, 0));
  AddPoint(track, D3DXVECTOR3(100, 0, 0));
  const std::string last = "cameraPlayer.tracks.pooled.points.last";
  Run("engine_AddCashedVar('cameraPlayer.tracks.pooled.points', 'last', 'TCameraTaskPoint')");
  // Number 20 sets the pooled point behind the two added ones, which got 0 and 10; the values go
  // in as text through the script's own setter.
  for (const auto& [key, value] :
       {std::pair{"num", "20"}, {"useVelocity", "0"}, {"moveTime", "1"}, {"position.x", "200"}, {"direction.x", "1"}})
    Run("engine_SetVar('" + last + "." + key + "', '" + value + "')");
  player->Action("play", "");
  ASSERT_EQ(player->CollectedPoints().size(), 3u);
  EXPECT_FLOAT_EQ(player->CollectedPoints()[2].position.x, 200.0f);
  gameCamera->Tick(1500.0f);  // one second a segment
  EXPECT_NEAR(Position().x, 150.0f, 0.01f);
  gameCamera->Tick(1000.0f);
  EXPECT_FALSE(player->Playing()) << "the pooled track's and point's callbacks ran";
  EXPECT_TRUE(capture_.Messages().empty());
}

}  // namespace
