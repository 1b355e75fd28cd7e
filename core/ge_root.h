// The root "_G" of the game-object tree, the gameplay constants "bal",
// self-clearing lists of references and the start-up's standard nodes.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "core/ge_param.h"

class TGlobalObjects : public TBaseGameObjectList {
 public:
  // Makes the fixed child "emptyObjects", a command that does nothing.
  void Create(const std::string& name, TBaseGameObject* parent) override;
};

// Tunable gameplay constants, set by the scripts (bal.maxOverheatValue).
class TGameConstants : public TBaseGameObjectList {
 public:
  static constexpr size_t kCount = 21;
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  TGameObjectBaseParam* Constant(size_t row) const { return constants_[row]; }  // creation order
  float Value(size_t row) const { return constants_[row]->singleValue(); }

 private:
  std::array<TGameObjectBaseParam*, kCount> constants_{};

  void makeChildren();
};

// A link that deletes itself when set to nil.
class TSmartLink : public TGameObjectFreeLink {
 public:
  TSmartLink();
  void setValue(TEngineObject* object) override;
};

// A list of smart links to objects.
class TSmartList : public TBaseGameObjectList {
 public:
  TSmartList();
  void AddObject(TBaseGameObject* object);
  void RemoveObject(TEngineObject* object);  // the first link to it only
  // Each link's target; nil for a link whose target died.
  bool IterNextObject(int32_t& cursor, TEngineObject*& object) const;
};

class TGameObjectMemoryNode : public TBaseGameObjectList {
 public:
  TGameObjectMemoryNode();
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  TGameObjectFreeLink* Obj() const { return obj_; }
  TGameObjectSubParam* Range() const { return range_; }

 private:
  TGameObjectFreeLink* obj_ = nullptr;
  TGameObjectSubParam* range_ = nullptr;

  void makeChildren();
};

class TGameObjectMemory : public TBaseGameObjectList {};

// "sequences": the AI task sequences that gameplay defines.
class TGameTaskSequences : public TBaseGameObjectList {};

extern TGameConstants* gGameConstants;
extern TGameTaskSequences* gGameTaskSequences;

// Enters every class of the tree units in the class registry (once).
void RegisterGameTreeClasses();
// Start-up: the root "_G" with "ini", "gameSystem", "bal" and "parts".
void CreateGlobalObjects();
// Start-up step "GameVarInit": the standard lists under "_G". Gameplay
// classes that are not registered yet are made as plain lists.
void CreateGameVars();
// Frees the whole tree at once (tools and tests); pooled nodes go back to
// their pools.
void FreeGlobalObjects();
// Gameplay's globals follow the standard nodes: called after CreateGameVars
// made them and after FreeGlobalObjects freed them; installed at start-up.
extern std::function<void()> gGameVarsChanged;
