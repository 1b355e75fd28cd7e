#include "platform/PL_Window.h"

#include <SDL.h>
#include <fcntl.h>
#include <ft2build.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include FT_FREETYPE_H

#include "platform/PL_System.h"
#include "platform/dinput/PL_DInputEvents.h"

namespace platform {

namespace {

bool gVideoUp = false;
std::string gVideoFailure = "the video is not up";  // why no window can be made
std::thread::id gVideoThread;
SDL_Window* gMainWindow = nullptr;
bool gMainWindowFullScreen = false;
bool gMadeWayForBox = false;
WindowProcedure gWindowProcedure;
std::atomic<bool> gTerminationRequested{false};
bool gTerminationDelivered = false;
std::vector<std::string> gFontFiles;

void onTerminationSignal(int) {
  gTerminationRequested.store(true);
}

void deliver(WindowMessage message) {
  if (gWindowProcedure) gWindowProcedure(message);
}

void dispatchWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
      deliver(WindowMessage::Activate);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      deliver(WindowMessage::Minimize);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      deliver(WindowMessage::KillFocus);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      deliver(WindowMessage::Destroy);
      break;
    default:
      break;
  }
}

}  // namespace

bool InitVideo() {
  // Our own handlers turn the signals into a window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::string(driver) == "dummy") {
    SetHeadless(true);
    return false;
  }
  // No display without a headless run asked for: the video stays down and
  // the main window cannot be made, which the game reports.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    gVideoFailure = SDL_GetError();
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; only an
  // offscreen run asked for by name is taken as one.
  const std::string current = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const bool askedFor = driver && current == driver;
  const bool invisible = current == "dummy" || (current == "offscreen" && !askedFor);
  if (current.empty() || invisible || SDL_GetNumVideoDisplays() < 1) {
    gVideoFailure = "no display could be opened (SDL's video driver: " + current + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  gVideoUp = true;
  gVideoThread = std::this_thread::get_id();
  // The window system's own events carry the keys SDL does not report.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

const std::string& WindowFailureText() {
  return gVideoFailure;
}

bool VideoIsUpOnThisThread() {
  return gVideoUp && std::this_thread::get_id() == gVideoThread;
}

void QuitVideo() {
  if (gMainWindow) SDL_DestroyWindow(gMainWindow);
  gMainWindow = nullptr;
  gMadeWayForBox = false;
  if (gVideoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  gVideoUp = false;
}

std::string SingleInstanceLockPath(const std::string& caption) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? runtime : "/tmp";
  uint64_t hash = 14695981039346656037ull;  // FNV-1a: any caption gives a safe file name
  for (unsigned char c : caption) hash = (hash ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof(name), "/vesk-%016llx.lock", static_cast<unsigned long long>(hash));
  return folder + name;
}

namespace {
// Locks what `fd` opened until the process ends; false when another process
// holds it. A descriptor that could not be opened locks nothing and stops
// nothing.
bool holdLock(int fd) {
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open, holding the lock until exit
}
}  // namespace

bool AcquireSingleInstance(const std::string& caption) {
  return holdLock(::open(SingleInstanceLockPath(caption).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

bool AcquireFolderLock(const std::string& folder) {
  return holdLock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

HWND CreateMainWindow(const std::string& caption, int width, int height, bool fullScreen) {
  if (!gVideoUp) return nullptr;
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (fullScreen) flags |= SDL_WINDOW_BORDERLESS;
  gMainWindow = SDL_CreateWindow(caption.c_str(), 0, 0, width, height, flags);
  if (!gMainWindow) {
    gVideoFailure = SDL_GetError();
    return nullptr;
  }
  gMainWindowFullScreen = fullScreen;
  SDL_DisableScreenSaver();
  SDL_RaiseWindow(gMainWindow);
  return gMainWindow;
}

void SetWindowProcedure(WindowProcedure procedure) {
  gWindowProcedure = std::move(procedure);
}

void MakeWayForMessageBox() {
  if (!gMainWindow || !gMainWindowFullScreen || gMadeWayForBox) return;
  SDL_MinimizeWindow(gMainWindow);
  gMadeWayForBox = true;
}

void ComeBackAfterMessageBox() {
  if (!gMadeWayForBox) return;
  gMadeWayForBox = false;
  if (!gMainWindow) return;
  // The window's own events (restored, focus) make the game active again.
  SDL_RestoreWindow(gMainWindow);
  SDL_RaiseWindow(gMainWindow);
}

HWND MessageBoxOwner() {
  return gMadeWayForBox ? nullptr : gMainWindow;
}

void ProcessMessages() {
  if (gVideoUp) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // The input layer first: a focus loss has taken the devices before the
      // window procedure hears of it.
      dinput::HandleSdlEvent(event);
      if (event.type == SDL_WINDOWEVENT)
        dispatchWindowEvent(event.window);
      else if (event.type == SDL_QUIT)
        deliver(WindowMessage::Destroy);
    }
  }
  if (TakeTerminationRequest()) deliver(WindowMessage::Destroy);
}

void InstallTerminationSignals() {
  // A new install starts with no request pending, also when installed again.
  gTerminationRequested.store(false);
  gTerminationDelivered = false;
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool TerminationRequested() {
  return gTerminationRequested.load();
}

bool TerminationPending() {
  return gTerminationRequested.load() && !gTerminationDelivered;
}

bool TakeTerminationRequest() {
  if (!TerminationPending()) return false;
  gTerminationDelivered = true;
  return true;
}

bool AddFontResource(const std::string& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool isFont = FT_New_Face(library, path.c_str(), 0, &face) == 0;
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (isFont && !IsFontResourceAdded(path)) gFontFiles.push_back(path);
  return isFont;
}

void RemoveFontResource(const std::string& path) {
  gFontFiles.erase(std::remove(gFontFiles.begin(), gFontFiles.end(), path), gFontFiles.end());
}

bool IsFontResourceAdded(const std::string& path) {
  return std::find(gFontFiles.begin(), gFontFiles.end(), path) != gFontFiles.end();
}

std::vector<std::string> FontResources() {
  return gFontFiles;
}

}  // namespace platform
