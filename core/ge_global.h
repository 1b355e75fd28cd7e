// Game-object tree: named nodes under the root "_G", each owning a child
// list with holes, mirrored into the Lua state by dotted path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/EngineObject.h"

class ManagedObjectClass;
class TGlobalObjects;
struct lua_State;

// The most levels a tree of nodes may have below its top: every walk of the
// tree (copies, the Lua mirror, saving, deletion) goes one call deeper per
// level, and a saved subtree must load back: Lua's parser stops at tables
// nested about 196 deep.
constexpr int32_t kMaxTreeDepth = 150;

class TBaseGameObject;

// A child a caller found by name in one list and keeps: it stays the answer
// while the list's slots and the names in it are as they were.
struct TKeptChild {
  uint64_t stamp = 0;  // the list's change stamp when found; 0: nothing kept
  TBaseGameObject* node = nullptr;
};

class TBaseGameObject : public TEngineObject {
 public:
  // The state of the pooled constructor: no name, deleted, no parent, no
  // child list. Create or InitCached makes the node live.
  TBaseGameObject();
  ~TBaseGameObject() override;

  virtual void SetParent(TBaseGameObject* newParent);
  // The virtual constructor of factories and scripts; derived classes make
  // their fixed children after calling the base.
  virtual void Create(const std::string& name, TBaseGameObject* parent);
  virtual void CreateCached();  // the pools' set-up after the plain constructor
  // Makes a pooled node live; one whose children went with its last use
  // gets them made again by CreateCached first.
  virtual void InitCached(const std::string& name, TBaseGameObject* parent);
  virtual void Delete();  // runs once: renames, detaches, queues in "deleted"
  virtual void Tick(float dt);
  virtual int Execute(lua_State* state);  // number of Lua results
  virtual void stringUpdate(const std::string& text);
  virtual std::string stringValue();
  virtual float singleValue();
  virtual TBaseGameObject* GetObj(const std::string& name);  // fatal when missing
  // The last of equal names; a long list answers from an index of its names
  // once it is searched often enough without a change between.
  virtual TBaseGameObject* FindChild(const std::string& name);
  // FindChild answered from `kept` while the list is unchanged since `kept`
  // was filled for the same name; for lists whose FindChild reads only their
  // own slots and names.
  TBaseGameObject* FindChildKept(const std::string& name, TKeptChild& kept);
  // The list's change stamp (above); 0 while the list was never changed.
  uint64_t ChildStamp() const { return childStamp_; }
  virtual void UpdateToScript(const std::string& luaName);
  virtual void UpdateToEngine(const std::string& luaName);
  virtual void CopyTo(TBaseGameObject* target);
  virtual void SaveToFile(const std::string& file);
  virtual void LoadFromFile(const std::string& file);
  void IterStart(int32_t& cursor) const { cursor = 0; }
  bool IterNext(int32_t& cursor, TBaseGameObject*& child) const;  // skips holes
  // A pooled node goes back to its pool; any other is destroyed.
  void Free() override;

  void Pack();                                                    // removes holes, depth first
  void PackChildList();                                           // removes the own list's holes only
  std::string GetDebugPath() const;                               // "->armor->param->ship12->obj->_G"
  std::string GetPath() const;                                    // "obj.ship12.param.armor"; fatal outside the root
  TBaseGameObject* getParentByClass(const std::type_info& type);  // exactly that class
  void AppendHexToName();
  void DeleteChildren();
  int32_t GetChildCount() const;

  // The engine keeps a pointer of its own to the node (a standard node of
  // the root, or a child its owner made in its Create or CreateCached):
  // scripts may neither delete nor move it.
  bool IsHeld() const { return held_; }
  void MarkHeld() { held_ = true; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  bool IsDeleted() const { return deleted_ != 0; }
  TBaseGameObject* Parent() const { return parent_; }
  int32_t Index() const { return index_; }
  ManagedObjectClass* PoolSlot() const { return poolSlot_; }
  void SetPoolSlot(ManagedObjectClass* slot) { poolSlot_ = slot; }
  const std::string& ChildClass() const { return childClass_; }  // empty: TBaseGameObject
  void SetChildClass(const std::string& className) { childClass_ = className; }
  const std::string& ContainerClass() const { return containerClass_; }
  bool HasChildList() const { return children_ != nullptr; }
  const std::vector<TBaseGameObject*>& Children() const;  // empty for a leaf
  // For the per-frame lists that hold other parents' events in their slots.
  TBaseGameObject* ChildAt(int32_t position) const;  // nil outside the list
  void ClearChildSlot(int32_t position);
  // Frees the node and its own children for good, pooled or not (the end
  // of a pool or of the process).
  void Destroy();

 protected:
  void CreateChildList(size_t reserve = 0);
  int32_t AddToChildList(TBaseGameObject* node);  // first hole, else the end
  // For lists that hold other parents' nodes: see `othersListed_`.
  void MarkOthersListed() { othersListed_ = true; }
  void AppendToChildList(TBaseGameObject* node) {
    MarkOthersListed();
    childListChanged();
    children_->push_back(node);
  }
  std::vector<TBaseGameObject*>& ChildSlots() {
    childListChanged();  // the caller may change the slots
    return *children_;
  }
  void MarkLive() { deleted_ = 0; }
  // The deletion of a pooled node that keeps its children for its next use:
  // renamed, detached, its subscribers told (3), queued in "deleted" and
  // marked deleted; the children stay as they are.
  void RecycleDeleted();
  void SetContainerClass(const std::string& className) { containerClass_ = className; }
  // Told by Pack when this node moved to `position` in `list`'s child list.
  virtual void ListPositionChanged(TBaseGameObject* list, int32_t position);
  // The Lua name of a child: dotted for a plain identifier, bracketed
  // otherwise, so every child reads back whatever its name.
  static std::string ChildLuaName(const std::string& luaName, const std::string& childName);

 private:
  uint8_t deleted_ = 1;
  TBaseGameObject* parent_ = nullptr;
  int32_t index_ = 0;
  ManagedObjectClass* poolSlot_ = nullptr;
  void childListChanged();  // a slot changed: kept children are found again
  struct NameIndex;
  bool findIndexed(const std::string& name, TBaseGameObject*& found);  // false: search the slots
  void nameChanged() {
    if (parent_) parent_->childListChanged();
  }

  bool childrenLost_ = false;  // a pooled node deleted with its children
  bool held_ = false;
  // The list holds nodes of other parents, whose renames it is not told of:
  // its children are not kept.
  bool othersListed_ = false;
  std::string childClass_;
  std::string containerClass_;
  std::unique_ptr<std::vector<TBaseGameObject*>> children_;
  // Changes with every change of a slot or of a listed child's name; drawn
  // from one counter for all lists, so a value never comes back.
  uint64_t childStamp_ = 0;
  std::unique_ptr<NameIndex> nameIndex_;  // of a long list
  std::string name_;
};

class TBaseGameObjectList : public TBaseGameObject {
 public:
  TBaseGameObjectList();  // creates the child list
  void Tick(float dt) override {}
  // Puts the node into the first hole, else at the end; sets neither its
  // parent nor its index (the per-frame lists hold events of other parents).
  virtual int32_t Add(TBaseGameObject* node);
};

// Nodes that make new nodes after their own pattern (engine_SpawnVar).
class IGameObjectPattern : public virtual IEngineObject {
 public:
  virtual void spawn(const std::string& name, TBaseGameObject* parent) = 0;
};

// Creating game objects by class name. Registered classes are also entered
// in gClassManager when `scriptVisible` is set; copies find any class here.
using GameObjectFactory = std::function<TBaseGameObject*()>;
void RegisterGameObjectClass(const std::string& name, GameObjectFactory factory, bool scriptVisible);
template <typename T>
void RegisterGameObjectClass(const std::string& name, bool scriptVisible = true) {
  RegisterGameObjectClass(
      name, [] { return static_cast<TBaseGameObject*>(new T()); }, scriptVisible);
}
// The registry's class of that name made with its plain constructor; fatal
// for a name the class registry does not know.
TBaseGameObject* NewGameObjectOfClass(const std::string& className);
// A new live node of the class, made with its Create.
TBaseGameObject* CreateGameObject(const std::string& className, const std::string& name, TBaseGameObject* parent);

// Runs the node's Create; the nodes made below it on the way are held.
void CreateNode(TBaseGameObject* node, const std::string& name, TBaseGameObject* parent);
// Runs the node's CreateCached (the pools' set-up) the same way.
void CreateCachedNode(TBaseGameObject* node);

template <typename T>
T* CreateChild(const std::string& name, TBaseGameObject* parent) {
  T* node = new T();
  CreateNode(node, name, parent);
  return node;
}

// Path lookup from gGlobalObjects.
TBaseGameObject* GetObjByPath(const std::string& path);   // fatal on a missing part
TBaseGameObject* FindObjByPath(const std::string& path);  // nil on a missing part

// The game object behind a handle; fatal (naming `context`) for unknown,
// stale or non-game-object handles. "0" gives nil.
TBaseGameObject* GameObjectFromHandleText(const std::string& text, const std::string& context);
TEngineObject* EngineObjectFromHandleText(const std::string& text, const std::string& context);
std::string HandleText(const TEngineObject* object);  // "0" for nil

// A text as a Lua long-bracket literal that always means exactly the text:
// the level avoids every closing bracket inside it (also one formed with a
// trailing "]"), is at least 1 when "[[" occurs, and a line break follows
// the opening bracket so a leading line break survives. Texts holding a
// carriage return, which long brackets turn into line feeds, are written
// as a quoted literal instead.
std::string LuaLongString(const std::string& text);

extern TGlobalObjects* gGlobalObjects;
