// Fuzz targets turn the error reporter's halt into an exception, so a fatal
// report of bad input comes back to the target instead of ending the run.
#pragma once

#include <stdexcept>
#include <string>

#include "core/Logs.h"

struct FatalReport : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void installThrowingHandlers() {
  ErrorReportHandlers handlers;
  handlers.releaseDisplay = [] {};
  handlers.showMessage = [](const std::string&) {};
  handlers.shutdown = [] { throw FatalReport("halt"); };
  SetErrorReportHandlers(handlers);
}
