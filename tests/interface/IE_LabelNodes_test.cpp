// Hot keys, labels, edit fields and the text functions of label handles: on a
// desktop of the test's own, with a text layer whose glyphs are as wide as
// their size.
#include "interface/IE_LabelNodes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LocalStrings.h"
#include "core/VarList.h"
#include "interface/IE_HotKeyNode.h"
#include "interface/IE_Input.h"
#include "interface/IE_TextLayer.h"
#include "tests/interface/IE_FixedWidthText.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

using vesk_test::FakeFontLib;
using vesk_test::SpyTextOut;

// Fixture for the label, edit and button tests: each one builds nodes on desk_, and gTextLayer
// collects the rows a paint pass puts out, so a test can compare plain strings and tops.
class LabelNodes : public vesk_test::NodeTest {
 protected:
  // Both scales are 1, so the positions and widths in the tests are plain units with no screen
  // scaling.
  LabelNodes() {
    gScaleX = gScaleY = 1.0f;
    output_->library = &library_;
    gTextLayer = new TTextLayer(output_);
    // Asked before the two register calls below. Afterwards every name would count as registered,
    // and the destructor would take none of them back.
    for (const char* name : kClasses) registeredBefore_.push_back(gClassManager->IsRegistered(name));
    IE_RegisterHotKeyNodeClasses();
    IE_RegisterLabelNodeClasses();
  }
  // The layer goes first and its global is cleared, so nothing that runs during Process() can
  // reach a deleted layer. The font library is freed only after that.
  ~LabelNodes() override {
    delete gTextLayer;
    gTextLayer = nullptr;
    gDestroyManager->Process();
    library_.Free();
    // Take back only what this test registered: the program's start-up may have done it first.
    for (size_t i = 0; i < registeredBefore_.size(); ++i)
      if (!registeredBefore_[i]) gClassManager->UnregisterClass(kClasses[i]);
  }

  // Applies the settings in list order, and the order matters to the callers: TEXT stands before
  // EDIT so that editing starts with the caret behind the text. A refused property fails the test
  // under its key, but the rest are still applied.
  template <typename T>
  T* made(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> settings) {
    T* node = add<T>(desk_, name);
    for (const auto& [key, value] : settings) EXPECT_TRUE(node->SetProperty(key, value)) << key;
    return node;
  }
  // Runs one paint pass over the whole desktop and returns the text of each row. The rows stay in
  // the layer afterwards, which is what drawnTops() reads.
  std::vector<std::u16string> drawnLines() {
    gTextLayer->Clear();
    desk_->PaintTree();
    std::vector<std::u16string> lines;
    for (const auto& line : gTextLayer->Lines()) lines.push_back(line->text);
    return lines;
  }
  // Does not paint: it reports the rows of the last drawnLines() call, so call that first.
  std::vector<int32_t> drawnTops() {
    std::vector<int32_t> tops;
    for (const auto& line : gTextLayer->Lines()) tops.push_back(line->y);
    return tops;
  }
  // Sends scan codes and expects the field to take each one, even a key that changes nothing. A
  // key that should be refused has to go to KeyDown directly.
  void keys(TEditNode* edit, std::initializer_list<int32_t> codes) {
    for (int32_t code : codes) EXPECT_TRUE(edit->KeyDown(code)) << code;
  }

  // Must stay a member: it is initialised before the constructor's body assigns these globals, and
  // it is destroyed after the destructor's body. gIniVars is listed because one test points it at
  // a variable list of its own.
  vesk_test::RestoreGlobals<float, float, TTextLayer*, TVarList*> restoreText_{gScaleX, gScaleY, gTextLayer, gIniVars};
  FakeFontLib& library_ = *new FakeFontLib;
  SpyTextOut* output_ = new SpyTextOut;
  // registeredBefore_ holds one entry per name in this order; the destructor pairs the two by
  // index.
  static constexpr const char* kClasses[] = {"THotKeyNode", "TLabelNode", "TEditNode", "TMegaButton", "TTestPoint"};
  std::vector<bool> registeredBefore_;
};

// Modifiers add up as bits: LCTRL is 8 and LALT 16, so LCTRL+LALT gives 24. A modifier key
// standing alone, as RCTRL does, is the key itself (157) and sets its bit as well.
TEST_F(LabelNodes, HotKeyTextsSetCodeAndModifiers) {
  struct Case {
    const char* text;
    int32_t code;
    int32_t modifiers;
  } cases[] = {
      {"lctrl+x", 45, 8},
      {"LSHIFT+A", 30, 96},
      {"RCTRL", 157, 1},
      {"", -1, 0},
      {"LCTRL+LALT+DELETE", 211, 24},
      {"JOYSTICK_BUTTON31", 1031, 0},
      {"F12", 88, 0},
      {"\\", 43, 0},
      {"NP_ENTER", 156, 0},
      {"JOYSTICK_SLIDER1_DOWN", 1035, 0},
  };
  for (const Case& c : cases) {
    auto* node = add<THotKeyNode>(desk_, "key");
    // A code planted beforehand, so that the -1 of the empty text must have been written by
    // SetProperty and cannot be a leftover default.
    node->SetHotKeyCode(7);
    EXPECT_TRUE(node->SetProperty("HOTKEY", c.text));
    EXPECT_EQ(node->GetHotKeyCode(), c.code) << c.text;
    EXPECT_EQ(node->GetHotKeyModifiers(), c.modifiers) << c.text;
    std::string back;
    EXPECT_TRUE(node->GetProperty("hotkey", back));
    // The text comes back as it was given, in its own case: "lctrl+x" is not turned into capitals.
    EXPECT_EQ(back, c.text);
    node->Release();
  }
  // Unknown key names keep the code; JOYSTICK_BUTTON32 is none.
  auto* node = add<THotKeyNode>(desk_, "keep");
  node->SetHotKey("F5");
  for (const char* text : {"LCTRL+FOO", "JOYSTICK_BUTTON32"}) {
    node->SetHotKey(text);
    EXPECT_EQ(node->GetHotKeyCode(), 63) << text;
  }
  // Looks at the state after the last text only. JOYSTICK_BUTTON32 has no modifier part, so the
  // modifiers are 0 even though the code was kept.
  EXPECT_EQ(node->GetHotKeyModifiers(), 0);
  EXPECT_TRUE(capture_.Messages().empty());
}

// The parts are read from left to right. LALT is taken (16), then CTRL matches no modifier, and
// the message quotes the text from that part on. X is never reached, so the code stays at the 63
// of F5.
TEST_F(LabelNodes, AHotKeyPartThatIsNoModifierIsAFault) {
  auto* node = add<THotKeyNode>(desk_, "key");
  node->SetHotKey("F5");
  EXPECT_THROW(node->SetHotKey("LALT+CTRL+X"), vesk_test::ReportedFatal);
  ASSERT_FALSE(capture_.Messages().empty());
  EXPECT_NE(capture_.LastMessage().find("THotKeyNode.SetHotKey fault - wrong param: CTRL+X"), std::string::npos);
  EXPECT_EQ(node->GetHotKeyModifiers(), 16) << "the modifiers so far stay";
  EXPECT_EQ(node->GetHotKeyCode(), 63);
}

// The live modifiers must equal the hot key's, not merely contain them: 100 is 96 plus one more
// bit, so KeyDown returns false and the hook does not run a second time.
TEST_F(LabelNodes, AHotKeyFiresOnlyWithExactlyItsModifiers) {
  auto* node = made<TMegaButton>("fire", {{"HOTKEY", "LSHIFT+A"}, {"ONKEYDOWN", "fired = (fired or 0) + 1"}});
  desk_->SetLiveModifiers(96);
  EXPECT_TRUE(node->KeyDown(30));
  desk_->SetLiveModifiers(100);  // both Shift keys
  EXPECT_FALSE(node->KeyDown(30));
  EXPECT_EQ(lua("fired"), "1");
  // A copy carries the hot key.
  auto* copy = add<TMegaButton>(desk_, "copy");
  node->CopyTo(copy);
  EXPECT_EQ(copy->GetHotKeyCode(), 30);
  EXPECT_EQ(copy->GetHotKey(), "LSHIFT+A");
}

TEST_F(LabelNodes, RowsBreakAtHashRAndScrollWithinTheRows) {
  auto* label = made<TLabelNode>(
      "label", {{"TEXTWIDTH", "500"}, {"TEXTHEIGHT", "30"}, {"TEXTCOLOR", "FFFFFF"}, {"TEXT", "First#RSecond"}});
  EXPECT_EQ(label->Rows(), (std::vector<std::string>{"First", "Second"}));
  // A row at the default size is 17 units high, as the alignment test below shows: a height of 30
  // holds one row, two would need 34, and 16 holds none.
  EXPECT_EQ(label->VisibleRowCount(), 1);
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"First"});
  label->ExeMethod("SCROLLDOWN");
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"Second"});
  // The second step down has nowhere to go: with two rows the first visible row stops at index 1.
  // The second SCROLLUP below stops at 0 in the same way.
  label->ExeMethod("SCROLLDOWN");
  EXPECT_EQ(label->FirstRow(), 1);
  label->ExeMethod("SCROLLUP");
  label->ExeMethod("SCROLLUP");
  EXPECT_EQ(label->FirstRow(), 0);
  // Lower than one row: nothing drawn.
  label->SetTextHeight(16);
  EXPECT_TRUE(drawnLines().empty());
}

// A logged line is no markup: with PLAINTEXT a "#R" breaks no row, so the
// console's rows never run into each other.
TEST_F(LabelNodes, APlainTextLabelKeepsEveryHashInOneRow) {
  auto* label = made<TLabelNode>("label", {{"PLAINTEXT", "1"},
                                           {"TEXTWIDTH", "500"},
                                           {"TEXTHEIGHT", "30"},
                                           {"TEXTCOLOR", "FFFFFF"},
                                           {"TEXT", "First#RSecond #NULL#"}});
  EXPECT_EQ(label->Rows(), std::vector<std::string>{"First#RSecond #NULL#"});
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"First#RSecond #NULL#"});
  // The text is not set again, so the label must split its kept text anew when the switch changes.
  // Only #R breaks a row; #NULL# stays as it is.
  label->SetProperty("PLAINTEXT", "0");
  EXPECT_EQ(label->Rows(), (std::vector<std::string>{"First", "Second #NULL#"}));
}

// The layer keeps the rows of a text it laid out; a label whose text, width
// or size changed between passes must show the change.
TEST_F(LabelNodes, APassAfterAChangeShowsTheChangedText) {
  auto* label = made<TLabelNode>(
      "label",
      {{"FONTSIZE", "10"}, {"TEXTWIDTH", "500"}, {"TEXTHEIGHT", "60"}, {"TEXTCOLOR", "FFFFFF"}, {"TEXT", "aa bb cc"}});
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"aa bb cc"});
  // The same pass again with nothing changed: rows that were kept must come out the same as rows
  // newly laid out.
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"aa bb cc"});
  // The new text has the same length and differs in its last letter only, so a comparison by
  // length would miss it.
  label->SetText("aa bb cd");
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"aa bb cd"});
  // The layer wraps the row by the text area's width as well.
  label->SetTextWidth(50);
  // At 10 units a glyph "aa bb " with its space would need 60 of the 50 units, so the break comes
  // after "aa"; "bb cd" fills the 50 exactly. The drawn rows lose the space at the break.
  EXPECT_EQ(drawnLines(), (std::vector<std::u16string>{u"aa", u"bb cd"}));
  label->SetTextWidth(500);
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"aa bb cd"});
  // Another size: other glyph widths, another row height.
  label->SetProperty("FONTSIZE", "20");
  label->SetTextWidth(100);
  // Glyphs and area are both twice as large as in the pass at width 50, so the row breaks at the
  // same place, and only the distance between the rows tells the new size.
  EXPECT_EQ(drawnLines(), (std::vector<std::u16string>{u"aa", u"bb cd"}));
  EXPECT_EQ(drawnTops()[1] - drawnTops()[0], 22);
}

// The row is 17 high in an area of 100, which leaves 83 units: none above it for top, 41 for
// centre (half, rounded down), all 83 for bottom. The mixed spellings show that case does not
// matter.
TEST_F(LabelNodes, VerticalAlignmentPlacesTheRows) {
  struct Case {
    const char* align;
    int32_t top;
  } cases[] = {{"top", 10}, {"CENTER", 10 + 41}, {"Bottom", 10 + 100 - 17}};
  for (const Case& c : cases) {
    auto* label = made<TLabelNode>("label", {{"TOP", "10"},
                                             {"TEXTWIDTH", "500"},
                                             {"TEXTHEIGHT", "100"},
                                             {"TEXTCOLOR", "FFFFFF"},
                                             {"TEXTVERTALIGN", c.align},
                                             {"TEXT", "One"}});
    // Called for its paint pass only; the tops are read from the layer afterwards.
    drawnLines();
    ASSERT_EQ(drawnTops().size(), 1u) << c.align;
    EXPECT_EQ(drawnTops()[0], c.top) << c.align;
    // The label has to be gone before the next case paints, or its row would be counted too and
    // the size check would fail.
    label->Release();
    gDestroyManager->Process();
  }
  auto* label = made<TLabelNode>("bad", {});
  EXPECT_THROW(label->SetProperty("TEXTVERTALIGN", "MIDDLE"), vesk_test::ReportedFatal);
  EXPECT_THROW(label->SetProperty("TEXTALIGN", "JUSTIFY"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.Messages().size(), 2u);
}

// A word is measured together with the space after it, and the rows keep that space. "aa " and "bb
// " make 60, more than 50, so the second word starts a new row. A word wider than the area is not
// split: the break goes before it, even at the very start, which leaves an empty first row.
TEST_F(LabelNodes, WrappingBreaksBetweenWordsOnly) {
  // Glyphs of size 10: "aa " is 30 units, "bbbbbbbb" 80.
  auto* label = made<TLabelNode>("wrap", {{"FONTSIZE", "10"}, {"TEXTWIDTH", "50"}, {"TEXTWRAP", "1"}});
  label->SetText("aa bb cc");
  EXPECT_EQ(label->Rows(), (std::vector<std::string>{"aa ", "bb cc"}));
  label->SetText("bbbbbbbb aa");
  EXPECT_EQ(label->Rows(), (std::vector<std::string>{"", "bbbbbbbb ", "aa"}));
}

// Sums that pass an end of the int range stop at that end instead of wrapping round. With LEFT at
// the maximum, the panel's 10 and the width of 400 add nothing more, so left and right are both
// kMax. At the minimum the same sums stay in range: kMin + 10 and kMin + 410.
TEST_F(LabelNodes, NumbersAtTheEndsOfTheIntRangeKeepTheGeometryInIt) {
  constexpr int32_t kMax = 2147483647;
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would start
  // from a wider type.
  constexpr int32_t kMin = -kMax - 1;
  struct Case {
    const char* key;
    const char* value;
    RECT rect;      // absolute
    RECT textRect;  // absolute
  };
  // The rectangles when the extreme value does not touch them: the panel's 10, 5 plus 400 x 40,
  // and for the text 8, 4 further in, 384 x 40.
  const RECT plain{10, 5, 410, 45};
  const RECT plainText{18, 9, 402, 49};
  const Case cases[] = {
      {"LEFT", "2147483647", {kMax, 5, kMax, 45}, {kMax, 9, kMax, 49}},
      {"LEFT", "-2147483648", {kMin + 10, 5, kMin + 410, 45}, {kMin + 18, 9, kMin + 402, 49}},
      {"TOP", "-2147483648", {10, kMin + 5, 410, kMin + 45}, {18, kMin + 9, 402, kMin + 49}},
      {"WIDTH", "2147483647", {10, 5, kMax, 45}, plainText},
      {"HEIGHT", "-2147483648", {10, 5, 410, kMin + 5}, plainText},
      {"TEXTLEFT", "2147483647", plain, {kMax, 9, kMax, 49}},
      {"TEXTTOP", "-2147483648", plain, {18, kMin + 5, 402, kMin + 45}},
      {"TEXTWIDTH", "2147483647", plain, {18, 9, kMax, 49}},
      {"TEXTHEIGHT", "2147483647", plain, {18, 9, 402, kMax}},
      {"TEXTHEIGHT", "-2147483648", plain, {18, 9, 402, kMin + 9}},
      {"FONTSIZE", "2147483647", plain, plainText},
      {"FONTSIZE", "-2147483648", plain, plainText},
      {"ALPHATIME", "-2147483648", plain, plainText},
      {"ALPHATIME", "2147483647", plain, plainText},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    auto* panel = made<TMegaButton>("panel", {{"LEFT", "10"}, {"TOP", "5"}});
    auto* button = add<TMegaButton>(panel, "button");
    // The case's own key comes last, so it overrides the ordinary value set for the same key
    // earlier in the list.
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"WIDTH", "400"},
                                                                    {"HEIGHT", "40"},
                                                                    {"TEXTLEFT", "8"},
                                                                    {"TEXTTOP", "4"},
                                                                    {"TEXTWIDTH", "384"},
                                                                    {"TEXTHEIGHT", "40"},
                                                                    {"TEXTVERTALIGN", "CENTER"},
                                                                    {"TEXTALIGN", "CENTER"},
                                                                    {"TEXT", "two#Rrows"},
                                                                    {c.key, c.value}})
      EXPECT_TRUE(button->SetProperty(key, value)) << key;
    const RECT rect = button->GetAbsoluteRect();
    const RECT textRect = button->GetTextRect();
    EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int32_t>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}));
    EXPECT_EQ((std::vector<int32_t>{textRect.left, textRect.top, textRect.right, textRect.bottom}),
              (std::vector<int32_t>{c.textRect.left, c.textRect.top, c.textRect.right, c.textRect.bottom}));
    // From here on no result is compared. Painting, realigning, fading and centring only have to
    // get through the extreme value without a reported fault, which the check after the loop
    // confirms.
    drawnLines();
    button->SetProperty("TEXTVERTALIGN", "BOTTOM");
    drawnLines();
    // A fade turned round half-way, whatever its length.
    button->ExeMethod("FADEOUT");
    desk_->TickTree(16);
    button->ExeMethod("FADEIN");
    desk_->TickTree(16);
    button->CentreAt(kMin, kMin);
    panel->Release();
    gDestroyManager->Process();
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

// The label decodes when the text is set, and masks then too: with xmode at 1 each letter becomes
// an X and the space stays. That is why the same text is set again after xmode has changed.
TEST_F(LabelNodes, LocalisedTextsDecodeAndXmodeMasksThem) {
  auto* label = made<TLabelNode>("local", {});
  const std::string hello = WideStr2HexString(u"Hello World");
  // Makes sure the input counts as encoded; otherwise the checks below would prove nothing about
  // decoding.
  ASSERT_TRUE(IsHexString(hello));
  label->SetText(hello);
  EXPECT_EQ(label->GetText(), "Hello World");
  TVarList ini("ini_label_test");
  gIniVars = &ini;
  ini.Declare("xmode", VT_INTEGER);
  ini.Put("xmode", int32_t(1));
  label->SetText(hello);
  EXPECT_EQ(label->GetText(), "XXXXX XXXXX");
}

// While EDIT is on, GetText() includes the caret as a "|" character. The steps build on one
// another: Left, x, Backspace, Home, Delete, End and Right, the last with no effect because the
// caret is already at the end.
TEST_F(LabelNodes, EditingMovesTheCaretByCharacters) {
  auto* edit = made<TEditNode>("edit", {{"TEXT", "abc"}, {"EDIT", "1"}});
  EXPECT_EQ(edit->GetText(), "abc|");
  struct Step {
    int32_t key;
    const char* text;
  } steps[] = {{203, "ab|c"}, {45, "abx|c"}, {14, "ab|c"}, {199, "|abc"}, {211, "|bc"}, {207, "bc|"}, {205, "bc|"}};
  for (const Step& step : steps) {
    keys(edit, {step.key});
    EXPECT_EQ(edit->GetText(), step.text) << step.key;
  }
  // Characters, not bytes: the caret steps over a two-byte letter whole.
  edit->SetEdit(false);
  edit->SetText("\xC3\xA9t\xC3\xA9");
  edit->SetEdit(true);
  // Two steps left from the end of the three letters put the caret behind the first one, and
  // Backspace removes both of its bytes.
  keys(edit, {203, 203, 14});
  EXPECT_EQ(edit->GetText(), "|t\xC3\xA9");
  edit->SetEdit(false);
  EXPECT_EQ(edit->GetText(), "t\xC3\xA9");
}

// Setting a text drops the old caret position, which might lie beyond the new end.
TEST_F(LabelNodes, TextSetWhileEditingTakesTheCaretAtItsEnd) {
  auto* edit = made<TEditNode>("edit", {{"TEXT", "abcdef"}, {"EDIT", "1"}});
  keys(edit, {203});
  EXPECT_EQ(edit->GetText(), "abcde|f");
  EXPECT_TRUE(edit->SetProperty("TEXT", "x"));
  EXPECT_EQ(edit->GetText(), "x|");
  // Goes from "x|" over "xa|" and "x|a" to "|a"; the second Backspace finds the caret at the start
  // and removes nothing.
  keys(edit, {30, 203, 14, 14});  // "a", Left, two Backspaces
  EXPECT_EQ(edit->GetText(), "|a");
  edit->SetText("");  // as setfast_text sets it
  EXPECT_EQ(edit->GetText(), "|");
  keys(edit, {211, 30});  // Delete past the end, "a"
  EXPECT_EQ(edit->GetText(), "a|");
  edit->SetEdit(false);
  EXPECT_EQ(edit->GetText(), "a");
}

TEST_F(LabelNodes, TypingStopsAtNineteenCharactersAndIsNeverDecoded) {
  auto* edit = made<TEditNode>("edit", {{"TEXTWIDTH", "400"}, {"TEXTHEIGHT", "20"}, {"EDIT", "1"}});
  desk_->SetLiveModifiers(96);  // left Shift
  keys(edit, {3, 30, 3});       // "@A@" typed
  EXPECT_EQ(edit->GetText(), "@A@|");
  keys(edit, {4, 40});  // "#" and a double quote
  EXPECT_EQ(edit->GetText(), "@A@#\"|");
  EXPECT_EQ(drawnLines(), std::vector<std::u16string>{u"@A@#\"|"});
  desk_->SetLiveModifiers(0);
  // Five characters are already there, so only 14 of these 30 are added. The other 16 still count
  // as handled, since keys() expects true for each.
  for (int i = 0; i < 30; ++i) keys(edit, {30});
  // Nineteen letters and the caret.
  EXPECT_EQ(edit->GetText().size(), 20u);
  EXPECT_TRUE(capture_.Messages().empty());
}

// The hook gets the text in EditText and the node's name in slf. Editing goes on after Enter, so
// the caret is still in the field's own text.
TEST_F(LabelNodes, EnterHandsTheTextWithoutCaretToTheHook) {
  auto* edit = made<TEditNode>(
      "field", {{"TEXT", "say"}, {"EDIT", "1"}, {"ONENTER", "got = EditText .. '/' .. slf"}, {"ONESC", "esc = 1"}});
  desk_->SetLiveModifiers(96);
  keys(edit, {40, 43, 2});  // a double quote, a backslash key (no character), "!"
  desk_->SetLiveModifiers(0);
  int callbacks = 0;
  // Runs in addition to the script hook, once for Enter (28) and once for the numpad's Enter
  // (156). It refers to a local variable, so it must not be called after this test's body ends.
  edit->SetOnEnter([&](TEditNode*) { ++callbacks; });
  keys(edit, {28});
  EXPECT_EQ(lua("got"), "say\"!/field");
  EXPECT_EQ(edit->GetText(), "say\"!|");
  keys(edit, {156, 1});
  EXPECT_EQ(callbacks, 2);
  EXPECT_EQ(lua("esc"), "1");
  // Without EDIT the keys are the hot key's only.
  edit->SetEdit(false);
  // Calls KeyDown directly because the key must be refused: this node has no hot key, and keys()
  // would expect it to be taken.
  EXPECT_FALSE(edit->KeyDown(30));
}

TEST_F(LabelNodes, AButtonTakesEveryClassesProperties) {
  auto* button = made<TMegaButton>("button", {{"LEFT", "5"},
                                              {"COLOR", "80FF0000"},
                                              {"IMAGEWIDTH", "4"},
                                              {"TEXT", "Go"},
                                              {"TEXTALPHA", "50"},
                                              {"HOTKEY", "G"},
                                              {"EDIT", "0"},
                                              {"ONENTER", "x = 1"}});
  EXPECT_EQ(button->GetText(), "Go");
  // 50 percent of 255 is 127.5, rounded up to 128 in the colour's top byte.
  EXPECT_EQ(button->GetTextColor() >> 24, 128u);  // half of 255, as the image alpha
  button->ExeMethod("FADEIN");
  button->ExeMethod("SCROLLDOWN");
  button->ExeMethod("ENTER");
  EXPECT_EQ(lua("x"), "1");
  // Filled beforehand to show that reading "--" succeeds and empties the string instead of leaving
  // it alone.
  std::string value = "kept";
  EXPECT_TRUE(button->GetProperty("--", value));
  EXPECT_EQ(value, "");
}

TEST_F(LabelNodes, FastTextFunctionsTakeLabelHandlesOnly) {
  made<TLabelNode>("label", {});
  made<TScriptNode>("plain", {});
  // getfast_text returns the text as it was set, with the #R still in it and not split into rows.
  EXPECT_EQ(lua("(function() local h = get_hex('label') setfast_text(h, 'a#Rb') return getfast_text(h) end)()"),
            "a#Rb");
  EXPECT_TRUE(capture_.Messages().empty());
  // A node of another class is a bad handle, never cast.
  EXPECT_THROW(machine_.RunCommand("setfast_text(get_hex('plain'), 'x')"), vesk_test::ReportedFatal);
  ASSERT_FALSE(capture_.Messages().empty());
  EXPECT_NE(capture_.LastMessage().find("setfast_text"), std::string::npos);
}

// The typed character and the key's name are separate tables: 41 types a backquote but is named
// "~", 43 has a name but types nothing, and 71 types a plain 7 under the name NP_7.
TEST(KeyTables, CharactersAndNamesOfScanCodes) {
  struct Case {
    int32_t code;
    bool shift;
    char typed;
    const char* name;
  } cases[] = {
      {2, true, '!', "!"},
      {3, true, '@', "@"},
      {30, false, 'a', "a"},
      {30, true, 'A', "A"},
      {40, true, '"', "\""},
      {41, false, '`', "~"},
      {43, false, '\0', "\\"},
      {59, false, '\0', ""},
      {71, false, '7', "NP_7"},
      {57, false, ' ', "SPACE"},
      {53, true, '?', "?"},
      {181, false, '/', "NP_SLASH"},
      {1005, false, '\0', "JOYSTICK_BUTTON5"},
      {29, false, '\0', ""},
      {27, true, '}', "}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeToChar(c.code, c.shift), c.typed) << c.code;
    EXPECT_EQ(KeyCodeToName(c.code, c.shift), c.name) << c.code;
  }
  // Every hot-key name the tables know comes back to its code.
  for (int32_t code = 1; code < 1036; ++code) {
    // Unshifted letters are named in lower case, as "a" for 30, so the name is raised to capitals
    // before the lookup.
    const std::string name = UpperCase(KeyCodeToName(code, false));
    // Codes without a name, such as 29 and 59, have nothing to look up.
    if (name.empty()) continue;
    EXPECT_EQ(HotKeyCodeOfName(name), code) << name;
  }
}

}  // namespace
