/*
 * Measures every tick how many members of one object list come within range of another list, and
 * lets a derived effect turn the counts into a single event. Each list member pairs a link to an
 * object with a radius. The base tick drops members whose object is gone, then counts each objs2
 * member as in or out by its distance to the objs1 members. The universal effect runs that tick
 * first, picks the all, one or none event from the fresh counts, fires it and deletes itself.
 */
#include "game/ge_RangeEffect.h"

#include <cmath>

#include "game/ge_GameObject.h"
#include "render/RE_BaseRenderUnit.h"

// --- members and groups ---

TGameObjectRangedLink::TGameObjectRangedLink() {
  // This name and the child class set by the list below must match the names registered at the
  // end.
  SetContainerClass("TGameObjsLinksList");
}

void TGameObjectRangedLink::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectRangedLink::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjectRangedLink::makeChildren() {
  obj_ = CreateChild<TGameObjectLink>("obj", this);
  radius_ = CreateChild<TGameObjectSubParam>("radius", this);
}

TGameObjsLinksList::TGameObjsLinksList() {
  SetChildClass("TGameObjectRangedLink");
}

void TGameObjsLinksList::DropGone() {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, child)) {
    // A child of another class goes too, so after packing the list holds only members with a live
    // object.
    auto* member = dynamic_cast<TGameObjectRangedLink*>(child);
    if (!member || !member->Obj()->getValue()) child->Delete();
  }
  PackChildList();
}

namespace {

// The member's unit, with a radius of 0 replaced by the unit's own.
TBaseRenderUnit* memberUnit(TGameObjectRangedLink* member) {
  TBaseRenderUnit* unit = GetBRUOf(member->Obj()->getValue());
  // The unit's radius is written back into the member, so later ticks use the stored value; a
  // radius of 0 therefore cannot stand for a point.
  if (unit && member->Radius()->Value() == 0.0f) member->Radius()->setValue(static_cast<float>(unit->GetRadius()));
  return unit;
}

template <typename Visit>
void forEachMember(TGameObjsLinksList* list, Visit&& visit) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child))
    if (auto* member = dynamic_cast<TGameObjectRangedLink*>(child)) visit(member);
}

}  // namespace

// --- TGameRangeEffect ---

void TGameRangeEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TGameRangeEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TGameRangeEffect::makeChildren() {
  inRadiusAll_ = CreateChild<TGameObjectIntParam>("inRadiusAll", this);
  inRadiusSingle_ = CreateChild<TGameObjectIntParam>("inRadiusSingle", this);
  // Unlike the two counters above, this one hangs under Events(), so a lookup by name must go
  // there.
  outRadiusAll_ = CreateChild<TGameObjectIntParam>("outRadiusAll", Events());
  objs1_ = CreateChild<TGameObjsLinksList>("objs1", this);
  objs2_ = CreateChild<TGameObjsLinksList>("objs2", this);
  CreateChild<TGameObjectFreeLink>("funcInRange", this);
  CreateChild<TGameObjectFreeLink>("funcOutRange", this);
}

void TGameRangeEffect::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onEnableFunc(object, data);
  OnTick()->Activate();
}

void TGameRangeEffect::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onDisableFunc(object, data);
  OnTick()->Deactivate();
}

void TGameRangeEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  inRadiusAll_->setValue(0);
  inRadiusSingle_->setValue(0);
  outRadiusAll_->setValue(0);
  objs1_->DropGone();
  objs2_->DropGone();
  forEachMember(objs2_, [&](TGameObjectRangedLink* b) {
    TBaseRenderUnit* unitB = memberUnit(b);
    bool touching = false;
    forEachMember(objs1_, [&](TGameObjectRangedLink* a) {
      // Asked for before the early return, so a radius of 0 is filled in even for members whose
      // distance is no longer measured.
      TBaseRenderUnit* unitA = memberUnit(a);
      if (touching || !unitA || !unitB) return;
      double gap = GetBRUDistance(unitA, unitB) - (static_cast<double>(a->Radius()->Value()) + b->Radius()->Value());
      // Truncation asks for an overlap of at least one whole unit: with radii 100 and 50, a
      // distance of 149 gives -1 and touches, while 149.5 gives -0.5, truncated to zero, and does
      // not.
      touching = std::trunc(gap) < 0.0;
    });
    // A member without a unit, or facing an empty objs1, counts as out.
    if (touching)
      inRadiusAll_->Inc();
    else
      outRadiusAll_->Inc();
  });
}

// --- TGameUniversalRangeEffect ---

void TGameUniversalRangeEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameRangeEffect::Create(name, parent);
  makeChildren();
}

void TGameUniversalRangeEffect::CreateCached() {
  TGameRangeEffect::CreateCached();
  makeChildren();
}

void TGameUniversalRangeEffect::makeChildren() {
  auto make = [this](const char* name, void (TGameUniversalRangeEffect::*handler)(TEngineObject*, TEngineObject*)) {
    auto* event = CreateChild<TGameEvent>(name, Events());
    // The handler holds a bare pointer to this effect, so the event must not outlive it.
    event->SetEventFunc(
        [this, handler](TEngineObject* object, TEngineObject* data) { (this->*handler)(object, data); });
    return event;
  };
  onAllInRange_ = make("onAllInRange", &TGameUniversalRangeEffect::onAllInRangeFunc);
  onOneInRange_ = make("onOneInRange", &TGameUniversalRangeEffect::onOneInRangeFunc);
  onNoneInRange_ = make("onNoneInRange", &TGameUniversalRangeEffect::onNoneInRangeFunc);
}

void TGameUniversalRangeEffect::onTickFunc(TEngineObject* object, TEngineObject* data) {
  TGameRangeEffect::onTickFunc(object, data);
  int32_t members = Objs2()->GetChildCount();
  TGameEvent* chosen = nullptr;
  // With three members, 3 out picks none, 3 in picks all, and 1 or 2 in picks one. An empty objs2
  // gives 0 == 0 and picks none, because that test comes first.
  if (members == OutRadiusAll()->Value())
    chosen = onNoneInRange_;
  else if (members == InRadiusAll()->Value())
    chosen = onAllInRange_;
  else if (InRadiusAll()->Value() != 0)
    chosen = onOneInRange_;
  // An event with no text does not use up the effect, which measures again on the next tick.
  if (!chosen || chosen->stringValue().empty()) return;
  chosen->Event();
  // The effect fires once; Delete stays last so that nothing touches the members afterwards.
  Delete();
}

void RegisterRangeEffectClasses() {
  RegisterGameObjectClass<TGameRangeEffect>("TGameRangeEffect", false);
  RegisterGameObjectClass<TGameUniversalRangeEffect>("TGameUniversalRangeEffect");
  RegisterGameObjectClass<TGameObjsLinksList>("TGameObjsLinksList", false);
  RegisterGameObjectClass<TGameObjectRangedLink>("TGameObjectRangedLink");
}
