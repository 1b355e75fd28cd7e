// The message box: its text as written (UTF-8), wrapped inside the box, and
// a box that ends when the process is asked to end.
#include "platform/PL_MessageBox.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/PL_Text.h"
#include "platform/PL_Window.h"
#include "tests/support/FontTestSupport.h"

namespace {

std::string withoutSpacesAndLineEnds(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n') kept += c;
  return kept;
}

class MessageBoxPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = platform::CreateMessageBoxFont();
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override { platform::DeleteObject(font_); }

  std::vector<uint32_t> paint(const platform::MessageBoxLayout& layout) {
    std::vector<uint32_t> pixels(size_t(layout.width) * layout.height, 0x00FF00FFu);
    platform::PaintMessageBox(font_, layout, platform::MessageIcon::Error, pixels.data(), layout.width * 4);
    return pixels;
  }

  vesk_test::AddedFont verdana_;
  platform::HFONT font_ = nullptr;
};

// A fault text as the engine writes them: Cyrillic, a line end, a path far
// wider than any screen and a word with no space to break at.
const std::string kLongWord(90, 'W');
const std::string kFaultText = "engine_GetVar error: элемента " + std::string(30, 'x') +
                               ".корабли.истребители.крыло.ведущий.оружие.пушка.снаряды не существует и не "
                               "будет существовать, пока скрипт его не создаст\rПопробуйте сменить настройки окна\n" +
                               kLongWord;

TEST_F(MessageBoxPicture, WrapsTheTextAsWrittenInsideTheBox) {
  const platform::MessageBoxLayout layout = platform::LayoutMessageBox(font_, kFaultText, 2000);
  ASSERT_GE(layout.lines.size(), 4u);
  EXPECT_GT(layout.textLeft, layout.iconLeft + layout.iconSize);
  EXPECT_LT(layout.textLeft + layout.textWidth, layout.width);
  std::string joined;
  for (const std::string& line : layout.lines) {
    EXPECT_LE(platform::MessageTextWidth(font_, line), layout.textWidth) << line;
    // Broken between characters, never inside one.
    EXPECT_EQ(platform::Utf8ToUtf16(line).find(u'\uFFFD'), std::u16string::npos) << line;
    joined += withoutSpacesAndLineEnds(line);
  }
  EXPECT_EQ(joined, withoutSpacesAndLineEnds(kFaultText)) << "every letter kept, in order";
  EXPECT_NE(std::find(layout.lines.begin(), layout.lines.end(), "Попробуйте сменить настройки окна"),
            layout.lines.end())
      << "the line end starts a line";
  EXPECT_LE(layout.textTop + int(layout.lines.size()) * layout.lineHeight, layout.buttonTop);
  EXPECT_LE(layout.buttonTop + layout.buttonHeight, layout.height);
  EXPECT_LE(layout.buttonLeft + layout.buttonWidth, layout.width);
}

TEST_F(MessageBoxPicture, ATextTallerThanTheScreenKeepsTheLinesThatFit) {
  std::string manyLines;
  for (int i = 0; i < 200; ++i) manyLines += "строка " + std::to_string(i) + "\n";
  const platform::MessageBoxLayout layout = platform::LayoutMessageBox(font_, manyLines, 400);
  EXPECT_LE(layout.height, 400);
  ASSERT_GE(layout.lines.size(), 2u);
  EXPECT_EQ(layout.lines.front(), "строка 0");
  EXPECT_EQ(layout.lines.back().substr(layout.lines.back().size() - 3), "...");
}

TEST_F(MessageBoxPicture, TextIsDrawnOnlyInsideItsColumnAndEveryLineShows) {
  const platform::MessageBoxLayout layout = platform::LayoutMessageBox(font_, kFaultText, 2000);
  const std::vector<uint32_t> pixels = paint(layout);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x00FF00FFu), 0) << "every pixel painted";
  const uint32_t background = pixels[size_t(layout.textTop) * layout.width + layout.width - 2];
  auto inked = [&](int row, int fromColumn, int toColumn) {
    for (int column = fromColumn; column < toColumn; ++column)
      if (pixels[size_t(row) * layout.width + column] != background) return true;
    return false;
  };
  for (size_t line = 0; line < layout.lines.size(); ++line) {
    bool lineInked = false;
    for (int row = layout.textTop + int(line) * layout.lineHeight;
         row < layout.textTop + int(line + 1) * layout.lineHeight; ++row) {
      lineInked = lineInked || inked(row, layout.textLeft, layout.textLeft + layout.textWidth);
      EXPECT_FALSE(inked(row, layout.textLeft + layout.textWidth + 1, layout.width)) << "right of line " << line;
      EXPECT_FALSE(inked(row, layout.iconLeft + layout.iconSize + 1, layout.textLeft - 1)) << "left of line " << line;
    }
    EXPECT_TRUE(lineInked) << "line " << line << " shows";
  }
}

TEST_F(MessageBoxPicture, LettersAreTheTextsOwnNotItsBytesReadOneByOne) {
  const platform::MessageBoxLayout layout = platform::LayoutMessageBox(font_, "Жук ошибка", 2000);
  ASSERT_EQ(layout.lines, std::vector<std::string>{"Жук ошибка"});
  const std::vector<uint32_t> box = paint(layout);
  const uint32_t background = box[size_t(layout.textTop) * layout.width + layout.width - 2];
  // The same letters drawn by the font layer straight from UTF-16.
  std::vector<uint32_t> expected(size_t(layout.width) * layout.height, background);
  platform::HDC dc = platform::CreatePixelsDC(expected.data(), layout.width, layout.height, layout.width * 4);
  ASSERT_NE(dc, nullptr);
  platform::SelectObject(dc, font_);
  platform::SetTextColor(dc, 0);
  platform::SetBkMode(dc, platform::TRANSPARENT);
  const std::u16string letters = u"Жук ошибка";
  ASSERT_TRUE(platform::TextOutW(dc, layout.textLeft, layout.textTop, letters.data(), int(letters.size())));
  platform::DeleteDC(dc);
  int differing = 0;
  for (int row = layout.textTop; row < layout.textTop + layout.lineHeight; ++row)
    for (int column = layout.textLeft; column < layout.textLeft + layout.textWidth; ++column)
      differing += box[size_t(row) * layout.width + column] != expected[size_t(row) * layout.width + column];
  EXPECT_EQ(differing, 0);
}

// A box asked to end by SIGTERM closes and returns, whether the signal came
// before it opened or while it waits for a click. Needs a display.
TEST(MessageBoxKeysTest, OnlyFreshPressesOfTheOkKeysOnceTheBoxHasSettledCount) {
  const platform::MessageBoxKeys keys(1000);
  const uint32_t settled = 1000 + platform::MessageBoxKeys::kSettleMs;
  struct Case {
    int keycode;
    bool repeat;
    uint32_t nowMs;
    bool pressesOk;
  } cases[] = {
      {SDLK_RETURN, false, 1001, false},  // the Enter that ran the failing command, given to the box
      {SDLK_RETURN, false, settled - 1, false}, {SDLK_RETURN, false, settled, true},
      {SDLK_KP_ENTER, false, settled, true},    {SDLK_ESCAPE, false, settled, true},
      {SDLK_SPACE, false, settled, true},       {SDLK_RETURN, true, settled + 5000, false},  // a key held on
      {SDLK_a, false, settled, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys.PressesOk(c.keycode, c.repeat, c.nowMs), c.pressesOk) << c.keycode << " at " << c.nowMs;
}

TEST(MessageBoxDeathTest, ATerminationSignalClosesTheBox) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool signalFirst : {true, false}) {
    EXPECT_EXIT(
        {
          alarm(20);  // a box that stays open fails here
          vesk_test::AddedFont verdana;
          platform::InstallTerminationSignals();
          if (!platform::InitVideo()) std::_Exit(2);
          if (signalFirst) ::raise(SIGTERM);
          std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::kill(::getpid(), SIGTERM);
          });
          const auto opened = std::chrono::steady_clock::now();
          platform::MessageBox("Ошибка: ждёт щелчка", "VESK: error message", platform::MessageIcon::Error);
          // Without the signal first, the box stood until it came (text on
          // standard error in its place would return at once).
          const bool waited = std::chrono::steady_clock::now() - opened >= std::chrono::milliseconds(400);
          signaller.join();
          std::_Exit(!platform::TerminationRequested() ? 4 : !signalFirst && !waited ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "signal first: " << signalFirst;
  }
}

// The game's exclusive mouse holds the pointer in relative mode and hides
// it; a box shown meanwhile could never be clicked. The box frees and shows
// the pointer while it stands and gives the game its mode back afterwards.
TEST(MessageBoxDeathTest, TheBoxFreesThePointerTheGameHeldAndGivesItBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);
        vesk_test::AddedFont verdana;
        platform::InstallTerminationSignals();
        if (!platform::InitVideo() || !platform::CreateMainWindow("vesk box pointer", 320, 240, false)) std::_Exit(2);
        platform::ProcessMessages();
        SDL_SetRelativeMouseMode(SDL_TRUE);
        SDL_ShowCursor(SDL_DISABLE);
        if (!SDL_GetRelativeMouseMode()) std::_Exit(3);
        std::atomic<int> during{-1};
        std::thread watcher([&during] {
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
          during = (SDL_GetRelativeMouseMode() ? 1 : 0) + (SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 0 : 2);
          ::kill(::getpid(), SIGTERM);
        });
        platform::MessageBox("Ошибка: щёлкните OK", "VESK: error message", platform::MessageIcon::Error,
                             platform::MessageBoxOwner());
        watcher.join();
        const bool back = SDL_GetRelativeMouseMode() && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
        std::_Exit(during != 0 ? 10 + during : back ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
