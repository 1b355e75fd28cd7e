// AI models: a ship's child "ai", a list of named AI events whose native
// functions scan for enemies and patrol points, check distances and answer
// with task sequences from "sequences"; the link "ai_model" that picks the
// model class from the scripts' table ai; the "curEnemy" link that keeps the
// enemies' "targeted" lists.
#pragma once

#include <string>

#include "core/ge_events.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Tasks.h"

class TGameAiEnemies;
class TGameAiPatrols;
class TGameObject;

// Every firing writes the event's path to "log.txt" first: the decisions
// can be traced by it.
class TGameAiEvent : public TGameEvent {
 public:
  void Event() override;
};

class TGameObjectBaseAIModel : public TGameEventList {
 public:
  using NativeFunc = void (TGameObjectBaseAIModel::*)(TEngineObject* eventObject, TEngineObject* eventData);

  void Create(const std::string& name, TBaseGameObject* parent) override;
  // The model lives only in memory: its ship's "ai_model" makes it again.
  void UpdateToScript(const std::string&) override {}
  void UpdateToEngine(const std::string&) override {}

  virtual void onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onShutdownFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onScanFunc(TEngineObject* eventObject, TEngineObject* eventData);
  // Remembers a ship with its range in "memory".
  virtual void updateObj(TBaseGameObject* object);
  virtual float getRangeToObj(TBaseGameObject* object);
  virtual TGameObject* getSelfObj();

  TGameObjectFreeLink* DefCurObj() const { return defCurObj_; }
  TGameObjectMemory* Memory() const { return memory_; }
  TGameEvent* AiEvent(const std::string& name) const;  // nil when the model has none of that name
  // Fires the model's event of that name with the object and data given.
  void FireAiEvent(const std::string& name, TEngineObject* eventObject = nullptr, TEngineObject* eventData = nullptr);

 protected:
  TGameAiEvent* makeEvent(const std::string& name, NativeFunc func);
  // The base's measure: a report for an object without a render unit, 0.
  bool reportNoUnit(TBaseGameObject* object);

 private:
  TGameObjectFreeLink* defCurObj_ = nullptr;
  TGameObjectMemory* memory_ = nullptr;
};

// The default "ai" of every ship: anchors, patrols, manoeuvre points and
// the fluctuation move; most decisions are left to the ship model.
class TGameObjectEmptyShipAIModel : public TGameObjectBaseAIModel, public IGameAiModel {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  // The manoeuvre point goes with the model, and the enemy's "targeted"
  // list forgets the ship.
  void Delete() override;

  virtual void onOutFromCurAnchorFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onInToCurAnchorFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void werifyAnchorDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void searshBestEnemyFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void searshBestAllyFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void newRndPointFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void werifyAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onNormalAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onSmallAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onLargeAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onLostTargetFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void searshNewPatrolPointFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void werifyPatrolRangeFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onPatrolInProcessFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onPatrolEndingFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onAttackFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onAttackedFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void activateBestWeaponFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void werifyDPFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onSmallDPFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void compareParamFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onImLooserFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void enableFluctuationMoveFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void disableFluctuationMoveFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onDamageFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onDamagedFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void helpFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void assistFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onRocketLockFunc(TEngineObject* eventObject, TEngineObject* eventData) {}

  // Tells at most two allied ships with a model within "messRadius": their
  // model's event named by the message, with this ship and "defCurObj".
  void sendMessage(const std::string& message) override;
  // Flushes the ship's tasks and runs the named sequence through a
  // TTaskuseSequence named by the prefix and its handle.
  void runSequence(const std::string& sequence, const std::string& prefix);

  TGameAiEnemies* Enemies() const { return enemies_; }
  TGameAiPatrols* Patrols() const { return patrols_; }
  TGameObjectFreeLink* Link(const std::string& name) const;  // a free-link child; fatal when missing
  float Single(const std::string& name) const;               // a number child's value
  void SetSingle(const std::string& name, float value) const;
  TBaseGameObject* Fluctuation() const;  // the held "fluctuationCounter", nil when none

 private:
  TGameAiEnemies* enemies_ = nullptr;
  TGameAiPatrols* patrols_ = nullptr;
};

// The fighting ship: chooses enemies and patrol points and answers the
// distance checks with sequences.
class TGameObjectShipAIModel : public TGameObjectEmptyShipAIModel {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;  // counts "gameAiCounter" up
  void Delete() override;                                                  // and down
  float getRangeToObj(TBaseGameObject* object) override;

  void onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onScanFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onOutFromCurAnchorFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onInToCurAnchorFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void searshBestEnemyFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void werifyAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onNormalAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onSmallAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onLargeAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onLostTargetFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void searshNewPatrolPointFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onPatrolInProcessFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onPatrolEndingFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onAttackFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onAttackedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void activateBestWeaponFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void werifyDPFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void compareParamFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void helpFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void assistFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onRocketLockFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

 protected:
  // The first steps of the scan: both anchor lists centred on "curAnchor".
  void centreAnchorLists();
  // "curAttackTarget" and "curEnemy" := the object.
  void setEnemy(TEngineObject* object);
  // The player's part of the enemy search; true when the search ends.
  virtual bool playerChosen(TGameObject* self, TGameObject* player);
  TSmartList* attackersOf(TGameObject* ship) const;

 private:
  bool counted_ = false;
};

// "curEnemy": setting it moves the model's ship from the old enemy's
// "targeted" list to the new one's.
class TCurEnemyLink : public TGameObjectFreeLink {
 public:
  void setValue(TEngineObject* object) override;
};

// The ship's "ai_model": setting a name replaces the ship's "ai" with a
// model of the class that ai[name].engineType names, then runs setAi.
class TGameObjectAiModelLink : public TGameObjectStringParam {
 public:
  void setValue(const std::string& name) override;
};

// The player's ship (nil without one or before the player is installed).
TGameObject* AiPlayerShip();
// Hex range between two scene objects; 1e10 when either has no unit.
float AiRange(TEngineObject* from, TEngineObject* to);
// Fires the event with that object (when given) and data.
void FireAiEventWith(TGameEvent* event, TEngineObject* eventObject, TEngineObject* eventData);

// The ship's own model, nil when its "ai" is none.
TGameObjectBaseAIModel* AiModelOf(TBaseGameObject* ship);

// Registers the model classes and installs the AI's game links.
void ge_InstallAI();
// The player's messages to the wingmen (gGameLinks.SendAiMessage): the
// ship's model takes the object as "defCurObj" and sends the message.
void InstallAiGameLinks();
