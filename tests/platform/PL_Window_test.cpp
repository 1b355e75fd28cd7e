/*
 * Checks the process-wide services of the window layer: the lock taken per caption, termination
 * signals turned into window messages, font registration, and the main window around a message
 * box. Messages reach a test through the procedure given to SetWindowProcedure, and
 * ProcessMessages delivers what is waiting. That procedure outlives a test, while the lambdas set
 * here refer to local vectors, so each test that sets one puts nullptr back before it ends. The
 * window tests also close the video they opened, so the next one starts afresh.
 */
#include "platform/PL_Window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/support/TestSupport.h"

TEST(SingleInstance, ASecondHolderOfTheSameCaptionIsRefused) {
  // The process id keeps two runs of this test at the same time from competing for one lock.
  std::string caption = "single instance test " + std::to_string(::getpid());
  EXPECT_TRUE(platform::AcquireSingleInstance(caption));
  // The refusal holds even inside the process that already has the lock.
  EXPECT_FALSE(platform::AcquireSingleInstance(caption));
  EXPECT_TRUE(platform::AcquireSingleInstance(caption + " other"));
  // Any caption gives one plain file name.
  std::string path = platform::SingleInstanceLockPath("../a/b\\c\"*");
  // The search from the last "/vesk-" must stop at that very slash: a slash kept from the caption
  // would come later and move the last separator.
  EXPECT_EQ(path.find('/', path.rfind("/vesk-")), path.rfind("/vesk-"));
  ::unlink(platform::SingleInstanceLockPath(caption).c_str());
  ::unlink(platform::SingleInstanceLockPath(caption + " other").c_str());
}

TEST(TerminationSignals, ArriveOnceAsAWindowDestroy) {
  // Windows of earlier tests may have left focus events queued, and may get more.
  platform::SetWindowProcedure(nullptr);
  platform::ProcessMessages();
  std::vector<platform::WindowMessage> heard;
  platform::SetWindowProcedure([&heard](platform::WindowMessage message) {
    // Focus events may still arrive, so they are left out; the comparison below needs exactly one
    // Destroy.
    if (message == platform::WindowMessage::Destroy) heard.push_back(message);
  });
  platform::InstallTerminationSignals();
  platform::ProcessMessages();
  // Installing the handlers must not count as a request to end.
  EXPECT_TRUE(heard.empty());
  ::raise(SIGTERM);
  platform::ProcessMessages();
  // A second pass would add another Destroy if the request were not used up by the first.
  platform::ProcessMessages();
  EXPECT_EQ(heard, std::vector<platform::WindowMessage>{platform::WindowMessage::Destroy});
  platform::SetWindowProcedure(nullptr);
}

TEST(FontResource, OnlyFontFilesAreAdded) {
  std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  EXPECT_TRUE(platform::AddFontResource(font));
  EXPECT_TRUE(platform::IsFontResourceAdded(font));
  platform::RemoveFontResource(font);
  EXPECT_FALSE(platform::IsFontResourceAdded(font));

  std::string notAFont = vesk_test::MakeTempFolder() + "/verdana.ttf";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // font call reads it. The .ttf name leaves the content as the reason to refuse.
  std::ofstream(notAFont) << "not a font";
  EXPECT_FALSE(platform::AddFontResource(notAFont));
  EXPECT_FALSE(platform::AddFontResource(notAFont + ".missing"));
}

// Needs a display: runs under the test command's X server.
TEST(MainWindow, OpensOnADisplayAndAnswersClose) {
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) GTEST_SKIP() << "no display";
  HWND window = platform::CreateMainWindow("vesk window test", 320, 240, false);
  ASSERT_NE(window, nullptr);
  std::vector<platform::WindowMessage> heard;
  platform::SetWindowProcedure([&heard](platform::WindowMessage message) { heard.push_back(message); });
  SDL_Event close{};
  close.type = SDL_QUIT;
  SDL_PushEvent(&close);
  platform::ProcessMessages();
  EXPECT_NE(std::find(heard.begin(), heard.end(), platform::WindowMessage::Destroy), heard.end());
  platform::SetWindowProcedure(nullptr);
  platform::QuitVideo();
}

// A report the game goes on from shows its box over the window; only a
// full-screen window makes way for it, and it comes back after the box.
TEST(MainWindow, OnlyAFullScreenWindowMakesWayForAMessageBox) {
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) GTEST_SKIP() << "no display";
  for (bool fullScreen : {false, true}) {
    HWND window = platform::CreateMainWindow("vesk window test", 320, 240, fullScreen);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(platform::MessageBoxOwner(), window);
    platform::MakeWayForMessageBox();
    EXPECT_EQ(platform::MessageBoxOwner(), fullScreen ? nullptr : window) << fullScreen;
    platform::ComeBackAfterMessageBox();
    EXPECT_EQ(platform::MessageBoxOwner(), window) << fullScreen;
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u);
    // Each round starts from new video, so the full-screen window owes nothing to the windowed
    // one. The InitVideo of the last round is matched by the QuitVideo after the loop.
    platform::QuitVideo();
    ASSERT_TRUE(platform::InitVideo()) << platform::WindowFailureText();
  }
  platform::QuitVideo();
}
