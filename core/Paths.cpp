#include "core/Paths.h"

#include "core/VarList.h"

std::string gDataPath;
std::string gProfilesPath;
std::string gLogsPath;

void InitPaths() {
  gDataPath = gIniVars->GetText("path.data");
  gProfilesPath = gDataPath + "profiles/";
  gLogsPath = "logs/";
}
