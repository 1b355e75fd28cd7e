// Interface nodes: the named tree under the desktop, and the property protocol
// through which scripts and engine code set and read every node setting as
// text under an upper-case name.
#pragma once

#include <cstdint>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/EngineObject.h"

// A malformed property value; the class guard reports it as its fault.
struct TPropertyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Value forms of the protocol. The readers throw TPropertyError on text that
// is not of the form.
bool PropertyBool(const std::string& value);     // exactly "1" is true
std::string PropertyBoolText(bool value);        // "1" / "0"
int32_t PropertyInt(const std::string& value);   // decimal, or "$" and hexadecimal digits
float PropertySingle(const std::string& value);  // "." as the separator
// 6 or 8 hexadecimal digits, no prefix: 6 digits get alpha 0xFF; text that is
// no hexadecimal number gives 0xFFFFFFFF.
uint32_t PropertyColor(const std::string& value);

// What a class's own property handler made of a key.
enum class TPropertyOutcome {
  NotOwn,   // not one of the class's keys: the parent class is asked
  Handled,  // the class's key, done
  Failed,   // the class's key, failed and reported
};

class TSensNode;

class TSimpleNode : public TEngineObject {
 public:
  // The deepest level below the root a node may take. Every walk of the tree
  // (dumps, look-ups, copies, the frame's walkers) recurses once per level,
  // so scripts may not nest nodes deeper than the stack can follow.
  static constexpr int32_t kMaxDepth = 1000;

  TSimpleNode();

  // Renames the node "_deleted_" + name, queues it for the end of the frame
  // and releases its subtree at once; the node itself stays in its parent's
  // children until it is freed. A second release does nothing.
  void Release() override;

  virtual bool PrintFilterSelf() { return true; }                    // the tree dump writes this node
  virtual bool PrintFilterChildren() { return true; }                // the tree dump descends
  virtual void WriteProperties(std::ostream& file, int32_t indent);  // writes nothing
  virtual void RemoveChild(TSimpleNode* node);                       // the first occurrence, not released
  // Copies the subtree and the class's settings into a node of the same
  // class; the destination keeps its own name.
  virtual void CopyTo(TSimpleNode* destination);
  virtual bool SetProperty(const std::string& name, const std::string& value);
  virtual bool GetProperty(const std::string& name, std::string& value);
  virtual void ReleaseChildren();  // last to first, each detached
  // The node as a sensitive node, or nullptr: the frame's walkers ask it of
  // every node, where a cast through the deep class tree costs a compare of
  // type names per level.
  virtual TSensNode* AsSensNode() { return nullptr; }

  int32_t GetChildCount() const { return static_cast<int32_t>(children_.size()); }
  TSimpleNode* GetChild(int32_t index);                 // out of range: a level-2 fault, nullptr
  void AddChild(TSimpleNode* node, bool first);         // the caller sets the parent
  int32_t IndexOfChild(const std::string& name) const;  // direct children; -1 when none
  // Pre-order search of the subtree, this node first, case-sensitive. Not
  // found with report: a level-1 fault and fault 2.
  TSimpleNode* ChildByName(uint8_t& fault, const std::string& name, bool report);
  TSimpleNode* FindFromRoot(const std::string& name, bool report);
  // A new child of a registered node class, copied from the pattern found
  // by name from the root when one is named; its name is empty.
  TSimpleNode* CreateChild(const std::string& className, const std::string& patternName, bool first);
  void DeleteChild(const std::string& name);  // found with a report, then released
  int32_t Depth() const;                      // levels above this node: 0 for a root
  int32_t SubtreeHeight() const;              // levels below this node: 0 without children
  // Whether a new child, copied from the pattern when one is given, stays
  // within kMaxDepth.
  bool RoomForChild(const TSimpleNode* pattern) const;
  // One dump line per node below the root ("addControl(...)"), counted.
  void SaveTree(std::ostream& file, int32_t depth, int32_t& count);

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TSimpleNode* GetParent() const { return parent_; }
  void SetParent(TSimpleNode* parent) { parent_ = parent; }
  // The pattern while it lives: copies outlive a deleted pattern, so they
  // hold its handle, which finds nothing once the pattern is freed.
  TSimpleNode* GetPattern() const { return HandleTo<TSimpleNode>(patternHandle_); }
  void SetPattern(TSimpleNode* pattern) { patternHandle_ = pattern ? pattern->Handle() : 0; }
  // "$" and the registry handle as 8 upper-case hexadecimal digits.
  std::string HexHandle() const;

  // A new instance of a registered class that descends from TSimpleNode;
  // another registered class is freed and nullptr returned (the caller
  // reports). An unknown class is reported by the registry.
  static TSimpleNode* MakeNode(const std::string& className, bool& wrongClass);

 protected:
  ~TSimpleNode() override;

  // Runs a class's own property handler (returning whether the key was its
  // own) inside the class's fault guard; a failure is reported at level 2
  // with the class name.
  template <typename Handler>
  TPropertyOutcome GuardSetProperty(const char* className, const std::string& key, const std::string& value,
                                    Handler&& ownKeys) {
    try {
      return ownKeys() ? TPropertyOutcome::Handled : TPropertyOutcome::NotOwn;
    } catch (const std::exception&) {
      reportPropertyFault(className, ".SetProperty fault: control - ", key, value);
      return TPropertyOutcome::Failed;
    }
  }
  template <typename Handler>
  TPropertyOutcome GuardGetProperty(const char* className, const std::string& key, std::string& value,
                                    Handler&& ownKeys) {
    try {
      return ownKeys() ? TPropertyOutcome::Handled : TPropertyOutcome::NotOwn;
    } catch (const std::exception&) {
      reportPropertyFault(className, ".GetProperty fault: control - ", key, value);
      return TPropertyOutcome::Failed;
    }
  }

 private:
  void reportPropertyFault(const char* className, const char* what, const std::string& key,
                           const std::string& value) const;

  std::string name_;
  TSimpleNode* parent_ = nullptr;       // not owned
  uint32_t patternHandle_ = 0;          // 0 without a pattern
  std::vector<TSimpleNode*> children_;  // owned through release; drawing order
};

// The most-recently-used name index in front of the desktop's lookups: 20
// references, not owned; node destruction removes its entry.
class THashEngine {
 public:
  static constexpr size_t kCapacity = 20;

  // The first entry whose current name is exactly `name`, exchanged with the
  // front entry; nullptr when none.
  TSimpleNode* Find(const std::string& name);
  void Add(TSimpleNode* node);     // drops the last entry when full, then inserts at the front
  void Remove(TSimpleNode* node);  // the first entry, if any
  const std::vector<TSimpleNode*>& Entries() const { return entries_; }

 private:
  std::vector<TSimpleNode*> entries_;
};
