/*
 * Keeps a plain list of record pointers and, on each pass, pulls the items of a record's source
 * one at a time through that record's test and action.
 */
#include "fx/FX_EventCondition.h"

#include <algorithm>

void EventConditionManagerClass::AddCondition(EventCondition* condition) {
  if (condition) Conditions.push_back(condition);
}

void EventConditionManagerClass::RemoveCondition(EventCondition* condition) {
  // A record added twice is held twice and runs twice per pass; this takes out just the first
  // entry.
  auto found = std::find(Conditions.begin(), Conditions.end(), condition);
  if (found != Conditions.end()) Conditions.erase(found);
}

void EventConditionManagerClass::Process() {
  for (EventCondition* condition : Conditions) ProcessCondition(condition);
}

void EventConditionManagerClass::ProcessCondition(EventCondition* condition) {
  // A record without a source, test or action has nothing to walk or run.
  if (!condition || !condition->Items || !condition->Test || !condition->Action) return;
  condition->Items->First();
  void* item = nullptr;
  while (condition->Items->Next(item))
    if (condition->Test(item, condition->Data)) condition->Action(item, condition->Data);
}
