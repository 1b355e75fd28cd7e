/*
 * Keeps a small list of named class constructors and searches it from the front, ignoring case.
 */
#include "core/ClassManager.h"

#include "core/Conversions.h"
#include "core/Logs.h"

namespace {
// constinit makes the build fail if this object ever needs run-time initialisation, which early
// registrations depend on.
constinit TClassManager gClassManagerInstance;
}

TClassManager* const gClassManager = &gClassManagerInstance;

// The pointer refers into the vector, so a later registration or removal can invalidate it; use it
// at once.
const TClassRef* TClassManager::lookUp(const std::string& name) const {
  for (const TClassRef& entry : classes_)
    if (SameTextIgnoreCase(entry.name, name)) return &entry;
  return nullptr;
}

void TClassManager::RegisterClass(const std::string& name, std::function<TEngineObject*()> create) {
  if (lookUp(name)) return;
  classes_.push_back({name, std::move(create)});
}

const TClassRef* TClassManager::FindClass(const std::string& name) const {
  const TClassRef* entry = lookUp(name);
  if (!entry) ReportError("Класс " + name + " не зарегистрирован", "mhl");
  return entry;
}

bool TClassManager::IsRegistered(const std::string& name) const {
  return lookUp(name) != nullptr;
}

void TClassManager::UnregisterClass(const std::string& name) {
  std::erase_if(classes_, [&name](const TClassRef& entry) { return entry.name == name; });
}
