// The data paths, set once at start-up from the "ini" variable "path.data".
#pragma once

#include <string>

extern std::string gDataPath;      // the data folder; normally ends with a slash
extern std::string gProfilesPath;  // gDataPath + "profiles/"
extern std::string gLogsPath;      // "logs/" (relative)

void InitPaths();
