/*
 * Sets the global data paths from the "ini" variables, which must be loaded before InitPaths runs,
 * and offers two folder helpers: a name check and a recursive delete.
 */
#include "core/Paths.h"

#include "core/Logs.h"
#include "core/VarList.h"
#include "platform/PL_Files.h"

std::string gDataPath;
std::string gProfilesPath;
std::string gLogsPath;

void InitPaths() {
  // Joined as it stands: without a final slash, "data" would give "dataprofiles/".
  gDataPath = gIniVars->GetText("path.data");
  gProfilesPath = gDataPath + "profiles/";
  gLogsPath = "logs/";
}

bool IsPlainFolderName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:.") == std::string::npos;
}

bool deleteDir(const std::string& folder) {
  // Contents go first, depth first, and the folder itself last; the first entry that fails ends
  // the whole delete.
  for (const platform::FolderEntry& entry : platform::ListFolder(folder + "/*.*")) {
    const std::string path = folder + "/" + entry.name;
    if (entry.isFolder) {
      if (!deleteDir(path)) {
        ReportError("deleteDir fault - can`t delete dir " + entry.name + " in " + folder, "mhl");
        return false;
      }
    } else if (!platform::DeleteFile(path)) {
      ReportError("deleteDir fault - can`t delete file " + entry.name + " in " + folder, "mhl");
      return false;
    }
  }
  return platform::RemoveFolder(folder);
}
