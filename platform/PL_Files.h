// File access as the data expects it on Windows: "\" and "/" both separate
// folders, and a name that does not exist exactly is matched ignoring case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The path to open for `path`: separators made "/", and each component that
// is missing matched case-insensitively against its folder. A path with no
// match is returned with its separators fixed, so the open fails there.
std::string ResolvePath(const std::string& path);

bool FileExists(const std::string& path);         // a regular file, after ResolvePath
bool DirectoryExists(const std::string& path);    // after ResolvePath
bool CreateDirectories(const std::string& path);  // with missing parents
long long FileSize(const std::string& path);      // -1 when missing
bool ReadWholeFile(const std::string& path, std::string& out);
// The file's modification time as a packed date-time word (bits 25-31 year
// since 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10 minute, 0-4 seconds
// halved), local time; -1 when missing. Model caches compare it.
int32_t FileAge(const std::string& path);
// Sets the modification time to a packed date-time word as FileAge gives it
// (-1: a time FileAge reports as no date).
bool SetFileAge(const std::string& path, int32_t age);
// Replaces `to` by `from` in one step (both on one file system).
bool RenameFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);    // a symbolic link goes itself, never what it points to
bool RemoveFolder(const std::string& path);  // an empty folder only

// Windows masks: "*" any run, "?" one character, letters ignoring case;
// "*.*" is every name.
bool MaskMatches(const std::string& mask, const std::string& name);
struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real folder: a symbolic link to one is no folder here
  bool isHidden = false;  // the name starts with "."
};
// The entries of the folder that `maskPath` names ("dir/save*", "dir/*.*")
// whose names match its last part, sorted ignoring case; "." and ".." never.
// A missing folder lists nothing.
std::vector<FolderEntry> ListFolder(const std::string& maskPath);
std::string ProgramFolder();  // folder of the running executable, ends with "/"
// A test program standing in for the game starts the engine on a copy of the
// game folder: ProgramFolder() then answers `folder` ("" undoes it).
void SetProgramFolder(const std::string& folder);

}  // namespace platform
