// Titles through a whole showing on the desktop's ticks (activation, fade-in,
// show time, fade-out, their hooks, child titles) and the typewriter's
// reveal by characters: markup pairs whole, "@...@" texts decoded, no time
// per character showing everything.
#include "interface/IE_TitleNodes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Conversions.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

class TitleNodes : public vesk_test::NodeTest {
 protected:
  template <typename T = TTitleNode>
  T* title(const std::string& name, std::initializer_list<std::pair<const char*, std::string>> settings,
           TSimpleNode* parent = nullptr) {
    T* made = add<T>(parent ? parent : desk_, name);
    made->SetVisible(false);
    for (const auto& [key, value] : settings) EXPECT_TRUE(made->SetProperty(key, value)) << key;
    return made;
  }
  void tick(int32_t ms, int times = 1) {
    for (int i = 0; i < times; ++i) desk_->TickTree(ms);
  }
};

TEST_F(TitleNodes, AShowingFadesInStaysFadesOutAndEndsHiddenAndUnticked) {
  auto* notice = title("notice", {{"ONFADEINCOMPLETE", "fin = 1"}, {"ONFADEOUTCOMPLETE", "fout = 1"}});
  auto* inner = title("inner", {{"ACTIVATIONTIME", "200"}}, notice);
  notice->ExeMethod("SHOW");
  EXPECT_TRUE(notice->GetVisible());
  EXPECT_TRUE(notice->IsShowing());
  EXPECT_FLOAT_EQ(notice->GetOpacity(), 0.0f);
  tick(10, 5);
  EXPECT_FLOAT_EQ(notice->GetOpacity(), 0.5f);
  EXPECT_EQ(lua("fin"), "");
  tick(10, 5);  // 100 ms
  EXPECT_FLOAT_EQ(notice->GetOpacity(), 1.0f);
  EXPECT_EQ(lua("fin"), "1");
  EXPECT_TRUE(inner->IsShowing());
  EXPECT_FLOAT_EQ(inner->GetOwnOpacity(), 0.0f);  // still waiting its activation
  tick(10, 79);                                   // 890 ms: opaque all along
  EXPECT_FLOAT_EQ(notice->GetOpacity(), 1.0f);
  EXPECT_TRUE(notice->GetVisible());
  tick(10, 6);  // 950 ms: fading out
  EXPECT_GT(notice->GetOpacity(), 0.3f);
  EXPECT_LT(notice->GetOpacity(), 0.6f);
  EXPECT_EQ(lua("fout"), "");
  tick(10, 5);  // 1000 ms
  EXPECT_FALSE(notice->GetVisible());
  EXPECT_FALSE(notice->GetTicked());
  EXPECT_FALSE(notice->IsShowing());
  EXPECT_EQ(lua("fout"), "1");

  std::string empty = "x";
  EXPECT_TRUE(notice->GetProperty("--", empty));
  EXPECT_EQ(empty, "");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(TitleNodes, ABadTimeIsAFault) {
  auto* notice = title("notice", {});
  EXPECT_THROW(notice->SetProperty("SHOWTIME", "long"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(),
            "TTitleNode.SetProperty fault: control - notice, property - SHOWTIME, value - long");
}

TEST_F(TitleNodes, TheTypewriterRevealsOneCharacterPerTypeTimeAfterItsFadeIn) {
  struct Case {
    const char* text;
    int32_t typeTime;
    std::vector<std::string> shown;  // after the fade-in tick, then each further 100 ms
  };
  const Case cases[] = {
      {"Hello", 100, {"H", "He", "Hel", "Hell", "Hello", "Hello"}},
      {"Hello", 0, {"Hello", "Hello"}},
      {"Hello", -5, {"Hello"}},
      {"#3ab", 100, {"#3a", "#3ab"}},                                              // the markup pair comes whole
      {"\xC3\xA9t\xC3\xA9", 100, {"\xC3\xA9", "\xC3\xA9t", "\xC3\xA9t\xC3\xA9"}},  // characters, not bytes
      {"@00480069@", 100, {"H", "Hi"}},                                            // decoded first
      {"a \"b", 100, {"a", "a ", "a \"", "a \"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto* typer = title<TTypeNode>(
        "typer", {{"TEXT", c.text}, {"TYPETIME", IntToText(c.typeTime)}, {"FADEINTIME", "100"}, {"SHOWTIME", "5000"}});
    typer->ExeMethod("SHOW");
    EXPECT_EQ(typer->GetText(), "");
    for (size_t i = 0; i < c.shown.size(); ++i) {
      tick(100);
      EXPECT_EQ(typer->GetText(), c.shown[i]) << "step " << i;
    }
    EXPECT_FALSE(typer->IsTyping());
    typer->Release();
    gDestroyManager->Process();
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(TitleNodes, ATextNotFullyTypedWhenTheFadeOutEndsStaysCut) {
  auto* typer = title<TTypeNode>("typer", {{"TEXT", "abcdefgh"}, {"TYPETIME", "100"}, {"SHOWTIME", "200"}});
  typer->ExeMethod("SHOW");
  tick(100, 20);
  EXPECT_FALSE(typer->GetTicked());
  // The tick that ends the show time's wait already fades it out whole.
  EXPECT_EQ(typer->GetText(), "abc");
}

}  // namespace
