/*
 * Runs a ship's orders one at a time from a doubly linked queue. The manager holds the head, the
 * tail and the running task, and the links sit in the tasks; a task finds its manager through its
 * parent, so under any other parent it cannot be queued. A pooled task is taken by class name, set
 * up, given its parameters and pushed, and starting the manager runs the head. The wait task
 * counts ticks until its time is reached, then removes itself and has the manager start the next.
 */
#include "game/ge_Tasks.h"

#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/ClassManager.h"
#include "core/Logs.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"

namespace {

void countTask(int delta) {
  if (GameLinkInstalled(gGameLinks.CountStatistic, "CountStatistic"))
    gGameLinks.CountStatistic("gameTaskCounter", delta);
}

}  // namespace

void ReportMissingChild(TBaseGameObject* parent, const std::string& name) {
  ReportError("TBaseGameObject.GetObj error: в элементе " + parent->GetDebugPath() + " не найден элемент " + name,
              "mhl");
}

TGameObjTaskManager* TasksOf(TBaseGameObject* ship) {
  return ship ? dynamic_cast<TGameObjTaskManager*>(ship->FindChild("tasks")) : nullptr;
}

// The cast gives null for a registered class that makes no task. InitCached must run before the
// result is used.
TGameObjTask* TakePooledTask(const std::string& className) {
  if (!goman || !gClassManager->IsRegistered(className)) return nullptr;
  return dynamic_cast<TGameObjTask*>(goman->GetObject(className));
}

TGameObjTask* NewPooledTask(const std::string& className, const std::string& name, TGameObjTaskManager* manager) {
  TGameObjTask* task = TakePooledTask(className);
  if (!task) {
    ReportError("NewPooledTask error: " + className + " is no registered task class", "mhl");
    return nullptr;
  }
  // The name goes in first because the handle is appended to it. The task is then the manager's
  // child but not yet queued: the caller pushes it.
  task->InitCached(name, manager);
  task->AppendHexToName();
  return task;
}

// --- TGameObjTaskManager ---

void TGameObjTaskManager::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjTaskManager::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjTaskManager::makeChildren() {
  current_ = head_ = tail_ = nullptr;
  curTask_ = CreateChild<TGameObjectStringParam>("curTask", this);
  CreateChild<TGameObjectMethodParam>("flush", this)->setValue([this] { Flush(); });
  newUid_ = CreateChild<TGameObjectIntParam>("newUid", this);
  CreateChild<TGameObjectMethodParam>("StopCurTask", this)->setValue([this] { StopCurTask(); });
}

void TGameObjTaskManager::Delete() {
  if (IsDeleted()) return;
  // The children go with the manager: they leave the queue one by one.
  TBaseGameObjectList::Delete();
  current_ = head_ = tail_ = nullptr;
}

int TGameObjTaskManager::Execute(lua_State*) {
  StartNext();
  return 0;
}

// A lone queued task has no neighbours, so the head is compared too. prev_ alone would also answer
// for another manager's queue, so ask only about this manager's own tasks.
bool TGameObjTaskManager::isQueued(const TGameObjTask* task) const {
  return task->prev_ || head_ == task;
}

// Joins the neighbours, or moves the head or tail where there is none. Taking the running A out of
// A, B, C makes B the head with nothing running, so StartNext can run it.
void TGameObjTaskManager::unlink(TGameObjTask* task, bool clearName) {
  if (!isQueued(task)) return;
  if (task->prev_)
    task->prev_->next_ = task->next_;
  else
    head_ = task->next_;
  if (task->next_)
    task->next_->prev_ = task->prev_;
  else
    tail_ = task->prev_;
  task->prev_ = task->next_ = nullptr;
  if (current_ == task) {
    current_ = nullptr;
    if (clearName) curTask_->setValue("");
  }
}

void TGameObjTaskManager::StartNext() {
  if (IsDeleted() || current_) return;
  if (!head_) {
    Flush();
    return;
  }
  // The running task stays the head until it is unlinked, as pushes never go before the head;
  // tasks rely on this to insert followers right behind themselves. current_ is set before
  // Start(), so a nested StartNext returns while this task runs.
  current_ = head_;
  curTask_->setValue(current_->Name());
  current_->Start();
}

void TGameObjTaskManager::Flush() {
  // Every queued task goes, not only the running one and those after it: a
  // queue flushed before it started would otherwise leave its tasks behind
  // as children that nothing runs or frees.
  std::vector<TGameObjTask*> queued;
  for (TGameObjTask* task = head_; task; task = task->next_) queued.push_back(task);
  // With links and head cleared first, each task's own Delete finds it not queued and leaves the
  // list alone.
  for (TGameObjTask* task : queued) task->prev_ = task->next_ = nullptr;
  current_ = head_ = tail_ = nullptr;
  if (curTask_) curTask_->setValue("");
  for (TGameObjTask* task : queued)
    if (!task->IsDeleted()) task->Delete();
}

void TGameObjTaskManager::StopCurTask() {
  if (current_) current_->RemoveAndStartNext();
}

void TGameObjTaskManager::RunSequence(const std::string& sequenceId, const std::string& prefix,
                                      TEngineObject* selfObj) {
  Flush();
  auto* use = dynamic_cast<TTaskuseSequence*>(NewPooledTask("TTaskuseSequence", prefix, this));
  // The old queue is already gone here, so a failure leaves the manager empty and idle.
  if (!use) return;
  // Both values must be set before StartNext, which calls the task's Start() at once, and that
  // reads them. In the just emptied queue PushFirst makes the task the head.
  use->SequenceId()->setValue(sequenceId);
  use->SelfObj()->setValue(selfObj);
  use->PushFirst();
  StartNext();
}

// --- TGameObjTask ---

void TGameObjTask::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
  if (TGameObjTaskManager* manager = Manager()) manager->newUid_->Inc();
}

void TGameObjTask::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjTask::makeChildren() {
  selfObj_ = CreateChild<TGameObjectFreeLink>("selfObj", this);
  CreateChild<TGameObjectMethodParam>("isFirst", this)->setValue([this] { PushFirst(); });
  CreateChild<TGameObjectMethodParam>("isLast", this)->setValue([this] { PushLast(); });
}

void TGameObjTask::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  next_ = prev_ = nullptr;
  // The last use's ship is none of this use's business.
  selfObj_->setValue(nullptr);
  if (TGameObjTaskManager* manager = Manager()) manager->newUid_->Inc();
  // The flag pairs each +1 with one -1: a second set-up without a Delete in between does not count
  // the task twice.
  if (!counted_) {
    counted_ = true;
    countTask(1);
  }
}

// The unlink has to come first, since Manager() reads the parent about to change. Setting the same
// parent again keeps the task's place in the queue.
void TGameObjTask::SetParent(TBaseGameObject* newParent) {
  if (newParent != Parent())
    if (TGameObjTaskManager* manager = Manager()) manager->unlink(this);
  TBaseGameObjectList::SetParent(newParent);
}

void TGameObjTask::Delete() {
  if (IsDeleted()) return;
  if (TGameObjTaskManager* manager = Manager()) manager->unlink(this);
  if (!PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  if (counted_) {
    counted_ = false;
    countTask(-1);
  }
  // An idle task in its pool holds on to no ship.
  selfObj_->setValue(nullptr);
  RecycleDeleted();
}

void TGameObjTask::Free() {
  // Freed with the whole tree, children first: the manager's text
  // "curTask" may be gone already, the manager itself not yet. A pooled
  // task leaves the manager now, as it outlives it in its pool.
  if (TGameObjTaskManager* manager = Manager()) {
    manager->unlink(this, false);
    if (PoolSlot()) TBaseGameObjectList::SetParent(nullptr);
  }
  TBaseGameObjectList::Free();
}

TGameObjTaskManager* TGameObjTask::Manager() const {
  return dynamic_cast<TGameObjTaskManager*>(Parent());
}

TGameObject* TGameObjTask::SelfShip() const {
  return dynamic_cast<TGameObject*>(selfObj_->Target());
}

// Goes behind the head, so the running task keeps its place: C pushed into A, B gives A, C, B.
// Several such pushes run in the reverse of their order. A task already queued stays where it is.
void TGameObjTask::PushFirst() {
  TGameObjTaskManager* manager = Manager();
  if (!manager) {
    ReportError("TGameObjTask.PushFirst error: " + GetDebugPath() + " is not in a task manager", "mhl");
    return;
  }
  if (manager->isQueued(this)) return;
  TGameObjTask* head = manager->head_;
  if (!head) {
    manager->head_ = manager->tail_ = this;
    return;
  }
  prev_ = head;
  next_ = head->next_;
  if (next_)
    next_->prev_ = this;
  else
    manager->tail_ = this;
  head->next_ = this;
}

void TGameObjTask::PushLast() {
  TGameObjTaskManager* manager = Manager();
  if (!manager) {
    ReportError("TGameObjTask.PushLast error: " + GetDebugPath() + " is not in a task manager", "mhl");
    return;
  }
  if (manager->isQueued(this)) return;
  if (!manager->tail_) {
    manager->head_ = manager->tail_ = this;
    return;
  }
  prev_ = manager->tail_;
  manager->tail_->next_ = this;
  manager->tail_ = this;
}

// The manager is taken before Delete(), which may cut the task off from its parent. Removing a
// waiting task leaves the running one alone, because StartNext returns while one runs.
void TGameObjTask::RemoveAndStartNext() {
  TGameObjTaskManager* manager = Manager();
  Delete();
  if (manager) manager->StartNext();
}

TGameObject* TGameObjTask::requireShip(const char* who) const {
  TGameObject* ship = SelfShip();
  if (!ship) ReportError(std::string(who) + " error: " + GetDebugPath() + ": selfObj is no ship", "mhl");
  return ship;
}

TBaseGameObject* TGameObjTask::requireAi(const char* who) const {
  TGameObject* ship = requireShip(who);
  return ship ? ChildOfKind<TBaseGameObjectList>(ship, "ai") : nullptr;
}

TGameObjectFreeLink* TGameObjTask::defCurObjLink(const char* who) const {
  TBaseGameObject* ai = requireAi(who);
  return ai ? ChildOfKind<TGameObjectFreeLink>(ai, "defCurObj") : nullptr;
}

// --- TTaskwait ---

void TTaskwait::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjTask::Create(name, parent);
  makeChildren();
  bindTickToShip();
}

void TTaskwait::CreateCached() {
  TGameObjTask::CreateCached();
  makeChildren();
}

void TTaskwait::makeChildren() {
  onTick_ = CreateChild<TonTick>("onTick", this);
  onTick_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onTickFunc(object, data); });
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  time_->setValue(0.3f);
  timeLeft_ = CreateChild<TGameObjectSubParam>("timeLeft", this);
  params_.clear();
  for (const TTaskParam& param : Params()) {
    TBaseGameObject* child = nullptr;
    // A class that lists "time" gets the existing child, so there is one wait value and not two
    // children of that name.
    if (param.name == std::string_view("time"))
      child = time_;
    else if (param.kind == TTaskParam::kText)
      child = CreateChild<TGameObjectStringParam>(param.name, this);
    else if (param.kind == TTaskParam::kSingle)
      child = CreateChild<TGameObjectSubParam>(param.name, this);
    else
      child = CreateChild<TGameObjectFreeLink>(param.name, this);
    params_.push_back(child);
  }
  // Comes after the loop because it finds the children through params_, which param() pairs with
  // Params() by index. A listed "time" replaces the 0.3 set above.
  resetParams();
}

void TTaskwait::resetParams() {
  for (const TTaskParam& param : Params()) {
    switch (param.kind) {
      case TTaskParam::kText:
        Text(param.name)->setValue("");
        break;
      case TTaskParam::kSingle:
        Single(param.name)->setValue(param.initial);
        break;
      case TTaskParam::kLink:
        Link(param.name)->setValue(nullptr);
        break;
    }
  }
}

TBaseGameObject* TTaskwait::param(const char* name) const {
  std::span<const TTaskParam> params = Params();
  for (size_t i = 0; i < params.size() && i < params_.size(); ++i)
    if (std::string_view(params[i].name) == name) return params_[i];
  return nullptr;
}

// The unchecked cast relies on the name being listed as kText in Params(); a name that is not
// listed gives null. Single and Link work alike for their kinds.
TGameObjectStringParam* TTaskwait::Text(const char* name) const {
  return static_cast<TGameObjectStringParam*>(param(name));
}

TGameObjectSubParam* TTaskwait::Single(const char* name) const {
  return static_cast<TGameObjectSubParam*>(param(name));
}

TGameObjectFreeLink* TTaskwait::Link(const char* name) const {
  return static_cast<TGameObjectFreeLink*>(param(name));
}

void TTaskwait::bindTickToShip() {
  TGameObjTaskManager* manager = Manager();
  if (manager && manager->Parent()) onTick_->EventObjLink()->setValue(manager->Parent());
}

void TTaskwait::InitCached(const std::string& name, TBaseGameObject* parent) {
  TGameObjTask::InitCached(name, parent);
  timeLeft_->setValue(0.0f);
  time_->setValue(0.3f);
  resetParams();
  onTick_->Deactivate();
  bindTickToShip();
}

// The exact class must match, since both sides are walked with one Params() list. A class with its
// own parameters hands on its wait only if it lists "time". The ship is not copied; the caller
// sets it.
void TTaskwait::CopyTo(TBaseGameObject* target) {
  auto* copy = dynamic_cast<TTaskwait*>(target);
  if (!copy || typeid(*copy) != typeid(*this)) return;
  if (Params().empty()) {
    copy->time_->setValue(time_->Value());
    copy->timeLeft_->setValue(timeLeft_->Value());
    return;
  }
  for (const TTaskParam& param : Params()) {
    switch (param.kind) {
      case TTaskParam::kText:
        copy->Text(param.name)->setValue(Text(param.name)->Value());
        break;
      case TTaskParam::kSingle:
        copy->Single(param.name)->setValue(Single(param.name)->Value());
        break;
      case TTaskParam::kLink:
        copy->Link(param.name)->setValue(Link(param.name)->Target());
        break;
    }
  }
}

void TTaskwait::Delete() {
  if (IsDeleted()) return;
  onTick_->Deactivate();
  if (PoolSlot()) resetParams();
  TGameObjTask::Delete();
}

void TTaskwait::Start() {
  onTick_->Activate();
}

// timeLeft counts up, in seconds, from a Dt() in milliseconds. With a time of 0.3 and ticks of 125
// the sums are 0.125, 0.25 and 0.375, so the third tick finishes. Without tick data nothing is
// added.
void TTaskwait::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  auto* ticked = dynamic_cast<tTickedObjects*>(eventData);
  const float dt = ticked ? ticked->Dt() : 0.0f;
  timeLeft_->setValue(timeLeft_->Value() + dt * 0.001f);
  // Finish() recycles or deletes this task, so no member may be touched after it.
  if (timeLeft_->Value() >= time_->Value()) Finish();
}
