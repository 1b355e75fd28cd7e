// Object tasks: every ship's "tasks" runs its orders (fly, wait, shoot, fire
// an AI event, send a message ...) one after the other. A task is queued with
// its method "isLast" or "isFirst", the queue starts when "tasks" is
// executed, and a finished task removes itself, which starts the next one.
// The task managers under "sequences" hold template queues that
// TTaskuseSequence copies into a ship's queue.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/ge_events.h"
#include "core/ge_param.h"

class TGameObject;
class TGameObjTask;
class TGameObjectFreeLink;

// What tasks ask of a ship's AI model ("ai") beyond its children: the AI
// models implement it.
class IGameAiModel : public virtual IEngineObject {
 public:
  // Tells the ship's allies: their models' event named by the message fires.
  virtual void sendMessage(const std::string& message) = 0;

 protected:
  ~IGameAiModel() = default;
};

class TGameObjTaskManager : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void Delete() override;
  int Execute(lua_State* state) override;  // any action: StartNext; no Lua results

  // Starts the head of the queue unless a task runs; an empty queue is flushed.
  void StartNext();
  // Empties the queue and deletes every task in it (the running one too).
  virtual void Flush();
  void StopCurTask();  // the running task removes itself and the next starts
  // Replaces the queue by the named sequence: flush, a TTaskuseSequence named
  // prefix + its handle for selfObj pushed first, then the queue starts.
  void RunSequence(const std::string& sequenceId, const std::string& prefix, TEngineObject* selfObj);

  TGameObjTask* CurTask() const { return current_; }
  TGameObjTask* Head() const { return head_; }
  TGameObjTask* Tail() const { return tail_; }
  TGameObjectStringParam* CurTaskName() const { return curTask_; }
  TGameObjectIntParam* NewUid() const { return newUid_; }

 private:
  friend class TGameObjTask;
  void makeChildren();
  bool isQueued(const TGameObjTask* task) const;
  // Out of the queue; clears the running task (and "curTask" when
  // clearName) when it was.
  void unlink(TGameObjTask* task, bool clearName = true);

  TGameObjectStringParam* curTask_ = nullptr;
  TGameObjectIntParam* newUid_ = nullptr;
  TGameObjTask* current_ = nullptr;
  TGameObjTask* head_ = nullptr;
  TGameObjTask* tail_ = nullptr;
};

class TGameObjTask : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;  // the manager's "newUid" + 1
  void CreateCached() override;
  // A task from a pool: out of any queue, "newUid" + 1, counted in "gameTaskCounter".
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;                               // leaves the queue; a pooled task goes back with its children
  void SetParent(TBaseGameObject* newParent) override;  // a task moved away leaves its queue
  void Free() override;

  virtual void PushFirst();  // right after the head (the running task)
  virtual void PushLast();
  virtual void Start() {}
  virtual void Finish() { RemoveAndStartNext(); }
  virtual void RemoveAndStartNext();

  TGameObjTaskManager* Manager() const;  // the parent; nil when it is none
  TGameObjTask* Next() const { return next_; }
  TGameObjTask* Prev() const { return prev_; }
  TGameObjectFreeLink* SelfObj() const { return selfObj_; }
  TGameObject* SelfShip() const;  // the "selfObj" as a ship; nil otherwise

 protected:
  // The "selfObj" ship, its AI model and the model's "defCurObj"; each is
  // reported ("mhl") when missing or of another kind.
  TGameObject* requireShip(const char* who) const;
  TBaseGameObject* requireAi(const char* who) const;
  TGameObjectFreeLink* defCurObjLink(const char* who) const;

 private:
  friend class TGameObjTaskManager;
  void makeChildren();

  TGameObjectFreeLink* selfObj_ = nullptr;
  TGameObjTask* next_ = nullptr;
  TGameObjTask* prev_ = nullptr;
  bool counted_ = false;  // in "gameTaskCounter" while it is out of its pool
};

// A parameter of a task class: a child of its kind, made with its initial
// value.
struct TTaskParam {
  enum Kind { kText, kSingle, kLink };
  Kind kind;
  const char* name;
  float initial = 0.0f;
};

// Waits "time" seconds after its start, then finishes; every task class
// derives from it and does its one action at the start.
class TTaskwait : public TGameObjTask {
 public:
  // The class's own parameters; a class that has none copies "time" and
  // "timeLeft" instead.
  void CopyTo(TBaseGameObject* target) override;
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // 0.3 s, nothing waited, the own parameters at their initial values.
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;  // the tick stops first
  void Start() override;   // the tick starts
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TonTick* OnTick() const { return onTick_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }

 protected:
  // The class's own parameters, in order: made by both constructors, set
  // back to their initial values (links none, texts empty) by the pooled
  // set-up, copied by the copy operation.
  virtual std::span<const TTaskParam> Params() const { return {}; }
  TGameObjectStringParam* Text(const char* name) const;
  TGameObjectSubParam* Single(const char* name) const;
  TGameObjectFreeLink* Link(const char* name) const;

 private:
  void makeChildren();
  void bindTickToShip();
  void resetParams();
  TBaseGameObject* param(const char* name) const;

  // The own parameters' children in the order of Params(): scripts may add
  // children of the same names, which a lookup by name would find.
  std::vector<TBaseGameObject*> params_;
  TonTick* onTick_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
};

// The task classes: each does its action at its start, then waits "time".
// The AI is the "ai" model of the "selfObj" ship; the autopilot is its
// physical unit's.

// Flies to "objId" when it is set.
class TTaskstepToGameObj : public TTaskwait {
 public:
  void Start() override;
  TGameObjectFreeLink* ObjId() const { return Link("objId"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// Flies to (x, y, z); the move point keeps its own final direction. Its
// wait is 0.2 s and is copied.
class TTaskstepToPoint : public TTaskwait {
 public:
  void Start() override;
  TGameObjectSubParam* X() const { return Single("x"); }
  TGameObjectSubParam* Y() const { return Single("y"); }
  TGameObjectSubParam* Z() const { return Single("z"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// The ship takes "objId" as its "rocketTarget" and fires "onShipBeginShot".
class TTaskstartShooting : public TTaskwait {
 public:
  void Start() override;
  TGameObjectFreeLink* ObjId() const { return Link("objId"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

class TTaskendShooting : public TTaskwait {
 public:
  void Start() override;  // fires the ship's "onShipEndShot"
};

class TTaskstop : public TTaskwait {
 public:
  void Start() override;
};

// Flies to the AI's "defCurObj" when it is set.
class TTaskoneStepToDefAiObj : public TTaskwait {
 public:
  void Start() override;
};

class TTaskoneStepAttackToDefAiObj : public TTaskwait {
 public:
  void Start() override;  // as TTaskoneStepToDefAiObj
};

// Follows the AI's "defCurObj" when it is set, matching its speed.
class TTaskoneStepFollowToDefAiObj : public TTaskwait {
 public:
  void Start() override;
};

// Fires the AI's event named "eventId".
class TTaskaiEvent : public TTaskwait {
 public:
  void Start() override;
  TGameObjectStringParam* EventId() const { return Text("eventId"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// The AI's "defCurObj" takes the target of its link named "aiObjString".
class TTaskrelinkDefaultAiObject : public TTaskwait {
 public:
  void Start() override;
  TGameObjectStringParam* AiObjString() const { return Text("aiObjString"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// Queues a start of shooting at "defCurObj" next and its end after it.
class TTaskoneShotToDefAiObj : public TTaskwait {
 public:
  void Start() override;
};

// Inserts copies of the tasks of "sequences".<sequenceId> after itself.
class TTaskuseSequence : public TTaskwait {
 public:
  void Start() override;
  TGameObjectStringParam* SequenceId() const { return Text("sequenceId"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// The AI sends "messageId" to its allies.
class TTasksendMessage : public TTaskwait {
 public:
  void Start() override;
  TGameObjectStringParam* MessageId() const { return Text("messageId"); }
  TGameObjectFreeLink* ObjId() const { return Link("objId"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

class TTaskstartShotToDefAiObj : public TTaskwait {
 public:
  void Start() override;  // as TTaskstartShooting at "defCurObj"
};

// The AI's parameter "paramId" takes the text "value".
class TTasksetAiParam : public TTaskwait {
 public:
  void Start() override;
  TGameObjectStringParam* ParamId() const { return Text("paramId"); }
  TGameObjectStringParam* Value() const { return Text("value"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// Teleports the ship to the helper "helperId" of the current subsystem's
// location "locationId".
class TTaskteleportToHelper : public TTaskwait {
 public:
  void Start() override;
  TGameObjectStringParam* HelperId() const { return Text("helperId"); }
  TGameObjectStringParam* LocationId() const { return Text("locationId"); }

 protected:
  std::span<const TTaskParam> Params() const override;
};

// A task of the class, out of its pool (goman) and not set up yet; nil when
// the class is not registered or makes no task.
TGameObjTask* TakePooledTask(const std::string& className);
// A task of the class taken from its pool (goman) and set up under the
// manager, its name followed by its handle; nil after a report when the
// class makes no task.
TGameObjTask* NewPooledTask(const std::string& className, const std::string& name, TGameObjTaskManager* manager);
// The ship's task manager "tasks"; nil when it has none.
TGameObjTaskManager* TasksOf(TBaseGameObject* ship);
// The child of that name when it is a T; otherwise the tree's missing-child
// report ("TBaseGameObject.GetObj error: ...", "mhl") and nil.
template <typename T>
T* ChildOfKind(TBaseGameObject* parent, const std::string& name);
void ReportMissingChild(TBaseGameObject* parent, const std::string& name);

template <typename T>
T* ChildOfKind(TBaseGameObject* parent, const std::string& name) {
  auto* child = dynamic_cast<T*>(parent->FindChild(name));
  if (!child) ReportMissingChild(parent, name);
  return child;
}

// Registers the task manager and the seventeen task classes (once).
void RegisterTaskClasses();
