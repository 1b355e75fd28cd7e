/*
 * Checks the node tree of the interface: properties set and read as text, name lookup, release,
 * copying from a pattern and the dump. The fixture gives each tree test a fresh desktop and tools,
 * and nodes are attached to the desktop by hand or made through CreateChild. Two kinds of failure
 * are told apart: fatal faults arrive as a ReportedFatal exception, while a failed name lookup
 * only leaves a message and returns null. Release works in two steps, so tests that need a node
 * really gone run gDestroyManager->Process() first.
 */
#include "interface/IE_Node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ClassManager.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

using vesk_test::ReportedFatal;
using vesk_test::TTestNode;

class Node : public vesk_test::NodeTest {};

TEST_F(Node, PropertiesRoundTripThroughEachClassesKeys) {
  auto* parent = add<TScriptNode>(desk_, "panel");
  auto* node = add<TScriptNode>(parent, "btn");
  struct Case {
    const char* key;
    const char* value;
    const char* read;
  };
  // Keys match in any letter case. A flag is true for "1" alone, so "yes" is accepted without a
  // fault but reads back as "0". Numbers come back in decimal whatever form they were set in:
  // "$1F" is hexadecimal and reads as 31.
  const Case cases[] = {
      {"visible", "0", "0"}, {"VISIBLE", "1", "1"},     {"Enabled", "yes", "0"},  {"FOCUSED", "1", "1"},
      {"TICKED", "0", "0"},  {"TICKTIME", "$1F", "31"}, {"ticktime", "-5", "-5"}, {"onMouseClick", "a = 1", "a = 1"},
      {"ONTICK", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(node->SetProperty(c.key, c.value));
    // The old text must be overwritten even when the property is empty, as in the ONTICK case;
    // starting from an empty string would hide a getter that wrote nothing.
    std::string value = "stale";
    EXPECT_TRUE(node->GetProperty(c.key, value));
    EXPECT_EQ(value, c.read);
  }
  std::string value;
  // These two values come from the node's place in the tree: the parent is given by its name, the
  // children by their number.
  EXPECT_TRUE(node->GetProperty("parent", value));
  EXPECT_EQ(value, "panel");
  EXPECT_TRUE(node->GetProperty("CHILDCOUNT", value));
  EXPECT_EQ(value, "0");
  EXPECT_TRUE(node->SetProperty("name", "X"));
  EXPECT_EQ(node->GetName(), "X");
  EXPECT_TRUE(node->SetProperty("NAME", ""));
  EXPECT_EQ(node->GetName(), "");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(Node, UnknownKeysAndBadValuesAreFatalFaultsOfTheClassThatFailed) {
  auto* node = add<TScriptNode>(desk_, "btn");
  struct Case {
    bool set;
    const char* key;
    const char* value;
    const char* text;
  };
  // The message names the class that gave up. A key that no class knows ends in TSimpleNode, while
  // a bad number for TICKTIME is reported by TScriptNode in its own wording. Both print the key in
  // upper case, so "foo" appears as FOO.
  const Case cases[] = {
      {true, "foo", "1", "TSimpleNode.SetProperty fault: btn, property: FOO, value: 1"},
      {false, "foo", "", "TSimpleNode.GetProperty fault: btn, property: FOO"},
      {false, "PATTERN", "", "TSimpleNode.GetProperty fault: btn, property: PATTERN"},
      {false, "ChildCount", "", ""},
      {true, "CHILDCOUNT", "3", "TSimpleNode.SetProperty fault: btn, property: CHILDCOUNT, value: 3"},
      {true, "TickTime", "abc", "TScriptNode.SetProperty fault: control - btn, property - TICKTIME, value - abc"},
      {true, "TICKTIME", "1.5", "TScriptNode.SetProperty fault: control - btn, property - TICKTIME, value - 1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value;
    // A case without expected text must succeed: CHILDCOUNT can be read, though the case after it
    // shows that setting it is a fault.
    if (*c.text == 0) {
      EXPECT_TRUE(node->GetProperty(c.key, value));
      continue;
    }
    if (c.set)
      EXPECT_THROW(node->SetProperty(c.key, c.value), ReportedFatal);
    else
      EXPECT_THROW(node->GetProperty(c.key, value), ReportedFatal);
    EXPECT_EQ(capture_.LastMessage(), c.text);
  }
  // The desktop had no parent to read either.
  std::string value;
  EXPECT_THROW(desk_->GetProperty("PARENT", value), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.GetProperty fault: desktop, property: PARENT");
}

TEST(NodeValues, TextFormsOfTheProtocol) {
  struct ColorCase {
    const char* text;
    uint32_t color;
  };
  // Six digits get a full alpha byte, so 00FF80 becomes FF00FF80, and eight digits are used as
  // they stand. A shorter text gets no alpha: FF gives 000000FF. Text that is no hexadecimal
  // number, is empty or negative, or has more than eight digits gives FFFFFFFF instead of
  // throwing.
  const ColorCase colors[] = {
      {"00FF80", 0xFF00FF80u}, {"8000FF80", 0x8000FF80u}, {"ff0000", 0xFFFF0000u}, {"FF", 0x000000FFu},
      {"zz", 0xFFFFFFFFu},     {"", 0xFFFFFFFFu},         {"-FF", 0xFFFFFFFFu},    {"123456789", 0xFFFFFFFFu},
  };
  for (const ColorCase& c : colors) EXPECT_EQ(PropertyColor(c.text), c.color) << c.text;
  EXPECT_TRUE(PropertyBool("1"));
  EXPECT_FALSE(PropertyBool("true"));
  EXPECT_FALSE(PropertyBool(" 1"));
  EXPECT_EQ(PropertyInt("$10"), 16);
  EXPECT_EQ(PropertyInt("-12"), -12);
  // Numbers are stricter than colors and flags: trailing characters or a decimal comma throw,
  // which the node's SetProperty turns into its own fatal fault.
  EXPECT_THROW(PropertyInt("12px"), TPropertyError);
  EXPECT_FLOAT_EQ(PropertySingle("1.5"), 1.5f);
  EXPECT_THROW(PropertySingle("1,5"), TPropertyError);
}

TEST_F(Node, ChildByNameSearchesPreOrderAndComparesExactly) {
  auto* first = add(desk_, "first");
  auto* deep = add(add(first, "inner"), "Btn");
  add(desk_, "Btn");
  uint8_t fault = 9;
  // Both nodes named Btn match, but the search goes down through first and inner before it reaches
  // the desktop's second child, so the deeper one wins. The fault starts at 9 to prove that
  // success writes 0.
  EXPECT_EQ(desk_->ChildByName(fault, "Btn", true), deep);
  EXPECT_EQ(fault, 0);
  // With the last argument false, a miss is silent and leaves the fault at 0; with true, the same
  // miss sets 2 and reports, yet still returns null without throwing.
  EXPECT_EQ(desk_->ChildByName(fault, "btn", false), nullptr);
  EXPECT_EQ(fault, 0);
  EXPECT_TRUE(capture_.Messages().empty());
  EXPECT_EQ(desk_->ChildByName(fault, "btn", true), nullptr);
  EXPECT_EQ(fault, 2);
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.ChildByName fault: incorect name: btn");
  EXPECT_EQ(deep->FindFromRoot("first", false), first);
  // Only direct children count here: the result is the desktop's own Btn at index 1, not the
  // deeper one, and inner is not found at all.
  EXPECT_EQ(desk_->IndexOfChild("Btn"), 1);
  EXPECT_EQ(desk_->IndexOfChild("inner"), -1);
  EXPECT_THROW(desk_->GetChild(2), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.GetChild fault: incorect index: 2");
}

TEST_F(Node, TheNameIndexKeepsTwentyMostRecentAndForgetsFreedNodes) {
  THashEngine& index = tools_.nameIndex;
  std::vector<TTestNode*> nodes;
  for (int i = 0; i < 21; ++i) nodes.push_back(add(desk_, "n" + std::to_string(i)));
  // Each new entry goes to the front, so the order is now n19 down to n0 and n5 stands at index
  // 14. Finding it swaps those two places and leaves the rest alone.
  for (int i = 0; i < 20; ++i) index.Add(nodes[static_cast<size_t>(i)]);
  EXPECT_EQ(index.Find("n5"), nodes[5]);  // exchanged with the front (n19)
  EXPECT_EQ(index.Entries().front(), nodes[5]);
  EXPECT_EQ(index.Entries()[14], nodes[19]);
  index.Add(nodes[20]);  // drops the last entry: n0
  ASSERT_EQ(index.Entries().size(), THashEngine::kCapacity);
  EXPECT_EQ(index.Find("n0"), nullptr);
  EXPECT_EQ(index.Find("n1"), nodes[1]);
  // The index follows renames: it holds nodes, not names.
  nodes[1]->SetName("renamed");
  EXPECT_EQ(index.Find("n1"), nullptr);
  EXPECT_EQ(index.Find("renamed"), nodes[1]);
  nodes[1]->Release();
  gDestroyManager->Process();
  // The node is destroyed by now, so its pointer serves only as a value to compare and must not be
  // followed.
  EXPECT_EQ(std::count(index.Entries().begin(), index.Entries().end(), nodes[1]), 0);
  EXPECT_EQ(index.Entries().size(), THashEngine::kCapacity - 1);
}

TEST_F(Node, AReleasedNodeStaysCountedUntilTheEndOfTheFrameItsChildrenGoAtOnce) {
  auto* panel = add(desk_, "panel");
  add(panel, "a");
  add(add(panel, "b"), "c");
  add(desk_, "after");
  panel->Release();
  // The released panel keeps its slot, so indexes of later siblings do not shift during the frame;
  // its new name keeps lookups for "panel" from matching it.
  EXPECT_EQ(desk_->GetChildCount(), 2);
  EXPECT_EQ(desk_->GetChild(0)->GetName(), "_deleted_panel");
  EXPECT_EQ(panel->GetChildCount(), 0);
  panel->Release();  // a second release does nothing
  EXPECT_EQ(panel->GetName(), "_deleted_panel");
  gDestroyManager->Process();
  ASSERT_EQ(desk_->GetChildCount(), 1);
  EXPECT_EQ(desk_->GetChild(0)->GetName(), "after");

  desk_->DeleteChild("after");  // found, taken out and released
  EXPECT_EQ(desk_->GetChildCount(), 0);
  desk_->DeleteChild("missing");
  // DeleteChild looks the name up through ChildByName with reporting on, so a miss is a message
  // and not an exception.
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.ChildByName fault: incorect name: missing");
}

TEST_F(Node, APatternCopyTakesTheSubtreeAndSettingsAndDumpsItsLine) {
  // Copying creates each child by its class name, so the test's own node class must be registered
  // before label can be copied.
  gClassManager->RegisterClass<TTestNode>("vesk_test::TTestNode");
  auto* pattern = add<TScriptNode>(desk_, "p");
  pattern->SetProperty("VISIBLE", "0");
  pattern->SetProperty("ONMOUSECLICK", "clicked = slf");
  pattern->SetProperty("TICKTIME", "500");
  pattern->SetHotKeyCode(45);
  pattern->SetHotKeyModifiers(8);
  auto* label = add(pattern, "label");
  label->SetProperty("ENABLED", "0");
  auto* inner = add<TScriptNode>(label, "inner");
  // This pattern lies inside the subtree about to be copied. The copied inner node still refers to
  // the original label, not to its copy, as checked below.
  inner->SetPattern(label);

  auto* copy = dynamic_cast<TScriptNode*>(desk_->CreateChild("TScriptNode", "p", false));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "");
  EXPECT_EQ(copy->GetParent(), desk_);
  EXPECT_EQ(copy->GetPattern(), pattern);
  EXPECT_FALSE(copy->GetVisible());
  EXPECT_EQ(copy->GetHook(TScriptNode::ONMOUSECLICK), "clicked = slf");
  EXPECT_EQ(copy->GetTickTime(), 500);
  EXPECT_EQ(copy->GetHotKeyCode(), 45);
  EXPECT_EQ(copy->GetHotKeyModifiers(), 8);
  ASSERT_EQ(copy->GetChildCount(), 1);
  auto* labelCopy = dynamic_cast<TTestNode*>(copy->GetChild(0));
  ASSERT_NE(labelCopy, nullptr);
  EXPECT_NE(labelCopy, label);
  EXPECT_EQ(labelCopy->GetName(), "label");
  EXPECT_EQ(labelCopy->GetParent(), copy);
  EXPECT_FALSE(labelCopy->GetEnabled());
  ASSERT_EQ(labelCopy->GetChildCount(), 1);
  EXPECT_EQ(labelCopy->GetChild(0)->GetName(), "inner");
  EXPECT_EQ(labelCopy->GetChild(0)->GetPattern(), label);
  // The copy starts without a name; it gets one here so that its dump line can be told from the
  // pattern's.
  copy->SetName("b");

  const std::string file = desk_->DumpTree("ALL");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Each line holds parent and name, then the pattern's name in brackets if there is one, and is
  // indented by one tab per level. The counter covers two subtrees of three nodes; the desktop
  // itself is not counted.
  EXPECT_EQ(text.str(),
            "-- Desktop controls list. WriteFlag = ALL\n"
            "addControl(\"desktop->p\",\"TScriptNode\",{ }) \n"
            "\taddControl(\"p->label\",\"vesk_test::TTestNode\",{ \t}) \n"
            "\t\taddControl(\"label->inner(label)\",\"TScriptNode\",{ \t\t}) \n"
            "addControl(\"desktop->b(p)\",\"TScriptNode\",{ }) \n"
            "\taddControl(\"b->label\",\"vesk_test::TTestNode\",{ \t}) \n"
            "\t\taddControl(\"label->inner(label)\",\"TScriptNode\",{ \t\t}) \n"
            "-- Controls counter = 6\n");
  std::filesystem::remove(file);

  EXPECT_THROW(desk_->CreateChild("TScriptNode", "nowhere", false), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.CreateChild fault: pattern nowhere not found");
  gClassManager->UnregisterClass("vesk_test::TTestNode");
}

// Only node classes enter the tree: another registered class is freed and
// reported, never used as a node.
TEST_F(Node, CreateChildRefusesClassesThatAreNoNodes) {
  class TPlain : public TEngineObject {};
  gClassManager->RegisterClass<TPlain>("TTestPlainObject");
  // The object is created before its type can be refused, so an equal count afterwards shows that
  // it was freed and not leaked.
  const size_t liveBefore = TEngineObject::LiveObjectCount();
  EXPECT_THROW(desk_->CreateChild("TTestPlainObject", "", false), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.CreateChild fault: class TTestPlainObject is no interface node");
  EXPECT_EQ(TEngineObject::LiveObjectCount(), liveBefore);
  EXPECT_EQ(desk_->GetChildCount(), 0);
  gClassManager->UnregisterClass("TTestPlainObject");
}

TEST_F(Node, DumpFiltersChooseWrittenNodesAndDescent) {
  auto* hidden = add(desk_, "hidden");
  hidden->SetVisible(false);
  add(hidden, "underHidden");
  auto* disabled = add(desk_, "disabled");
  disabled->SetEnabled(false);
  add(disabled, "underDisabled");
  struct Case {
    uint8_t filter;
    const char* names;
  };
  // Painting cuts off a hidden node with its whole subtree, and key input does the same for a
  // disabled one. Mouse movement cuts off the hidden subtree but skips just the disabled node
  // itself. Ticks reach everything, like DF_ALL.
  const Case cases[] = {
      {DF_ALL, "hidden underHidden disabled underDisabled "},
      {DF_PAINT, "disabled underDisabled "},
      {DF_KEYBUTTON, "hidden underHidden "},
      {DF_MOUSEMOVE, "underDisabled "},  // the disabled node is left out, its children not
      {DF_TICK, "hidden underHidden disabled underDisabled "},
  };
  for (const Case& c : cases) {
    // SaveTree takes its filter from the shared tools, not from an argument, so it must be set
    // before each call.
    tools_.dumpFilter = c.filter;
    std::ostringstream dump;
    int32_t count = 0;
    desk_->SaveTree(dump, 0, count);
    std::string names;
    std::istringstream lines(dump.str());
    for (std::string line; std::getline(lines, line);) {
      // Cuts the name out between the arrow and the next quote: "desktop->hidden" gives hidden.
      // This relies on SaveTree writing node lines only, without the heading and counter that
      // DumpTree adds.
      size_t from = line.find("->") + 2;
      names += line.substr(from, line.find('"', from) - from) + " ";
    }
    // The cast makes a failure print the filter as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(names, c.names) << int(c.filter);
  }
}

}  // namespace
