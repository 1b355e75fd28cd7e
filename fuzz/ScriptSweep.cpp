// vesk-sweep: every registered script function called with each kind of bad
// argument, one headless run of the game per function, so a function is swept
// as soon as it is registered. A run fails on a crash, a sanitizer report or
// a hang; each call's outcome (fatal, reported, a Lua error, silent) is
// listed, and the silent ones on NaN, infinities and 1e308.
//   vesk-sweep [--parallel N] [--timeout SECONDS] GAME_DIR [NAME...]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"

// posix_spawn takes the environment explicitly; passing this one on gives each child the settings
// the sweep was started with.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The kinds of bad argument, each given alone and in all six places.
const char* const kKinds =
    "sweepKinds = {"
    "  {name = 'missing', missing = true},"
    "  {name = 'nil', isNil = true},"
    "  {name = 'table', value = {}},"
    "  {name = 'boolean', value = true},"
    "  {name = 'function', value = print},"
    "  {name = 'empty', value = ''},"
    "  {name = 'huge', value = 1e308},"
    "  {name = 'negative', value = -2147483649},"
    "  {name = 'nan', value = 0/0},"
    "  {name = 'inf', value = 1/0},"
    "  {name = '-inf', value = -1/0},"
    "  {name = 'longtext', value = string.rep('x', 1000000)},"
    "  {name = 'deleted', value = sweepGone},"
    "}"
    " function sweepCall(name, kind, all)"
    "   local f, k = sweepFunctions[name], sweepKinds[kind]"
    "   if k.missing then return f() end"
    "   local v = k.value"
    "   if k.isNil then v = nil end"
    "   if all then return f(v, v, v, v, v, v) end"
    "   return f(v)"
    " end";
// Must equal the number of entries in sweepKinds, since the child's loop indexes them from 1 to
// this count. With 13 kinds in two forms, less the second form of "missing", one function gets 25
// calls.
constexpr int kKindCount = 13;

// Thrown by the child's shutdown handler, so a fatal report unwinds to the sweep loop and the next
// call can still be made.
struct Halted {};

// A file that cannot be read counts as empty, so an error log that is first created during a call
// still shows as growth.
long long fileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<long long>(size);
}

// Frames of game time after a call, so a fault it leaves for the next tick shows.
void runFrames(int count) {
  for (int i = 0; i < count; ++i) gCore->Frame();
}

// Sweeps one function inside the child process and does not return. Its standard output is read
// back by finish in runSweep: a "call" line before each call, a "result" line after it and "done"
// at the end, with fields separated by blanks. The wording and field order must match on both
// sides.
int runChild(const std::string& name) {
  // SDL reads this when its video starts, so it has to be set before the core starts.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::SetHeadless(true);
  // The parent has already made the run's own folder the current one, so data and logs are found
  // there.
  platform::SetProgramFolder(fs::current_path().string() + "/");
  gCore = new TCore();
  char program[] = "vesk";
  char* argv[] = {program, nullptr};
  gCore->Start(1, argv);
  gCore->SetFixedFrameTime(100.0f);
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  // The run goes on after a fatal report: its display stays, no box shows.
  handlers.releaseDisplay = [] {};
  handlers.yieldDisplay = [] {};
  handlers.restoreDisplay = [] {};
  handlers.showMessage = [](const std::string&) {};
  handlers.shutdown = [] { throw Halted(); };
  SetErrorReportHandlers(handlers);
  runFrames(3);
  // Leaves sweepGone holding the id of a node that has been deleted. It has to run before kKinds
  // does, because that table copies sweepGone's value when it is built; the frames in between let
  // the deletion settle.
  gLuaMachine->RunChunk(
      "engine_AddVar('items', 'sweepGone') sweepGone = engine_GetHex('items.sweepGone') "
      "engine_DelVar('items.sweepGone')",
      "sweep");
  runFrames(2);
  gLuaMachine->RunChunk("sweepFunctions = {[" + LuaQuote(name) + "] = _G[" + LuaQuote(name) + "]} " + kKinds, "sweep");
  const std::string errlog = "logs/errlog.txt";
  // Switched on after the setup chunks, so the errors taken below belong to the swept calls.
  gLuaMachine->KeepFirstError(true);
  for (int kind = 1; kind <= kKindCount; ++kind) {
    const std::string kindName = script_GetString("sweepKinds[" + std::to_string(kind) + "].name");
    for (const bool all : {false, true}) {
      // "missing" passes no argument at all, so its second form would repeat the same call.
      if (all && kindName == "missing") continue;
      const std::string form = all ? "all" : "one";
      std::printf("call %s %s %s\n", name.c_str(), kindName.c_str(), form.c_str());
      // Flushed before the call, because a crash or a kill would lose buffered text and the parent
      // could not name the call that did it.
      std::fflush(stdout);
      const long long before = fileSize(errlog);
      std::string outcome;
      try {
        gLuaMachine->RunChunk(
            "sweepCall(" + LuaQuote(name) + ", " + std::to_string(kind) + ", " + (all ? "true" : "false") + ")",
            "sweep");
        const std::string luaError = gLuaMachine->TakeFirstError();
        // A Lua error wins over a report: a call that causes both is listed as "lua-error". Growth
        // of the error log is the sign of a report that did not halt.
        outcome = !luaError.empty() ? "lua-error" : fileSize(errlog) > before ? "reported" : "silent";
      } catch (const Halted&) {
        // The text is dropped on purpose: an error kept from this call would otherwise be charged
        // to the next one.
        gLuaMachine->TakeFirstError();
        outcome = "fatal";
      }
      // A halt in the following frames is added to the outcome, as in "silent+fatal-after", which
      // the parent then no longer counts as silent. The log size is taken afresh for the next
      // call, so a report written here is not charged to it.
      try {
        runFrames(2);
      } catch (const Halted&) {
        outcome += "+fatal-after";
      }
      std::printf("result %s %s %s %s\n", name.c_str(), kindName.c_str(), form.c_str(), outcome.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("done %s\n", name.c_str());
  std::fflush(stdout);
  // Leaves without destructors or engine shutdown, so a fault there cannot spoil the result.
  // Standard output is not sure to be flushed by this exit, hence the flush just above.
  std::_Exit(0);
}

// A game folder of its own for each run: the logs and the one-copy lock are per folder and caption.
bool makeFolder(const std::string& gameDir, const std::string& folder, int index) {
  std::error_code error;
  fs::create_directories(folder, error);
  // This also covers a failed create_directories: the copy sets the same error code again and
  // cannot succeed without the folder.
  fs::copy(gameDir + "/data", folder + "/data", fs::copy_options::recursive, error);
  if (error) return false;
  fs::copy_file(gameDir + "/verdana.ttf", folder + "/verdana.ttf", error);
  if (error) return false;
  TConfigRecord config;
  SetDefaultConfig(config);
  config.depthFormat = 75;
  config.logTxt = 1;
  if (!WriteConfigFile(folder + "/config.bin", config)) return false;
  // The process id is the parent's, the same for the whole sweep, and the index tells its runs
  // apart, so captions also differ between two sweeps running at once.
  std::ofstream(folder + "/local.ini") << "win.caption = \"vesk sweep " << getpid() << " " << index << "\"\n";
  return true;
}

// One function's child process. The status is in the form waitpid gives and means something only
// after the child has been reaped.
struct Run {
  std::string name;
  std::string folder;
  pid_t pid = 0;
  std::chrono::steady_clock::time_point started;
  int status = 0;
  bool timedOut = false;
};

// Starts this same program in child mode and returns its process id, or 0 when it could not be
// started. The run's folder and the program path must be absolute, since the child changes its
// directory.
pid_t spawnChild(const std::string& self, Run& run) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (run.folder + "/sweep.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, (run.folder + "/sweep.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());
  // The argv entries point into these strings, so the vector must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<std::string> args = {self, "--child", run.name};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success.
  const int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? 0 : pid;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs one child per name, at most "parallel" at a time, and sums up their output. Returns 0 when
// all runs passed, 1 when at least one failed and 2 when no scratch folder could be made.
int runSweep(const std::string& self, const std::string& gameDir, std::vector<std::string> names, int parallel,
             int timeoutSeconds) {
  if (names.empty()) {
    // A name registered twice is swept once, at its first place in the table.
    std::set<std::string> seen;
    for (const ScriptFunctionEntry& entry : ScriptFunctionTable())
      if (seen.insert(entry.name).second) names.push_back(entry.name);
  }
  // mkdtemp writes the final name into this array and root points at it, so it must be writable
  // and outlive the last use of root.
  char pattern[] = "/tmp/vesk-sweep.XXXXXX";
  const char* root = mkdtemp(pattern);
  if (!root) return 2;
  // Sized once and never grown, because "running" keeps pointers to its elements.
  std::vector<Run> runs(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    runs[i].name = names[i];
    runs[i].folder = std::string(root) + "/" + std::to_string(i);
  }
  size_t next = 0;
  std::vector<Run*> running;
  std::vector<std::string> failures;
  std::map<std::string, int> outcomes;
  std::map<std::string, std::vector<std::string>> silentOnBadNumbers;
  int calls = 0;
  // Judges a run from its two output files and its exit status, so it may be called only once the
  // child has been reaped. An output file that is missing reads as empty text, which ends as a
  // failure for want of a "done" line.
  const auto finish = [&](Run& run) {
    const std::string out = readFile(run.folder + "/sweep.out");
    const std::string err = readFile(run.folder + "/sweep.err");
    std::istringstream lines(out);
    std::string lastCall;
    bool done = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string word, name, kind, form, outcome;
      fields >> word >> name >> kind >> form >> outcome;
      if (word == "call") lastCall = kind + " " + form;
      if (word == "done") done = true;
      if (word != "result") continue;
      ++calls;
      ++outcomes[outcome];
      if (outcome == "silent" && (kind == "nan" || kind == "inf" || kind == "-inf" || kind == "huge"))
        silentOnBadNumbers[name].push_back(kind + "/" + form);
    }
    std::string fault;
    // The timeout is tested first: a hung child was killed with SIGKILL and would otherwise be
    // listed as a crash. The missing "done" comes last, as the catch-all for a child that left
    // early by itself.
    if (run.timedOut)
      fault = "hung at " + lastCall;
    else if (WIFSIGNALED(run.status))
      fault = "crashed (signal " + std::to_string(WTERMSIG(run.status)) + ") at " + lastCall;
    else if (err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos)
      fault = "a sanitizer report at " + lastCall;
    else if (!done)
      fault = "ended (status " + std::to_string(WEXITSTATUS(run.status)) + ") at " + lastCall;
    // A failed run keeps its folder with the logs and output for study, and its path goes into the
    // failure text; the folder of a good run is removed at once to save space.
    if (!fault.empty()) {
      failures.push_back(run.name + ": " + fault + " (" + run.folder + ")");
      std::printf("sweep: %s: %s\n", run.name.c_str(), fault.c_str());
    } else {
      std::error_code ignored;
      fs::remove_all(run.folder, ignored);
    }
    std::fflush(stdout);
  };
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && static_cast<int>(running.size()) < parallel) {
      Run& run = runs[next++];
      // The folder must be complete before the child starts in it. A run that fails here never
      // enters "running", so it is recorded as a failure and the sweep goes on. As next has
      // already moved on, folder 0 gets caption index 1.
      if (!makeFolder(gameDir, run.folder, static_cast<int>(next)) || !(run.pid = spawnChild(self, run))) {
        failures.push_back(run.name + ": cannot start its run");
        continue;
      }
      run.started = std::chrono::steady_clock::now();
      running.push_back(&run);
    }
    // The index advances only past a child that is still running; erasing a finished one moves the
    // next into its place.
    for (size_t i = 0; i < running.size();) {
      Run& run = *running[i];
      const pid_t ended = waitpid(run.pid, &run.status, WNOHANG);
      if (ended == 0 && std::chrono::steady_clock::now() - run.started > std::chrono::seconds(timeoutSeconds)) {
        kill(run.pid, SIGKILL);
        // The wait after the kill may block, but it collects the dead child and fills in its
        // status.
        waitpid(run.pid, &run.status, 0);
        run.timedOut = true;
      } else if (ended == 0) {
        ++i;
        continue;
      }
      finish(run);
      running.erase(running.begin() + static_cast<long>(i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("sweep: %zu functions, %d calls:", names.size(), calls);
  for (const auto& [outcome, count] : outcomes) std::printf(" %s %d", outcome.c_str(), count);
  std::printf("\nsweep: silent on NaN, infinities or 1e308:\n");
  for (const auto& [name, kinds] : silentOnBadNumbers) {
    std::printf("  %s:", name.c_str());
    for (const std::string& kind : kinds) std::printf(" %s", kind.c_str());
    std::printf("\n");
  }
  if (!failures.empty()) {
    std::printf("sweep: FAILED\n");
    for (const std::string& failure : failures) std::printf("  %s\n", failure.c_str());
    return 1;
  }
  // Reached only without failures, so the folders named in a failure list stay on disk.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  std::printf("sweep: passed\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--child") return runChild(args[1]);
  int parallel = 3;
  int timeoutSeconds = 300;
  size_t at = 0;
  // Options come in pairs before the folder: with "--parallel 4 GAME a b" the index goes from 0 to
  // 2, GAME is the folder and a and b are the names. An unknown option is skipped with its value,
  // and a value that is not a number gives the least setting, 1.
  for (; at + 1 < args.size() && args[at].rfind("--", 0) == 0; at += 2) {
    if (args[at] == "--parallel") parallel = std::max(1, std::atoi(args[at + 1].c_str()));
    if (args[at] == "--timeout") timeoutSeconds = std::max(1, std::atoi(args[at + 1].c_str()));
  }
  if (at >= args.size()) {
    std::fprintf(stderr, "usage: vesk-sweep [--parallel N] [--timeout SECONDS] GAME_DIR [NAME...]\n");
    return 2;
  }
  // Both paths are made absolute here, because children start in other folders.
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string gameDir = fs::canonical(args[at]).string();
  return runSweep(self, gameDir, std::vector<std::string>(args.begin() + static_cast<long>(at) + 1, args.end()),
                  parallel, timeoutSeconds);
}
