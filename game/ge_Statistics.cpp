/*
 * Keeps three separate sets of figures: the player's combat counters, the mission objectives and a
 * census of game objects. The first two are tree nodes, and objectives also send Lua commands as
 * they are added, done or cleared. In the census each change of a counter passes through SetValue,
 * which feeds its timers and sums; Tick closes the timers' periods and Evaluate turns the totals
 * into an average and a load. The timers and counter list are made in Create, so that must come
 * before counting.
 */
#include "game/ge_Statistics.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"

TStatictics* gStatistics = nullptr;

// --- the player's statistics ---

void TGameStastisticEnemyCounter::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameStastisticEnemyCounter::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameStastisticEnemyCounter::makeChildren() {
  name_ = CreateChild<TGameObjectStringParam>("name", this);
  counter_ = CreateChild<TGameObjectIntParam>("counter", this);
}

void TGameStatistics::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameStatistics::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// The inc methods and Counter find these nodes by their text, so a name changed here must be
// changed there too. The child class is also given by text and must match its name in
// RegisterStatisticsClasses.
void TGameStatistics::makeChildren() {
  for (const char* counterName : {"primaryShotCounter", "secondaryShotCounter", "primaryDamageCounter",
                                  "secondaryDamageCounter", "primaryDamageEnemyCounter", "primaryDamageFriendCounter",
                                  "secondaryDamageEnemyCounter", "secondaryDamageFriendCounter", "shotCounter",
                                  "damageEnemyCounter", "damageFriendCounter", "destroyedEnemyCounter"})
    CreateChild<TGameObjectIntParam>(counterName, this);
  destroyedEnemyes_ = CreateChild<TBaseGameObjectList>("destroyedEnemyes", this);
  destroyedEnemyes_->SetChildClass("TGameStastisticEnemyCounter");
}

// "destroyedEnemyes" is a child as well, but a list, so the cast gives nil for it.
TGameObjectIntParam* TGameStatistics::Counter(const std::string& name) {
  return dynamic_cast<TGameObjectIntParam*>(FindChild(name));
}

TGameObjectIntParam* TGameStatistics::counter(const std::string& name) {
  return dynamic_cast<TGameObjectIntParam*>(GetObj(name));
}

// Entries are matched by their "name" child, not by node name. The first "raider" makes an entry
// and counts it at once; the second finds that entry and only counts.
void TGameStatistics::countDestroyedEnemy(const std::string& name) {
  TGameStastisticEnemyCounter* found = nullptr;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  destroyedEnemyes_->IterStart(cursor);
  while (destroyedEnemyes_->IterNext(cursor, child)) {
    auto* entry = dynamic_cast<TGameStastisticEnemyCounter*>(child);
    if (entry && entry->NameText()->Value() == name) found = entry;
  }
  if (!found) {
    found = CreateChild<TGameStastisticEnemyCounter>("c_", destroyedEnemyes_);
    found->AppendHexToName();
    found->NameText()->setValue(name);
  }
  found->Counter()->Inc();
}

// --- objectives ---

void TGameObjective::setValue(const std::string& text) {
  // Both texts are quoted, so quotation marks inside them cannot end the Lua string early. An
  // empty text is stored without a command.
  if (!text.empty()) gLuaMachine->RunCommand("AddObjectiveReal(" + LuaQuote(Name()) + "," + LuaQuote(text) + ")");
  TGameObjectStringParam::setValue(text);
}

TGameObjectives::TGameObjectives() {
  SetChildClass("TGameObjective");
}

// A missing objective is normal here, so FindChild is used and not GetObj. A known identifier
// keeps its node, takes the new text and is announced again.
void TGameObjectives::Add(const std::string& id, const std::string& text) {
  auto* objective = dynamic_cast<TGameObjective*>(FindChild(id));
  if (!objective) objective = CreateChild<TGameObjective>(id, this);
  objective->setValue(text);
}

void TGameObjectives::Done(const std::string& id) {
  TBaseGameObject* objective = GetObj(id);
  if (!objective) return;
  gLuaMachine->RunCommand("DoneObjectiveReal(" + LuaQuote(id) + ")");
  objective->Delete();
}

void TGameObjectives::Clear() {
  gLuaMachine->RunCommand("ClearObjectivesReal()");
  DeleteChildren();
}

int TGameObjectives::Execute(lua_State* state) {
  // A missing argument reads as empty text, so "add" without a text stores an empty objective and
  // announces nothing.
  auto argument = [state](int index) { return ScriptArgCount(state) >= index ? ScriptArgText(state, index) : ""; };
  const std::string action = argument(2);
  if (action == "add")
    Add(argument(3), argument(4));
  else if (action == "done")
    Done(argument(3));
  else if (action == "clear")
    Clear();
  else
    ReportError("TGameObjectives.Execute error: action- \"" + action + "\" не используется", "mhl");
  return 0;
}

// --- the census ---

void TStatisticsTimer::Tick(float dt) {
  // Time beyond the period is dropped, not carried over. With a period of 1000 and ticks of 400,
  // the period closes at 1200 and the next starts from 0. One tick of 5000 closes a single period.
  elapsed_ += dt;
  if (elapsed_ < period_) return;
  last_ = running_;
  total_ += running_;
  ++periods_;
  running_ = 0;
  elapsed_ = 0.0f;
}

// SetValue and Tick use both timers without a check, so the counter must be created before it is
// counted or ticked.
void TStatisticCounter::Create(const std::string& name, TBaseGameObject* parent) {
  TLoggedObject::Create(name, parent);
  auto* timers = CreateChild<TBaseGameObjectList>("timers", this);
  timers_[0] = CreateChild<TStatisticsTimer>("changes1s", timers);
  timers_[0]->SetPeriod(1000.0f);
  timers_[1] = CreateChild<TStatisticsTimer>("changes10s", timers);
  timers_[1]->SetPeriod(10000.0f);
}

void TStatisticCounter::Inc() {
  ++increments_;
  SetValue(value_ + 1);
}

void TStatisticCounter::Dec() {
  ++decrements_;
  SetValue(value_ - 1);
}

// sum_ adds up the value after each change, so the average is taken over changes and not over
// time: 1, 2, 3 gives 6 / 3 = 2. The maximum starts at 0 and never shows a negative value.
void TStatisticCounter::SetValue(int32_t value) {
  value_ = value;
  for (TStatisticsTimer* timer : timers_) timer->CountChange();
  ++changes_;
  sum_ += static_cast<float>(value);
  maximum_ = std::max(maximum_, value);
}

void TStatisticCounter::Tick(float dt) {
  // The timers go first, so a period that closes in this tick already counts in Evaluate.
  for (TStatisticsTimer* timer : timers_) timer->Tick(dt);
  Evaluate();
}

void TStatisticCounter::Evaluate() {
  // In the default rounding mode halves go to the even number, so 2.5 gives 2. A counter without
  // changes gives 0 instead of dividing by zero.
  average_ = changes_ > 0 ? static_cast<int32_t>(std::nearbyint(sum_ / static_cast<float>(changes_))) : 0;
  const TStatisticsTimer* second = timers_[0];
  const float rate =
      second->Periods() > 0 ? static_cast<float>(second->Total()) / static_cast<float>(second->Periods()) : 0.0f;
  // An object that comes and goes makes two changes, so half the rate is the number that passed
  // through. With 12 changes in 3 closed periods the rate is 4; weights 1000 and 500 and an
  // average of 3 give 2 * 1000 + 3 * 500 = 3500. Until the first period closes, only the average
  // counts.
  load_ = rate / 2.0f * rateWeight_ + static_cast<float>(average_) * averageWeight_;
}

void TStatictics::Create(const std::string& name, TBaseGameObject* parent) {
  TLoggedObject::Create(name, parent);
  counters_ = CreateChild<TBaseGameObjectList>("counters", this);
  struct Row {
    const char* name;
    float rateWeight;
    float averageWeight;
  };
  // A weight of 0 drops its term: bullets are loaded by rate alone, space objects by average
  // alone.
  static const Row kRows[] = {{"gameAiCounter", 150.0f, 700.0f},
                              {"gameSpaceObjCounter", 0.0f, 100.0f},
                              {"gameBulletCounter", 100.0f, 0.0f},
                              {"gameRocketCounter", 1000.0f, 500.0f},
                              {"gameTaskCounter", 5.0f, 0.0f}};
  for (const Row& row : kRows)
    CreateChild<TStatisticCounter>(row.name, counters_)->SetWeights(row.rateWeight, row.averageWeight);
}

TStatisticCounter* TStatictics::Counter(const std::string& name) const {
  return dynamic_cast<TStatisticCounter*>(counters_->TBaseGameObject::FindChild(name));
}

void TStatictics::Tick(float dt) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  counters_->IterStart(cursor);
  while (counters_->IterNext(cursor, child))
    if (auto* counter = dynamic_cast<TStatisticCounter*>(child)) counter->Tick(dt);
}

void TStatictics::LogData() {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  counters_->IterStart(cursor);
  while (counters_->IterNext(cursor, child)) {
    auto* counter = dynamic_cast<TStatisticCounter*>(child);
    if (!counter) continue;
    // Changes made since the last tick are not yet in the average and load, so both are worked out
    // again before they are written.
    counter->Evaluate();
    WriteLog("Statistics " + counter->Name() + ": value " + IntToText(counter->Value()) + ", max " +
             IntToText(counter->Maximum()) + ", average " + IntToText(counter->Average()) + ", load " +
             FloatToTextDot(static_cast<double>(counter->Load())));
  }
}

void RegisterStatisticsClasses() {
  RegisterGameObjectClass<TGameStastisticEnemyCounter>("TGameStastisticEnemyCounter");
  RegisterGameObjectClass<TGameStatistics>("TGameStatistics");
  RegisterGameObjectClass<TGameObjective>("TGameObjective");
  RegisterGameObjectClass<TGameObjectives>("TGameObjectives");
}

void CreateStatistics() {
  // A second call keeps the existing census and its counts.
  if (!gStatistics) gStatistics = CreateChild<TStatictics>("statistics", nullptr);
}
