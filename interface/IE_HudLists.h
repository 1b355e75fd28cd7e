// HUD lists: entries made from a template and stacked downward, each
// flashing when it arrives, the last one wearing the foot image; a list sits
// on its foot control and re-places the list above it (its head control) as
// it grows or shrinks. Object lists show a ship per entry, the mission list
// mission texts that light the mission indicators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_LabelNodes.h"

class TBaseGameObject;

class TListNode : public TLabelNode {
 public:
  static constexpr int32_t kMaxStack = 16;  // lists stacked on each other at most

  void CopyTo(TSimpleNode* destination) override;
  // ADD, REMOVE and SELECT act; a CHILDCLASS that makes no image node is
  // the property's fault. Reads go to the parent classes.
  bool SetProperty(const std::string& name, const std::string& value) override;
  void ExeMethod(const std::string& command) override;  // "CLEAR", "REFRESH"
  void RemoveChild(TSimpleNode* node) override;         // the rest move up

  // The new entry; throws TPropertyError when CHILDCLASS makes no image node.
  virtual TImageNode* AddItem(const std::string& text);
  virtual TSimpleNode* FindItem(const std::string& text);  // PREFIX + text, a look-up fault when missing
  void Relayout();
  std::vector<TImageNode*> Entries() const;  // released ones left out

 protected:
  ~TListNode() override = default;

  void restack();  // each entry below the ones before it
  TRectNode* footControl();
  TListNode* headControl();
  // The foot control's TOP to stand on: an invisible list lends its own foot's.
  int32_t footTop(TRectNode* foot);

  int32_t addTime_ = 5000;
  int32_t completeTime_ = 5000;
  std::string prefix_;
  std::string childPattern_;
  std::string childClass_ = "TMegaButton";
  std::string bodyImage_;
  std::string footImage_;
  int32_t footImageHeight_ = 0;
  std::string footControlName_;
  std::string headControlName_;
  int32_t footDistance_ = 0;
  // Bound on the first layout after the name is set; looked up once.
  uint32_t footControl_ = 0;
  uint32_t headControl_ = 0;
  bool footLooked_ = false;
  bool headLooked_ = false;
};

// An entry per ship: the flash panel flashes, its label shows the ship's
// "name", its bar follows the ship (TTargetList: also the icon).
class TObjectListNode : public TListNode {
 public:
  TImageNode* AddItem(const std::string& text) override;
  TSimpleNode* FindItem(const std::string&) override { return nullptr; }

 protected:
  ~TObjectListNode() override = default;

  virtual const char* panelPrefix() const = 0;  // "Enemy": "EnemyFlashPanel" ...
  virtual const char* barName() const = 0;
  virtual void fillEntry(TSimpleNode*, TBaseGameObject*) {}
};

class TEnemyList : public TObjectListNode {
 protected:
  ~TEnemyList() override = default;
  const char* panelPrefix() const override { return "Enemy"; }
  const char* barName() const override { return "EnemyDurabilityBar"; }
};

class TFriendList : public TObjectListNode {
 protected:
  ~TFriendList() override = default;
  const char* panelPrefix() const override { return "Friend"; }
  const char* barName() const override { return "FriendComplexBar"; }
};

class TTargetList : public TObjectListNode {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;  // ICONCOLOR
  void ExeMethod(const std::string& command) override;                           // "SELECTNEXT"
  // The next entry's object, cycling from the first; nil for an empty list.
  TBaseGameObject* SelectNext();
  int32_t GetCycleIndex() const { return cycleIndex_; }

 protected:
  ~TTargetList() override = default;
  const char* panelPrefix() const override { return "Target"; }
  const char* barName() const override { return "TargetComplexBar"; }
  void fillEntry(TSimpleNode* panel, TBaseGameObject* object) override;

  uint32_t iconColor_ = 0xFFFFFFFF;
  int32_t cycleIndex_ = -1;
};

class TMissionList : public TListNode {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;
  TImageNode* AddItem(const std::string& text) override;
  // The entry flashes COMPLETETIME, then goes; COMPLETE_MSGID lights meanwhile.
  void CompleteMission(const std::string& id);

 protected:
  ~TMissionList() override = default;

  std::string missionText_ = "Новое задание";
  std::string addMessageId_;
  std::string completeMessageId_;
};

void IE_RegisterHudListClasses();
