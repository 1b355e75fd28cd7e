/*
 * Runs whole folders of Lua files for scripts, copies and deletes saved-game folders, and answers
 * names that old scripts may still call. The include and save handlers do their file work under
 * GuardedScriptWork, so a native fault is reported and gives no results. A folder must pass
 * includableFolder, which compares it with includeRoots, before gLuaMachine runs its files. A save
 * name must pass checkedSaveName before it is joined to saveRoot.
 */
#include "core/ShellScript.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/ScriptFunctions.h"
#include "core/VarList.h"
#include "platform/PL_Files.h"
#include "platform/PL_Window.h"

namespace {

// No separator is added after gDataPath, so it must already end with one: "game/" gives
// "game/save/".
std::string saveRoot() {
  return gDataPath + "save/";
}

// Where includes may come from: the game's folder (the working folder) and
// the folders its top level links to, since an install may link "data" to
// where the data lives. A link deeper down is a script's way out, not the
// install's.
std::vector<std::filesystem::path> includeRoots() {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> roots{fs::canonical(fs::current_path(error), error)};
  for (const fs::directory_entry& entry : fs::directory_iterator(roots.front(), error)) {
    std::error_code linkError;
    // is_symlink looks at the entry itself and is_directory follows it, so only links that lead to
    // folders pass. Ordinary subfolders already lie inside the first root.
    if (!entry.is_symlink(linkError) || !entry.is_directory(linkError)) continue;
    const fs::path target = fs::canonical(entry.path(), linkError);
    if (!linkError) roots.push_back(target);
  }
  return roots;
}

// Compares whole path parts, not characters, so both paths must be canonical. The root /games/a
// holds /games/a/x but not /games/ab, where the third part differs.
bool insideFolder(const std::filesystem::path& root, const std::filesystem::path& path) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// A folder to include from exists and lies inside one of the include roots:
// "" would list the file system's root, and a script may name any folder.
// Anything else is logged and runs nothing.
bool includableFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // canonical resolves links and ".." and fails for a missing path, so the root test below sees
  // where the folder really is.
  const fs::path target = folder.empty() ? fs::path() : fs::canonical(platform::ResolvePath(folder), error);
  if (folder.empty() || error || !fs::is_directory(target, error)) {
    WriteErrLog("include: no such folder: " + LuaQuote(folder));
    return false;
  }
  const std::vector<fs::path> roots = includeRoots();
  if (std::none_of(roots.begin(), roots.end(), [&](const fs::path& root) { return insideFolder(root, target); })) {
    WriteErrLog("include: the folder " + LuaQuote(folder) + " lies outside the game's folder");
    return false;
  }
  return true;
}

// Lua files of one folder, in listing order, each announced in lastInclude.
// A walk stops at a termination request: a big tree takes long.
void includeDir(const std::string& folder) {
  if (!includableFolder(folder)) return;
  for (const platform::FolderEntry& entry : platform::ListFolder(folder + "/*.lua")) {
    if (platform::TerminationPending()) return;
    if (entry.isFolder || entry.isHidden) continue;
    const std::string path = folder + "/" + entry.name;
    // Set before the file runs, so lastInclude already names it while its code executes.
    gLuaMachine->RunChunk("lastInclude=" + LuaQuote(path), "lastInclude");
    gLuaMachine->RunFile(path);
  }
}

// Subfolders run before the folder's own files: with a/b/z.lua and a/y.lua, including a runs
// z.lua, then y.lua. The check is repeated at each level, so a deeper link that leads out of the
// roots is logged and skipped while its siblings are still walked.
void includeTree(const std::string& folder) {
  if (!includableFolder(folder)) return;
  for (const platform::FolderEntry& entry : platform::ListFolder(folder + "/*.*"))
    if (entry.isFolder && !platform::TerminationPending()) includeTree(folder + "/" + entry.name);
  includeDir(folder);
}

// A bad name is logged and touches nothing: a script error, not a fault of
// the engine.
bool checkedSaveName(const char* function, const std::string& name) {
  if (IsPlainFolderName(name)) return true;
  WriteErrLog(std::string(function) + ": not a save folder name: " + LuaQuote(name));
  return false;
}

// Names are gathered before the caller copies or deletes anything. Subfolders are left out, so
// neither operation reaches into them.
std::vector<std::string> plainFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : platform::ListFolder(folder + "/*.*"))
    if (!entry.isFolder) names.push_back(entry.name);
  return names;
}

int engine_Error(lua_State* state) {
  ReportError("Script ERROR: " + ScriptArgText(state, 1), "mhl");
  return 0;
}

int engine_GetSPTS(lua_State* state) {
  return ScriptPushText(state, gSpVars ? gSpVars->GetText("spts") : std::string());
}

// Textures are loaded where they are used; scripts still register them.
int engine_RegistryTexture(lua_State* state) {
  return GuardedScriptWork("engine_RegistryTexture fault", [state] { return ScriptPushNumber(state, 0); });
}

// The status line it fed is gone; the arguments are still checked.
int engine_SetStatus(lua_State* state) {
  const int count = ScriptArgCount(state);
  if (count != 5) {
    ReportError("engine_SetStatus fault - wrong param count: " + std::to_string(count) + ". ( 5 need )", "mhl");
    return 0;
  }
  // Arguments 2 to 5 must convert to integers; the first is not looked at. The converted values
  // are dropped, and the first bad one ends the check.
  for (int i = 2; i <= 5; ++i) {
    int32_t value = 0;
    if (!TryTextToInt(ScriptArgText(state, i), value)) {
      ReportError("engine_SetStatus fault - wrong param value, check script.", "mhl");
      return 0;
    }
  }
  return 0;
}

int engine_ChangeInterface(lua_State*) {
  return 0;
}

// Names kept so old scripts end with a clear text instead of a nil call.
template <ScriptFunctionName Text>
int retiredFunction(lua_State*) {
  // The text is a template argument because a ScriptHandler is a plain function pointer with no
  // room for data; each text makes its own handler.
  ReportError(Text.text, "mhl");
  return 0;
}

// Adds the reason to the name, as in "engine_StopNavigation: switched off", where retiredFunction
// reports its text as it stands.
template <ScriptFunctionName Name>
int switchedOffFunction(lua_State*) {
  ReportError(std::string(Name.text) + ": switched off", "");
  return 0;
}

}  // namespace

int engine_IncludeDir(lua_State* state) {
  const std::string folder = ScriptArgText(state, 1);
  return GuardedScriptWork("engine_IncludeDir fault", [&] {
    includeDir(folder);
    return 0;
  });
}

int engine_IncludeTree(lua_State* state) {
  const std::string folder = ScriptArgText(state, 1);
  return GuardedScriptWork("engine_IncludeDir fault", [&] {
    includeTree(folder);
    return 0;
  });
}

int engine_CopySaveDir(lua_State* state) {
  const std::string source = ScriptArgText(state, 1);
  const std::string target = ScriptArgText(state, 2);
  if (!checkedSaveName("engine_CopySaveDir", source) || !checkedSaveName("engine_CopySaveDir", target)) return 0;
  return GuardedScriptWork("engine_CopySaveDir fault", [&] {
    const std::string sourceFolder = platform::ResolvePath(saveRoot() + source);
    const std::string targetFolder = platform::ResolvePath(saveRoot() + target);
    std::error_code error;
    // create_directory also gives false for a folder that already exists, so an existing save is
    // refused as a target and keeps its files. Copying a save onto itself ends here too.
    if (!std::filesystem::create_directory(targetFolder, error)) {
      ReportError("Function \"engine_CopySaveDir\" fault: can not create dir " + saveRoot() + target, "mhl");
      return 0;
    }
    // This copy_file throws on failure; the guard reports it, and files copied so far stay in the
    // new folder.
    for (const std::string& name : plainFiles(sourceFolder))
      std::filesystem::copy_file(sourceFolder + "/" + name, targetFolder + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    return 0;
  });
}

int engine_DeleteSaveDir(lua_State* state) {
  const std::string name = ScriptArgText(state, 1);
  if (!checkedSaveName("engine_DeleteSaveDir", name)) return 0;
  return GuardedScriptWork("engine_DeleteSaveDir fault", [&] {
    const std::string folder = platform::ResolvePath(saveRoot() + name);
    for (const std::string& file : plainFiles(folder)) {
      std::error_code error;
      // remove gives false on an error and also for a file already gone; either one stops the
      // deletion and leaves the remaining files and the folder.
      if (!std::filesystem::remove(folder + "/" + file, error)) {
        ReportError("engine_DeleteSaveDir fault - can`t delete file " + file + " in " + folder, "mhl");
        return 0;
      }
    }
    std::error_code ignored;
    // This removes only an empty folder: a save with subfolders keeps its folder, without a
    // report.
    std::filesystem::remove(folder, ignored);
    return 0;
  });
}

// The template text is what gets reported and the argument is the Lua name, so they may differ:
// engine_GetScope reports " GetScope not supported !".
void RegisterShellScriptFunctions() {
  RegisterScriptFunction<engine_IncludeDir>("engine_IncludeDir");
  RegisterScriptFunction<engine_IncludeTree>("engine_IncludeTree");
  RegisterScriptFunction<engine_CopySaveDir>("engine_CopySaveDir");
  RegisterScriptFunction<engine_DeleteSaveDir>("engine_DeleteSaveDir");
  RegisterScriptFunction<engine_Error>("engine_Error");
  RegisterScriptFunction<engine_GetSPTS>("engine_GetSPTS");
  RegisterScriptFunction<engine_RegistryTexture>("engine_RegistryTexture");
  RegisterScriptFunction<engine_SetStatus>("engine_SetStatus");
  RegisterScriptFunction<engine_ChangeInterface>("engine_ChangeInterface");
  RegisterScriptFunction<retiredFunction<" GetScope not supported !">>("engine_GetScope");
  RegisterScriptFunction<retiredFunction<"engine_CreateScene: no longer supported">>("engine_CreateScene");
  RegisterScriptFunction<retiredFunction<"engine_GetHelpersList: no longer supported">>("engine_GetHelpersList");
  RegisterScriptFunction<retiredFunction<"engine_InitPlayerShip">>("engine_InitPlayerShip");
  RegisterScriptFunction<retiredFunction<"engine_SetSelectable">>("engine_SetSelectable");
  RegisterScriptFunction<retiredFunction<"engine_SetRelation fault">>("engine_SetRelation");
  RegisterScriptFunction<retiredFunction<"engine_Add3DSrc">>("engine_Add3DSrc");
  RegisterScriptFunction<retiredFunction<"engine_Del3DSrc">>("engine_Del3DSrc");
  RegisterScriptFunction<retiredFunction<"engine_Play3DSrc fault">>("engine_Play3DSrc");
  RegisterScriptFunction<retiredFunction<"engine_Stop3DSrc fault">>("engine_Stop3DSrc");
  RegisterScriptFunction<switchedOffFunction<"engine_RecalcPosition">>("engine_RecalcPosition");
  RegisterScriptFunction<switchedOffFunction<"engine_StopNavigation">>("engine_StopNavigation");
  RegisterScriptFunction<switchedOffFunction<"engine_UpdateShipPositionOnMap">>("engine_UpdateShipPositionOnMap");
}
