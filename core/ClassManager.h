// Class registry: maps class names (compared ignoring case) to the classes,
// so factories create instances of classes they know only by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TEngineObject;

// A registered class: its name and its virtual constructor.
struct TClassRef {
  std::string name;
  std::function<TEngineObject*()> create;
};

class TClassManager {
 public:
  constexpr TClassManager() = default;
  // A name present already is ignored: the first registration wins.
  void RegisterClass(const std::string& name, std::function<TEngineObject*()> create);
  template <typename T>
  void RegisterClass(const std::string& name) {
    RegisterClass(name, [] { return static_cast<TEngineObject*>(new T()); });
  }
  // Fatal ("mhl") when the name is not registered; nullptr after a report
  // that returns.
  const TClassRef* FindClass(const std::string& name) const;
  bool IsRegistered(const std::string& name) const;
  void UnregisterClass(const std::string& name);  // a test's own class, gone at its end
  size_t Count() const { return classes_.size(); }

 private:
  const TClassRef* lookUp(const std::string& name) const;
  std::vector<TClassRef> classes_;  // registration order
};

// Constant-initialised, so units may register from their own initialisation
// whatever the order in which units start.
extern TClassManager* const gClassManager;
