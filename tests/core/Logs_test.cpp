/*
 * Exercises error reports and log files through a capture object that records message boxes, turns
 * the halt into an exception and reads the written files back. A report goes first to errlog.txt;
 * its flag letters then decide about a box and a halt, and on a foreign thread both wait until the
 * main thread asks for them. The plain logs append line by line and obey switches, while the fast
 * log keeps its lines and writes them out at a flush.
 */
#include "core/Logs.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Conversions.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

using vesk_test::ErrorCapture;
using vesk_test::ReportedFatal;

// In the table m brings the box, h the halt, and l changes neither, so "mhl" does both.
TEST(Logs, ReportErrorFlagsDecideBoxAndHalt) {
  struct Case {
    std::string flags;
    bool box;
    bool halt;
  };
  const Case cases[] = {
      {"", false, false},  {"l", false, false}, {"m", true, false},
      {"ml", true, false}, {"h", false, true},  {"mhl", true, true},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps the counts apart: errlog.txt must hold this row's line
    // alone.
    ErrorCapture capture;
    bool halted = false;
    try {
      ReportError("fault " + c.flags, c.flags);
    } catch (const ReportedFatal&) {
      halted = true;
    }
    EXPECT_EQ(halted, c.halt) << c.flags;
    EXPECT_EQ(capture.Messages().size(), c.box ? 1u : 0u) << c.flags;
    EXPECT_EQ(capture.ReadLog("errlog.txt"), "fault " + c.flags + "\r\n") << c.flags;  // always, and first
  }
}

TEST(Logs, OnlyAReportThatEndsTheProgramLetsTheDisplayGo) {
  struct Case {
    std::string flags;
    std::vector<std::string> steps;
  };
  // The display is touched only around a box. A report that goes on yields it and takes it back, a
  // halting one releases it for good, and a bare "h" halts without a display step.
  const Case cases[] = {
      {"", {}},
      {"ml", {"yield", "box", "restore"}},  // the game goes on with its device
      {"mhl", {"release", "box", "halt"}},
      {"h", {"halt"}},
  };
  ErrorCapture capture;  // logs folder and the handlers restored at the end
  for (const Case& c : cases) {
    std::vector<std::string> steps;
    ErrorReportHandlers handlers;
    handlers.releaseDisplay = [&] { steps.push_back("release"); };
    handlers.yieldDisplay = [&] { steps.push_back("yield"); };
    handlers.restoreDisplay = [&] { steps.push_back("restore"); };
    handlers.showMessage = [&](const std::string&) { steps.push_back("box"); };
    // The throw makes the halt leave ReportError as an exception, so the test program survives it.
    handlers.shutdown = [&] {
      steps.push_back("halt");
      throw ReportedFatal("halt");
    };
    // The lambdas refer to this row's steps, which end with the loop body, so the next row
    // installs its own before it reports.
    SetErrorReportHandlers(handlers);
    try {
      ReportError("fault", c.flags);
    } catch (const ReportedFatal&) {
    }
    EXPECT_EQ(steps, c.steps) << c.flags;
  }
}

TEST(Logs, ReportFromAnotherThreadIsShownAndHaltedByTheMainThread) {
  ErrorCapture capture;
  MarkMainThread();
  std::thread worker([] { ReportError("sound thread fault", "mhl"); });
  // The join comes before the checks so that the worker's report is complete. Its line is in the
  // file already, but the box and the halt are still pending.
  worker.join();
  EXPECT_EQ(capture.ReadLog("errlog.txt"), "sound thread fault\r\n");
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_THROW(ProcessPendingErrorReports(), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "sound thread fault");
  EXPECT_NO_THROW(ProcessPendingErrorReports());  // handed over once
}

TEST(Logs, CheckResultReportsEveryNonZeroResult) {
  ErrorCapture capture;
  CheckResult(0, "CreateDevice", "m");
  EXPECT_TRUE(capture.Messages().empty());
  // 1 is S_FALSE, a success code in COM, and is reported all the same because only 0 counts as
  // silent.
  CheckResult(1, "CreateDevice", "m");
  EXPECT_EQ(capture.LastMessage(), "CreateDevice\rS_FALSE\n(Call successful, but returned FALSE)");
  CheckResult(0x12345, "Odd", "m");
  EXPECT_EQ(capture.LastMessage(),
            "Odd\rdxerr9ab.dll library is not found. Description for 0x12345 is not available.\n(dxerr9ab.dll library "
            "is not found. Description for 0x12345 is not available.)");
}

TEST(Logs, PlainLogsAppendLinesAndFollowTheirSwitches) {
  ErrorCapture capture;
  WriteLog("first");
  WriteLog("second");
  WriteMemLog("mem");
  EXPECT_EQ(capture.ReadLog("log.txt"), "first\r\nsecond\r\n");
  EXPECT_EQ(capture.ReadLog("memlog.xls"), "mem\r\n");
  // The switches cover log.txt and memlog.xls; errlog.txt has none, so the error below is still
  // written.
  SetLogSwitches(false, false);
  WriteLog("hidden");
  WriteMemLog("hidden");
  LogMemoryStep(0, 0, "hidden step", nullptr);
  EXPECT_FALSE(MemLogOn());
  WriteErrLog("errors are always written");
  SetLogSwitches(true, true);
  EXPECT_TRUE(MemLogOn());
  EXPECT_EQ(capture.ReadLog("log.txt"), "first\r\nsecond\r\n");
  EXPECT_EQ(capture.ReadLog("memlog.xls"), "mem\r\n");
  EXPECT_EQ(capture.ReadLog("errlog.txt"), "errors are always written\r\n");
  ClearLogs();
  EXPECT_EQ(capture.ReadLog("log.txt"), "");
  EXPECT_EQ(capture.ReadLog("errlog.txt"), "");
}

TEST(Logs, MemoryAndTimeLinesHaveTheirColumns) {
  ErrorCapture capture;
  FastLogClass log("steps.xls");
  // Before-values of 0 mean the step "freed" everything there is: negative amounts.
  LogMemoryStep(0, 0, "Init step", &log);
  int64_t start = 0;
  GetPerformanceCounter(start);
  // The counter is read as 10,000,000 ticks a second: 5,000,000 ticks back gives 0.5, and the time
  // spent in between only alters later digits.
  LogTime("Init render engine time", &log, start - 5'000'000);  // half a second ago
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Init step\tphys_mem\t-")) << lines[0];
  EXPECT_NE(lines[0].find("\tkb\tswap\t"), std::string::npos);
  EXPECT_TRUE(lines[0].ends_with("\tkb"));
  EXPECT_TRUE(lines[1].starts_with("Init render engine time_sec\t0.5")) << lines[1];
  // A comma would mean a decimal sign other than the point.
  EXPECT_EQ(lines[1].find(','), std::string::npos);
  EXPECT_TRUE(MemoryStatusText().starts_with("dwAvailPhys: "));
  EXPECT_NE(MemoryStatusText().find(" kb, dwAvailPageFile: "), std::string::npos);
}

TEST(Logs, FastLogFlushRewritesTheWholeFile) {
  ErrorCapture capture;
  FastLogFlushManClass manager;
  vesk_test::RestoreGlobals restore(gFastLogFlushMan);
  // The log is reached by manager.FlushAll() below, so the global must name this manager before
  // the provider is built. The inner block ends the provider while the manager still lives.
  gFastLogFlushMan = &manager;
  {
    LogProviderClass provider;  // "engine_log.xls" exists, empty, at once
    EXPECT_EQ(capture.ReadLog("engine_log.xls"), "");
    FastLogClass* log = provider.GetLog();
    log->Add("a");
    log->Add("b");
    log->Flush();
    // Added after a flush: the file must end up with a, b and c once each, so the second flush
    // neither drops nor doubles the earlier lines.
    log->Add("c");
    manager.FlushAll();
    EXPECT_EQ(capture.ReadLog("engine_log.xls"), "a\r\nb\r\nc\r\n");
  }
}
