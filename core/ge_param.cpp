/*
 * Implements the parameter nodes of game objects: numbers, strings, links and the lists that group
 * them, which exchange their values with Lua as text. A statistic keeps its maximum, current value
 * and speed in child nodes that also copy each change into the owner, and its tick moves the
 * current value by the speed and rests when there is nothing to do. A change to one of those
 * children wakes the tick again. Links subscribe to their target and forget it when it reports its
 * end. A link given a name that its table does not hold yet passes the name to its linker to be
 * resolved later.
 */
#include "core/ge_param.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/TypeCast.h"
#include "core/ge_events.h"
#include "core/ge_linker.h"

// --- leaves ---

void TGameObjectBaseParam::UpdateToEngine(const std::string& luaName) {
  std::string text;
  if (script_GetValue(luaName, text)) {
    stringUpdate(text);
    return;
  }
  // A link saved unlinked has no key and reads back unlinked. Any other
  // value the table lacks was saved before its node existed (a save of an
  // earlier build): it keeps its default.
  if (dynamic_cast<TGameObjectLinkParam*>(this)) stringUpdate("");
}

void TGameObjectSubParam::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseParam::Create(name, parent);
  // Uses store, not setValue, so that neither the clamp of a "cur" node nor the search of a "max"
  // node for its sibling runs while the node is being made.
  store(0.0f);
}

void TGameObjectSubParam::InitCached(const std::string& name, TBaseGameObject* parent) {
  // Cleared before the base call, so that a parent set during it finds no copy from an earlier use
  // and writes nothing into a former owner.
  copyOwner_ = nullptr;
  copy_ = nullptr;
  copyLeft_ = nullptr;
  TGameObjectBaseParam::InitCached(name, parent);
}

void TGameObjectSubParam::SetParent(TBaseGameObject* newParent) {
  // Must come before the base call, while Parent() still gives the old parent. Setting the same
  // parent again keeps the copy.
  if (copy_ && newParent != Parent()) {
    // The owner, while still the parent, reads this node from now on; a node
    // that left it (also by the owner's own end) never writes the copy again.
    if (Parent() == copyOwner_) {
      *copyLeft_ = true;
      keepCopy();  // wakes the owner's tick, now to read the nodes
    }
    // Cleared only now, because keepCopy goes through both copyOwner_ and copy_.
    copyOwner_ = nullptr;
    copy_ = nullptr;
    copyLeft_ = nullptr;
  }
  TGameObjectBaseParam::SetParent(newParent);
}

// The owner lends the address of one of its own floats and of a flag that its three sub-parameters
// share, so a single node leaving is enough to mark the copies as unusable. The float is filled at
// once and is right before the first change. Both addresses must stay valid as long as this node
// is the owner's child.
void TGameObjectSubParam::KeepValueCopy(TGameObjectParam* owner, float* copy, bool* left) {
  copyOwner_ = owner;
  copy_ = copy;
  copyLeft_ = left;
  *copy_ = value_;
}

void TGameObjectSubParam::keepCopy() {
  *copy_ = value_;
  // A resting tick does not look at the values, so each change has to wake it. The cast holds
  // because KeepValueCopy accepts only a TGameObjectParam as owner.
  if (TGameObjectParamTick* tick = static_cast<TGameObjectParam*>(copyOwner_)->OnTick()) tick->Wake();
}

float TGameObjectSubParam::parsed(const std::string& text) {
  return zks2f(text, "TGameObjectSubParam.stringUpdate error: инициализация обьекта " + GetDebugPath() +
                         " неправильным значением" + text);
}

void TGameObjectSubParam::stringUpdate(const std::string& text) {
  // Goes through setValue so that the rule of the derived class applies: the text "150" given to a
  // "cur" with an upper bound of 100 is stored as 100.
  setValue(parsed(text));
}

std::string TGameObjectSubParam::stringValue() {
  return FloatToTextDot(static_cast<double>(value_));
}

void TGameObjectSubParam::UpdateToScript(const std::string& luaName) {
  // Written without quotes, as a Lua number, which is why the text needs a dot as its decimal
  // separator whatever the locale.
  gLuaMachine->RunCommand(luaName + "=" + stringValue());
}

void TGameObjectSubParam::CopyTo(TBaseGameObject* target) {
  // Stores the value unclamped, so the order in which "cur" and "max" are copied does not matter:
  // a cur of 80 is not cut to a bound of 50 that the target still has. A target of another type is
  // left alone.
  if (auto* sub = dynamic_cast<TGameObjectSubParam*>(target)) sub->store(value_);
}

void TGameObjectCurSubParam::setValue(float value) {
  // With bounds 0 and 100, 130 becomes 100 and -5 becomes 0. The upper bound is applied last and
  // wins if the two ever cross.
  store(std::min(upper_, std::max(lower_, value)));
}

void TGameObjectCurSubParam::UpdateToEngine(const std::string& luaName) {
  std::string text;
  // Reads past the clamp of setValue, because the maximum may not have been read yet: a saved 80
  // stays 80 even if the bound is still lower. A missing key leaves the value as it is.
  if (script_GetValue(luaName, text)) store(parsed(text));
}

void TGameObjectMaxSubParam::setValue(float value) {
  store(value);
  if (!Parent()) return;
  // "cur" clamps against its own stored bound, so a new maximum has to be handed to it.
  // TGameObjectParam makes "max" before "cur", so there may be no sibling to tell yet.
  if (auto* cur = dynamic_cast<TGameObjectCurSubParam*>(Parent()->FindChild("cur"))) cur->SetUpperBound(value);
}

void TGameObjectIntParam::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseParam::Create(name, parent);
  setValue(0);
}

void TGameObjectIntParam::InitCached(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseParam::InitCached(name, parent);
  // A node from the pool still holds the number of its last use.
  setValue(0);
}

void TGameObjectIntParam::stringUpdate(const std::string& text) {
  setValue(zks2i(text, "TGameObjectIntParam.stringUpdate error " + GetDebugPath()));
}

std::string TGameObjectIntParam::stringValue() {
  return IntToText(value_);
}

void TGameObjectIntParam::UpdateToScript(const std::string& luaName) {
  // Written in quotes, unlike the float parameters: 7 becomes name="7", so a script sees a string.
  gLuaMachine->RunCommand(luaName + "=\"" + IntToText(value_) + "\"");
}

void TGameObjectIntParam::CopyTo(TBaseGameObject* target) {
  TGameObjectBaseParam::CopyTo(target);
  if (auto* integer = dynamic_cast<TGameObjectIntParam*>(target)) integer->setValue(value_);
}

void TGameObjectStringParam::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseParam::Create(name, parent);
  text_.clear();
}

void TGameObjectStringParam::InitCached(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseParam::InitCached(name, parent);
  text_.clear();
}

void TGameObjectStringParam::UpdateToScript(const std::string& luaName) {
  gLuaMachine->RunCommand(luaName + "=" + LuaLongString(text_));
}

void TGameObjectStringParam::CopyTo(TBaseGameObject* target) {
  if (auto* text = dynamic_cast<TGameObjectStringParam*>(target)) text->text_ = text_;
}

// --- free link ---

void TGameObjectFreeLink::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObject::Create(name, parent);
  // Goes past setValue, which would first try to unsubscribe from whatever target_ holds.
  setTarget(nullptr);
}

void TGameObjectFreeLink::InitCached(const std::string& name, TBaseGameObject* parent) {
  // Cleared before the base call so that nothing done during it can reach the former owner's copy
  // or call its callback.
  copyOwner_ = nullptr;
  copy_ = nullptr;
  changed_ = nullptr;
  TBaseGameObject::InitCached(name, parent);
  target_ = nullptr;  // the old target dropped its side when this returned to the pool
}

// Lets the owner read the target from its own pointer. The pointer is filled here without calling
// changed, which runs only on later calls of setTarget.
void TGameObjectFreeLink::KeepTargetCopy(TBaseGameObject* owner, TEngineObject** copy,
                                         void (*changed)(TBaseGameObject* owner)) {
  copyOwner_ = owner;
  copy_ = copy;
  changed_ = changed;
  if (copy_) *copy_ = target_;
}

void TGameObjectFreeLink::setTarget(TEngineObject* object) {
  target_ = object;
  // Once the link hangs under another parent, the former owner's pointer is no longer written and
  // its callback no longer called.
  if (copy_ && copyOwner_ && Parent() == copyOwner_) {
    *copy_ = object;
    if (changed_) changed_(copyOwner_);
  }
}

void TGameObjectFreeLink::setValue(TEngineObject* object) {
  // Setting the same target again does nothing, which keeps it to one subscription per target.
  // Null only drops the old subscription.
  if (object == target_) return;
  if (target_) UnlinkSubscriber(target_);
  if (object) LinkSubscriber(object);
  setTarget(object);
}

void TGameObjectFreeLink::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Without this the link would keep a pointer to an object that has ended. It clears the target
  // directly and does not unsubscribe, since the sender is already going. GetSelf is needed
  // because the sender arrives as an interface pointer, which need not equal the object's address.
  if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_IS_DELETED) && sender && target_ &&
      sender->GetSelf() == target_)
    setTarget(nullptr);
  TBaseGameObject::Message(sender, msg, param);
}

void TGameObjectFreeLink::stringUpdate(const std::string& text) {
  // The text is an object handle, as written by stringValue, and not a name to look up in a table
  // as in TGameObjectLinkParam.
  setValue(EngineObjectFromHandleText(text, "TGameObjectFreeLink.stringUpdate error" + GetDebugPath()));
}

std::string TGameObjectFreeLink::stringValue() {
  return HandleText(target_);
}

// --- link parameters ---

TGameObjectLinkParam::TGameObjectLinkParam() {
  // The link is itself a leaf value but needs a child list to hold its "linker" node.
  CreateChildList();
}

void TGameObjectLinkParam::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseParam::Create(name, parent);
  target_ = nullptr;
  table_ = nullptr;
  linker_ = CreateChild<TGameLinker>("linker", this);
  // Nothing is waiting to be resolved yet; Defer switches the event on when a name is.
  linker_->OnLink()->Deactivate();
}

void TGameObjectLinkParam::CreateCached() {
  TGameObjectBaseParam::CreateCached();
  linker_ = CreateChild<TGameLinker>("linker", this);
}

// Only reports. The callers decide what follows: setValue links the object all the same, while
// stringUpdate gives up because it has no table to search.
void TGameObjectLinkParam::requireTable(const char* who) {
  if (!table_)
    ReportError(std::string(who) + " error: в ссылке " + GetDebugPath() + " не указана ассоциативная таблица", "mhl");
}

void TGameObjectLinkParam::linkTo(TEngineObject* object) {
  // As in the free link, the early return prevents a second subscription to the same object.
  if (object == target_) return;
  if (target_) UnlinkSubscriber(target_);
  if (object) LinkSubscriber(object);
  target_ = object;
}

void TGameObjectLinkParam::setValue(TEngineObject* object) {
  requireTable("TGameObjectLinkParam.setValue");
  linkTo(object);
}

void TGameObjectLinkParam::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The target is ending by itself, so the pointer is dropped without going through linkTo and its
  // unsubscribing.
  if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_IS_DELETED) && sender && target_ &&
      sender->GetSelf() == target_)
    target_ = nullptr;
  TGameObjectBaseParam::Message(sender, msg, param);
}

void TGameObjectLinkParam::stringUpdate(const std::string& name) {
  requireTable("TGameObjectLinkParam.stringUpdate");
  if (!table_) return;
  if (name.empty()) {
    setValue(nullptr);
    // Drops a name still waiting from an earlier call. If "door" was deferred and the link is then
    // emptied or set to a "gate" that exists, the linker must not later put "door" in its place.
    if (linker_) linker_->OnLink()->Deactivate();
    return;
  }
  if (TBaseGameObject* found = table_->FindChild(name)) {
    setValue(found);
    if (linker_) linker_->OnLink()->Deactivate();
  } else {
    // The name is not in the table yet. The present target is left as it is here, and the linker
    // gets the name to try later.
    DeferLink(name);
  }
}

void TGameObjectLinkParam::DeferLink(const std::string& name) {
  if (linker_) linker_->Defer(table_, this, name);
}

std::string TGameObjectLinkParam::stringValue() {
  auto* node = dynamic_cast<TBaseGameObject*>(target_);
  // A target that is not a game object has no name to write and gives an empty text, the same as
  // no target.
  return node ? node->Name() : std::string();
}

void TGameObjectLinkParam::UpdateToScript(const std::string& luaName) {
  if (target_) gLuaMachine->RunCommand(luaName + "=" + LuaLongString(stringValue()));
}

void TGameObjectLinkParam::CopyTo(TBaseGameObject* target) {
  TGameObjectBaseParam::CopyTo(target);
  auto* link = dynamic_cast<TGameObjectLinkParam*>(target);
  if (!link) return;
  // The table comes first because setValue reports an error for a link without one. Only the
  // resolved target is copied, not a name that is still waiting in the linker.
  link->table_ = table_;
  link->setValue(target_);
}

// Never looks the name up here: even one that the table already holds is left to the linker. Only
// the unlinking for an empty name happens at once.
void TGameObjectDelayedLinkParam::stringUpdate(const std::string& name) {
  requireTable("TGameObjectDelayedLinkParam.stringUpdate");
  if (!table_) return;
  if (name.empty()) setValue(nullptr);
  DeferLink(name);
}

// --- method parameter ---

int TGameObjectMethodParam::Execute(lua_State*) {
  if (!method_) {
    ReportError(
        "TGameObjectMethodParam.Execute error: обьекту " + GetDebugPath() + " не назначена исполняеммая процедура",
        "mhl");
    // The result is the number of values handed back to Lua, none in either case.
    return 0;
  }
  method_();
  return 0;
}

// --- parameter lists ---

void TGameObjectParam::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectParam::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// Runs for new and for pooled nodes. The three values must exist before their copies are set up,
// and the event comes last, when the values its function reads are in place.
void TGameObjectParam::makeChildren() {
  max_ = CreateChild<TGameObjectMaxSubParam>("max", this);
  cur_ = CreateChild<TGameObjectCurSubParam>("cur", this);
  cur_->SetLowerBound(0.0f);
  speed_ = CreateChild<TGameObjectSubParam>("speed", this);
  // Reset for a pooled node, whose flag may still be set from a child that left during its last
  // use.
  copyLeft_ = false;
  max_->KeepValueCopy(this, &maxCopy_, &copyLeft_);
  cur_->KeepValueCopy(this, &curCopy_, &copyLeft_);
  speed_->KeepValueCopy(this, &speedCopy_, &copyLeft_);
  onTick_ = CreateChild<TGameObjectParamTick>("onTick", this);
  // The lambda calls the virtual onTickFunc, so a tracked parameter gets its own version although
  // the event is set up here. Allowing rest is what lets that function call Rest.
  onTick_->SetEventFunc(
      [this](TEngineObject* eventObject, TEngineObject* eventData) { onTickFunc(eventObject, eventData); },
      /*mayRest=*/true);
}

void TGameObjectParam::stringUpdate(const std::string& text) {
  // The text of the whole parameter stands for "cur" alone; it goes through the clamp there.
  cur_->stringUpdate(text);
}

std::string TGameObjectParam::stringValue() {
  return cur_->stringValue();
}

void TGameObjectParam::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  regenerate(eventData);
  // From here on the event is passed over until keepCopy wakes it, so a statistic at its bound
  // costs next to nothing per frame.
  if (idle()) onTick_->Rest();
}

void TGameObjectParam::regenerate(TEngineObject* eventData) {
  float speed = SpeedValue();
  float current = CurValue();
  float maximum = MaxValue();
  if (atBound(speed, current, maximum)) return;
  // Most statistics rest at their bound: the list's dt is looked up only to move.
  auto* list = eventData == gTickedObjects ? gTickedObjects : CastByType<tTickedObjects>(eventData);
  // Event data that is not a ticked list gives a step of 0, so the speed moves nothing.
  float dt = list ? list->Dt() : 0.0f;
  // With speed 5 and a Dt of 40 the step is 0.2: 10 becomes 10.2, while 99.9 under a maximum of
  // 100 becomes 100.1 and is cut to 100. A negative speed stops at 0 in the same way.
  float next = current + speed * dt * 0.001f;
  if (next > maximum)
    next = maximum;
  else if (next < 0.0f)
    next = 0.0f;
  // An unchanged value is not written, which spares the clamp and the copying to the owner.
  if (next != current) cur_->setValue(next);
}

void TGameObjectIncDecParam::Create(const std::string& name, TBaseGameObject* parent) {
  // The base adds "max", "cur", "speed" and "onTick" with its own makeChildren; the call below
  // adds only the two extra speeds.
  TGameObjectParam::Create(name, parent);
  makeChildren();
}

void TGameObjectIncDecParam::CreateCached() {
  TGameObjectParam::CreateCached();
  makeChildren();
}

void TGameObjectIncDecParam::makeChildren() {
  CreateChild<TGameObjectSubParam>("incSpeed", this);
  CreateChild<TGameObjectSubParam>("decSpeed", this);
}

void TGameObjectTrackedParam::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  regenerate(eventData);
  // Compares with the value last told, not with the one before this step, so a change made from
  // outside between two ticks is noticed as well as regeneration.
  if (CurValue() != remembered_) {
    // Set before the call. If cur went from 50 to 60 and the handler moves it to 55, 60 is
    // remembered and the 55 counts as a new change; set afterwards, the 55 would pass unnoticed.
    remembered_ = CurValue();
    curChanged();
  }
  // A handler that moved cur again is told in the next step, which must come.
  if (idle() && CurValue() == remembered_) OnTick()->Rest();
}

// Holds the handlers for changed values, which are installed from outside. An empty one is
// skipped, so these parameters also work without them.
TrackedParamLinks gTrackedParamLinks;

namespace {

template <typename Link, typename Param>
void runTrackedLink(const Link& link, Param* param, const char* name) {
  if (link) {
    link(param);
    return;
  }
  // Each pair of template types has its own flag, so a missing engine handler and a missing
  // versatility handler are each logged once and not on every change.
  static bool told = false;
  if (!told) {
    told = true;
    WriteLog(std::string("gTrackedParamLinks.") + name + ": not installed, step skipped");
  }
}

}  // namespace

void TGameObjectParamP_engine::curChanged() {
  runTrackedLink(gTrackedParamLinks.engineChanged, this, "engineChanged");
}

void TGameObjectParamP_versatility::curChanged() {
  runTrackedLink(gTrackedParamLinks.versatilityChanged, this, "versatilityChanged");
}

void TGameObjectVectorParam::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectVectorParam::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjectVectorParam::makeChildren() {
  x_ = CreateChild<TGameObjectSubParam>("x", this);
  y_ = CreateChild<TGameObjectSubParam>("y", this);
  z_ = CreateChild<TGameObjectSubParam>("z", this);
}

void TGameObjectVectorParam::GetVector(float& x, float& y, float& z) const {
  x = x_->Value();
  y = y_->Value();
  z = z_->Value();
}

void TGameObjectVectorParam::SetVector(float x, float y, float z) {
  // Three separate writes: whatever reacts to the change of x can still see the old y and z.
  x_->setValue(x);
  y_->setValue(y);
  z_->setValue(z);
}

void TGameMinMaxParam::makeChildren() {
  // Both are plain sub-parameters, so unlike in TGameObjectParam neither limits the other, and a
  // "min" above "max" is stored as given.
  CreateChild<TGameObjectSubParam>("min", this);
  CreateChild<TGameObjectSubParam>("max", this);
}

void TGameMinMaxParam::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMinMaxParam::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameMinMaxPhysicParams::makeChildren() {
  for (const char* name : {"rollForceMultiply", "rollFading", "rollAngle", "rotateVelocity", "rotateMass",
                           "maxVelocity", "accelerateTime"})
    CreateChild<TGameMinMaxParam>(name, this);
}

void TGameMinMaxPhysicParams::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMinMaxPhysicParams::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjectParams::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectParams::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjectParams::makeChildren() {
  CreateChild<TGameObjectParam>("durability", this);
  CreateChild<TGameObjectParam>("armor", this);
  // This one and "p_engine" are of tracked types, so that a change of their current value is also
  // passed on to a handler.
  CreateChild<TGameObjectParamP_versatility>("versatility", this);
  CreateChild<TGameObjectParam>("power", this);
  CreateChild<TGameObjectParamP_engine>("p_engine", this);
  CreateChild<TGameObjectIncDecParam>("force_charge", this);
  for (const char* name :
       {"sensibility", "invisibility", "damagefactor", "defencefactor", "capacity", "shield", "temperature"})
    CreateChild<TGameObjectParam>(name, this);
}

void TGameObjectParams::ActivateTicks() {
  // The cast is unchecked and relies on makeChildren having made every name below as a
  // TGameObjectParam or a class derived from it. A name added to these lists must be added there
  // too.
  auto onTick = [this](const char* name) { return static_cast<TGameObjectParam*>(GetObj(name))->OnTick(); };
  for (const char* name :
       {"versatility", "durability", "armor", "power", "p_engine", "force_charge", "shield", "temperature"})
    onTick(name)->Activate();
  // These five do not regenerate while their event is off; their current value changes only when
  // something writes it.
  for (const char* name : {"sensibility", "invisibility", "damagefactor", "defencefactor", "capacity"})
    onTick(name)->Deactivate();
}

// Makes the classes known by name. A new parameter class that has to survive the copying of a
// subtree needs its own line here.
void RegisterParamClasses() {
  RegisterGameObjectClass<TGameMinMaxParam>("TGameMinMaxParam");
  RegisterGameObjectClass<TGameObjectCurSubParam>("TGameObjectCurSubParam");
  RegisterGameObjectClass<TGameObjectParam>("TGameObjectParam");
  RegisterGameObjectClass<TGameObjectStringParam>("TGameObjectStringParam");
  RegisterGameObjectClass<TGameObjectSubParam>("TGameObjectSubParam");
  RegisterGameObjectClass<TGameObjectIntParam>("TGameObjectIntParam");
  RegisterGameObjectClass<TGameObjectVectorParam>("TGameObjectVectorParam");
  // Known to copies of subtrees, not to scripts.
  RegisterGameObjectClass<TGameObjectMaxSubParam>("TGameObjectMaxSubParam", false);
  RegisterGameObjectClass<TGameObjectIntNonSavedParam>("TGameObjectIntNonSavedParam", false);
  RegisterGameObjectClass<TGameObjectFreeLink>("TGameObjectFreeLink", false);
  RegisterGameObjectClass<TGameObjectLinkParam>("TGameObjectLinkParam", false);
  RegisterGameObjectClass<TGameObjectDelayedLinkParam>("TGameObjectDelayedLinkParam", false);
  RegisterGameObjectClass<TGameObjectMethodParam>("TGameObjectMethodParam", false);
  RegisterGameObjectClass<TGameObjectIncDecParam>("TGameObjectIncDecParam", false);
  RegisterGameObjectClass<TGameObjectParamP_engine>("TGameObjectParamP_engine", false);
  RegisterGameObjectClass<TGameObjectParamP_versatility>("TGameObjectParamP_versatility", false);
  RegisterGameObjectClass<TGameMinMaxPhysicParams>("TGameMinMaxPhysicParams", false);
  RegisterGameObjectClass<TGameObjectParams>("TGameObjectParams", false);
}
