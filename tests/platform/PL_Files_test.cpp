#include "platform/PL_Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

void touch(const std::string& path) {
  std::ofstream(path) << "x";
}

// The folder's change time some hours back, so its listing counts as settled.
void age(const std::string& folder, int hours = 1) {
  const timespec times[2] = {{time(nullptr) - 3600 * hours, 0}, {time(nullptr) - 3600 * hours, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0) << folder;
}

// Names resolve ignoring case through folders whose listings are kept: a
// file added later is found, one removed is not, and the same relative
// folder under another working folder is read as the other folder it is.
TEST(ResolvePath, NamesResolveIgnoringCaseAsTheirFoldersChange) {
  const std::string root = vesk_test::MakeTempFolder();
  std::filesystem::create_directories(root + "/Data/Textures");
  touch(root + "/Data/Textures/Metal.BMP");
  age(root + "/Data/Textures");
  age(root + "/Data");
  EXPECT_EQ(platform::ResolvePath(root + "/DATA/TEXTURES/METAL.bmp"), root + "/Data/Textures/Metal.BMP");
  EXPECT_EQ(platform::ResolvePath(root + "\\data\\textures\\metal.bmp"), root + "/Data/Textures/Metal.BMP");

  touch(root + "/Data/Textures/Sky.dds");
  EXPECT_TRUE(platform::FileExists(root + "/DATA/TEXTURES/SKY.DDS"));
  age(root + "/Data/Textures", 2);
  EXPECT_TRUE(platform::FileExists(root + "/DATA/TEXTURES/SKY.DDS"));
  ASSERT_EQ(std::remove((root + "/Data/Textures/Sky.dds").c_str()), 0);
  EXPECT_FALSE(platform::FileExists(root + "/DATA/TEXTURES/SKY.DDS"));
  EXPECT_EQ(platform::ResolvePath(root + "/Data/Textures/NONE.BMP"), root + "/Data/Textures/NONE.BMP");

  const std::string other = vesk_test::MakeTempFolder();
  std::filesystem::create_directories(other + "/Data/Textures");
  touch(other + "/Data/Textures/Moon.BMP");
  age(other + "/Data/Textures");
  age(other + "/Data");
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(root);
  EXPECT_TRUE(platform::FileExists("data/textures/METAL.BMP"));
  EXPECT_FALSE(platform::FileExists("data/textures/MOON.BMP"));
  std::filesystem::current_path(other);
  EXPECT_TRUE(platform::FileExists("data/textures/MOON.BMP"));
  EXPECT_FALSE(platform::FileExists("data/textures/METAL.BMP"));
  std::filesystem::current_path(working);
}

}  // namespace
