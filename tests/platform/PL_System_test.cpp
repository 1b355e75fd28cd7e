#include "platform/PL_System.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/PL_Files.h"
#include "tests/support/TestSupport.h"

namespace {

// The program folder is the game folder of this build, where libVelotex.so lies.
class ProgramLibrary : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(vesk_test::GameDir() + "/"); }
  void TearDown() override { platform::SetProgramFolder(""); }
};

TEST_F(ProgramLibrary, OpensALibraryOfTheProgramFolderAndFindsItsExport) {
  std::string error;
  void* library = platform::LoadProgramLibrary("libVelotex.so", error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_NE(platform::GetLibraryExport(library, "ZkCreateTexRen", error), nullptr) << error;
  EXPECT_EQ(platform::GetLibraryExport(library, "ZkNoSuchExport", error), nullptr);
  EXPECT_NE(error.find("ZkNoSuchExport"), std::string::npos) << error;
}

TEST_F(ProgramLibrary, RefusesMissingLibrariesAndNamesOutsideTheFolder) {
  const struct {
    const char* name;
    const char* inError;
  } cases[] = {
      {"libNoSuchLibrary.so", "libNoSuchLibrary.so"},
      {"../game/libVelotex.so", "not a file name of the program folder"},
      {"/usr/lib/x86_64-linux-gnu/libdl.so.2", "not a file name of the program folder"},
      {"", "not a file name of the program folder"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(platform::LoadProgramLibrary(c.name, error), nullptr) << c.name;
    EXPECT_NE(error.find(c.inError), std::string::npos) << c.name << ": " << error;
  }
  // The search path is never used: a system library is not found by its bare name.
  std::string error;
  EXPECT_EQ(platform::LoadProgramLibrary("libm.so.6", error), nullptr);
}

// The memory state reads the kernel's available memory and free swap in KB,
// as the figures stand in its table.
TEST(GlobalMemoryStatus, ReadsAvailableMemoryAndFreeSwapInKilobytes) {
  uint64_t tableAvailKb = 0, tableSwapKb = 0;
  std::ifstream table("/proc/meminfo");
  for (std::string key; table >> key;) {
    uint64_t kb = 0;
    table >> kb;
    if (key == "MemAvailable:") tableAvailKb = kb;
    if (key == "SwapFree:") tableSwapKb = kb;
    table.ignore(64, '\n');
  }
  const platform::MemoryStatus status = platform::GlobalMemoryStatus();
  ASSERT_GT(tableAvailKb, 0u);
  EXPECT_EQ(status.availPhysBytes % 1024, 0u);
  EXPECT_EQ(status.availPageFileBytes % 1024, 0u);
  // Other processes move the figures between the two reads: a tenth is plenty.
  EXPECT_NEAR(static_cast<double>(status.availPhysBytes / 1024), static_cast<double>(tableAvailKb),
              tableAvailKb / 10.0);
  EXPECT_NEAR(static_cast<double>(status.availPageFileBytes / 1024), static_cast<double>(tableSwapKb),
              tableSwapKb / 10.0 + 1.0);
}

}  // namespace
