/*
 * Checks how a ship's task queue orders, runs, stops and clears its tasks, and what single tasks
 * do to the ship, its AI objects and its autopilot. Most tests make tasks and push them through
 * script commands, start the queue by executing the manager, and then step 30 ms frames while
 * reading the name of the running task. The sequence tests fill a second manager with templates
 * and look at the copies a use task places in the ship's queue. Tests of a single action call its
 * Start directly, without the queue, and read either the fatal text or the trace left behind.
 */
#include "game/ge_Tasks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ClassManager.h"
#include "game/ge_Player.h"
#include "game/ge_Scene.h"
#include "physics/PE_MovePoint.h"
#include "tests/game/SceneFixture.h"
#include "tests/physics/PE_TestWorld.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

// A task class no registry knows: a sequence cannot copy it.
class UnlistedTask : public TTaskwait {};

// Builds on the scene fixture with one ship at "obj.a" and its task manager. The derived fixtures
// add a sequence, an AI target, a physics world or a location, and each calls its parent's SetUp
// first because it needs this ship.
class TaskTest : public SceneTest {
 protected:
  // The scene has to exist before the ship can be made, and the manager is then looked up on that
  // ship.
  void SetUp() override {
    SceneTest::SetUp();
    ship = Ship("a", "enemyfighter1");
    ASSERT_NE(ship, nullptr);
    tasks = TasksOf(ship);
    ASSERT_NE(tasks, nullptr);
  }

  // A task made by a script under the ship's "tasks", waiting `time` seconds.
  TGameObjTask* Task(const std::string& name, const std::string& className = "TTaskwait", float time = 0.05f) {
    // Creating a task does not queue it: the caller still has to push it with isLast, isFirst or
    // PushLast. The names are pasted into a quoted Lua text, so they must hold no single quote.
    Run("engine_AddVar('obj.a.tasks', '" + name + "', '" + className + "')");
    auto* task = Node<TTaskwait>("obj.a.tasks." + name);
    if (task) {
      // The default of 0.05 s outlasts one 30 ms tick and ends in the second (0.03, then 0.06), so
      // Runs gets to see the task as the current one.
      task->Time()->setValue(time);
      task->SelfObj()->setValue(ship);
    }
    return task;
  }
  // The path decides the effect: "obj.a.tasks.A.isLast" pushes a task, while "obj.a.tasks" alone
  // starts the queue.
  void Exec(const std::string& path) { Run("engine_Execute('" + path + "')"); }
  // The names the queue runs, in order, ticking 30 ms frames until it is
  // empty (at most `frames`).
  std::vector<std::string> Runs(int frames = 100) {
    std::vector<std::string> names;
    for (int i = 0; i < frames; ++i) {
      // The name is read before each tick, so a task that finishes in its first tick is still
      // recorded. Frames with the same name in a row count as one run, which means two
      // neighbouring tasks of equal name would be listed once.
      const std::string& current = tasks->CurTaskName()->Value();
      if (!current.empty() && (names.empty() || names.back() != current)) names.push_back(current);
      // An empty name alone is not the end: tasks may still wait behind the head, so both must be
      // gone. Without an end the loop stops after 100 frames, 3 s of game time.
      if (current.empty() && !tasks->Head()) break;
      Tick(30.0f);
    }
    return names;
  }
  // The AI model's parts that tasks reach, on the ship's "ai".
  TBaseGameObject* Ai() { return ship->FindChild("ai"); }
  // Reuses a link the AI object already has and makes one only when the name is absent or belongs
  // to another kind of object.
  TGameObjectFreeLink* AiLink(const std::string& name) {
    auto* link = dynamic_cast<TGameObjectFreeLink*>(Ai()->FindChild(name));
    return link ? link : CreateChild<TGameObjectFreeLink>(name, Ai());
  }
  std::vector<std::string> Told() const { return capture_.Messages(); }
  // The census of tasks as the statistics were told it.
  std::vector<std::string> TaskCensus() const {
    // Keeps only the counters that begin with "gameTaskCounter", as other parts of the scene may
    // report theirs to the same list. The sign at the end tells taking from giving back.
    std::vector<std::string> told;
    for (const std::string& counter : counters)
      if (counter.rfind("gameTaskCounter", 0) == 0) told.push_back(counter);
    return told;
  }

  TGameObject* ship = nullptr;
  // Taken from the ship in SetUp; the fixture only borrows it and never deletes it.
  TGameObjTaskManager* tasks = nullptr;
};

// For each class three things must agree: the class manager knows it, the object manager has an
// index for it, and an object made by its name really is a TTaskwait.
TEST_F(TaskTest, EveryShipOwnsATaskManagerAndTheSeventeenTaskPoolsExist) {
  EXPECT_EQ(tasks->CurTaskName()->Value(), "");
  EXPECT_EQ(tasks->NewUid()->Value(), 0);
  for (const char* className :
       {"TTaskwait", "TTaskstepToGameObj", "TTaskstepToPoint", "TTaskstartShooting", "TTaskendShooting", "TTaskstop",
        "TTaskoneStepToDefAiObj", "TTaskoneStepAttackToDefAiObj", "TTaskoneStepFollowToDefAiObj", "TTaskaiEvent",
        "TTaskrelinkDefaultAiObject", "TTaskoneShotToDefAiObj", "TTaskuseSequence", "TTasksendMessage",
        "TTaskstartShotToDefAiObj", "TTasksetAiParam", "TTaskteleportToHelper"}) {
    EXPECT_TRUE(gClassManager->IsRegistered(className)) << className;
    EXPECT_GE(goman->IndexOfClass(className), 0) << className;
    EXPECT_NE(dynamic_cast<TTaskwait*>(CreateGameObject(className, "t", tasks)), nullptr) << className;
  }
}

// isLast appends, while isFirst puts a task right behind the head and not before it. So A.isLast,
// B.isFirst, C.isFirst gives A, then A B, then A C B. Pushing A first into an empty queue makes it
// the head, which is why the third case ends the same way.
TEST_F(TaskTest, TheQueueRunsInTheOrderOfItsPushes) {
  struct Case {
    std::vector<std::string> pushes;  // task name and method
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{"A.isLast", "B.isLast", "C.isLast"}, {"A", "B", "C"}},
      {{"A.isLast", "B.isFirst", "C.isFirst"}, {"A", "C", "B"}},
      {{"A.isFirst", "B.isFirst", "C.isFirst"}, {"A", "C", "B"}},
      {{"A.isLast", "B.isLast", "C.isFirst", "B.isLast"}, {"A", "C", "B"}},  // pushed twice: queued once
  };
  for (const Case& c : cases) {
    // Made afresh for every case, because the tasks of the case before were deleted as they
    // finished.
    for (const char* name : {"A", "B", "C"}) Task(name);
    for (const std::string& push : c.pushes) Exec("obj.a.tasks." + push);
    Exec("obj.a.tasks");
    EXPECT_EQ(Runs(), c.order) << c.pushes[1];
    // A drained queue must leave neither end pointing at a deleted task, or the next case would
    // push behind it.
    EXPECT_EQ(tasks->Head(), nullptr);
    EXPECT_EQ(tasks->Tail(), nullptr);
    EXPECT_EQ(tasks->CurTaskName()->Value(), "");
    for (const char* name : {"A", "B", "C"}) EXPECT_EQ(FindObjByPath(std::string("obj.a.tasks.") + name), nullptr);
  }
  // The number grows by one for each task made under the manager and is not reset when the queue
  // empties: four cases of three tasks make 12.
  EXPECT_EQ(tasks->NewUid()->Value(), 12);
}

// TimeLeft counts up, holding the time already waited. Two ticks of 0.03 s give 0.06; had the
// second execute restarted A, it would read 0.03, and had it moved on, B would be current.
TEST_F(TaskTest, ExecutingTheRunningQueueAgainChangesNothing) {
  auto* a = dynamic_cast<TTaskwait*>(Task("A", "TTaskwait", 1.0f));
  Task("B");
  Exec("obj.a.tasks.A.isLast");
  Exec("obj.a.tasks.B.isLast");
  Exec("obj.a.tasks");
  Tick(30.0f);
  Exec("obj.a.tasks");
  Tick(30.0f);
  EXPECT_EQ(tasks->CurTask(), a);
  EXPECT_NEAR(a->TimeLeft()->Value(), 0.06f, 1e-5f);
}

// The task still becomes the current one on execute. It is finished and deleted by the tick, not
// by the start, so a zero wait costs one frame.
TEST_F(TaskTest, AWaitOfNoTimeFinishesInItsFirstTick) {
  Task("A", "TTaskwait", 0.0f);
  Exec("obj.a.tasks.A.isLast");
  Exec("obj.a.tasks");
  EXPECT_EQ(tasks->CurTaskName()->Value(), "A");
  Tick(30.0f);
  EXPECT_EQ(tasks->CurTaskName()->Value(), "");
  EXPECT_EQ(FindObjByPath("obj.a.tasks.A"), nullptr);
}

TEST_F(TaskTest, StoppingAndFlushing) {
  // No running task: nothing to stop.
  Exec("obj.a.tasks.StopCurTask");
  EXPECT_TRUE(Told().empty());
  for (const char* name : {"A", "B", "C"}) {
    Task(name, "TTaskwait", 1.0f);
    Exec(std::string("obj.a.tasks.") + name + ".isLast");
  }
  Exec("obj.a.tasks");
  // Stopping deletes the running task and starts the next at once, so B is current without a tick
  // in between.
  Exec("obj.a.tasks.StopCurTask");
  EXPECT_EQ(tasks->CurTaskName()->Value(), "B");
  EXPECT_EQ(FindObjByPath("obj.a.tasks.A"), nullptr);
  // Flushing takes both the running B and the waiting C, and deletes them as well as unlinking
  // them.
  Exec("obj.a.tasks.flush");
  EXPECT_EQ(tasks->CurTask(), nullptr);
  EXPECT_EQ(tasks->Head(), nullptr);
  EXPECT_EQ(tasks->CurTaskName()->Value(), "");
  EXPECT_EQ(FindObjByPath("obj.a.tasks.B"), nullptr);
  EXPECT_EQ(FindObjByPath("obj.a.tasks.C"), nullptr);
  // Fifty ticks are 1.5 s, longer than the 1 s each task was to wait, so a task that had survived
  // the flush would have shown itself by now.
  for (int i = 0; i < 50; ++i) Tick(30.0f);
  EXPECT_EQ(tasks->CurTaskName()->Value(), "");
  // A queue flushed before it started leaves nothing behind either.
  Task("D");
  Exec("obj.a.tasks.D.isLast");
  Exec("obj.a.tasks.flush");
  EXPECT_EQ(FindObjByPath("obj.a.tasks.D"), nullptr);
}

// B is deleted from the middle and C is moved to another parent, and each must unlink itself on
// the way out. D is pushed afterwards to show that the tail is A again: a stale tail would lose D
// or bring C back.
TEST_F(TaskTest, ATaskDeletedOrMovedLeavesTheQueueWhole) {
  for (const char* name : {"A", "B", "C"}) {
    Task(name);
    Exec(std::string("obj.a.tasks.") + name + ".isLast");
  }
  Run("engine_DelVar('obj.a.tasks.B')");
  Run("engine_AddVar('', 'elsewhere', 'TBaseGameObjectList')");
  Run("engine_SetParent('obj.a.tasks.C', 'elsewhere')");
  Task("D");
  Exec("obj.a.tasks.D.isLast");
  Exec("obj.a.tasks");
  EXPECT_EQ(Runs(), (std::vector<std::string>{"A", "D"}));
}

// A task made by its class name is not counted, only one taken from the pool is. Both kinds raise
// the manager's number, which is why it stands at 2 after "byName" and "pooled".
TEST_F(TaskTest, PooledTasksAreCountedWhileOutOfTheirPool) {
  Task("byName");
  EXPECT_TRUE(TaskCensus().empty());
  Run("engine_AddCashedVar('obj.a.tasks', 'pooled', 'TTaskwait')");
  auto* pooled = Node<TTaskwait>("obj.a.tasks.pooled");
  ASSERT_NE(pooled, nullptr);
  EXPECT_NE(pooled->PoolSlot(), nullptr);
  EXPECT_EQ(TaskCensus(), (std::vector<std::string>{"gameTaskCounter+"}));
  EXPECT_EQ(tasks->NewUid()->Value(), 2);
  // Five seconds keep the task running through the tick, so it is the flush that sends it back to
  // the pool and not its own end.
  pooled->Time()->setValue(5.0f);
  pooled->PushLast();
  tasks->StartNext();
  Tick(30.0f);
  tasks->Flush();
  EXPECT_EQ(TaskCensus(), (std::vector<std::string>{"gameTaskCounter+", "gameTaskCounter-"}));
  Tick(30.0f);
  // Taken again: set up afresh, its children kept.
  TGameObjTask* again = NewPooledTask("TTaskwait", "again", tasks);
  // The pool hands out the same object again, so whatever its last use left behind must be gone:
  // Time returns from 5 to the default 0.3, TimeLeft from 0.03 to 0, the ship link is empty and
  // the tick event is off.
  ASSERT_EQ(again, pooled);
  // The handle text is appended to the name, so pooled tasks made with one name can still be told
  // apart.
  EXPECT_EQ(again->Name(), "again" + HandleText(again));
  EXPECT_FLOAT_EQ(pooled->Time()->Value(), 0.3f);
  EXPECT_FLOAT_EQ(pooled->TimeLeft()->Value(), 0.0f);
  EXPECT_EQ(pooled->SelfObj()->Target(), nullptr);
  EXPECT_FALSE(pooled->OnTick()->IsActive());
  EXPECT_EQ(pooled->OnTick()->GetEventObj(), ship);
  EXPECT_EQ(TaskCensus().size(), 3u);
  EXPECT_EQ(TaskCensus().back(), "gameTaskCounter+");
}

// A sequence "seq" under "sequences" holding templates made by scripts.
class SequenceTest : public TaskTest {
 protected:
  // Templates are queued in the sequence's own manager, and that order is the order of the copies.
  // TimeLeft gets the odd value 0.01 so that a copy shows whether its class carries it over or
  // starts from 0.
  TTaskwait* Template(const std::string& name, const std::string& className, float time) {
    Run("engine_AddVar('sequences.seq', '" + name + "', '" + className + "')");
    auto* templ = Node<TTaskwait>("sequences.seq." + name);
    templ->Time()->setValue(time);
    templ->TimeLeft()->setValue(0.01f);
    templ->PushLast();
    return templ;
  }
  void SetUp() override {
    TaskTest::SetUp();
    Run("engine_AddVar('sequences', 'seq', 'TGameObjTaskManager')");
  }
  TTaskuseSequence* Use(const std::string& sequenceId) {
    // With no time to wait, the use task ends in its first tick and gives way to the copies it
    // made.
    auto* use = dynamic_cast<TTaskuseSequence*>(Task("use", "TTaskuseSequence", 0.0f));
    use->SequenceId()->setValue(sequenceId);
    use->PushLast();
    return use;
  }
};

// The queue starts as first, use, X. When "use" starts it inserts the three copies right behind
// itself, so X moves from third place to sixth. Use already pushed the task, and the isLast that
// follows does not queue it twice.
TEST_F(SequenceTest, CopiesRunNextInTheSequencesOrderBeforeTasksQueuedEarlier) {
  Task("first");
  Exec("obj.a.tasks.first.isLast");
  Use("seq");
  Exec("obj.a.tasks.use.isLast");
  Task("X");
  Exec("obj.a.tasks.X.isLast");
  for (const char* name : {"A", "B", "C"}) Template(name, "TTaskwait", 0.05f);
  Exec("obj.a.tasks");
  std::vector<std::string> runs = Runs();
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0], "first");
  EXPECT_EQ(runs[1], "use");
  // Every copy's name has its own handle text behind "seq_"; with equal names Runs would merge the
  // three into one and the count of six would fail.
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(runs[i].rfind("seq_", 0), 0u) << runs[i];
  EXPECT_EQ(runs[5], "X");
  // The templates stay for the next use.
  EXPECT_EQ(dynamic_cast<TGameObjTaskManager*>(FindObjByPath("sequences.seq"))->Head()->Name(), "A");
}

// The first five classes carry the waiting time, and of these TTaskstepToPoint leaves TimeLeft
// behind. The other eight keep the defaults of a fresh pooled task, 0.3 and 0, whatever their
// template holds.
TEST_F(SequenceTest, CopiesCarryTheirClassesOwnParametersOnly) {
  struct Case {
    const char* className;
    float time;  // the template waits 1.5 s, 0.01 of them gone
    float timeLeft;
  };
  const Case cases[] = {
      {"TTaskwait", 1.5f, 0.01f},
      {"TTaskstepToPoint", 1.5f, 0.0f},
      {"TTaskendShooting", 1.5f, 0.01f},
      {"TTaskstop", 1.5f, 0.01f},
      {"TTaskoneShotToDefAiObj", 1.5f, 0.01f},
      {"TTaskstepToGameObj", 0.3f, 0.0f},
      {"TTaskaiEvent", 0.3f, 0.0f},
      {"TTaskrelinkDefaultAiObject", 0.3f, 0.0f},
      {"TTaskuseSequence", 0.3f, 0.0f},
      {"TTasksendMessage", 0.3f, 0.0f},
      {"TTasksetAiParam", 0.3f, 0.0f},
      {"TTaskteleportToHelper", 0.3f, 0.0f},
      {"TTaskstartShooting", 0.3f, 0.0f},
  };
  for (const Case& c : cases) {
    TTaskwait* templ = Template(c.className, c.className, 1.5f);
    // Each class has only some of these texts; the cast yields null for the rest and they are
    // skipped, so one list serves all the classes.
    for (const char* text :
         {"eventId", "aiObjString", "sequenceId", "messageId", "paramId", "value", "helperId", "locationId"})
      if (auto* param = dynamic_cast<TGameObjectStringParam*>(templ->FindChild(text))) param->setValue("t");
    if (auto* point = dynamic_cast<TTaskstepToPoint*>(templ)) point->Y()->setValue(7.0f);
    if (auto* link = dynamic_cast<TGameObjectFreeLink*>(templ->FindChild("objId"))) link->setValue(ship);
  }
  TTaskuseSequence* use = Use("seq");
  // Started directly and without a tick, so the copies can be read from the chain behind "use"
  // before any of them runs.
  use->Start();
  size_t index = 0;
  for (TGameObjTask* task = use->Next(); task; task = task->Next(), ++index) {
    ASSERT_LT(index, std::size(cases));
    const Case& c = cases[index];
    auto* copy = dynamic_cast<TTaskwait*>(task);
    EXPECT_EQ(copy->ClassName(), c.className);
    EXPECT_NE(copy->PoolSlot(), nullptr) << c.className;
    EXPECT_EQ(copy->Name(), "seq_" + HandleText(copy));
    // The ship comes from the use task, as the templates were never given one.
    EXPECT_EQ(copy->SelfObj()->Target(), ship);
    EXPECT_FLOAT_EQ(copy->Time()->Value(), c.time) << c.className;
    EXPECT_FLOAT_EQ(copy->TimeLeft()->Value(), c.timeLeft) << c.className;
    for (const char* text :
         {"eventId", "aiObjString", "sequenceId", "messageId", "paramId", "value", "helperId", "locationId"})
      if (auto* param = dynamic_cast<TGameObjectStringParam*>(copy->FindChild(text))) {
        EXPECT_EQ(param->Value(), "t") << c.className << " " << text;
      }
    if (auto* point = dynamic_cast<TTaskstepToPoint*>(copy)) {
      EXPECT_FLOAT_EQ(point->Y()->Value(), 7.0f);
    }
    if (auto* link = dynamic_cast<TGameObjectFreeLink*>(copy->FindChild("objId"))) {
      EXPECT_EQ(link->Target(), ship);
    }
  }
  // The loop would pass on a chain that is too short, so the count is checked after it.
  EXPECT_EQ(index, std::size(cases));
  // One "+" for each copy: the templates and the use task were made by class name and are not
  // counted.
  EXPECT_EQ(TaskCensus().size(), std::size(cases));
}

TEST_F(SequenceTest, MissingAndOddSequencesAndTemplatesAreReported) {
  // An id that leads to no object already fails in the lookup, with another message than an object
  // that exists but is no task manager.
  EXPECT_NE(FatalOf([&] { Use("none")->Start(); }).find("TBaseGameObject.GetObj error"), std::string::npos);
  Run("engine_AddVar('sequences', 'plain', 'TBaseGameObjectList')");
  EXPECT_NE(FatalOf([&] { Use("plain")->Start(); }).find("не найден элемент plain"), std::string::npos);

  auto* seq = Node<TGameObjTaskManager>("sequences.seq");
  auto* odd = new UnlistedTask();
  CreateNode(odd, "odd", seq);
  odd->PushLast();
  TTaskuseSequence* use = Use("seq");
  // The fatal text holds the class name and the name of the template that could not be copied, so
  // the faulty entry of a sequence can be found from the log.
  EXPECT_EQ(FatalOf([&] { use->Start(); }), "seq_use_" + odd->ClassName() + "_odd_seq_");
}

// RunSequence drops the running "old" although its 1 s is not over. It then runs a task of its
// own, named with the given prefix "nt_", and the copies follow behind it.
TEST_F(SequenceTest, RunningASequenceReplacesTheQueue) {
  Task("old", "TTaskwait", 1.0f);
  Exec("obj.a.tasks.old.isLast");
  Exec("obj.a.tasks");
  Template("A", "TTaskwait", 0.05f);
  tasks->RunSequence("seq", "nt_", ship);
  EXPECT_EQ(FindObjByPath("obj.a.tasks.old"), nullptr);
  std::vector<std::string> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].rfind("nt_", 0), 0u);
  EXPECT_EQ(runs[1].rfind("seq_", 0), 0u);
}

// Gives the ship the AI link "defCurObj", which the DefAiObj tasks read as their target. It is
// left empty here, so a test can first try a task without a target.
class AiTaskTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    defCurObj = AiLink("defCurObj");
    target = Ship("b", "enemyfighter1", 500.0f);
  }
  // The task's action, run at once.
  std::string Start(TTaskwait* task) {
    // An empty result means the action ran without a fatal error.
    return FatalOf([&] { task->Start(); });
  }

  TGameObjectFreeLink* defCurObj = nullptr;
  TGameObject* target = nullptr;
};

TEST_F(AiTaskTest, TasksActOnTheChildrenTheirDataNames) {
  auto* event = CreateChild<TGameEvent>("onScan", Ai());
  int fired = 0;
  event->SetEventFunc([&](TEngineObject*, TEngineObject*) { ++fired; });
  auto* aiEvent = dynamic_cast<TTaskaiEvent*>(Task("e", "TTaskaiEvent"));
  aiEvent->EventId()->setValue("onScan");
  EXPECT_EQ(Start(aiEvent), "");
  EXPECT_EQ(fired, 1);

  AiLink("curEnemy")->setValue(target);
  auto* relink = dynamic_cast<TTaskrelinkDefaultAiObject*>(Task("r", "TTaskrelinkDefaultAiObject"));
  // The task copies the target of the named link into defCurObj; the data holds the link's name
  // and not the target's.
  relink->AiObjString()->setValue("curEnemy");
  EXPECT_EQ(Start(relink), "");
  EXPECT_EQ(defCurObj->Target(), target);

  auto* range = CreateChild<TGameObjectSubParam>("maxAnchorRange", Ai());
  auto* set = dynamic_cast<TTasksetAiParam*>(Task("s", "TTasksetAiParam"));
  set->ParamId()->setValue("maxAnchorRange");
  // The value is a text in the task's data and becomes a number when it is stored in the
  // parameter.
  set->Value()->setValue("700.5");
  EXPECT_EQ(Start(set), "");
  EXPECT_FLOAT_EQ(range->Value(), 700.5f);

  // Each of them refuses a child of another kind, or none.
  struct Case {
    TTaskwait* task;
    TGameObjectStringParam* name;
    const char* child;
  };
  // The objects made above serve as each other's wrong kind: a link where an event is wanted, an
  // event or a number where a link is wanted, an event or a link where a number is wanted.
  const Case cases[] = {{aiEvent, aiEvent->EventId(), "curEnemy"}, {aiEvent, aiEvent->EventId(), "none"},
                        {relink, relink->AiObjString(), "onScan"}, {relink, relink->AiObjString(), "maxAnchorRange"},
                        {set, set->ParamId(), "onScan"},           {set, set->ParamId(), "curEnemy"}};
  for (const Case& c : cases) {
    c.name->setValue(c.child);
    EXPECT_NE(Start(c.task).find(std::string("не найден элемент ") + c.child), std::string::npos) << c.child;
  }
  // The refused starts must have changed nothing, so the results of the three good ones still
  // stand.
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(defCurObj->Target(), target);
  EXPECT_FLOAT_EQ(range->Value(), 700.5f);
}

TEST_F(AiTaskTest, MessagesGoThroughTheShipsModelToItsAllies) {
  machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/ai.lua");
  Run("engine_SetVar('obj.a.ai_model', 'fighter')");
  Ship("ally", "enemyfighter1", 300.0f);
  Run("engine_SetVar('obj.ally.ai_model', 'fighter')");
  auto* send = dynamic_cast<TTasksendMessage*>(Task("m", "TTasksendMessage"));
  send->MessageId()->setValue("help");
  EXPECT_EQ(Start(send), "");
  // The logged path is the ally's and not the sender's "obj.a", which shows that the message
  // arrived at the other ship.
  EXPECT_NE(capture_.ReadLog("log.txt").find("obj.ally.ai.help"), std::string::npos);
  // A ship whose "ai" is no model has no one to send it.
  CreateChild<TBaseGameObjectList>("ai", ship);
  EXPECT_NE(Start(send).find("не найден элемент ai"), std::string::npos);
}

TEST_F(AiTaskTest, OneShotQueuesTheStartAndTheEndOfShootingAtTheDefaultTarget) {
  auto* shot = dynamic_cast<TTaskwait*>(Task("shot", "TTaskoneShotToDefAiObj", 0.0f));
  shot->PushLast();
  tasks->StartNext();
  // The task itself still waits out its zero time, and the tick below then empties the queue.
  EXPECT_EQ(shot->Next(), nullptr);  // no default target: nothing made
  Tick(30.0f);
  EXPECT_EQ(tasks->Head(), nullptr);

  std::vector<std::string> shots;
  // Writes the event's two objects down as words, so a mismatch can be read from the failed
  // comparison: begin carries the ship and its target.
  ship->EventNamed("onShipBeginShot")->SetEventFunc([&](TEngineObject* object, TEngineObject* data) {
    shots.push_back(std::string("begin ") + (object == ship ? "ship" : "?") + (data == target ? " target" : " ?"));
  });
  ship->EventNamed("onShipEndShot")->SetEventFunc([&](TEngineObject*, TEngineObject*) { shots.push_back("end"); });
  defCurObj->setValue(target);
  shot = dynamic_cast<TTaskwait*>(Task("shot", "TTaskoneShotToDefAiObj", 0.0f));
  Task("after");
  // "after" is queued before the shot starts, so it shows that the start ("ss_") and the end
  // ("es_") are inserted directly behind the shot and not at the tail.
  shot->PushLast();
  Exec("obj.a.tasks.after.isLast");
  tasks->StartNext();
  std::vector<std::string> runs = Runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].rfind("ss_", 0), 0u);
  EXPECT_EQ(runs[2].rfind("es_", 0), 0u);
  EXPECT_EQ(runs[3], "after");
  EXPECT_EQ(shots, (std::vector<std::string>{"begin ship target", "end"}));
  // The rocket target is still set after the shooting has ended.
  EXPECT_EQ(dynamic_cast<TGameObjectFreeLink*>(ship->FindChild("rocketTarget"))->Target(), target);
}

// The flying tasks on their own: the ship and its target wear units of the
// physics tests' small world, whose autopilots are real; each task's start
// leaves its command in the ship's autopilot.
class FlightTaskTest : public AiTaskTest {
 protected:
  void SetUp() override {
    AiTaskTest::SetUp();
    // Held in an optional so that the world is built after the scene and can be destroyed at a
    // chosen point in TearDown.
    world_.emplace();
    for (TGameObject* flier : {ship, target}) {
      TBaseRenderUnit* unit = world_->Add(vesk_test::ShipParams(PH_KIND_SMALL),
                                          {flier == ship ? 0.0f : 1000.0f, 0.0f, 0.0f}, 10.0f, {}, flier->Name());
      flier->SetBRUHex(unit);
      flier->Ph()->setValue(vesk_test::TestWorld::Physics(unit));
    }
    autopilot = vesk_test::TestWorld::Autopilot(ship->GetBRU());
  }
  void TearDown() override {
    // The order matters: the ships let go of their physics and units first, then the world that
    // owns these is destroyed, and the scene with the ships goes last. Otherwise the ships would
    // hold pointers to units already gone.
    for (TGameObject* flier : {ship, target}) {
      flier->Ph()->setValue(nullptr);
      flier->SetBRUHex(nullptr);
    }
    world_.reset();
    AiTaskTest::TearDown();
  }

  std::optional<vesk_test::TestWorld> world_;
  TNPCPhysicComponent* autopilot = nullptr;
};

TEST_F(FlightTaskTest, EachFlyingTaskCommandsTheAutopilotAndWithoutItsTargetOnlyWaits) {
  TBaseRenderUnit* targetUnit = target->GetBRU();
  const uint64_t follow = DOFOLLOWTOOBJECT | FOLLOWUSERUNDOWN;
  const struct Case {
    const char* className;
    bool withTarget;
    uint64_t state;     // the autopilot's command
    bool towardTarget;  // its move point is the target's unit
  } cases[] = {
      {"TTaskstepToGameObj", true, DOMOVETOPOINT, true},
      {"TTaskstepToGameObj", false, 0, false},
      {"TTaskoneStepToDefAiObj", true, DOMOVETOPOINT, true},
      {"TTaskoneStepToDefAiObj", false, 0, false},
      {"TTaskoneStepAttackToDefAiObj", true, DOMOVETOPOINT, true},
      {"TTaskoneStepAttackToDefAiObj", false, 0, false},
      {"TTaskoneStepFollowToDefAiObj", true, follow, true},
      {"TTaskoneStepFollowToDefAiObj", false, 0, false},
      {"TTaskstop", false, D0STOP, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + (c.withTarget ? " with" : " without") + " a target");
    // Wipes the command and the aim of the case before. Without this, a task that commands nothing
    // would be judged by its predecessor's flags.
    autopilot->CancelTask();
    autopilot->GetMovePoint()->ClearTarget();
    defCurObj->setValue(c.withTarget ? target : nullptr);
    auto* task = dynamic_cast<TTaskwait*>(Task("f" + std::to_string(index++), c.className));
    ASSERT_NE(task, nullptr);
    // TTaskstepToGameObj has its target in its own objId, while the DefAiObj tasks use the link
    // set above.
    if (auto* step = dynamic_cast<TTaskstepToGameObj*>(task); step && c.withTarget) step->ObjId()->setValue(target);
    EXPECT_EQ(Start(task), "");
    // Flags that should be clear are tested too: a follow must set both of its flags and neither
    // the move nor the stop, and a state of 0 means none of the four.
    for (uint64_t flag : {DOMOVETOPOINT, D0STOP, DOFOLLOWTOOBJECT, FOLLOWUSERUNDOWN})
      EXPECT_EQ(autopilot->TestState(flag), (c.state & flag) != 0) << flag;
    IEngineObject* moveTarget = nullptr;
    autopilot->GetMovePoint()->GetTarget(moveTarget);
    EXPECT_EQ(moveTarget, c.towardTarget ? static_cast<IEngineObject*>(targetUnit) : nullptr);
    autopilot->CancelTask();
    // The task was started outside the queue, so nothing would end and delete it.
    task->Delete();
  }

  // A point: the autopilot flies there, the ship's way over the next ticks.
  auto* point = dynamic_cast<TTaskstepToPoint*>(Task("p", "TTaskstepToPoint"));
  point->X()->setValue(0.0f);
  point->Y()->setValue(800.0f);
  point->Z()->setValue(0.0f);
  EXPECT_EQ(Start(point), "");
  EXPECT_TRUE(autopilot->TestState(DOMOVETOPOINT));
  D3DVECTOR aim{};
  autopilot->GetMovePoint()->GetPosition(aim);
  EXPECT_FLOAT_EQ(aim.y, 800.0f);
  // A hundred frames of 30 ms are 3 s. The check only asks for clear progress toward y = 800, more
  // than 50, and not for arrival.
  for (int frame = 0; frame < 100; ++frame) world_->Tick(30.0f);
  EXPECT_GT(vesk_test::TestWorld::Position(ship->GetBRU()).y, 50.0f);
}

// The player's subsystem "sys" with the location "loc" round a unit that
// has the universal helper "gate"; the physics command is recorded.
class TeleportTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_NE(gPlayer, nullptr);
    // The task holds only the location's id, so the player's current subsystem decides where it is
    // looked up.
    gPlayer->Subsystem()->setValue("sys");
    Run("engine_AddVar('scene', 'sys', 'TGameSubsystem')");
    Run("engine_AddVar('scene.sys.locations', 'loc')");
    root = Unit(0.0f, 0.0f, 0.0f, 10.0f);
    gate = root->AddUHelper("gate", D3DVECTOR{100.0f, 0.0f, 0.0f}, 5.0f);
    ASSERT_NE(gate, nullptr);
    // A location refers to its unit by the handle written as text, and the helper is searched from
    // that unit.
    Node<TGameLocation>("scene.sys.locations.loc")->Hex()->setValue(HandleText(root));
    // Replaces the engine's command in Lua with a recorder, so nothing is moved and the exact
    // arguments can be compared.
    Run("function engine_PhCommand(...) phArgs = {...} end");
    teleport = dynamic_cast<TTaskteleportToHelper*>(Task("t", "TTaskteleportToHelper"));
    teleport->LocationId()->setValue("loc");
  }
  std::string Teleport(const std::string& helper) {
    // Cleared before every start, so "none" from Command means that this very call sent nothing.
    Run("phArgs = nil");
    teleport->HelperId()->setValue(helper);
    return FatalOf([&] { teleport->Start(); });
  }
  std::string Command() {
    // Joins the first four arguments with bars; the third is empty for a teleport, which gives the
    // double bar in "a|teleport||" before the helper's handle.
    return Get("phArgs and (phArgs[1] .. '|' .. phArgs[2] .. '|' .. phArgs[3] .. '|' .. phArgs[4]) or 'none'");
  }

  TBaseRenderUnit* root = nullptr;
  TBaseRenderUnit* gate = nullptr;
  TTaskteleportToHelper* teleport = nullptr;
};

TEST_F(TeleportTest, TheShipIsSentToTheHelperByAQuotedCommand) {
  EXPECT_EQ(Teleport("gate"), "");
  EXPECT_EQ(Command(), "a|teleport||" + HandleText(gate));
  // A name is a text, never code.
  ship->SetName("a\", boom = 1, \"");
  EXPECT_EQ(Teleport("gate"), "");
  // Put in raw, the quote in the name would close the Lua text early. It has to come back whole as
  // the first argument, with "boom" still unset.
  EXPECT_EQ(Command(), "a\", boom = 1, \"|teleport||" + HandleText(gate));
  EXPECT_EQ(Get("boom"), "");
}

// Unlike a missing location, a missing helper is no fatal error: the task writes to the error log
// and sends no command.
TEST_F(TeleportTest, AMissingHelperIsLoggedAndTheShipStays) {
  EXPECT_EQ(Teleport("nowhere"), "");
  EXPECT_EQ(Command(), "none");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TTaskteleportToHelper: no helper nowhere in location loc"),
            std::string::npos);
}

TEST_F(TeleportTest, AMissingOrGoneLocationIsReported) {
  teleport->LocationId()->setValue("none");
  EXPECT_NE(Teleport("gate").find("не найден элемент none"), std::string::npos);
  teleport->LocationId()->setValue("loc");
  // The location exists here, but its text is the handle of no unit, so the start must fail before
  // a command is sent.
  Node<TGameLocation>("scene.sys.locations.loc")->Hex()->setValue("987654321");
  EXPECT_NE(Teleport("gate"), "");
  EXPECT_EQ(Command(), "none");
}

}  // namespace
