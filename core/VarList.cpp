/*
 * Keeps named, typed settings in lists and lets a console line show or change them. A name is
 * found by binary search in a vector sorted without regard to case, and its entry holds an index
 * into a separate vector of values. A list registers itself in one shared store as it is built,
 * and the standard lists get their defaults during static initialisation. ExecVarLine walks that
 * store in creation order, so the first list that knows a name answers for it. A variable must be
 * declared before it is put or got.
 */
#include "core/VarList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/Tokenizer.h"

namespace {

// A local static exists before the first list registers, whatever the order of static
// initialisation. It is also complete before that list's constructor ends, so it outlives static
// lists, whose destructors still erase themselves from it.
std::vector<TVarList*>& varListsStore() {
  static std::vector<TVarList*> lists;
  return lists;
}

// This order must agree with SameTextIgnoreCase: searches position by the one and confirm the hit
// with the other.
bool nameLess(const std::string& a, const std::string& b) {
  return UpperCase(a) < UpperCase(b);
}

float textToSingle(const std::string& text) {
  double value = 0.0;
  return TryTextToFloat(text, value) ? static_cast<float>(value) : 0.0f;
}

int32_t textToInt(const std::string& text) {
  int32_t value = 0;
  return TryTextToInt(text, value) ? value : 0;
}

}  // namespace

TVarList* gSpVars = nullptr;
TVarList* gIeVars = nullptr;
TVarList* gIniVars = nullptr;

// The cases are positions among the alternatives of TVarValue, not TVarType numbers: a float has
// index 2 and yields VT_SINGLE, which is 4. Reordering the variant would break the mapping without
// a compile error.
TVarType VarTypeOf(const TVarValue& value) {
  switch (value.index()) {
    case 1:
      return VT_INTEGER;
    case 2:
      return VT_SINGLE;
    case 3:
      return VT_TEXT;
    default:
      return VT_EMPTY;
  }
}

std::string VarValueText(const TVarValue& value) {
  if (const int32_t* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const float* f = std::get_if<float>(&value)) {
    // The shortest text that reads back as the same single, with ".".
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), *f);
    return std::string(buffer, result.ptr);
  }
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return "#NULL#";
}

TVarList::TVarList(const std::string& name) : name_(name) {
  varListsStore().push_back(this);
}

TVarList::~TVarList() {
  std::erase(varListsStore(), this);
}

// The lower bound may be a later, different name, hence the equality test. With only "cam.fov" and
// "cam.mode" declared, "cam.from" lands on "cam.mode" and gives null. The pointer holds only until
// the next Declare, which can move the entries.
const TVarList::Entry* TVarList::find(const std::string& name) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                             [](const Entry& entry, const std::string& key) { return nameLess(entry.name, key); });
  if (it == sorted_.end() || !SameTextIgnoreCase(it->name, name)) return nullptr;
  return &*it;
}

void TVarList::Declare(const std::string& name, TVarType type, void* bound) {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                             [](const Entry& entry, const std::string& key) { return nameLess(entry.name, key); });
  if (it != sorted_.end() && SameTextIgnoreCase(it->name, name)) return;
  // A type other than the three below leaves the variable without a value, which prints as
  // "#NULL#".
  TVarValue empty;
  if (type == VT_INTEGER) empty = int32_t{0};
  if (type == VT_SINGLE) empty = 0.0f;
  if (type == VT_TEXT) empty = std::string();
  // The index is taken before the value is appended, so it is the new value's position. Later
  // inserts shift entries but never values: declaring "b" and then "a" gives a with index 1 ahead
  // of b with index 0.
  sorted_.insert(it, Entry{name, values_.size()});
  values_.push_back(empty);
  bound_.push_back(bound);
}

// A vector is no stored type, just three singles that share a prefix. Components declared earlier
// are kept by Declare, but PutVector still overwrites their values.
void TVarList::DeclareVector(const std::string& name, const D3DVECTOR& vector) {
  Declare(name + ".x", VT_SINGLE);
  Declare(name + ".y", VT_SINGLE);
  Declare(name + ".z", VT_SINGLE);
  PutVector(name, vector);
}

bool TVarList::Exists(const std::string& name) const {
  return find(name) != nullptr;
}

void TVarList::Get(const std::string& name, TVarValue& value) const {
  const Entry* entry = find(name);
  if (!entry) {
    value = TVarValue();
    ReportError("Failed TVarList.Get()\nVariable not found: " + name, "mhl");
    return;
  }
  value = values_[entry->valueIndex];
}

TVarValue TVarList::Get(const std::string& name) const {
  TVarValue value;
  Get(name, value);
  return value;
}

// The stored type follows the value given: a float put into an integer variable makes it a single,
// and later console input is converted to that type.
void TVarList::Put(const std::string& name, const TVarValue& value) {
  const Entry* entry = find(name);
  if (!entry) {
    ReportError("Failed TVarList.Put()\nVariable not found: " + name, "mhl");
    return;
  }
  values_[entry->valueIndex] = value;
}

D3DVECTOR TVarList::GetVector(const std::string& name) const {
  return {GetSingle(name + ".x"), GetSingle(name + ".y"), GetSingle(name + ".z")};
}

void TVarList::PutVector(const std::string& name, const D3DVECTOR& vector) {
  Put(name + ".x", vector.x);
  Put(name + ".y", vector.y);
  Put(name + ".z", vector.z);
}

int32_t TVarList::GetInt(const std::string& name) const {
  TVarValue value = Get(name);
  // Halves round away from zero here, so 2.5 reads as 3 and -2.5 as -3. Console input goes through
  // nearbyint instead, which in the default rounding mode turns 2.5 into 2.
  if (const float* f = std::get_if<float>(&value)) return static_cast<int32_t>(std::lround(*f));
  if (const std::string* s = std::get_if<std::string>(&value)) return textToInt(*s);
  if (const int32_t* i = std::get_if<int32_t>(&value)) return *i;
  return 0;
}

float TVarList::GetSingle(const std::string& name) const {
  TVarValue value = Get(name);
  if (const int32_t* i = std::get_if<int32_t>(&value)) return static_cast<float>(*i);
  if (const std::string* s = std::get_if<std::string>(&value)) return textToSingle(*s);
  if (const float* f = std::get_if<float>(&value)) return *f;
  return 0.0f;
}

std::string TVarList::GetText(const std::string& name) const {
  TVarValue value = Get(name);
  // A variable without a value reads as empty text here, so the "#NULL#" marker stays out of
  // engine data.
  return value.index() == 0 ? std::string() : VarValueText(value);
}

const std::string& TVarList::NameAt(size_t index) const {
  return sorted_.at(index).name;
}

// The index is a place in name order and must go through the entry, because values lie in
// declaration order. An index of Count() or more throws.
const TVarValue& TVarList::ValueAt(size_t index) const {
  return values_.at(sorted_.at(index).valueIndex);
}

const std::vector<TVarList*>& VarLists() {
  return varListsStore();
}

namespace {

// Unit initialisation: the lists in the order "sp", "ie", "ini", then the
// variables of "ini", "sp" and "ie" with their defaults.
struct StandardLists {
  // Members are built in this order and register as they are built, so it is also the order in
  // which the console searches the lists.
  TVarList sp{"sp"};
  TVarList ie{"ie"};
  TVarList ini{"ini"};

  StandardLists() {
    gSpVars = &sp;
    gIeVars = &ie;
    gIniVars = &ini;
    for (const char* name : {"maxstars", "maxbigstars", "win.x", "win.y", "win.w", "win.h", "sound", "sound_log",
                             "texture_res", "profile"})
      ini.Declare(name, VT_INTEGER);
    // Defaults other than zero or empty text are put after the declaration, since Put rejects a
    // name it can't find.
    ini.Put("sound", -1);
    ini.Put("texture_res", -1);
    ini.Declare("win.caption", VT_TEXT);
    ini.Put("win.caption", std::string("Vesk Saga"));
    ini.Declare("fullscreen", VT_INTEGER);
    ini.Put("fullscreen", -1);
    for (const char* name : {"fullscreen.w", "fullscreen.h", "loadenv", "loadobj"}) ini.Declare(name, VT_INTEGER);
    ini.Declare("path.data", VT_TEXT);
    for (const char* name : {"hardware_acceleration", "debugkeys", "xmode", "autoSaveIni"})
      ini.Declare(name, VT_INTEGER);

    sp.Declare("env", VT_INTEGER);
    sp.DeclareVector("env.angle", {0, 0, 0});
    for (const char* name :
         {"env.skysphere", "env.stars", "env.bigstars", "env.stars.low", "vis.wiremode", "vis.cubemode", "vis.gwaxis"})
      sp.Declare(name, VT_INTEGER);
    sp.Declare("cam.mode", VT_TEXT);
    sp.DeclareVector("cam.from", {0, 0, 0});
    sp.DeclareVector("cam.to", {0, 0, 0});
    sp.DeclareVector("cam.ori", {0, 0, 0});
    sp.DeclareVector("cam.Up", {0, 0, 1});
    sp.Declare("cam.fov", VT_SINGLE);
    sp.Declare("cam.angle", VT_SINGLE);
    sp.Declare("spts", VT_TEXT);
    sp.Declare("spts2", VT_TEXT);

    ie.Declare("fps", VT_INTEGER);
    ie.Declare("con.h", VT_SINGLE);
    ie.DeclareVector("con.color", {0, 0, 0});
    ie.DeclareVector("con.fontcolor", {0, 0, 0});
    ie.Declare("filter", VT_INTEGER);
    for (const char* name : {"dx", "dy", "sensitivity"}) ie.Declare(name, VT_SINGLE);
    ie.Declare("velotex", VT_INTEGER);
    ie.Put("velotex", 1);
    ie.Declare("maxlag", VT_INTEGER);
    ie.Put("maxlag", 1000);
    for (const char* name :
         {"i_debug", "i_maxloadbar", "i_actions", "i_dialog", "i_fly_mode", "i_instation", "i_navigation", "i_shipcrew",
          "i_loading", "i_satellites", "i_crewskills", "i_camera", "i_trade", "i_repair", "i_upgrade", "i_sound_off"})
      ie.Declare(name, VT_INTEGER);
    ie.Declare("i_local", VT_TEXT);
    ie.Put("i_local", std::string("rus"));
    ie.Declare("i_unitcontrol", VT_INTEGER);
  }
};

StandardLists gStandardLists;

// Console conversion of a value text to the type of the variable's value.
enum class ConvertResult { Ok, InvalidNumeric, Overflow, ConversionError };

// Writes `out` only when it returns Ok. A value that is no number reports InvalidNumeric even for
// a type that could not take a number either.
ConvertResult convertTo(const std::string& text, TVarType type, TVarValue& out) {
  if (type == VT_TEXT) {
    out = text;
    return ConvertResult::Ok;
  }
  double number = 0.0;
  if (!TryTextToFloat(text, number)) {
    int32_t hex = 0;
    // Integer variables get a second try with the integer parser, for spellings the float parser
    // refuses.
    if (type == VT_INTEGER && TryTextToInt(text, hex)) {
      out = hex;
      return ConvertResult::Ok;
    }
    return ConvertResult::InvalidNumeric;
  }
  if (type == VT_INTEGER) {
    if (!std::isfinite(number)) return ConvertResult::InvalidNumeric;
    double rounded = std::nearbyint(number);
    // The range is tested after rounding and before the cast, which is undefined outside it:
    // 2147483647.4 rounds down and fits, 2147483648 is an overflow.
    if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
      return ConvertResult::Overflow;
    out = static_cast<int32_t>(rounded);
    return ConvertResult::Ok;
  }
  if (type == VT_SINGLE) {
    // Only finite numbers can overflow, such as 1e39; an infinity passes through to the single.
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) return ConvertResult::Overflow;
    out = static_cast<float>(number);
    return ConvertResult::Ok;
  }
  return ConvertResult::ConversionError;
}

std::string conversionMessage(ConvertResult result) {
  switch (result) {
    case ConvertResult::InvalidNumeric:
      return "ERROR: Ivalid numeric input";
    case ConvertResult::Overflow:
      return "ERROR: Variant type overflow";
    case ConvertResult::ConversionError:
      return "ERROR: Variant type conversion error";
    default:
      return "ERROR: Variant error";
  }
}

const std::string kLineEnds = "\r\n";

void listVariables(const std::string& line, std::vector<std::string>& out) {
  std::string pattern = line;
  // The caller has already found a star; without one, erase would throw. Only the first star is
  // removed.
  pattern.erase(pattern.find('*'), 1);
  pattern = TrimText(pattern);
  out.push_back(pattern + "* ...");
  // The pattern matches anywhere in a name and, unlike lookup by name, with case: "cam" lists
  // "cam.mode" and also "i_camera", while "CAM" matches neither.
  for (const TVarList* list : VarLists())
    for (size_t i = 0; i < list->Count(); ++i)
      if (pattern.empty() || list->NameAt(i).find(pattern) != std::string::npos)
        out.push_back("  " + list->NameAt(i) + "=" + VarValueText(list->ValueAt(i)));
}

}  // namespace

std::vector<std::string> ExecVarLine(const std::string& rawLine) {
  std::vector<std::string> out;
  std::string line = TrimText(rawLine);
  if (line.empty()) return out;
  if (line.find('*') != std::string::npos) {
    listVariables(line, out);
    return out;
  }
  // The tokenizer never reads the text's last character: end with a line end.
  SetTokenText(line + kLineEnds);
  std::string name = NextToken(" =" + kLineEnds);
  std::string value = NextToken("(" + kLineEnds);

  TVarList* list = nullptr;
  bool scalar = false;
  // Within a list a plain variable wins over a vector of the same name, and an earlier list wins
  // over a later one even if it only holds the vector.
  for (TVarList* candidate : VarLists()) {
    if (candidate->Exists(name)) {
      list = candidate;
      scalar = true;
      break;
    }
    if (candidate->Exists(name + ".x")) {
      list = candidate;
      break;
    }
  }
  if (!list) {
    out.push_back("unknown variable name: " + name);
    return out;
  }
  // No value means a query, so a text variable can't be emptied from the console.
  if (value.empty()) {
    if (scalar)
      out.push_back(name + "=" + VarValueText(list->Get(name)));
    else
      out.push_back(name + "=" + VectorToText(list->GetVector(name), 1));
    return out;
  }
  if (value == "v") {
    out.push_back(line);
    // All three coordinates are parsed before anything is stored, so a bad third one leaves the
    // whole vector as it was. The token calls continue in the text after the "v" and must stay in
    // sequence.
    float xyz[3] = {0, 0, 0};
    for (float& coordinate : xyz) {
      double number = 0.0;
      if (!TryTextToFloat(NextToken(" )" + kLineEnds), number)) {
        out.push_back(conversionMessage(ConvertResult::InvalidNumeric));
        return out;
      }
      coordinate = static_cast<float>(number);
    }
    list->PutVector(name, {xyz[0], xyz[1], xyz[2]});
    return out;
  }
  if (!scalar) {
    out.push_back("ERROR: " + line);
    return out;
  }
  out.push_back(line);
  TVarValue converted;
  // The current value decides the target type, so a console assignment keeps it: "maxlag = 12.6"
  // stores the integer 13. On failure the old value stays and a message follows the echoed line.
  ConvertResult result = convertTo(value, VarTypeOf(list->Get(name)), converted);
  if (result != ConvertResult::Ok)
    out.push_back(conversionMessage(result));
  else
    list->Put(name, converted);
  return out;
}
