/*
 * Holds the shared link table; a static set of names limits each missing link to one report.
 */
#include "game/ge_GameLinks.h"

#include <set>

#include "core/Logs.h"

GameLinks gGameLinks;

void ReportMissingGameLink(const char* name) {
  static std::set<std::string> reported;
  if (reported.insert(name).second) WriteLog(std::string("gGameLinks.") + name + ": not installed, step skipped");
}
