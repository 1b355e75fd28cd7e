// The main of every test program: GoogleTest with the shared checks.
#include <gtest/gtest.h>

#include <cstring>

#include "app/Startup.h"
#include "core/Core.h"
#include "tests/support/ChildTests.h"
#include "tests/support/Refusals.h"
#include "tests/support/TestSupport.h"

// --vesk_in_process_only: only the tests that start no child process run
// (the shuffled runs in one process). --vesk_list_entries: prints the
// program's ctest entries and runs nothing. Both are taken out before
// GoogleTest keeps the arguments it hands a death test's child.
namespace {
bool takeFlag(int& argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) {
      for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return true;
    }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  const bool inProcessOnly = takeFlag(argc, argv, "--vesk_in_process_only");
  const bool listEntries = takeFlag(argc, argv, "--vesk_list_entries");
  ::testing::InitGoogleTest(&argc, argv);
  if (listEntries) {
    vesk_test::ListEntries();
    return 0;
  }
  if (inProcessOnly) vesk_test::KeepInProcessTestsOnly();
  vesk_test::InstallRefusalCheck();
  InstallSubsystems();  // script handlers and seams, as the start-up installs them
  const int result = RUN_ALL_TESTS();
  if (result == 0) vesk_test::RemoveTempFolders();
  return result;
}

// SDL's video start keeps a D-Bus connection for the process's life, and
// Mesa's drivers keep theirs: the leak checker would count them at exit.
// libXext keeps a record for every display it ever saw, even once closed.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:_dri.so\nleak:libgallium\nleak:XextAddDisplay\n";
}

// This compiler's sanitizer runtime works out a dynamic TLS block's extent
// from a header glibc no longer writes, so it records every block of Mesa's
// and LLVM's as empty, except when one happens to start 16 bytes into a page:
// then it reads a garbage range and the leak check at exit dies ("Tracer
// caught signal 11") after every test passed. Not tracking the blocks loses
// nothing the check ever scanned.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
