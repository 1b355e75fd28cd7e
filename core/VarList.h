// Variable lists: named, typed variant values addressed by name ignoring
// case. Three lists exist from unit initialisation: "sp", "ie" and "ini".
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/PL_D3DTypes.h"

// Variable types, numbered as the variants they were stored in.
enum TVarType : int32_t { VT_EMPTY = 0, VT_INTEGER = 3, VT_SINGLE = 4, VT_TEXT = 256 };

// A stored value; its alternative is its type (monostate = no value).
using TVarValue = std::variant<std::monostate, int32_t, float, std::string>;

TVarType VarTypeOf(const TVarValue& value);
std::string VarValueText(const TVarValue& value);  // "#NULL#" without a value; numbers with "."

class TVarList {
 public:
  explicit TVarList(const std::string& name);  // appended to the global list
  ~TVarList();
  TVarList(const TVarList&) = delete;
  TVarList& operator=(const TVarList&) = delete;

  const std::string& Name() const { return name_; }
  // Adds a variable with the empty value of its type; a name declared
  // already keeps its first variable. The bound pointer is kept, never read.
  void Declare(const std::string& name, TVarType type, void* bound = nullptr);
  void DeclareVector(const std::string& name, const D3DVECTOR& vector);  // singles name.x, .y, .z
  bool Exists(const std::string& name) const;
  // Fatal ("mhl") for an undeclared name; `value` is cleared then.
  void Get(const std::string& name, TVarValue& value) const;
  TVarValue Get(const std::string& name) const;
  // Stores the value with its own type (no conversion). Fatal when undeclared.
  void Put(const std::string& name, const TVarValue& value);
  D3DVECTOR GetVector(const std::string& name) const;
  void PutVector(const std::string& name, const D3DVECTOR& vector);

  // Engine readers: the stored value converted to the wanted type (text
  // that is no number reads as 0). Fatal when undeclared.
  int32_t GetInt(const std::string& name) const;
  float GetSingle(const std::string& name) const;
  std::string GetText(const std::string& name) const;

  // The variables in sorted name order (ignoring case), as the console lists them.
  size_t Count() const { return sorted_.size(); }
  const std::string& NameAt(size_t index) const;
  const TVarValue& ValueAt(size_t index) const;

 private:
  struct Entry {
    std::string name;
    size_t valueIndex;
  };
  const Entry* find(const std::string& name) const;

  std::string name_;
  std::vector<Entry> sorted_;  // sorted by upper-cased name
  std::vector<TVarValue> values_;
  std::vector<void*> bound_;
};

// Every list in creation order: "sp", "ie", "ini".
const std::vector<TVarList*>& VarLists();
extern TVarList* gSpVars;
extern TVarList* gIeVars;
extern TVarList* gIniVars;

// Runs a console variable line (a trimmed line that is no console command):
// "name = value", "name = v(x y z)", "name" to show it, "pattern*" to list.
// Returns the lines the console adds, in order. A vector value for a name
// that is no vector is the list's fatal error.
std::vector<std::string> ExecVarLine(const std::string& line);
