// The data paths, set once at start-up from the "ini" variable "path.data".
#pragma once

#include <string>

extern std::string gDataPath;      // the data folder; normally ends with a slash
extern std::string gProfilesPath;  // gDataPath + "profiles/"
extern std::string gLogsPath;      // "logs/" (relative)

void InitPaths();

// A name that can only mean a folder of its own inside its parent: not empty,
// without "/", "\", ":" or "." (so no ".." and no file names either).
bool IsPlainFolderName(const std::string& name);

// Deletes the folder with every entry in it (hidden ones too; subfolders
// by recursion). A symbolic link is deleted as an entry, never followed. An
// entry that cannot go is fatal. Answers whether the folder itself went.
bool deleteDir(const std::string& folder);
