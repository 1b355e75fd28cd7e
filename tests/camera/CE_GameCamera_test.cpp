/*
 * Tests the game camera on a live object tree, then the cut-scene component on its own. In the
 * first half a task point's text keys go through StartCutScene, and a recording component put into
 * the camera keeps the resulting record, so the parsing is checked without any motion. In the
 * second half the tests fill such a record by hand, give it to the real component, step it and
 * read the camera's position and target. Bad input is expected to throw ReportedFatal, and the
 * captured message tells which check caught it.
 */
#include "camera/CE_GameCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "camera/CE_CutScene.h"
#include "core/ConfigBin.h"
#include "core/VarList.h"
#include "core/ge_param.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Viewport.h"
#include "sound/SE_SoundGag.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// Keeps the last values sent to the listener, so a test can compare them after a tick.
class ListeningSound : public TSoundGag {
 public:
  void SetListenerPosition(const D3DVECTOR& v) override { position = v; }
  void SetListenerOrientation(const D3DVECTOR& f, const D3DVECTOR& t) override { front = f, top = t; }
  void SetListenerVelocity(const D3DVECTOR& v) override { velocity = v; }
  D3DXVECTOR3 position, front, top, velocity;
};

class CountingEvent : public TEngineObject, public IGameEvent {
 public:
  void Event() override { ++fired; }
  void SetEventData(TEngineObject*) override {}
  TEngineObject* GetEventObj() override { return nullptr; }
  int fired = 0;
};

// A unit whose size the test picks. Both radius getters answer from the same field, so callers of
// either one see the same size.
class SizedUnit : public TBaseRenderUnit {
 public:
  double GetRadius() override { return radius; }
  float GetRadiusSingle() override { return radius; }
  void PlaceAt(const D3DXVECTOR3& position) {
    D3DXMATRIX m = IdentityMatrix;
    MatrixSetTranslation(m, position);
    SetMatrix(m);
    SmartTransform(nullptr);
  }
  float radius = 10.0f;
};

// Stands in for the real shot and keeps what it was given. The camera takes ownership of the
// component, so the results are written through references to variables in the test. Of the near
// objects only the number is kept.
struct RecordedShot : ICutSceneComponent {
  explicit RecordedShot(TCutSceneRecord& record, size_t& units) : record(record), units(units) {}
  void SetCutSceneParams(IEngineObject*, const std::vector<TBaseRenderUnit*>& list,
                         const TCutSceneRecord& given) override {
    record = given;
    units = list.size();
  }
  void Step(float) override {}
  TCutSceneRecord& record;
  size_t& units;
};

class GameCameraTest : public GameTree {
 protected:
  void SetUp() override {
    GameTree::SetUp();
    // Comes before CreateCamera, so whatever the camera reads from the config while it is made is
    // a default.
    SetDefaultConfig(gConfig);
    gameCamera = std::make_unique<TGameCamera>();
    gameCamera->CreateCamera();
    camera = gameCamera->Camera();
  }
  void TearDown() override {
    // The camera goes first, while the units it may be following still exist. The units are freed
    // by hand next, and the tree that links to them is taken down last. The plain camera pointer
    // is dead after this line.
    gameCamera.reset();
    for (SizedUnit* unit : units) unit->Free();
    GameTree::TearDown();
  }
  // A game object under "obj" whose "hex" link holds a unit of that radius.
  SizedUnit* SceneObject(const std::string& name, const D3DXVECTOR3& position, float radius) {
    auto* unit = TBaseRenderUnit::Create<SizedUnit>(nullptr);
    unit->radius = radius;
    unit->PlaceAt(position);
    units.push_back(unit);
    auto* object = CreateChild<TBaseGameObjectList>(name, GetObjByPath("obj"));
    CreateChild<TGameObjectFreeLink>("hex", object)->setValue(unit);
    return unit;
  }
  // A cut-scene task point: every key as text, vectors as x, y, z lists.
  TBaseGameObject* TaskPoint(const std::vector<std::pair<std::string, std::string>>& keys) {
    auto* point = CreateChild<TBaseGameObjectList>("doTask", gGlobalObjects);
    for (const auto& [key, value] : keys) CreateChild<TGameObjectStringParam>(key, point)->setValue(value);
    // The three vectors share one value, (0, -1, 0), which is not a zero vector and is easy to
    // recognise in the record.
    for (const char* vector : {"near_from", "near_to", "ori"}) {
      auto* v = CreateChild<TGameObjectVectorParam>(vector, point);
      v->SetVector(0, -1, 0);
    }
    // The children all carry the name "1" and hold the object's name as their value. They are made
    // from nearNames at this moment, so a test must fill that list before it calls TaskPoint.
    auto* nearObjects = CreateChild<TBaseGameObjectList>("near_objs", point);
    for (const std::string& name : nearNames) CreateChild<TGameObjectStringParam>("1", nearObjects)->setValue(name);
    return point;
  }

  // Creating a game camera points gGameCameraCamera at the new camera, so that global has to be
  // put back along with the config.
  vesk_test::RestoreGlobals<TConfigRecord, IViewportCamera*> restore{gConfig, gGameCameraCamera};
  std::unique_ptr<TGameCamera> gameCamera;
  CameraClass* camera = nullptr;
  std::vector<SizedUnit*> units;
  std::vector<std::string> nearNames;
};

TEST_F(GameCameraTest, GenericCameraIsTheMainViewportsAndTakesCamFov) {
  EXPECT_EQ(camera->Name(), "generic");
  EXPECT_EQ(gGameCameraCamera, camera);
  // Only 60 is used as it stands. Zero, a negative angle and 180 each fall back to 75.
  const struct {
    float fov;
    float expected;
  } cases[] = {{60.0f, 60.0f}, {0.0f, 75.0f}, {180.0f, 75.0f}, {-5.0f, 75.0f}};
  // The variable list is global and outlives the test, so the old value is kept here and written
  // back after the loop.
  const TVarValue saved = gSpVars->Get("cam.fov");
  for (const auto& c : cases) {
    gSpVars->Put("cam.fov", c.fov);
    // The variable is set before CreateCamera, so each value gets a camera of its own.
    TGameCamera other;
    other.CreateCamera();
    EXPECT_FLOAT_EQ(other.GetFOV(), c.expected) << c.fov;
  }
  gSpVars->Put("cam.fov", saved);
}

TEST_F(GameCameraTest, TickMovesTheListenerWithTheNegatedUp) {
  auto* listening = new ListeningSound();
  std::unique_ptr<ISoundEngine> sound(listening);
  // The recorder is the global engine only during the tick. After the second swap the local
  // pointer owns it again, which keeps the raw pointer valid for the checks below.
  std::swap(gSoundEngine, sound);
  camera->SetPosition(D3DXVECTOR3(5, 6, 7));
  gameCamera->Tick(20.0f);
  std::swap(gSoundEngine, sound);
  // The camera was moved but not turned: front is still +X, and its up, +Z, arrives as -Z.
  ExpectVectorNear(listening->top, D3DXVECTOR3(0, 0, -1));
  ExpectVectorNear(listening->front, D3DXVECTOR3(1, 0, 0));
  ExpectVectorNear(listening->position, D3DXVECTOR3(5, 6, 7));
}

// CAM_ZOOM in the flags switches zooming on, but a call without it leaves zooming as it was, and
// CAM_FREELOOK is not passed on. Zooming is switched off through EnableZoom(false).
TEST_F(GameCameraTest, ApplyFlagsOnlyEverAllowsZooming) {
  camera->EnableZoom(false);
  gameCamera->ApplyFlags(CAM_IDLESWAY | CAM_FREELOOK);
  EXPECT_FALSE(camera->TestFlags(CAM_ZOOM));
  EXPECT_FALSE(camera->TestFlags(CAM_FREELOOK));
  gameCamera->ApplyFlags(CAM_ZOOM);
  EXPECT_TRUE(camera->TestFlags(CAM_ZOOM));
  gameCamera->ApplyFlags(0);
  EXPECT_TRUE(camera->TestFlags(CAM_ZOOM));
}

TEST_F(GameCameraTest, FollowObjectOfRadiusTenOrbitsFromTenToNinetyAtFiftyFive) {
  SizedUnit* ship = SceneObject("ship", D3DXVECTOR3(100, 0, 0), 10.0f);
  gameCamera->FollowObject(ship);
  EXPECT_FLOAT_EQ(camera->GetMinDist(), 10.0f);
  EXPECT_FLOAT_EQ(camera->GetMaxDist(), 90.0f);
  D3DXVECTOR3 eye;
  camera->GetPosition(eye);
  // Measured from the ship at (100, 0, 0), not from the origin. The starting distance lies inside
  // the range but is not its middle, which would be 50.
  EXPECT_NEAR(Vec3Length(eye - D3DXVECTOR3(100, 0, 0)), 55.0f, 1e-3f);
}

TEST_F(GameCameraTest, ScreenPercentIsTakenAsAFractionBelowOneHalf) {
  TCutSceneRecord record;
  size_t unitCount = 0;
  camera->SetMotionComponents(std::make_unique<RecordedShot>(record, unitCount), nullptr, nullptr, nullptr);
  // The sign is dropped, the percentage is divided by 100 and the result is capped: 60 would be
  // 0.6 and becomes 0.49, -20 becomes 0.2, and 25.5 becomes 0.255.
  const struct {
    const char* percent;
    float fraction;
  } cases[] = {{"60", 0.49f}, {"-20", 0.2f}, {"25.5", 0.255f}};
  for (const auto& c : cases) {
    TBaseGameObject* point = TaskPoint({{"cinematic_type", "middle_look"},
                                        {"camera_angle", "30"},
                                        {"screen_percent", c.percent},
                                        {"far_obj", ""},
                                        {"animation_time", "2"}});
    gameCamera->StartCutScene(point, nullptr);
    EXPECT_FLOAT_EQ(record.screenFraction, c.fraction) << c.percent;
    EXPECT_EQ(record.mode, CA_CUTMODE_MIDDLELOOK | CA_CUTMODE_LOCK);
    EXPECT_FLOAT_EQ(record.angle, 30.0f);
    point->Delete();
    // Deleted objects are cleared by this tick, so the old "doTask" is gone before the next pass
    // creates another one under the same name.
    gDeletedObjects->Tick(0);
  }
}

TEST_F(GameCameraTest, FarNearLockReadsItsKeysAndTheNamedObjects) {
  TCutSceneRecord record;
  size_t unitCount = 0;
  camera->SetMotionComponents(std::make_unique<RecordedShot>(record, unitCount), nullptr, nullptr, nullptr);
  SizedUnit* aim = SceneObject("station", D3DXVECTOR3(0, 500, 0), 50.0f);
  SceneObject("fighter", D3DXVECTOR3(0, 0, 0), 10.0f);
  nearNames = {"fighter"};
  TBaseGameObject* point = TaskPoint({{"cinematic_type", "far_near_lock"},
                                      {"far_basis", "auto"},
                                      {"velocity", "0"},
                                      {"far_angle", "10"},
                                      {"far_from", "1.5"},
                                      {"far_to", "2"},
                                      {"near_basis", "no"},
                                      {"near_from_dist", "30"},
                                      {"near_to_dist", "40"},
                                      {"far_obj", "station"},
                                      {"animation_time", "3"}});
  gameCamera->StartCutScene(point, nullptr);
  EXPECT_EQ(record.mode, CA_CUTMODE_FARLOCK | CA_CUTMODE_LOCK);
  // The text "station" is looked up among the objects under "obj", and the record gets the unit
  // behind its "hex" link.
  EXPECT_EQ(record.aimObject, aim);
  // The aim is not counted among the near objects; only "fighter" is listed there.
  EXPECT_EQ(unitCount, 1u);
  // The basis keys become flags: "auto" gives 1 and "no" gives 0.
  EXPECT_EQ(record.farBasisAuto, 1);
  EXPECT_EQ(record.nearBasisAuto, 0);
  EXPECT_FLOAT_EQ(record.farFrom, 1.5f);
  EXPECT_FLOAT_EQ(record.nearToDist, 40.0f);
  EXPECT_FLOAT_EQ(record.duration, 3.0f);
  ExpectVectorNear(record.nearFrom, D3DXVECTOR3(0, -1, 0));
}

TEST_F(GameCameraTest, BadNumbersUnknownTypesAndRetiredCommandsAreReported) {
  ErrorCapture capture;
  TCutSceneRecord record;
  size_t unitCount = 0;
  camera->SetMotionComponents(std::make_unique<RecordedShot>(record, unitCount), nullptr, nullptr, nullptr);
  TBaseGameObject* point = TaskPoint({{"cinematic_type", "zoom_in"},
                                      {"near_basis", ""},
                                      {"near_from_dist", "1"},
                                      {"near_to_dist", "1"},
                                      {"far_obj", ""},
                                      {"animation_time", "2,5"}});
  // The type is unknown here as well, but the last message is about the number, so the shot stops
  // at the bad number. A decimal comma is not accepted.
  EXPECT_THROW(gameCamera->StartCutScene(point, nullptr), ReportedFatal);
  EXPECT_NE(capture.LastMessage().find("2,5"), std::string::npos) << capture.LastMessage();
  point->Delete();
  gDeletedObjects->Tick(0);
  // The same keys with a readable number, so the call now gets as far as the unknown type.
  point = TaskPoint({{"cinematic_type", "zoom_in"},
                     {"near_basis", ""},
                     {"near_from_dist", "1"},
                     {"near_to_dist", "1"},
                     {"far_obj", ""},
                     {"animation_time", "2.5"}});
  EXPECT_THROW(gameCamera->StartCutScene(point, nullptr), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TGameCamera.StartCutScene : unknown cinematic_type = zoom_in");
  EXPECT_FLOAT_EQ(record.duration, 2.5f) << "the shot was handed over before the report";
  EXPECT_THROW(gameCamera->SetCameraParams(), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TGameCamera.SetCameraParams: не поддерживается");
  EXPECT_THROW(gameCamera->SetCameraAlign({"1", "x"}), ReportedFatal);
}

// --- the cut-scene component

class CutSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultConfig(gConfig);
    camera.reset(new CameraClass("generic"));
    done.reset(new CountingEvent());
    for (int i = 0; i < 4; ++i) {
      objects.push_back(TBaseRenderUnit::Create<SizedUnit>(nullptr));
      // The radii are 10, 20, 30 and 40. The units have not been placed yet; a test places those
      // whose position matters.
      objects.back()->radius = 10.0f * (i + 1);
    }
  }
  void TearDown() override {
    for (SizedUnit* unit : objects) unit->Free();
  }
  D3DXVECTOR3 Position() {
    D3DXVECTOR3 v;
    camera->GetPosition(v);
    return v;
  }
  D3DXVECTOR3 Target() {
    D3DXVECTOR3 v;
    camera->GetTarget(v);
    return v;
  }

  vesk_test::RestoreGlobals<TConfigRecord> restoreConfig{gConfig};
  EngineObjectPtr<CameraClass> camera;
  EngineObjectPtr<CountingEvent> done;
  std::vector<SizedUnit*> objects;
};

TEST_F(CutSceneTest, ZeroDurationEndsOnTheFirstStepAtTheStartOffsets) {
  objects[0]->PlaceAt(D3DXVECTOR3(0, 0, 0));
  objects[1]->PlaceAt(D3DXVECTOR3(0, 1000, 0));
  TCutSceneComponent shot(camera.get());
  TCutSceneRecord record;
  record.mode = CA_CUTMODE_FARLOCK | CA_CUTMODE_LOCK;
  record.aimObject = objects[1];
  record.nearFrom = D3DXVECTOR3(-1, 0, 0);
  // Start and end offsets point opposite ways, so the two ends can be told apart: a shot that
  // finished at fraction 1 would leave the camera at (0, 50, 0).
  record.nearTo = D3DXVECTOR3(1, 0, 0);
  record.nearFromDist = record.nearToDist = 50.0f;
  shot.SetCutSceneParams(done.get(), {objects[0]}, record);
  shot.Step(0.03f);
  EXPECT_EQ(done->fired, 1);
  EXPECT_FALSE(shot.Active());
  EXPECT_EQ(shot.Fraction(), 0.0f);
  // The basis looks from the object to the aim (+Y): its x axis is +Y, so the
  // start offset (-50, 0, 0) lies towards -Y.
  ExpectVectorNear(Position(), D3DXVECTOR3(0, -50, 0), 1e-3f);
  ExpectVectorNear(Target(), D3DXVECTOR3(0, 1000, 0), 1e-2f);
  // The shot is no longer active, so a further step must not raise the event again.
  shot.Step(0.03f);
  EXPECT_EQ(done->fired, 1) << "once";
}

// The three calls also fix the order of the checks. The orientation stays zero throughout, yet
// clearing the aim changes the message, so the aim is checked before the orientation. With an
// empty list the aim is still null, and the list is what gets reported, so it is checked first.
TEST_F(CutSceneTest, MoveToObjectWithAZeroOrientationIsAnError) {
  ErrorCapture capture;
  TCutSceneComponent shot(camera.get());
  TCutSceneRecord record;
  record.mode = CA_CUTMODE_ORI | CA_CUTMODE_MOVETOOBJ;
  record.aimObject = objects[1];
  EXPECT_THROW(shot.SetCutSceneParams(done.get(), {objects[0]}, record), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TCutSceneComponent.SetCutSceneParams: ivalid param for move_to_obj mode: Ori = 0");
  record.aimObject = nullptr;
  EXPECT_THROW(shot.SetCutSceneParams(done.get(), {objects[0]}, record), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(),
            "TCutSceneComponent.SetCutSceneParams : Mode = CA_CUTMODE_MOVETOOBJ, but AIMObj = nil");
  EXPECT_THROW(shot.SetCutSceneParams(done.get(), {}, record), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TCutSceneComponent.SetCutSceneParams : BRUList.Count = 0");
}

TEST_F(CutSceneTest, MoveToObjectLooksAlongTheOrientationInTheBasisTowardsTheAim) {
  objects[0]->PlaceAt(D3DXVECTOR3(0, 0, 0));
  objects[1]->PlaceAt(D3DXVECTOR3(0, 1000, 0));
  TCutSceneComponent shot(camera.get());
  TCutSceneRecord record;
  record.mode = CA_CUTMODE_ORI | CA_CUTMODE_MOVETOOBJ;
  record.aimObject = objects[1];
  record.ori = D3DXVECTOR3(2, 0, 0);  // straight ahead in the basis
  record.duration = 1.0f;
  shot.SetCutSceneParams(done.get(), {objects[0]}, record);
  // Half of the 1 s shot, so the camera should have covered 0.5 × 1000 = 500 along Y.
  shot.Step(0.5f);
  D3DXVECTOR3 direction;
  camera->GetDirection(direction);
  // The basis has its x axis from the first object to the aim, here world +Y, so an orientation
  // along x must come out along +Y with nothing left in world x.
  EXPECT_NEAR(direction.x, 0.0f, 1e-2f);
  EXPECT_GT(direction.y, 0.0f) << "towards the aim";
  EXPECT_NEAR(Position().y, 500.0f, 1.0f) << "half way from the first object to the aim";
}

TEST_F(CutSceneTest, AGroupIsSeenFromTheMemberNearestItsCentreScaledByItsExtentWhenAuto) {
  objects[0]->PlaceAt(D3DXVECTOR3(-100, 0, 0));
  objects[1]->PlaceAt(D3DXVECTOR3(10, 0, 0));  // nearest the centre (0, 0, 0)
  objects[2]->PlaceAt(D3DXVECTOR3(90, 0, 0));
  objects[3]->PlaceAt(D3DXVECTOR3(0, 5000, 0));  // the aim, out of the group
  // The centre is the mean of x = -100, 10 and 90, which is 0, and the farthest member is 100 away
  // from it; the radii are not added. With the auto basis the distance 2 is multiplied by that 100
  // and gives 200, without it 2 stays 2.
  const struct {
    uint8_t nearBasisAuto;
    float distance;
  } cases[] = {{1, 2.0f * 100.0f}, {0, 2.0f}};
  for (const auto& c : cases) {
    TCutSceneComponent shot(camera.get());
    TCutSceneRecord record;
    record.mode = CA_CUTMODE_FARLOCK | CA_CUTMODE_LOCK;
    record.aimObject = objects[3];
    // Start and end are the same, so the result does not depend on how far the shot has run. The
    // offset points along Z, which keeps the camera right above the chosen member.
    record.nearFrom = record.nearTo = D3DXVECTOR3(0, 0, 1);
    record.nearFromDist = record.nearToDist = 2.0f;
    record.nearBasisAuto = c.nearBasisAuto;
    record.duration = 1.0f;
    shot.SetCutSceneParams(done.get(), {objects[0], objects[1], objects[2]}, record);
    shot.Step(0.1f);
    ExpectVectorNear(Position(), D3DXVECTOR3(10, 0, c.distance), 1e-2f);
  }
}

TEST_F(CutSceneTest, MiddleLookDistanceGrowsWithTheScreenFraction) {
  objects[0]->PlaceAt(D3DXVECTOR3(0, 0, 0));
  objects[1]->PlaceAt(D3DXVECTOR3(200, 0, 0));  // half distance 100
  // The factors match 1 / tan((0.5 - fraction) × 100 degrees): 50 degrees gives 0.839, 25 gives
  // 2.145 and 1 gives 57.29. At one half the angle would be zero and the distance would have no
  // bound, so the fraction has to stay below it.
  const struct {
    float fraction;
    float times;
  } cases[] = {{0.0f, 0.839f}, {0.25f, 2.145f}, {0.49f, 57.29f}};
  for (const auto& c : cases) {
    TCutSceneComponent shot(camera.get());
    TCutSceneRecord record;
    record.mode = CA_CUTMODE_MIDDLELOOK | CA_CUTMODE_LOCK;
    record.aimObject = objects[1];
    record.screenFraction = c.fraction;
    record.duration = 1.0f;
    shot.SetCutSceneParams(done.get(), {objects[0]}, record);
    // The distance is divided by half the gap between the two centres, 200 / 2 = 100, to get the
    // bare factor. The tolerance is 0.2 percent of the expected factor, since the factors differ
    // so widely in size.
    EXPECT_NEAR(shot.MiddleDistance() / 100.0f, c.times, c.times * 2e-3f) << c.fraction;
    shot.Step(0.1f);
    // The camera stands at that distance from the midpoint of the two objects, (100, 0, 0), and
    // also looks at that point.
    EXPECT_NEAR(Vec3Length(Position() - D3DXVECTOR3(100, 0, 0)), shot.MiddleDistance(), 0.05f);
    ExpectVectorNear(Target(), D3DXVECTOR3(100, 0, 0), 1e-2f);
  }
}

}  // namespace
