// Game-object parameters: leaf values of the tree (numbers, integers, texts,
// references) with their text and Lua forms, and small parameter lists such
// as the regenerating statistic (max, cur, speed).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ge_global.h"

class TGameLinker;
class TGameObjectParam;
class TGameObjectParamTick;

class TGameObjectBaseParam : public TBaseGameObject {
 public:
  // Evaluates the Lua name and sets the value from its text (nil, Boolean
  // and table values give the empty text).
  void UpdateToEngine(const std::string& luaName) override;
};

class TGameObjectSubParam : public TGameObjectBaseParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // keeps no copy for its last owner
  void SetParent(TBaseGameObject* newParent) override;
  virtual void setValue(float value) { store(value); }
  float Value() const { return value_; }
  float singleValue() override { return value_; }
  void stringUpdate(const std::string& text) override;
  std::string stringValue() override;  // 15 significant digits: 0.1 gives 0.100000001490116
  void UpdateToScript(const std::string& luaName) override;
  void CopyTo(TBaseGameObject* target) override;  // stores directly: a bounded target is not clamped
  // From now on every change of the value is also written to *copy while
  // this node is a child of `owner`, so that an owner reading the value each
  // frame need not read this node, and wakes the owner's tick. Moving away
  // from `owner` sets *left: the copy is written no more and the owner reads
  // the node again.
  void KeepValueCopy(TGameObjectParam* owner, float* copy, bool* left);

 protected:
  float parsed(const std::string& text);  // fatal for bad or empty text
  void store(float value) {
    value_ = value;
    if (copy_ && Parent() == copyOwner_) keepCopy();
  }

 private:
  void keepCopy();

  float value_ = 0.0f;
  TBaseGameObject* copyOwner_ = nullptr;  // a TGameObjectParam
  float* copy_ = nullptr;
  bool* copyLeft_ = nullptr;
};

class TGameObjectCurSubParam : public TGameObjectSubParam {
 public:
  void setValue(float value) override;  // clamped to [lower, upper]
  // A restore stores the saved value as it was, like CopyTo: the sibling
  // "max" restored before it has moved the upper bound, which would cut a
  // value held above it (the items' mass in a capacity whose max was never set).
  void UpdateToEngine(const std::string& luaName) override;
  void SetUpperBound(float bound) { upper_ = bound; }
  void SetLowerBound(float bound) { lower_ = bound; }
  float UpperBound() const { return upper_; }
  float LowerBound() const { return lower_; }

 private:
  float upper_ = 1.0E9f;
  float lower_ = -1.0E9f;
};

class TGameObjectMaxSubParam : public TGameObjectSubParam {
 public:
  void setValue(float value) override;  // also the upper bound of the sibling "cur"
};

class TGameObjectIntParam : public TGameObjectBaseParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override { setValue(0); }
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  virtual void setValue(int32_t value) { value_ = value; }
  int32_t Value() const { return value_; }
  void Inc() { setValue(value_ + 1); }
  float singleValue() override { return static_cast<float>(value_); }
  void stringUpdate(const std::string& text) override;  // decimal or "$" hexadecimal
  std::string stringValue() override;
  void UpdateToScript(const std::string& luaName) override;  // n="3"
  void CopyTo(TBaseGameObject* target) override;

 private:
  int32_t value_ = 0;
};

// Neither written to nor read from Lua (the "active" flag of events).
class TGameObjectIntNonSavedParam : public TGameObjectIntParam {
 public:
  void UpdateToScript(const std::string&) override {}
  void UpdateToEngine(const std::string&) override {}
};

class TGameObjectStringParam : public TGameObjectBaseParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  virtual void setValue(const std::string& text) { text_ = text; }
  const std::string& Value() const { return text_; }
  void stringUpdate(const std::string& text) override { setValue(text); }
  std::string stringValue() override { return text_; }
  void UpdateToScript(const std::string& luaName) override;  // long-bracket literal
  void CopyTo(TBaseGameObject* target) override;

 private:
  std::string text_;
};

// A reference to any engine object that forgets it when it dies; never
// saved. The subscription is mutual.
class TGameObjectFreeLink : public TBaseGameObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  virtual void setValue(TEngineObject* object);
  TEngineObject* Target() const { return target_; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void stringUpdate(const std::string& text) override;  // a handle; fatal when it names nothing
  std::string stringValue() override;                   // the handle, "0" for none
  void UpdateToScript(const std::string&) override {}
  void UpdateToEngine(const std::string&) override {}
  // From now on every change of the target is also written to *copy while
  // this link is a child of `owner`, so that an owner reading the target each
  // frame need not read this node, and then told to `changed` when given; a
  // link that leaves `owner` writes no more.
  void KeepTargetCopy(TBaseGameObject* owner, TEngineObject** copy, void (*changed)(TBaseGameObject* owner) = nullptr);

 private:
  void setTarget(TEngineObject* object);

  TEngineObject* target_ = nullptr;
  TBaseGameObject* copyOwner_ = nullptr;
  TEngineObject** copy_ = nullptr;
  void (*changed_)(TBaseGameObject* owner) = nullptr;
};

// A named reference into an associative table (a list node chosen by the
// link's owner); unresolved names wait for the next linked pass.
class TGameObjectLinkParam : public TGameObjectBaseParam {
 public:
  TGameObjectLinkParam();
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  virtual void setValue(TEngineObject* object);  // fatal without a table
  virtual TEngineObject* getValue() { return target_; }
  void SetTable(TBaseGameObject* table) { table_ = table; }
  TBaseGameObject* Table() const { return table_; }
  TGameLinker* Linker() const { return linker_; }
  void stringUpdate(const std::string& name) override;
  std::string stringValue() override;  // the target's name, "" when unlinked
  void UpdateToScript(const std::string& luaName) override;
  void CopyTo(TBaseGameObject* target) override;
  void DeferLink(const std::string& name);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

 protected:
  void linkTo(TEngineObject* object);
  void requireTable(const char* who);

  TEngineObject* target_ = nullptr;
  TBaseGameObject* table_ = nullptr;
  TGameLinker* linker_ = nullptr;
};

// Always resolves one linked pass later, even for names that exist now.
class TGameObjectDelayedLinkParam : public TGameObjectLinkParam {
 public:
  void stringUpdate(const std::string& name) override;
};

// A script-callable command bound by engine code (the root's "emptyObjects").
class TGameObjectMethodParam : public TBaseGameObject {
 public:
  virtual void setValue(std::function<void()> method) { method_ = std::move(method); }
  int Execute(lua_State* state) override;  // fatal when unbound; no Lua results

 private:
  std::function<void()> method_;
};

// A regenerating statistic: "cur" moves by "speed" per second towards "max"
// (or towards 0 for a negative speed) while its "onTick" event is on.
class TGameObjectParam : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  // Pooled statistics get their children too: every operation reads them.
  void CreateCached() override;
  void stringUpdate(const std::string& text) override;  // goes to "cur"
  std::string stringValue() override;
  // The "onTick" procedure; the event data is the ticked list, whose dt
  // (milliseconds) the step reads. It ends by resting the event when the
  // next step would change nothing (an override that does more must not).
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData);
  TGameObjectMaxSubParam* Max() const { return max_; }
  TGameObjectCurSubParam* Cur() const { return cur_; }
  TGameObjectSubParam* Speed() const { return speed_; }
  TGameObjectParamTick* OnTick() const { return onTick_; }
  // As Max()->Value(), Cur()->Value() and Speed()->Value(), from the copies
  // kept here while the nodes are this statistic's: the nodes lie elsewhere.
  float MaxValue() const { return copyLeft_ ? max_->Value() : maxCopy_; }
  float CurValue() const { return copyLeft_ ? cur_->Value() : curCopy_; }
  float SpeedValue() const { return copyLeft_ ? speed_->Value() : speedCopy_; }

 protected:
  void regenerate(TEngineObject* eventData);
  // No step changes "cur" until a value changes: at its bound, or without
  // speed inside it (for a finite dt, which the ticked list sees to).
  bool idle() const {
    return !copyLeft_ && (atBound(speedCopy_, curCopy_, maxCopy_) ||
                          (speedCopy_ == 0.0f && curCopy_ >= 0.0f && curCopy_ <= maxCopy_));
  }

 private:
  void makeChildren();
  // Regeneration has nothing to do: full, or empty and draining.
  static bool atBound(float speed, float current, float maximum) {
    return (speed >= 0.0f && current == maximum) || (speed < 0.0f && current == 0.0f);
  }

  TGameObjectMaxSubParam* max_ = nullptr;
  TGameObjectCurSubParam* cur_ = nullptr;
  TGameObjectSubParam* speed_ = nullptr;
  TGameObjectParamTick* onTick_ = nullptr;
  // The values of max_, cur_ and speed_, kept by them while they are children
  // of this statistic: each tick reads them, most often to find it full.
  float maxCopy_ = 0.0f;
  float curCopy_ = 0.0f;
  float speedCopy_ = 0.0f;
  bool copyLeft_ = false;  // one of them left: read the nodes
};

class TGameObjectIncDecParam : public TGameObjectParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

// A statistic that drives a ship's physics unit when "cur" changes; the
// physics side comes with the gameplay classes, which override the hook.
class TGameObjectTrackedParam : public TGameObjectParam {
 public:
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  float RememberedCur() const { return remembered_; }

 protected:
  virtual void curChanged() {}

 private:
  float remembered_ = 0.0f;
};

class TGameObjectParamP_engine;
class TGameObjectParamP_versatility;

// The physics side of the tracked statistics, installed by the physics; until
// then a change is logged once and drives nothing.
struct TrackedParamLinks {
  std::function<void(TGameObjectParamP_engine* param)> engineChanged;
  std::function<void(TGameObjectParamP_versatility* param)> versatilityChanged;
};
extern TrackedParamLinks gTrackedParamLinks;

class TGameObjectParamP_engine : public TGameObjectTrackedParam {
 protected:
  void curChanged() override;
};
class TGameObjectParamP_versatility : public TGameObjectTrackedParam {
 protected:
  void curChanged() override;
};

class TGameObjectVectorParam : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void GetVector(float& x, float& y, float& z) const;
  void SetVector(float x, float y, float z);

 private:
  TGameObjectSubParam* x_ = nullptr;
  TGameObjectSubParam* y_ = nullptr;
  TGameObjectSubParam* z_ = nullptr;

  void makeChildren();
};

class TGameMinMaxParam : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

class TGameMinMaxPhysicParams : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

// The "param" node of a ship: thirteen statistics.
class TGameObjectParams : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // Switches the regenerating statistics on in their fixed order (the
  // order in which they tick) and the others off.
  void ActivateTicks();

 private:
  void makeChildren();
};

void RegisterParamClasses();
