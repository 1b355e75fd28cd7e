/*
 * Keeps camera tracks as trees of game objects, edits them through text actions and plays them as
 * one spline. Play picks the tracks with the lowest and highest num; then the callback events of
 * points and tracks chain from one to the next, each point adding a waypoint to wayPoints_. Once
 * the chain has ended, startPlayback gives the whole list to the game camera together with
 * callback_, whose event stops playback or starts another lap. The chain relies on Event running
 * its handler before it returns. Playing order comes from the num values, not from the order of
 * the children.
 */
#include "camera/CE_CameraPlayer.h"

#include <typeinfo>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"

// Set by makeChildren of the player that sits at the top of the tree under the name
// "cameraPlayer"; Free and the destructor reset it.
TCameraPlayer* gCameraPlayer = nullptr;
std::function<void(const std::string& text)> gCameraPointLabel;

namespace {

constexpr int32_t kNoNumber = 99999999;  // the search bound of the smallest number

// A missing child, or one of another type, gives the zero vector.
D3DXVECTOR3 vectorOf(TBaseGameObject* node, const char* name) {
  D3DXVECTOR3 v(0, 0, 0);
  if (auto* vector = dynamic_cast<TGameObjectVectorParam*>(node->GetObj(name))) vector->GetVector(v.x, v.y, v.z);
  return v;
}

void setVector(TBaseGameObject* node, const char* name, const D3DVECTOR& v) {
  if (auto* vector = dynamic_cast<TGameObjectVectorParam*>(node->GetObj(name))) vector->SetVector(v.x, v.y, v.z);
}

int32_t intOf(TBaseGameObject* node, const char* name) {
  auto* param = dynamic_cast<TGameObjectIntParam*>(node->GetObj(name));
  return param ? param->Value() : 0;
}

// Reads through the base class, so it takes other parameter types than intOf does, but the child
// has to exist: there is no fallback value.
float floatOf(TBaseGameObject* node, const char* name) {
  return node->GetObj(name)->singleValue();
}

std::string textOf(TBaseGameObject* node, const char* name) {
  return node->GetObj(name)->stringValue();
}

void showPointNumber(int32_t number) {
  if (!gCameraPointLabel) {
    WriteLog("feCurrentPointInd: no interface label, step skipped");
    return;
  }
  gCameraPointLabel(IntToText(number));
}

// Copies the matching children into a vector before the caller touches them, so a caller may
// delete or renumber them while looping, as Reset and NewPoint do. Children of other types are
// left out.
template <typename T>
std::vector<T*> childrenOf(TBaseGameObject* list) {
  std::vector<T*> found;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child))
    if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
  return found;
}

// The member with the smallest "num" above `above` (or the largest below
// `below` and not negative), by the members' Num().
template <typename T>
T* smallestAbove(const std::vector<T*>& members, int32_t above) {
  T* best = nullptr;
  // The bound falls with each better match. With nums 0, 20, 10 and above = 0, it goes to 20, then
  // to 10, and 10 is returned. A num of kNoNumber or more is not found.
  int32_t bound = kNoNumber;
  for (T* member : members) {
    const int32_t num = member->Num()->Value();
    // Strict comparisons: among members with equal nums the first one iterated wins.
    if (num > above && num < bound) bound = num, best = member;
  }
  return best;
}

template <typename T>
T* largestBelow(const std::vector<T*>& members, int32_t below) {
  T* best = nullptr;
  // Starting at -1 keeps negative nums out while still accepting 0.
  int32_t bound = -1;
  for (T* member : members) {
    const int32_t num = member->Num()->Value();
    if (num < below && num > bound) bound = num, best = member;
  }
  return best;
}

template <typename T>
T* largest(const std::vector<T*>& members) {
  // One past kNoNumber, so that a member numbered exactly kNoNumber still counts. Null for an
  // empty list.
  return largestBelow(members, kNoNumber + 1);
}

template <typename T>
T* named(const std::vector<T*>& members, const std::string& name) {
  for (T* member : members)
    if (member->Name() == name) return member;
  return nullptr;
}

}  // namespace

// --- point

void TCameraTaskPoint::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TCameraTaskPoint::CreateCached() {
  // After a pooled use the children are gone with the deletion.
  callback_ = nullptr;
  num_ = nullptr;
}

void TCameraTaskPoint::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  // A null callback_ is the sign that the children have to be built; otherwise the existing ones
  // are kept.
  if (!callback_) makeChildren();
}

void TCameraTaskPoint::makeChildren() {
  callback_ = CreateChild<TGameEvent>("callback", this);
  // The player is looked up through the parents each time the event fires, so a point outside a
  // track or player does nothing.
  callback_->SetEventFunc([this](TEngineObject*, TEngineObject*) {
    TCameraTrack* track = Track();
    TCameraPlayer* player = track ? track->Player() : nullptr;
    if (player) player->PointCallback(this);
  });
  // A copy of the name at this moment; NewPoint renames the point afterwards and has to write it
  // again.
  CreateChild<TGameObjectStringParam>("name", this)->setValue(Name());
  num_ = CreateChild<TGameObjectIntParam>("num", this);
  CreateChild<TGameObjectVectorParam>("position", this);
  CreateChild<TGameObjectVectorParam>("direction", this);
  CreateChild<TGameObjectVectorParam>("upvector", this);
  CreateChild<TGameObjectSubParam>("moveTime", this);
  CreateChild<TGameObjectStringParam>("directionObj", this);
  CreateChild<TGameObjectIntParam>("useSpline", this)->setValue(1);
  CreateChild<TGameObjectSubParam>("speed", this)->setValue(100.0f);
  // With this default a new point takes its time from the speed of 100, not from moveTime, until
  // the value is changed.
  CreateChild<TGameObjectIntParam>("useVelocity", this)->setValue(1);
}

// The direct parent is the track's "points" list, so the track is two levels up.
TCameraTrack* TCameraTaskPoint::Track() {
  return Parent() ? dynamic_cast<TCameraTrack*>(Parent()->Parent()) : nullptr;
}

// --- track

void TCameraTrack::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

// Forgets the pointers of the previous use, so that InitCached finds callback_ null and builds new
// children.
void TCameraTrack::CreateCached() {
  callback_ = nullptr;
  num_ = nullptr;
  points_ = nullptr;
  curPoint_ = nullptr;
  endPoint_ = nullptr;
  pointCounter_ = nullptr;
}

void TCameraTrack::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  if (!callback_) makeChildren();
}

void TCameraTrack::makeChildren() {
  callback_ = CreateChild<TGameEvent>("callback", this);
  // Fired by PointCallback when the track's end point has been added.
  callback_->SetEventFunc([this](TEngineObject*, TEngineObject*) {
    if (TCameraPlayer* player = Player()) player->TrackCallback(this);
  });
  CreateChild<TGameObjectStringParam>("name", this);
  num_ = CreateChild<TGameObjectIntParam>("num", this);
  points_ = CreateChild<TBaseGameObjectList>("points", this);
  // Has to match the name under which CE_RegisterCameraPlayerClasses registers the class.
  points_->SetChildClass("TCameraTaskPoint");
  curPoint_ = CreateChild<TGameObjectStringParam>("curPoint", this);
  endPoint_ = CreateChild<TGameObjectStringParam>("endPoint", this);
  pointCounter_ = CreateChild<TGameObjectIntParam>("pointCounter", this);
}

TCameraPlayer* TCameraTrack::Player() {
  return Parent() ? dynamic_cast<TCameraPlayer*>(Parent()->Parent()) : nullptr;
}

TCameraTaskPoint* TCameraTrack::FirstPoint() {
  // Above -1 means 0 is the lowest num that counts; points with negative nums are passed over.
  return smallestAbove(childrenOf<TCameraTaskPoint>(points_), -1);
}

TCameraTaskPoint* TCameraTrack::LastPoint() {
  return largest(childrenOf<TCameraTaskPoint>(points_));
}

// Null both when no point has this name and when it is already the last. With nums 0, 10 and 20,
// the point at 10 leads to the one at 20.
TCameraTaskPoint* TCameraTrack::NextPoint(const std::string& name) {
  const auto points = childrenOf<TCameraTaskPoint>(points_);
  TCameraTaskPoint* from = named(points, name);
  return from ? smallestAbove(points, from->Num()->Value()) : nullptr;
}

TCameraTaskPoint* TCameraTrack::PrevPoint(const std::string& name) {
  const auto points = childrenOf<TCameraTaskPoint>(points_);
  TCameraTaskPoint* from = named(points, name);
  return from ? largestBelow(points, from->Num()->Value()) : nullptr;
}

// --- cut-scene holder

void TCameraTaskPoint2::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TCameraTaskPoint2::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  // This class keeps no child pointers, so the child itself is looked up to tell whether the
  // children exist.
  if (!FindChild("onDone")) makeChildren();
}

void TCameraTaskPoint2::makeChildren() {
  CreateChild<TGameEvent>("onDone", this)->SetEventFunc([](TEngineObject*, TEngineObject*) {});
}

// --- player

void TCameraPlayer::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

// Besides the child pointers, the waypoints and the playing flag of the previous use are dropped,
// so a reused player starts out stopped.
void TCameraPlayer::CreateCached() {
  doTask_ = nullptr;
  startTask_ = endTasks_ = newCallback_ = callback_ = nullptr;
  tracks_ = nullptr;
  curTrack_ = endTrack_ = nullptr;
  trackCounter_ = loop_ = nullptr;
  wayPoints_.clear();
  playing_ = false;
}

void TCameraPlayer::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  if (!doTask_) makeChildren();
}

void TCameraPlayer::Free() {
  // Another player may hold the global by now, so it is cleared only if it still points here.
  if (gCameraPlayer == this) gCameraPlayer = nullptr;
  TBaseGameObjectList::Free();
}

void TCameraPlayer::makeChildren() {
  doTask_ = CreateChild<TCameraTaskPoint2>("doTask", this);
  startTask_ = CreateChild<TGameEvent>("startTask", this);
  startTask_->SetEventFunc([this](TEngineObject*, TEngineObject*) {
    // newCallback_ goes along as the camera's event for the shot; its handler below calls the
    // script's camera.callback().
    if (gGameCamera && gGameCamera->Camera()) gGameCamera->StartCutScene(doTask_, newCallback_);
  });
  endTasks_ = CreateChild<TGameEvent>("endTasks", this);
  endTasks_->SetEventFunc([](TEngineObject*, TEngineObject*) {
    if (gGameCamera && gGameCamera->Camera()) gGameCamera->StopCutScene();
  });
  newCallback_ = CreateChild<TGameEvent>("newCallback", this);
  newCallback_->SetEventFunc([](TEngineObject*, TEngineObject*) {
    if (gLuaMachine) gLuaMachine->RunCommand("camera.callback()");
  });
  callback_ = CreateChild<TGameEvent>("callback", this);
  // startPlayback passes this event to the spline, which makes trackDone the end of a lap.
  callback_->SetEventFunc([this](TEngineObject*, TEngineObject*) { trackDone(); });
  tracks_ = CreateChild<TBaseGameObjectList>("tracks", this);
  tracks_->SetChildClass("TCameraTrack");
  curTrack_ = CreateChild<TGameObjectStringParam>("curTrack", this);
  endTrack_ = CreateChild<TGameObjectStringParam>("endTrack", this);
  trackCounter_ = CreateChild<TGameObjectIntParam>("trackCounter", this);
  loop_ = CreateChild<TGameObjectIntParam>("loop", this);
  // Only a player whose parent has no parent itself becomes the global one; the same name deeper
  // in the tree has no effect.
  if (Parent() && !Parent()->Parent() && Name() == "cameraPlayer") gCameraPlayer = this;
}

TCameraPlayer::~TCameraPlayer() {
  if (gCameraPlayer == this) gCameraPlayer = nullptr;
}

// The action is argument 2 and its parameter argument 3. A missing one becomes empty text, and an
// empty action ends in the error report of Action. Nothing is returned to the script.
int TCameraPlayer::Execute(lua_State* state) {
  const std::string action = ScriptArgCount(state) >= 2 ? ScriptArgText(state, 2) : std::string();
  const std::string parameter = ScriptArgCount(state) >= 3 ? ScriptArgText(state, 3) : std::string();
  Action(action, parameter);
  return 0;
}

void TCameraPlayer::Action(const std::string& action, const std::string& parameter) {
  if (action == "delPoint") {
    if (TCameraTrack* track = FindTrack(curTrack_->Value())) {
      // The name is read before curPoint is emptied, and curPoint is emptied before the deletion,
      // so the track does not go on naming a point that is gone.
      const std::string pointName = track->CurPoint()->Value();
      track->CurPoint()->setValue("");
      if (TBaseGameObject* point = track->Points()->FindChild(pointName)) point->Delete();
    }
  } else if (action == "overwrite") {
    // Stores the camera's present view in the current point; its num, and so its place in the
    // track, stays as it is.
    if (TCameraTrack* track = FindTrack(curTrack_->Value()))
      if (auto* point = dynamic_cast<TCameraTaskPoint*>(track->Points()->FindChild(track->CurPoint()->Value())))
        record(track, point);
  } else if (action == "freeFly") {
    if (gGameCamera && gGameCamera->Camera()) gGameCamera->SetFreeLookMode();
    if (gLuaMachine) gLuaMachine->RunCommand("iDesktop.SetMode(\"imSpace\")");
  } else if (action == "nextPoint") {
    if (TCameraTrack* track = FindTrack(parameter)) {
      // The track becomes the current one even if no further point follows.
      curTrack_->setValue(parameter);
      if (TCameraTaskPoint* point = track->NextPoint(track->CurPoint()->Value())) goToPoint(track, point);
    }
  } else if (action == "prevPoint") {
    if (TCameraTrack* track = FindTrack(parameter))
      if (TCameraTaskPoint* point = track->PrevPoint(track->CurPoint()->Value())) goToPoint(track, point);
  } else if (action == "play") {
    Play();
  } else if (action == "stop") {
    Stop();
  } else if (action == "save") {
    SaveToFile(parameter);
  } else if (action == "load") {
    // Removes the present tracks first, so the loaded ones do not mix with them.
    Reset();
    LoadFromFile(parameter);
  } else if (action == "pause") {
  } else if (action == "newTrack") {
    NewTrack(parameter);
  } else if (action == "newPoint") {
    if (TCameraTrack* track = FindTrack(parameter)) NewPoint(track);
  } else {
    ReportError("TCameraPlayer.Execute error: action- \"" + action + "\" не используется", "mhl");
  }
}

TCameraTrack* TCameraPlayer::FindTrack(const std::string& name) {
  return named(childrenOf<TCameraTrack>(tracks_), name);
}

TCameraTrack* TCameraPlayer::firstTrack() {
  return smallestAbove(childrenOf<TCameraTrack>(tracks_), -1);
}

TCameraTrack* TCameraPlayer::lastTrack() {
  return largest(childrenOf<TCameraTrack>(tracks_));
}

TCameraTrack* TCameraPlayer::nextTrack(TCameraTrack* track) {
  return smallestAbove(childrenOf<TCameraTrack>(tracks_), track->Num()->Value());
}

void TCameraPlayer::Play() {
  // Stopping also empties wayPoints_; otherwise the new path would be appended to the old one.
  if (playing_) Stop();
  TCameraTrack* first = firstTrack();
  TCameraTrack* last = lastTrack();
  if (!first || !last) {
    ReportError("TCameraPlayer.playTracks error", "mhl");
    return;
  }
  playTracks(first, last);
}

void TCameraPlayer::playTracks(TCameraTrack* from, TCameraTrack* to) {
  // TrackCallback only climbs to higher nums, so an end track below the start would never be
  // reached.
  if (to->Num()->Value() < from->Num()->Value()) {
    ReportError("TCameraPlayer.playTracks", "mhl");
    return;
  }
  // Has to be set before trackPlay: the callbacks started there compare each finished track with
  // it.
  endTrack_->setValue(to->Name());
  trackPlay(from);
  startPlayback();
}

void TCameraPlayer::trackPlay(TCameraTrack* track) {
  TCameraTaskPoint* first = track->FirstPoint();
  TCameraTaskPoint* last = track->LastPoint();
  if (!first || !last) {
    ReportError("TCameraTrack.play error: empty track", "mhl");
    return;
  }
  curTrack_->setValue(track->Name());
  if (last->Num()->Value() < first->Num()->Value()) {
    ReportError("TCameraTrack.play error", "mhl");
    return;
  }
  // Set before the first point is added, because PointCallback compares against it to find the end
  // of the track.
  track->EndPoint()->setValue(last->Name());
  appendPoint(track, first);
}

void TCameraPlayer::appendPoint(TCameraTrack* track, TCameraTaskPoint* point) {
  // curPoint moves along with the chain, so after a full run it names the last point of the track.
  track->CurPoint()->setValue(point->Name());
  TWayPoint way;
  way.position = vectorOf(point, "position");
  way.direction = vectorOf(point, "direction");
  way.up = vectorOf(point, "upvector");
  way.time = floatOf(point, "moveTime");
  way.speed = floatOf(point, "speed");
  // Only the low byte is kept: 1 stays 1, but 256 becomes 0.
  way.spline = static_cast<uint8_t>(intOf(point, "useSpline") & 0xFF);
  // Only a value of exactly 1 turns this on; 2 counts as off.
  way.useSpeed = intOf(point, "useVelocity") == 1 ? 1 : 0;
  const std::string objectName = textOf(point, "directionObj");
  if (!objectName.empty()) way.object = CE_SceneObjectUnit(objectName);
  wayPoints_.push_back(way);
  // Comes last, since its handler adds the next point: raised before the push_back, it would put
  // the waypoints in reverse order.
  point->Callback()->Event();
}

// Continues the chain. For points A at 0 and B at 10 with B as the end point, A's event adds B,
// and B's event finds its own name in endPoint and fires the track's event instead.
void TCameraPlayer::PointCallback(TCameraTaskPoint* point) {
  TCameraTrack* track = point->Track();
  if (track->EndPoint()->Value() != point->Name()) {
    TCameraTaskPoint* next = track->NextPoint(point->Name());
    if (!next) {
      ReportError("TCameraPlayer: no point after " + point->GetDebugPath(), "mhl");
      return;
    }
    appendPoint(track, next);
  } else {
    track->Callback()->Event();
  }
}

void TCameraPlayer::TrackCallback(TCameraTrack* track) {
  // The end of the whole chain: nothing more is added, and control returns through the nested
  // events to playTracks.
  if (endTrack_->Value() == track->Name()) return;
  TCameraTrack* next = nextTrack(track);
  if (!next) {
    ReportError("TCameraPlayer: no track after " + track->GetDebugPath(), "mhl");
    return;
  }
  trackPlay(next);
}

void TCameraPlayer::startPlayback() {
  if (!gGameCamera || !gGameCamera->Camera()) {
    WriteLog("TCameraPlayer: no game camera, playback skipped");
    return;
  }
  // Free look is off while the spline drives the camera; stopPlayback turns it on again.
  gGameCamera->ResetFreeLookMode();
  gGameCamera->StartSpline();
  playing_ = true;
  gGameCamera->SetSplinePoints(wayPoints_, callback_);
  gGameCamera->ResumeSpline();
}

// Stop empties the waypoint list before Play collects it again for the next lap. Any value of loop
// other than 0 repeats.
void TCameraPlayer::trackDone() {
  Stop();
  if (loop_->Value() != 0) Play();
}

void TCameraPlayer::Stop() {
  // An empty curTrack means that no track was played or chosen since Reset, so there is nothing to
  // stop. Stopping leaves the name in place.
  if (!curTrack_->Value().empty()) stopPlayback();
}

void TCameraPlayer::stopPlayback() {
  if (gGameCamera && gGameCamera->Camera()) {
    gGameCamera->ResetSplineComponent();
    gGameCamera->StopSpline();
    gGameCamera->SetFreeLookMode();
  }
  // Done even without a game camera, so the player's own state is cleared in either case.
  playing_ = false;
  wayPoints_.clear();
}

void TCameraPlayer::Reset() {
  // Comes before curTrack_ is emptied below, because Stop does nothing when that name is empty.
  Stop();
  for (TCameraTrack* track : childrenOf<TCameraTrack>(tracks_)) track->Delete();
  loop_->setValue(0);
  curTrack_->setValue("");
}

// The label and curPoint change even without a game camera, so stepping through the points still
// works; only the view stays put.
void TCameraPlayer::goToPoint(TCameraTrack* track, TCameraTaskPoint* point) {
  showPointNumber(point->Num()->Value());
  if (gGameCamera && gGameCamera->Camera()) {
    gGameCamera->SetPosition(vectorOf(point, "position"));
    gGameCamera->SetDirection(vectorOf(point, "direction"));
    gGameCamera->SetUp(vectorOf(point, "upvector"));
  }
  track->CurPoint()->setValue(point->Name());
}

// Without a game camera the point keeps its stored vectors, but moveTime is still set to 1 and the
// point still becomes current.
void TCameraPlayer::record(TCameraTrack* track, TCameraTaskPoint* point) {
  showPointNumber(point->Num()->Value());
  if (gGameCamera && gGameCamera->Camera()) {
    D3DXVECTOR3 v;
    gGameCamera->GetPosition(v);
    setVector(point, "position", v);
    gGameCamera->GetDirection(v);
    setVector(point, "direction", v);
    gGameCamera->GetUp(v);
    setVector(point, "upvector", v);
  }
  if (auto* moveTime = dynamic_cast<TGameObjectSubParam*>(point->GetObj("moveTime"))) moveTime->setValue(1.0f);
  track->CurPoint()->setValue(point->Name());
}

TCameraTrack* TCameraPlayer::NewTrack(const std::string& name) {
  auto* track = CreateChild<TCameraTrack>(name, tracks_);
  track->Num()->setValue(trackCounter_->Value());
  static_cast<TGameObjectStringParam*>(track->GetObj("name"))->setValue(name);
  // Steps of 10 leave gaps between tracks: a counter of 30 gives this track num 30 and the next
  // one 40.
  trackCounter_->setValue(trackCounter_->Value() + 10);
  return track;
}

TCameraTaskPoint* TCameraPlayer::NewPoint(TCameraTrack* track) {
  // Has to be looked up before record, which makes the new point the current one.
  auto* current = dynamic_cast<TCameraTaskPoint*>(track->Points()->FindChild(track->CurPoint()->Value()));
  auto* point = CreateChild<TCameraTaskPoint>("point_", track->Points());
  point->AppendHexToName();
  // makeChildren copied the name before the hex part was added, so the child is brought up to
  // date.
  static_cast<TGameObjectStringParam*>(point->GetObj("name"))->setValue(point->Name());
  // A provisional number that puts the point at the end; it stays if the track had no current
  // point.
  point->Num()->setValue(track->PointCounter()->Value());
  record(track, point);
  track->PointCounter()->setValue(track->PointCounter()->Value() + 10);
  if (current) {
    // Inserts right after the current point. With points 0, 10, 20 and the current one at 0, after
    // is 10: the points at 10 and 20 move to 20 and 30, and the new one takes 10. The counter has
    // gone from 30 to 40, so it still lies above the highest num.
    const int32_t after = current->Num()->Value() + 10;
    // The new point is left out of the shift, as its own number is set just after the loop.
    for (TCameraTaskPoint* other : childrenOf<TCameraTaskPoint>(track->Points()))
      if (other != point && other->Num()->Value() >= after) other->Num()->setValue(other->Num()->Value() + 10);
    point->Num()->setValue(after);
  }
  // record showed the provisional number, so the label is updated with the final one.
  showPointNumber(point->Num()->Value());
  return point;
}

void CE_RegisterCameraPlayerClasses() {
  // Later calls return at once, so each class is registered a single time.
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterGameObjectClass<TCameraTaskPoint>("TCameraTaskPoint");
  RegisterGameObjectClass<TCameraTaskPoint2>("TCameraTaskPoint2");
  RegisterGameObjectClass<TCameraTrack>("TCameraTrack");
  RegisterGameObjectClass<TCameraPlayer>("TCameraPlayer");
}
