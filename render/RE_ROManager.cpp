/*
 * Keeps a plain list of name and render-object pairs. Adding appends without a search, and a
 * lookup scans from the front, so its cost grows with the list and a miss yields null.
 */
#include "render/RE_ROManager.h"

#include "core/Conversions.h"

ROManagerClass::~ROManagerClass() {
  for (ROManagerDataClass* entry : entries_) entry->Free();
}

void ROManagerClass::AddRO(const std::string& name, TRenderObject* renderObject) {
  entries_.push_back(new ROManagerDataClass(name, renderObject));
}

bool ROManagerClass::FindRO(const std::string& name, TRenderObject*& renderObject) const {
  for (const ROManagerDataClass* entry : entries_)
    if (SameTextIgnoreCase(entry->name, name)) {
      renderObject = entry->renderObject;
      return true;
    }
  renderObject = nullptr;
  return false;
}
