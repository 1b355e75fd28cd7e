// A desktop of its own for node tests: tools with the name index, a Lua
// machine for hooks, the node classes registered, and the working folder in
// the capture's temporary folder, where the fault output writes its dumps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/ClassManager.h"
#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_Tools.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace vesk_test {

// A script node whose hit test the test decides and whose paint, tick and
// geometry steps are written to a shared record.
class TTestNode : public TScriptNode {
 public:
  bool HitTest() override { return hit; }
  void Paint() override { note("paint"); }
  void UpdateGeometry() override { note("update"); }
  void Tick(int32_t ms) override {
    note("tick");
    TScriptNode::Tick(ms);
  }

  bool hit = false;
  std::vector<std::string>* record = nullptr;

 private:
  void note(const std::string& step) {
    if (record) record->push_back(step + " " + GetName());
  }
};

class NodeTest : public ::testing::Test {
 protected:
  NodeTest() {
    previousFolder_ = ::getcwd(nullptr, 0);
    if (::chdir(capture_.LogsFolder().c_str()) != 0) ADD_FAILURE() << "no working folder";
    machine_.Open();
    gLuaMachine = &machine_;
    gTiTools = &tools_;
    gDeskTop = desk_;
    for (const char* name : kNodeClasses) registeredBefore_.push_back(gClassManager->IsRegistered(name));
    IE_RegisterSensNodeClasses();
  }
  ~NodeTest() override {
    // Released nodes still wait for the end of the frame; they go while the
    // tools that index them are ours.
    gDestroyManager->Process();
    desk_->Free();
    for (size_t i = 0; i < registeredBefore_.size(); ++i)
      if (!registeredBefore_[i]) gClassManager->UnregisterClass(kNodeClasses[i]);
    if (previousFolder_) {
      if (::chdir(previousFolder_) != 0) ADD_FAILURE() << "working folder not restored";
      free(previousFolder_);
    }
  }

  // A node made by hand and attached as the last (or first) child.
  template <typename T = TTestNode>
  T* add(TSimpleNode* parent, const std::string& name, bool first = false) {
    T* node = new T();
    node->SetName(name);
    node->SetParent(parent);
    parent->AddChild(node, first);
    if constexpr (std::is_base_of_v<TTestNode, T>) node->record = &record_;
    return node;
  }

  std::string lua(const std::string& expression) { return script_GetString(expression); }

  ErrorCapture capture_;
  RestoreGlobals<TLuaMachine*, TiTools*, TDeskTop*> restore_{gLuaMachine, gTiTools, gDeskTop};
  TLuaMachine machine_;
  TiTools tools_;
  TDeskTop* desk_ = new TDeskTop();
  std::vector<std::string> record_;

 private:
  static constexpr const char* kNodeClasses[] = {"TSensNode", "TScriptNode"};
  std::vector<bool> registeredBefore_;
  char* previousFolder_ = nullptr;
};

}  // namespace vesk_test
