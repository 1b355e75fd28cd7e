// The demo's start menu as its scripts build it on a desktop of its own: the
// nodes in their places, the panel fading in when the loading screen opens
// it, the plates lit through their colour variators and the emblem turning.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ClassManager.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "game/ge_Dialog.h"
#include "interface/IE_HotKeyNode.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_TitleNodes.h"
#include "interface/IE_Variators.h"
#include "interface/IE_VideoNode.h"
#include "interface/IE_ViewportNodes.h"
#include "sound/SE_SoundCore.h"
#include "tests/interface/IE_DrawNodeFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

class StartMenu : public vesk_test::DrawNodeTest {
 protected:
  StartMenu() {
    device_.Install();
    StartDrawing();
    for (const char* name : kClasses) registeredBefore_.push_back(gClassManager->IsRegistered(name));
    IE_RegisterHotKeyNodeClasses();
    IE_RegisterLabelNodeClasses();
    IE_RegisterVariatorClasses();
    IE_RegisterTitleNodeClasses();
    IE_RegisterViewportNodeClasses();
    IE_RegisterVideoNodeClasses();
    machine_.RunCommand("function log(text) end iProfiles = {}");
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/interface.lua");
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/interface_pages.lua");
    machine_.RunCommand("iRootMenu.Build()");
  }
  ~StartMenu() override {
    StopDrawing();
    // Only the registrations made here are taken back.
    gDestroyManager->Process();
    for (size_t i = 0; i < registeredBefore_.size(); ++i)
      if (!registeredBefore_[i]) gClassManager->UnregisterClass(kClasses[i]);
  }

  template <typename T = TImageNode>
  T* find(const std::string& name) {
    uint8_t fault = 0;
    return dynamic_cast<T*>(desk_->ChildByName(fault, name, false));
  }

  vesk_test::NullDevice device_{64, 64, D3DFMT_UNKNOWN};

 private:
  static constexpr const char* kClasses[] = {
      "THotKeyNode",    "TLabelNode",    "TEditNode",      "TMegaButton",     "TTestPoint",  "TVariator",
      "TVarTop",        "TVarLeft",      "TVarWidth",      "TVarHeight",      "TVarOpacity", "TVarAngle",
      "TVarImageTop",   "TVarImageLeft", "TVarImageWidth", "TVarImageHeight", "TVarColor",   "TVarFrameColor",
      "TVarImageColor", "TVarTextColor", "TVarFontSize",   "TVarFOV",         "TVarNode",    "TTitleNode",
      "TTypeNode",      "TViewportNode", "TVideoNode",
  };
  std::vector<bool> registeredBefore_;
};

TEST_F(StartMenu, BuildsAHiddenPanelAtTheLeftEdgeWithEmblemAndButtonsFromOnePattern) {
  // Space shows from the first frame: no node the menu shows covers the
  // screen, and the panel keeps to the left edge.
  for (int i = 0; i < desk_->GetChildCount(); ++i) {
    auto* node = dynamic_cast<TRectNode*>(desk_->GetChild(i));
    if (!node || !node->GetVisible()) continue;
    SCOPED_TRACE(node->GetName());
    EXPECT_LT(node->GetWidth() * node->GetHeight(), 1024 * 768 / 4);
  }
  auto* panel = find<TPolygonNode>("MenuPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->ClassName(), "TPolygonNode");
  EXPECT_FALSE(panel->GetVisible());
  EXPECT_LE(panel->GetLeft() + panel->GetWidth(), 1024 / 3);
  EXPECT_LE(panel->GetTop() + panel->GetHeight(), 768);
  EXPECT_NE(panel->GetColor() >> 24, 0u);       // a fill
  EXPECT_NE(panel->GetFrameColor() >> 24, 0u);  // and an outline

  TImageNode* pattern = find("MenuButtonPattern");
  ASSERT_NE(pattern, nullptr);
  EXPECT_FALSE(pattern->GetVisible());
  for (const char* name : {"MenuNewGame", "MenuContinue", "MenuSave", "MenuLoad", "MenuButton1", "MenuButton2",
                           "MenuButton3", "MenuButton4", "MenuButton5"}) {
    SCOPED_TRACE(name);
    TImageNode* button = find(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetParent(), panel);
    EXPECT_EQ(button->GetPattern(), pattern);
    EXPECT_TRUE(button->GetVisible());
    EXPECT_EQ(button->GetColor(), pattern->GetColor());
    EXPECT_EQ(button->GetTexture(), pattern->GetTexture());
  }
  TImageNode* emblem = find("MenuEmblem");
  ASSERT_NE(emblem, nullptr);
  EXPECT_EQ(emblem->GetParent(), panel);

  // The pages wait hidden; the cursor layer is drawn last and takes no input.
  for (const char* page : {"SettingsPage", "ConsolePage", "CreditsPage", "CommanderPage"}) {
    SCOPED_TRACE(page);
    ASSERT_NE(find<TPolygonNode>(page), nullptr);
    EXPECT_FALSE(find<TPolygonNode>(page)->GetVisible());
  }
  auto* layer = find<TMegaButton>("CursorLayer");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(desk_->GetChild(desk_->GetChildCount() - 1), layer);
  EXPECT_FALSE(layer->GetEnabled());
  ASSERT_EQ(layer->GetChildCount(), 2);
  EXPECT_EQ(layer->GetChild(0)->GetName(), "CursorArrow");
  EXPECT_NE(dynamic_cast<TImageNode*>(layer->GetChild(0))->GetTexture(), nullptr);
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(StartMenu, OpensByFadingThePanelInAndLightsThePlateUnderTheCursor) {
  auto* panel = find<TPolygonNode>("MenuPanel");
  ASSERT_NE(panel, nullptr);
  machine_.RunCommand("iLoading.Open({loadgame = 1, mission = 0, id = '', onLoad = ''})");
  EXPECT_TRUE(panel->GetVisible());
  EXPECT_FLOAT_EQ(panel->GetOpacity(), 0.0f);
  desk_->TickTree(200);
  EXPECT_FLOAT_EQ(panel->GetOpacity(), 0.5f);
  desk_->TickTree(200);
  EXPECT_FLOAT_EQ(panel->GetOpacity(), 1.0f);

  auto* button = find<TLabelNode>("MenuButton2");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetText(), "Console");
  const uint32_t plate = button->GetColor();
  button->MouseOver();
  desk_->TickTree(75);
  const uint32_t halfLit = button->GetColor();
  EXPECT_NE(halfLit, plate);
  desk_->TickTree(75);
  const uint32_t lit = button->GetColor();
  EXPECT_GT(lit & 0xFF, halfLit & 0xFF);  // bluer still
  EXPECT_EQ(find("MenuButton1")->GetColor(), plate);
  button->MouseOut();
  desk_->TickTree(100);
  desk_->TickTree(100);
  EXPECT_EQ(button->GetColor(), plate);

  TImageNode* emblem = find("MenuEmblem");
  const float angle = emblem->GetAngle();
  desk_->TickTree(100);
  EXPECT_NEAR(emblem->GetAngle() - angle, 0.157f, 1e-4f);  // 1.57 radians a second
  EXPECT_TRUE(capture_.Messages().empty());

  // Another interface named by the start commands leaves the menu closed.
  machine_.RunCommand("engine_Desktop('MenuPanel::VISIBLE', '0')");
  machine_.RunCommand("iLoading.Open({loadgame = 1, mission = 0, id = '', onLoad = 'iOther'})");
  EXPECT_FALSE(panel->GetVisible());
}

// The pages as the buttons, keys and scripts open them: the settings page
// slides in and its switches tell a notice; "~" opens the console, whose
// typed line is echoed and run; the credits type themselves; Esc closes
// whatever is open; a code word toggles the FPS overlay.
TEST_F(StartMenu, PagesOpenFromTheMenuAndKeysAndCloseWithEscape) {
  struct SoundCore {  // the volume's holder, gone again after the test
    SoundCore() { gSoundCore = std::make_unique<TSoundCore>(); }
    ~SoundCore() { gSoundCore.reset(); }
  } soundCore;
  machine_.RunCommand("iLoading.Open({loadgame = 1, mission = 0, id = '', onLoad = ''})");
  auto* settings = find<TPolygonNode>("SettingsPage");
  find<TLabelNode>("MenuButton1")->MouseClick(0, 0, 0);
  EXPECT_TRUE(settings->GetVisible());
  EXPECT_EQ(settings->GetLeft(), 1024);
  for (int i = 0; i < 4; ++i) desk_->TickTree(100);
  EXPECT_EQ(settings->GetLeft(), 736);  // slid in
  EXPECT_EQ(find<TLabelNode>("SettingsVolume")->GetText(), "Volume 100%");
  find<TLabelNode>("SettingsFps")->MouseClick(0, 0, 0);
  EXPECT_TRUE(desk_->GetFPSOverlay());
  EXPECT_EQ(find<TLabelNode>("SettingsFps")->GetText(), "FPS overlay: on");
  auto* notice = find<TTitleNode>("SettingsNotice");
  EXPECT_TRUE(notice->IsShowing());
  EXPECT_EQ(notice->GetText(), "FPS overlay on");
  find<TLabelNode>("SettingsVolumeDown")->MouseClick(0, 0, 0);
  EXPECT_EQ(find<TLabelNode>("SettingsVolume")->GetText(), "Volume 90%");

  desk_->KeyEvent(41, true);  // "~"
  desk_->KeyEvent(41, false);
  EXPECT_FALSE(settings->GetVisible());
  auto* console = find<TPolygonNode>("ConsolePage");
  auto* input = find<TEditNode>("ConsoleInput");
  EXPECT_TRUE(console->GetVisible());
  EXPECT_TRUE(input->GetEdit());
  machine_.RunCommand("iConsole.Submit('typed = 6 * 7')");
  EXPECT_EQ(lua("typed"), "42");
  EXPECT_EQ(lua("iConsole.lines[table.getn(iConsole.lines)]"), "> typed = 6 * 7");
  EXPECT_EQ(find<TLabelNode>("ConsoleRow14")->GetText(), "> typed = 6 * 7");
  EXPECT_TRUE(input->GetEdit());  // ready for the next line
  desk_->KeyEvent(1, true);       // Esc
  desk_->KeyEvent(1, false);
  EXPECT_FALSE(console->GetVisible());
  EXPECT_FALSE(input->GetEdit());

  // No render root here for their scenes.
  machine_.RunCommand("iCredits.Clip = '' iCredits.ShipPreview = '' iCredits.Item = ''");
  find<TLabelNode>("MenuButton3")->MouseClick(0, 0, 0);
  auto* credits = find<TTypeNode>("CreditsText");
  for (int i = 0; i < 3; ++i) desk_->TickTree(100);
  EXPECT_EQ(credits->GetText().substr(0, 4), "VESK");
  desk_->KeyEvent(1, true);
  EXPECT_FALSE(find<TPolygonNode>("CreditsPage")->GetVisible());

  machine_.RunCommand("for _, key in ipairs({'V', 'E', 'S', 'K', 'F', 'P', 'S'}) do iGame.ParseCheatCode(key) end");
  EXPECT_FALSE(desk_->GetFPSOverlay());
  EXPECT_TRUE(capture_.Messages().empty());
}

// The commander's page walks the demo's dialog through the real dialog
// engine: her name, her line typed in and the answers as buttons; an answer
// leads to her reply, and the end of the dialog closes the page.
TEST_F(StartMenu, TheCommandersPageSpeaksHerDialogAndTheAnswersLeadOn) {
  TGameDialog dialog;
  vesk_test::RestoreGlobals<TGameDialog*> restore{gGameDialog};
  gGameDialog = &dialog;
  dialog.SetDialogDir(vesk_test::SourceDir() + "/data/Dialogs/");
  machine_.RunCommand("iCommander.Faces.commander.head = ''");  // no render root here for her head
  machine_.RunCommand("iLoading.Open({loadgame = 1, mission = 0, id = '', onLoad = ''})");
  find<TLabelNode>("MenuButton4")->MouseClick(0, 0, 0);
  auto* page = find<TPolygonNode>("CommanderPage");
  EXPECT_TRUE(page->GetVisible());
  EXPECT_EQ(find<TLabelNode>("CommanderName")->GetText(), "Commander Ilse Varga#RStation commander");
  auto* cue = find<TTypeNode>("CommanderCue");
  const auto typed = [&] {  // her line once typed in whole
    for (int i = 0; i < 60; ++i) desk_->TickTree(100);
    return cue->GetText();
  };
  EXPECT_TRUE(cue->IsShowing());
  EXPECT_EQ(typed().substr(0, 31), "Pilot, this is the station's co");
  auto* first = find<TLabelNode>("CommanderAnswer1");
  EXPECT_EQ(first->GetText(), "Where are they?");
  EXPECT_EQ(find<TLabelNode>("CommanderAnswer2")->GetText(), "Understood, commander.");
  EXPECT_FALSE(find<TLabelNode>("CommanderAnswer3")->GetVisible());

  first->MouseClick(0, 0, 0);
  EXPECT_EQ(typed().substr(0, 21), "Past the giant's ring");
  EXPECT_EQ(first->GetText(), "Thank you, commander.");
  EXPECT_FALSE(find<TLabelNode>("CommanderAnswer2")->GetVisible());

  // Where the talk stands comes back whole from its state, answers given
  // again; a state that names no dialog file of the folder opens nothing.
  const std::string state = script_GetString("iCommander.State()");
  EXPECT_EQ(state, "commander.dlg|1");
  machine_.RunCommand("iCommander.Close() closes = 0");
  EXPECT_EQ(script_GetString("iCommander.State()"), "");
  for (const char* bad : {"../commander.dlg|1", "commander.dlg|1) os.exit(", "commander.lua|", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(script_GetBool("iCommander.Resume(" + LuaQuote(bad) + ")"));
    EXPECT_FALSE(page->GetVisible());
  }
  EXPECT_TRUE(script_GetBool("iCommander.Resume(" + LuaQuote(state) + ", function() closes = closes + 1 end)"));
  EXPECT_TRUE(page->GetVisible());
  EXPECT_EQ(typed().substr(0, 21), "Past the giant's ring");
  EXPECT_EQ(first->GetText(), "Thank you, commander.");
  EXPECT_EQ(script_GetString("iCommander.State()"), state);
  first->MouseClick(0, 0, 0);
  EXPECT_FALSE(page->GetVisible());
  EXPECT_EQ(script_GetString("closes"), "1") << "the hook runs once as the talk ends";

  // Opened again from the menu, she starts over; Esc closes the page, and
  // a talk cut short runs its hook too.
  find<TLabelNode>("MenuButton4")->MouseClick(0, 0, 0);
  EXPECT_EQ(first->GetText(), "Where are they?");
  machine_.RunCommand("iCommander.onClose = function() closes = closes + 1 end");
  desk_->KeyEvent(1, true);
  desk_->KeyEvent(1, false);
  EXPECT_FALSE(page->GetVisible());
  EXPECT_EQ(script_GetString("closes"), "2");
  EXPECT_TRUE(capture_.Messages().empty());
}

// Over a running game the menu and her talk each hold the game; it goes on
// only once neither shows, also when the menu goes first (Save keeps the
// talk open and closes the menu).
TEST_F(StartMenu, TheGameStandsStillUntilNeitherTheMenuNorHerTalkShows) {
  TGameDialog dialog;
  vesk_test::RestoreGlobals<TGameDialog*> restore{gGameDialog};
  gGameDialog = &dialog;
  dialog.SetDialogDir(vesk_test::SourceDir() + "/data/Dialogs/");
  machine_.RunCommand("iCommander.Faces.commander.head = '' scene = {InGame = function() return true end}");
  const auto escape = [&] {
    desk_->KeyEvent(1, true);
    desk_->KeyEvent(1, false);
  };
  auto* page = find<TPolygonNode>("CommanderPage");
  std::vector<std::pair<bool, bool>> seen;  // the page shown, the game held
  const auto look = [&] { seen.emplace_back(page->GetVisible(), desk_->IsPaused()); };
  // Menu, Commander, then the menu goes as a save makes it go: she holds
  // the game until Esc ends the talk.
  machine_.RunCommand("iRootMenu.Open()");
  find<TLabelNode>("MenuButton4")->MouseClick(0, 0, 0);
  machine_.RunCommand("iRootMenu.Close()");
  look();
  escape();
  look();
  // Menu, Commander, Esc ends the talk and the menu still holds the game,
  // until Esc takes the menu away.
  machine_.RunCommand("iRootMenu.Open()");
  find<TLabelNode>("MenuButton4")->MouseClick(0, 0, 0);
  escape();
  look();
  escape();
  look();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {false, true}, {false, false}}));
  EXPECT_FALSE(script_GetBool("iRootMenu.shown"));
  EXPECT_TRUE(capture_.Messages().empty());
}

}  // namespace
