// The player's combat statistics, the mission objectives mirrored into the
// interface scripts, and the census of live game objects (AI models, ships,
// bullets, rockets, tasks) with its change rates.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ge_param.h"

// One kind of destroyed ship: its "name" and how many went.
class TGameStastisticEnemyCounter : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  TGameObjectStringParam* NameText() const { return name_; }
  TGameObjectIntParam* Counter() const { return counter_; }

 private:
  void makeChildren();

  TGameObjectStringParam* name_ = nullptr;
  TGameObjectIntParam* counter_ = nullptr;
};

// The player's "statistics": shot, damage and kill counters, saved with the player.
class TGameStatistics : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // The last entry of "destroyedEnemyes" with that name goes up by one; a
  // new entry "c_<handle>" when none has it.
  void countDestroyedEnemy(const std::string& name);
  void incDamageEnemy() { counter("damageEnemyCounter")->Inc(); }
  void incDamageFriend() { counter("damageFriendCounter")->Inc(); }
  void incDestroyedEnemy() { counter("destroyedEnemyCounter")->Inc(); }
  void incShot() { counter("shotCounter")->Inc(); }
  // The integer counter of that name; nil for a name that is none of them.
  TGameObjectIntParam* Counter(const std::string& name);
  TBaseGameObjectList* DestroyedEnemyes() const { return destroyedEnemyes_; }

 private:
  void makeChildren();
  TGameObjectIntParam* counter(const std::string& name);  // fatal when missing

  TBaseGameObjectList* destroyedEnemyes_ = nullptr;
};

// An objective: node name = identifier, value = text. A non-empty text is
// announced to the scripts as it is set (so a loaded player announces his).
class TGameObjective : public TGameObjectStringParam {
 public:
  void setValue(const std::string& text) override;
};

class TGameObjectives : public TBaseGameObjectList {
 public:
  TGameObjectives();
  int Execute(lua_State* state) override;  // "add" id text, "done" id, "clear"
  void Add(const std::string& id, const std::string& text);
  void Done(const std::string& id);  // fatal for an identifier without objective
  void Clear();                      // runs "ClearObjectivesReal()", deletes every objective
};

// A node that can write its state to the log.
class TLoggedObject : public TBaseGameObjectList {
 public:
  virtual void LogData() {}
};

// Changes counted per period.
class TStatisticsTimer : public TLoggedObject {
 public:
  void SetPeriod(float ms) { period_ = ms; }
  void CountChange() { ++running_; }
  void Tick(float dt) override;
  int32_t Last() const { return last_; }
  int32_t Total() const { return total_; }
  int32_t Periods() const { return periods_; }

 private:
  int32_t last_ = 0;
  float elapsed_ = 0.0f;
  float period_ = 0.0f;
  int32_t running_ = 0;
  int32_t total_ = 0;
  int32_t periods_ = 0;
};

class TStatisticCounter : public TLoggedObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void SetWeights(float rate, float average) {
    rateWeight_ = rate;
    averageWeight_ = average;
  }
  void Inc();
  void Dec();
  void SetValue(int32_t value);
  void Tick(float dt) override;  // both timers, then Evaluate
  void Evaluate();
  int32_t Value() const { return value_; }
  int32_t Changes() const { return changes_; }
  float Sum() const { return sum_; }
  int32_t Maximum() const { return maximum_; }
  int32_t Average() const { return average_; }
  float Load() const { return load_; }
  TStatisticsTimer* Timer(size_t index) const { return timers_[index]; }  // 0: 1 s, 1: 10 s

 private:
  int32_t value_ = 0;
  int32_t increments_ = 0;
  int32_t decrements_ = 0;
  int32_t changes_ = 0;
  float sum_ = 0.0f;
  int32_t maximum_ = 0;
  int32_t average_ = 0;
  float rateWeight_ = 0.0f;
  float averageWeight_ = 0.0f;
  float load_ = 0.0f;
  std::array<TStatisticsTimer*, 2> timers_{};
};

// The census "statistics" (no parent in the tree) with its five counters.
class TStatictics : public TLoggedObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  // Evaluates every counter and writes a line per counter to "log.txt".
  void LogData() override;
  void Tick(float dt) override;                               // every counter, dt in ms; the frame's tick runs it
  TStatisticCounter* Counter(const std::string& name) const;  // nil for another name

 private:
  TBaseGameObjectList* counters_ = nullptr;
};

extern TStatictics* gStatistics;

void RegisterStatisticsClasses();
// Makes gStatistics (once).
void CreateStatistics();
