// The main window and its message pump over SDL2, the single-instance lock,
// the termination signals and the font table the engine adds its font to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/PL_WinTypes.h"

namespace platform {

// What the window procedure hears. Closing the window, SIGINT and SIGTERM
// all arrive as Destroy.
enum class WindowMessage { Activate, Minimize, KillFocus, Destroy };
using WindowProcedure = std::function<void(WindowMessage)>;

// Brings up the video system. Returns false when SDL's video driver is
// "dummy" (a headless run asked for: switches to headless) or when no display
// can be opened (not headless: the main window then cannot be made).
bool InitVideo();
void QuitVideo();
// The video is up and the calling thread is the one that brought it up (the
// only one that may make windows).
bool VideoIsUpOnThisThread();

// One copy per caption: a lock file in the run-time folder keyed by the
// caption. False when another process holds it. The lock lives until exit.
bool AcquireSingleInstance(const std::string& caption);
std::string SingleInstanceLockPath(const std::string& caption);
// One process per folder (the logs folder): the folder itself is locked, so
// nothing is written in it. False when another process holds it.
bool AcquireFolderLock(const std::string& folder);

// An OpenGL-capable window of the given client size at 0, 0 (borderless for
// full screen), shown and raised, with the screen saver suppressed. nullptr
// on failure.
HWND CreateMainWindow(const std::string& caption, int width, int height, bool fullScreen);
// Why no window could be made: SDL's text, or that no display was found.
const std::string& WindowFailureText();
void SetWindowProcedure(WindowProcedure procedure);
// Around the box of a report the game goes on from: a full-screen window
// makes way for the box (minimised) and comes back after it (restored and
// raised); a window that is not full screen stays where it is.
void MakeWayForMessageBox();
void ComeBackAfterMessageBox();
// The window such a box is shown over: the main window, or nullptr while it
// has made way or does not exist.
HWND MessageBoxOwner();
// Dispatches every pending message to the window procedure.
void ProcessMessages();

// SIGINT and SIGTERM become a Destroy message at the next ProcessMessages.
// A long step between two pumps (a start-up step, a script's loop) takes
// the request itself: the handler only raises a flag.
void InstallTerminationSignals();
bool TerminationRequested();
bool TerminationPending();      // requested, and nobody has taken it yet
bool TakeTerminationRequest();  // true once per request: the caller ends the game

// The process's font table: AddFontResource checks the file is a font
// FreeType can open, and remembers it for the text renderer.
bool AddFontResource(const std::string& path);
void RemoveFontResource(const std::string& path);
bool IsFontResourceAdded(const std::string& path);
std::vector<std::string> FontResources();  // in the order they were added

}  // namespace platform
