#include "core/ge_global.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <map>
#include <stdexcept>
#include <string_view>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/DataFile.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManager.h"
#include "core/ge_linker.h"
#include "core/ge_root.h"
#include "platform/PL_Files.h"

TGlobalObjects* gGlobalObjects = nullptr;

namespace {

const std::vector<TBaseGameObject*> kNoChildren;

std::map<std::string, GameObjectFactory>& gameClassFactories() {
  static std::map<std::string, GameObjectFactory> factories;
  return factories;
}

bool isLuaIdentifier(const std::string& name) {
  static const char* const kKeywords[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                          "for", "function", "if",     "in",   "local",  "nil",   "not",
                                          "or",  "repeat",   "return", "then", "true",   "until", "while"};
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  for (const char* keyword : kKeywords)
    if (name == keyword) return false;
  return true;
}

// The nodes whose Create or CreateCached runs, innermost last.
std::vector<const TBaseGameObject*>& nodesInCreation() {
  static std::vector<const TBaseGameObject*> nodes;
  return nodes;
}

// A node made below one of these is part of it.
bool belowNodeInCreation(const TBaseGameObject* parent) {
  const std::vector<const TBaseGameObject*>& nodes = nodesInCreation();
  for (const TBaseGameObject* up = parent; up && !nodes.empty(); up = up->Parent())
    if (std::find(nodes.begin(), nodes.end(), up) != nodes.end()) return true;
  return false;
}

class CreationScope {
 public:
  explicit CreationScope(const TBaseGameObject* node) { nodesInCreation().push_back(node); }
  ~CreationScope() { nodesInCreation().pop_back(); }
  CreationScope(const CreationScope&) = delete;
  CreationScope& operator=(const CreationScope&) = delete;
};

// Levels below the node, 0 for a node without children; iterative, as the
// node may come from anywhere.
int32_t subtreeHeight(const TBaseGameObject* top) {
  int32_t height = 0;
  std::vector<std::pair<const TBaseGameObject*, int32_t>> pending{{top, 0}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    height = std::max(height, level);
    for (const TBaseGameObject* child : node->Children())
      if (child && child->Parent() == node) pending.emplace_back(child, level + 1);
  }
  return height;
}

}  // namespace

void CreateNode(TBaseGameObject* node, const std::string& name, TBaseGameObject* parent) {
  bool held = belowNodeInCreation(parent);
  CreationScope scope(node);
  node->Create(name, parent);
  if (held) node->MarkHeld();
}

void CreateCachedNode(TBaseGameObject* node) {
  CreationScope scope(node);
  node->CreateCached();
}

// --- registry of game classes ---

void RegisterGameObjectClass(const std::string& name, GameObjectFactory factory, bool scriptVisible) {
  gameClassFactories().emplace(name, factory);
  if (scriptVisible) gClassManager->RegisterClass(name, [factory] { return static_cast<TEngineObject*>(factory()); });
}

TBaseGameObject* NewGameObjectOfClass(const std::string& className) {
  auto own = gameClassFactories().find(className);
  if (own != gameClassFactories().end()) return own->second();
  const TClassRef* ref = gClassManager->FindClass(className);
  if (!ref) return nullptr;
  TEngineObject* object = ref->create();
  auto* node = dynamic_cast<TBaseGameObject*>(object);
  if (!node) {
    object->Free();
    ReportError("NewGameObjectOfClass error: class " + className + " is not a game object", "mhl");
  }
  return node;
}

TBaseGameObject* CreateGameObject(const std::string& className, const std::string& name, TBaseGameObject* parent) {
  TBaseGameObject* node = NewGameObjectOfClass(className.empty() ? std::string("TBaseGameObject") : className);
  if (!node) return nullptr;
  try {
    CreateNode(node, name, parent);
  } catch (...) {
    node->Free();  // refused (a parent without child list): nothing may keep it
    throw;
  }
  return node;
}

// --- TBaseGameObject ---

TBaseGameObject::TBaseGameObject() = default;

const std::vector<TBaseGameObject*>& TBaseGameObject::Children() const {
  return children_ ? *children_ : kNoChildren;
}

TBaseGameObject* TBaseGameObject::ChildAt(int32_t position) const {
  if (!children_ || position < 0 || position >= static_cast<int32_t>(children_->size())) return nullptr;
  return (*children_)[position];
}

void TBaseGameObject::ClearChildSlot(int32_t position) {
  if (!ChildAt(position)) return;
  (*children_)[position] = nullptr;
  childListChanged();
}

void TBaseGameObject::CreateChildList(size_t reserve) {
  if (!children_) children_ = std::make_unique<std::vector<TBaseGameObject*>>();
  children_->reserve(reserve);
}

int32_t TBaseGameObject::AddToChildList(TBaseGameObject* node) {
  childListChanged();
  return AddToFirstFreeSlot(*children_, node);
}

void TBaseGameObject::SetName(const std::string& name) {
  name_ = name;
  nameChanged();
}

void TBaseGameObject::Create(const std::string& name, TBaseGameObject* parent) {
  SetName(name);
  deleted_ = 0;
  SetParent(parent);
}

void TBaseGameObject::CreateCached() {}

void TBaseGameObject::InitCached(const std::string& name, TBaseGameObject* parent) {
  if (childrenLost_) {
    // Only holes are left where the pooled constructor's children were, and
    // the node's own references to them point at freed nodes.
    childrenLost_ = false;
    children_->clear();
    childListChanged();
    CreateCachedNode(this);
  }
  SetName(name);
  deleted_ = 0;
  SetParent(parent);
}

void TBaseGameObject::SetParent(TBaseGameObject* newParent) {
  if (newParent == parent_) return;
  if (newParent) {
    if (!newParent->children_) {
      ReportError("TBaseGameObject.SetParent error: " + newParent->GetDebugPath() + " (" + newParent->ClassName() +
                      ") has no child list",
                  "mhl");
      return;
    }
    if (IsPerFrameList(newParent)) {
      ReportError("TBaseGameObject.SetParent error: " + newParent->GetDebugPath() + " takes no children", "mhl");
      return;
    }
    // A node inside its own subtree would make every path walk endless.
    int32_t parentDepth = 0;
    for (TBaseGameObject* up = newParent; up; up = up->parent_) {
      if (up == this) {
        ReportError("TBaseGameObject.SetParent error: " + GetDebugPath() + " cannot move below itself (" +
                        newParent->GetDebugPath() + ")",
                    "mhl");
        return;
      }
      if (up->parent_) ++parentDepth;
    }
    if (parentDepth + 1 + subtreeHeight(this) > kMaxTreeDepth) {
      ReportError("TBaseGameObject.SetParent error: " + name_ + " cannot go below " + newParent->name_ +
                      ": the tree would be more than " + IntToText(kMaxTreeDepth) + " levels deep",
                  "mhl");
      return;
    }
  }
  if (parent_ && parent_->children_) {
    std::vector<TBaseGameObject*>& slots = *parent_->children_;
    // A member of the emptied "packed" list may name a slot that is gone.
    if (index_ >= 0 && index_ < static_cast<int32_t>(slots.size()) && slots[index_] == this) {
      slots[index_] = nullptr;
      parent_->childListChanged();
    }
  }
  if (newParent)
    index_ = newParent->AddToChildList(this);
  else
    index_ = -1;
  parent_ = newParent;
}

namespace {

// A deleted node is named "name_" and its path before the new name, built in
// one allocation, where the appends allocated two or three times: every node
// of a deleted tree is renamed.
std::string deletedName(const TBaseGameObject* deleted) {
  size_t length = deleted->Name().size() + 1;
  for (const TBaseGameObject* node = deleted; node; node = node->Parent()) length += 2 + node->Name().size();
  std::string renamed;
  renamed.reserve(length);
  renamed.append(deleted->Name()).append("_");
  for (const TBaseGameObject* node = deleted; node; node = node->Parent()) renamed.append("->").append(node->Name());
  return renamed;
}

}  // namespace

void TBaseGameObject::Delete() {
  if (deleted_) return;
  deleted_ = 1;
  name_ = deletedName(this);
  nameChanged();
  SetParent(nullptr);
  NotifyAllSubscribers(EM_SENDER_IS_DELETED, 0);
  if (gDeletedObjects)
    gDeletedObjects->Append(this);
  else
    Release();  // no tree lists (a tool or a test): the destroy manager frees it
  if (poolSlot_ && children_) childrenLost_ = true;
  DeleteChildren();
}

void TBaseGameObject::RecycleDeleted() {
  if (deleted_) return;
  deleted_ = 1;
  name_ = deletedName(this);
  nameChanged();
  SetParent(nullptr);
  NotifyAllSubscribers(EM_SENDER_IS_DELETED, 0);
  if (gDeletedObjects)
    gDeletedObjects->Append(this);
  else
    Release();
}

void TBaseGameObject::DeleteChildren() {
  if (!children_) return;
  // Deleting a child empties its slot; walk by position so nothing moves.
  for (size_t i = 0; i < children_->size(); ++i)
    if (TBaseGameObject* child = (*children_)[i]) child->Delete();
}

void TBaseGameObject::Free() {
  if (poolSlot_) {
    ManagedObjectClass* slot = poolSlot_;
    poolSlot_ = nullptr;
    slot->Release();
    NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    DropHandle();
    return;
  }
  if (children_) {
    // Children still attached (an owner freeing at once) must not keep a
    // parent that no longer exists.
    for (TBaseGameObject* child : *children_)
      if (child && child->parent_ == this) {
        child->parent_ = nullptr;
        child->index_ = -1;
      }
    children_.reset();
    nameIndex_.reset();
    childListChanged();
  }
  if (parent_) SetParent(nullptr);
  TEngineObject::Free();
}

void TBaseGameObject::Destroy() {
  if (children_)
    for (size_t i = 0; i < children_->size(); ++i)
      if (TBaseGameObject* child = (*children_)[i]; child && child->parent_ == this) child->Destroy();
  poolSlot_ = nullptr;
  Free();
}

void TBaseGameObject::Tick(float) {}

int TBaseGameObject::Execute(lua_State*) {
  ReportError("TBaseGameObject.Execute error: " + GetDebugPath() + " ,класс " + ClassName() +
                  " - попытка запустить не перегруженный Execute",
              "mhl");
  return 0;
}

void TBaseGameObject::stringUpdate(const std::string&) {
  ReportError("TBaseGameObject.stringUpdate error: попытка инициализации обьекта " + GetDebugPath() + " ,класса " +
                  ClassName() + " ,без переопределения процедуры апдейта",
              "mhl");
}

std::string TBaseGameObject::stringValue() {
  ReportError("TBaseGameObject.stringValue error: попытка запроса данных обьекта " + GetDebugPath() + " ,класса " +
                  ClassName() + " ,без переопределения процедуры запроса",
              "mhl");
  return std::string();
}

float TBaseGameObject::singleValue() {
  ReportError("TBaseGameObject.singleValue error: обьект " + GetDebugPath() + " класса " + ClassName() +
                  " не поддерживает этот метод!",
              "mhl");
  return 0.0f;
}

// The children by name of a list long enough that a search through its
// slots costs more than a look-up: "obj", searched by path for every ship on
// every script tick. It holds while the list's stamp is the one it was made
// under, so its names (views of the children's own) are alive and unchanged.
struct TBaseGameObject::NameIndex {
  uint64_t stamp = 0;
  uint64_t searchedAt = 0;  // the stamp of the searches through the slots
  int searches = 0;         // through the slots under that stamp
  // The last child of each name, in a table probed in place: a look-up reads
  // one slot and the found child's name, where a node map also went to a node
  // of its own, and a remake allocates nothing once the table has its room.
  struct Slot {
    size_t hash = 0;
    TBaseGameObject* node = nullptr;  // none: an empty slot
  };
  std::vector<Slot> slots;  // a power of two, at most half full
  void make(const std::vector<TBaseGameObject*>& children);
  TBaseGameObject* find(std::string_view name) const;
};

void TBaseGameObject::NameIndex::make(const std::vector<TBaseGameObject*>& children) {
  size_t room = 16;
  while (room < children.size() * 2) room *= 2;
  slots.assign(room, Slot{});
  const size_t mask = room - 1;
  for (TBaseGameObject* child : children) {
    if (!child) continue;
    const size_t hash = std::hash<std::string_view>{}(child->name_);
    size_t at = hash & mask;
    while (slots[at].node && !(slots[at].hash == hash && slots[at].node->name_ == child->name_)) at = (at + 1) & mask;
    slots[at] = Slot{hash, child};  // a later child of the name takes the slot
  }
}

TBaseGameObject* TBaseGameObject::NameIndex::find(std::string_view name) const {
  const size_t hash = std::hash<std::string_view>{}(name);
  const size_t mask = slots.size() - 1;
  for (size_t at = hash & mask; slots[at].node; at = (at + 1) & mask)
    if (slots[at].hash == hash && slots[at].node->name_ == name) return slots[at].node;
  return nullptr;
}

namespace {

constexpr size_t kIndexedListSize = 32;
// Making the index costs about as much as this many searches through the
// slots of a long list, so a list is searched through its slots that often
// under one stamp first: "obj" changes between most of its searches.
constexpr int kSearchesBeforeIndex = 16;

}  // namespace

TBaseGameObject::~TBaseGameObject() = default;

bool TBaseGameObject::findIndexed(const std::string& name, TBaseGameObject*& found) {
  if (childStamp_ == 0) childListChanged();
  if (!nameIndex_) nameIndex_ = std::make_unique<NameIndex>();
  NameIndex& index = *nameIndex_;
  if (index.stamp != childStamp_) {
    // A list that changes between its searches is searched through its
    // slots; the index is made once the searches under one stamp add up.
    if (index.searchedAt != childStamp_) {
      index.searchedAt = childStamp_;
      index.searches = 0;
    }
    if (++index.searches <= kSearchesBeforeIndex) return false;
    index.make(*children_);
    index.stamp = childStamp_;
  }
  found = index.find(name);
  return true;
}

TBaseGameObject* TBaseGameObject::FindChild(const std::string& name) {
  if (!children_) return nullptr;
  // Other parents' nodes do not tell this list of their renames.
  if (children_->size() >= kIndexedListSize && !othersListed_)
    if (TBaseGameObject* found = nullptr; findIndexed(name, found)) return found;
  // The last match wins, so the search runs from the back and stops there.
  for (auto child = children_->rbegin(); child != children_->rend(); ++child)
    if (*child && (*child)->name_ == name) return *child;
  return nullptr;
}

TBaseGameObject* TBaseGameObject::FindChildKept(const std::string& name, TKeptChild& kept) {
  if (othersListed_) {
    kept.stamp = 0;  // nothing is kept of such a list
    return FindChild(name);
  }
  if (childStamp_ == 0) childListChanged();
  if (kept.stamp != childStamp_) {
    kept.node = FindChild(name);
    kept.stamp = childStamp_;
  }
  return kept.node;
}

void TBaseGameObject::childListChanged() {
  static uint64_t lastStamp = 0;
  childStamp_ = ++lastStamp;
}

TBaseGameObject* TBaseGameObject::GetObj(const std::string& name) {
  TBaseGameObject* found = FindChild(name);
  if (!found)
    ReportError("TBaseGameObject.GetObj error: в элементе " + GetDebugPath() + " не найден элемент " + name, "mhl");
  return found;
}

bool TBaseGameObject::IterNext(int32_t& cursor, TBaseGameObject*& child) const {
  if (!children_) return false;
  while (cursor >= 0 && cursor < static_cast<int32_t>(children_->size())) {
    TBaseGameObject* candidate = (*children_)[cursor++];
    if (candidate) {
      child = candidate;
      return true;
    }
  }
  return false;
}

void TBaseGameObject::ListPositionChanged(TBaseGameObject* list, int32_t position) {
  if (parent_ == list) index_ = position;
}

void TBaseGameObject::PackChildList() {
  if (!children_) return;
  // Holes go and the order stays: every name finds the same child, so kept
  // children stay kept.
  std::vector<TBaseGameObject*>& slots = *children_;
  int32_t next = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    TBaseGameObject* child = slots[i];
    if (!child) continue;
    if (static_cast<int32_t>(i) != next) {
      slots[next] = child;
      child->ListPositionChanged(this, next);
    }
    ++next;
  }
  slots.resize(next);
}

void TBaseGameObject::Pack() {
  if (!children_) return;
  for (size_t i = 0; i < children_->size(); ++i) {
    TBaseGameObject* child = (*children_)[i];
    if (child && !child->deleted_) child->Pack();
  }
  PackChildList();
}

std::string TBaseGameObject::GetDebugPath() const {
  // The whole path in one allocation.
  size_t length = 0;
  for (const TBaseGameObject* node = this; node; node = node->parent_) length += 2 + node->name_.size();
  std::string path;
  path.reserve(length);
  for (const TBaseGameObject* node = this; node; node = node->parent_) path.append("->").append(node->name_);
  return path;
}

std::string TBaseGameObject::GetPath() const {
  std::string path = name_;
  for (const TBaseGameObject* up = parent_;; up = up->parent_) {
    if (!up) {
      // The root itself or a detached node: there is no path below "_G".
      throw std::runtime_error("TBaseGameObject.GetPath: " + GetDebugPath() + " is not below _G");
    }
    if (up->name_ == "_G") return path;
    path = up->name_ + "." + path;
  }
}

TBaseGameObject* TBaseGameObject::getParentByClass(const std::type_info& type) {
  for (TBaseGameObject* up = parent_; up; up = up->parent_)
    if (typeid(*up) == type) return up;
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string className = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  ReportError("TBaseGameObject.getParentByClass error: у обьекта " + GetDebugPath() + " не обнаружено предков класса " +
                  className,
              "mhl");
  return nullptr;
}

void TBaseGameObject::AppendHexToName() {
  name_ += HandleText(this);
  nameChanged();
}

int32_t TBaseGameObject::GetChildCount() const {
  int32_t count = 0;
  for (TBaseGameObject* child : Children())
    if (child) ++count;
  return count;
}

std::string TBaseGameObject::ChildLuaName(const std::string& luaName, const std::string& childName) {
  if (isLuaIdentifier(childName)) return luaName + "." + childName;
  return luaName + "[" + LuaQuote(childName) + "]";
}

void TBaseGameObject::UpdateToScript(const std::string& luaName) {
  gLuaMachine->RunCommand(luaName + "={}");
  gLuaMachine->RunCommand(luaName + ".engineType=" + LuaQuote(ClassName()));
  // The loader makes the list's missing value children of this class.
  if (!childClass_.empty()) gLuaMachine->RunCommand(luaName + ".childClass=" + LuaQuote(childClass_));
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, child)) child->UpdateToScript(luaName + "[" + LuaQuote(child->name_) + "]");
}

void TBaseGameObject::UpdateToEngine(const std::string& luaName) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, child)) child->UpdateToEngine(ChildLuaName(luaName, child->name_));
}

void TBaseGameObject::CopyTo(TBaseGameObject* target) {
  // Copying into its own subtree would copy what it makes, without end.
  for (TBaseGameObject* up = target->parent_; up; up = up->parent_) {
    if (up == this) {
      ReportError("TBaseGameObject.CopyTo error: " + GetDebugPath() + " cannot be copied into its own subtree (" +
                      target->GetDebugPath() + ")",
                  "mhl");
      return;
    }
  }
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, child)) {
    TBaseGameObject* counterpart = target->FindChild(child->name_);
    if (!counterpart) counterpart = CreateGameObject(child->ClassName(), child->name_, target);
    child->CopyTo(counterpart);
  }
}

// Saved as text, never compiled: a file is read back as data. The text goes
// to a temporary file that then replaces the file in one rename, so a
// reader never sees a torn file.
void TBaseGameObject::SaveToFile(const std::string& file) {
  gLuaMachine->RunCommand("exec_table=nil");
  UpdateToScript("exec_table");
  const std::string temporary = file + ".tmp";
  gLuaMachine->RunCommand("saveData(" + LuaQuote(GetPath()) + "," + LuaQuote(temporary) + "," +
                          std::to_string(kSaveFormat) + ")");
  if (platform::FileExists(temporary) && !platform::RenameFile(temporary, file)) {
    platform::DeleteFile(temporary);
    WriteLog("SaveToFile: " + file + " could not be written");
  }
}

void TBaseGameObject::LoadFromFile(const std::string& file) {
  gLuaMachine->RunCommand("loadData(" + LuaQuote(GetPath()) + "," + LuaQuote(file) + ")");
}

// --- TBaseGameObjectList ---

TBaseGameObjectList::TBaseGameObjectList() {
  CreateChildList();
}

int32_t TBaseGameObjectList::Add(TBaseGameObject* node) {
  MarkOthersListed();
  return AddToChildList(node);
}

// --- paths and handles ---

namespace {

template <typename Step>
TBaseGameObject* walkPath(const std::string& path, Step&& step) {
  TBaseGameObject* node = gGlobalObjects;
  size_t start = 0;
  while (node) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    node = step(node, part);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return node;
}

}  // namespace

TBaseGameObject* GetObjByPath(const std::string& path) {
  if (!gGlobalObjects) {
    ReportError("GetObjByPath error: no root _G for " + path, "mhl");
    return nullptr;
  }
  return walkPath(path, [](TBaseGameObject* node, const std::string& part) { return node->GetObj(part); });
}

TBaseGameObject* FindObjByPath(const std::string& path) {
  return walkPath(path, [](TBaseGameObject* node, const std::string& part) { return node->FindChild(part); });
}

std::string HandleText(const TEngineObject* object) {
  return object ? IntToText(static_cast<int32_t>(object->Handle())) : std::string("0");
}

TEngineObject* EngineObjectFromHandleText(const std::string& text, const std::string& context) {
  int32_t handle = zks2i(text, context);
  if (handle == 0) return nullptr;
  TEngineObject* object = TEngineObject::FromHandle(static_cast<uint32_t>(handle));
  if (!object) ReportError(context + " no object with handle " + text, "mhl");
  return object;
}

TBaseGameObject* GameObjectFromHandleText(const std::string& text, const std::string& context) {
  TEngineObject* object = EngineObjectFromHandleText(text, context);
  auto* node = dynamic_cast<TBaseGameObject*>(object);
  if (object && !node) ReportError(context + " the object with handle " + text + " is not a game object", "mhl");
  return node;
}

std::string LuaLongString(const std::string& text) {
  if (text.find('\r') != std::string::npos) return LuaQuote(text);
  bool nested = text.find("[[") != std::string::npos;
  for (size_t level = nested ? 1 : 0;; ++level) {
    std::string equals(level, '=');
    std::string closing = "]" + equals + "]";
    // The closing bracket must first occur where it is put: not inside the
    // text, nor formed by a trailing "]" (or "]=") of the text with it.
    if ((text + closing).find(closing) == text.size()) return "[" + equals + "[\n" + text + closing;
  }
}
