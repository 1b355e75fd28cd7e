// Camera tracks kept in the game-object tree: the player "cameraPlayer" holds
// numbered tracks of numbered points; playing them flies the camera through
// all their points as one way-point list. The player also starts cut-scene
// shots from its "doTask" point and offers the scripts editing actions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "camera/CE_CameraComponents.h"
#include "core/ge_events.h"
#include "core/ge_param.h"

class TCameraTrack;
class TCameraPlayer;

// The camera classes have no pool of their own: a pooled node of one waits
// bare and gets the children of a plain one when it is taken.
class TCameraTaskPoint : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  TGameEvent* Callback() const { return callback_; }
  TGameObjectIntParam* Num() const { return num_; }
  TCameraTrack* Track();  // nil outside a track's "points"

 private:
  void makeChildren();
  TGameEvent* callback_ = nullptr;
  TGameObjectIntParam* num_ = nullptr;
};

class TCameraTrack : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  TGameEvent* Callback() const { return callback_; }
  TGameObjectIntParam* Num() const { return num_; }
  TBaseGameObject* Points() const { return points_; }
  TGameObjectStringParam* CurPoint() const { return curPoint_; }
  TGameObjectStringParam* EndPoint() const { return endPoint_; }
  TGameObjectIntParam* PointCounter() const { return pointCounter_; }
  TCameraPlayer* Player();  // nil outside a player's "tracks"

  // Points by "num": the first, the last, the next after and the one before
  // the named point; nil when there is none.
  TCameraTaskPoint* FirstPoint();
  TCameraTaskPoint* LastPoint();
  TCameraTaskPoint* NextPoint(const std::string& name);
  TCameraTaskPoint* PrevPoint(const std::string& name);

 private:
  void makeChildren();
  TGameEvent* callback_ = nullptr;
  TGameObjectIntParam* num_ = nullptr;
  TBaseGameObjectList* points_ = nullptr;
  TGameObjectStringParam* curPoint_ = nullptr;
  TGameObjectStringParam* endPoint_ = nullptr;
  TGameObjectIntParam* pointCounter_ = nullptr;
};

// The cut-scene parameter holder; scripts add the shot's keys.
class TCameraTaskPoint2 : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;

 private:
  void makeChildren();
};

class TCameraPlayer : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  void Free() override;                    // a pooled player stays in its pool, no longer the game's
  int Execute(lua_State* state) override;  // action, parameter; no results
  // The action table of Execute.
  void Action(const std::string& action, const std::string& parameter);

  void Play();
  void Stop();
  void Reset();
  bool Playing() const { return playing_; }
  const std::vector<TWayPoint>& CollectedPoints() const { return wayPoints_; }
  TCameraTrack* NewTrack(const std::string& name);
  TCameraTaskPoint* NewPoint(TCameraTrack* track);
  TCameraTrack* FindTrack(const std::string& name);  // nil when missing
  TCameraTaskPoint2* DoTask() const { return doTask_; }

  // Collecting: called by the points' and tracks' callbacks.
  void PointCallback(TCameraTaskPoint* point);
  void TrackCallback(TCameraTrack* track);

 protected:
  ~TCameraPlayer() override;

 private:
  void makeChildren();
  void playTracks(TCameraTrack* from, TCameraTrack* to);
  void trackPlay(TCameraTrack* track);
  void appendPoint(TCameraTrack* track, TCameraTaskPoint* point);
  void startPlayback();
  void stopPlayback();
  void trackDone();
  void goToPoint(TCameraTrack* track, TCameraTaskPoint* point);
  void record(TCameraTrack* track, TCameraTaskPoint* point);
  TCameraTrack* firstTrack();
  TCameraTrack* lastTrack();
  TCameraTrack* nextTrack(TCameraTrack* track);

  TCameraTaskPoint2* doTask_ = nullptr;
  TGameEvent* startTask_ = nullptr;
  TGameEvent* endTasks_ = nullptr;
  TGameEvent* newCallback_ = nullptr;
  TGameEvent* callback_ = nullptr;
  TBaseGameObjectList* tracks_ = nullptr;
  TGameObjectStringParam* curTrack_ = nullptr;
  TGameObjectStringParam* endTrack_ = nullptr;
  TGameObjectIntParam* trackCounter_ = nullptr;
  TGameObjectIntParam* loop_ = nullptr;
  std::vector<TWayPoint> wayPoints_;
  bool playing_ = false;
};

extern TCameraPlayer* gCameraPlayer;

// The interface label that shows the current point's number; installed by
// the interface. Until then the step is logged and skipped.
extern std::function<void(const std::string& text)> gCameraPointLabel;

void CE_RegisterCameraPlayerClasses();
