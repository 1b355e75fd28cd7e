/*
 * Turns paths written with backslashes or in the wrong letter case into names that exist on a
 * case-sensitive file system, then runs the ordinary file operations on them. Paths given to the
 * file calls go through ResolvePath first, which tries the path as spelled and only then searches
 * folder by folder. That search shares one mutex-guarded cache of folder listings, checked against
 * each folder's identity and change time. Folder listing adds wildcard matching and a stable sort,
 * and the program folder comes from an override or from the running executable.
 */
#include "platform/PL_Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Only A to Z change; other bytes, such as those of accented letters in UTF-8, must match exactly.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A folder's entries by their lower-case names. The engine asks for its
// files upper-cased, so each such look-up would read its folders again (the
// start-up read some two thousand); a listing is kept while the folder is the
// same one, unchanged since it was read.
struct FolderListing {
  // Device, inode and change time together decide whether a kept listing still holds; the path
  // alone would miss a folder replaced by another of the same name.
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  std::unordered_map<std::string, std::string> names;  // the first entry read of each lower-case name
};

constexpr double kSettledSeconds = 0.1;  // far above the file clock's tick

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool readListing(const std::string& folder, FolderListing& listing) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) listing.names.emplace(lowerAscii(entry->d_name), entry->d_name);
  ::closedir(dir);
  return true;
}

// The entry of `folder` whose name equals `name` ignoring case, or "".
std::string findIgnoringCase(const std::string& folderName, const std::string& name) {
  const std::string folder = folderName.empty() ? "." : folderName;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return {};
  static std::mutex mutex;
  static std::unordered_map<std::string, FolderListing> listings;
  // Held until return, because the listing pointer may refer to a map entry that another thread
  // could otherwise replace during the look-up.
  const std::lock_guard<std::mutex> lock(mutex);
  FolderListing* listing = nullptr;
  auto kept = listings.find(folder);
  if (kept != listings.end() && kept->second.device == st.st_dev && kept->second.inode == st.st_ino &&
      sameTime(kept->second.changed, st.st_mtim)) {
    listing = &kept->second;
  }
  // The time was taken before the folder is read, so an entry added during the read leaves an
  // older time here and the next look-up reads again.
  FolderListing fresh{st.st_dev, st.st_ino, st.st_mtim, {}};
  if (!listing) {
    if (!readListing(folder, fresh)) return {};
    listing = &fresh;
    // A change within the clock's tick of the last one may keep the folder's
    // time: only a listing read well after its folder's last change is kept.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative: now 10.05 and changed 9.90 give 1 - 0.85 = 0.15 s,
    // which is settled.
    const double settledSeconds =
        static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) * 1e-9;
    if (settledSeconds > kSettledSeconds) listing = &(listings[folder] = std::move(fresh));
  }
  const auto found = listing->names.find(lowerAscii(name));
  return found == listing->names.end() ? std::string() : found->second;
}

}  // namespace

std::string ResolvePath(const std::string& path) {
  std::string fixed = path;
  for (char& c : fixed)
    if (c == '\\') c = '/';
  if (fixed.empty() || pathExists(fixed)) return fixed;

  // Walk component by component, keeping the exact name where it exists.
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(fixed);
  while (std::getline(in, part, '/')) parts.push_back(part);

  // A leading slash yields an empty first part, which the loop skips, so the root is put in here.
  // Doubled slashes collapse the same way.
  std::string result = (fixed[0] == '/') ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    if (name.empty()) continue;
    std::string candidate = result + name;
    if (name != "." && name != ".." && !pathExists(candidate)) {
      std::string folder = result.empty() ? "." : result;
      std::string match = findIgnoringCase(folder, name);
      if (match.empty()) return fixed;
      candidate = result + match;
    }
    result = candidate;
    if (i + 1 < parts.size()) result += "/";
  }
  // Splitting "DATA/MAPS/" gives just two parts, so the closing slash has to be restored.
  if (!fixed.empty() && fixed.back() == '/' && (result.empty() || result.back() != '/')) result += "/";
  return result;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
  std::string fixed = ResolvePath(path);
  if (fixed.empty()) return false;
  std::string current;
  // Creates each prefix in turn: "a/b" makes "a" at the slash and "a/b" at the end. For an
  // absolute path the prefix before the first slash is empty and is skipped. EEXIST is tolerated
  // because another process may create the folder between the check and the call.
  for (size_t i = 0; i <= fixed.size(); ++i) {
    if (i == fixed.size() || fixed[i] == '/') {
      if (!current.empty() && !pathExists(current) && ::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    }
    if (i < fixed.size()) current += fixed[i];
  }
  // Catches a path whose last component already exists as a plain file, which the loop passes
  // over.
  return DirectoryExists(fixed);
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream file(ResolvePath(path), std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  // An empty file inserts nothing and sets the buffer's fail bit, yet str() still gives "" and the
  // result is true.
  buffer << file.rdbuf();
  out = buffer.str();
  return true;
}

int32_t FileAge(const std::string& path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  struct tm local;
  if (!::localtime_r(&st.st_mtime, &local) || local.tm_year < 80) return -1;
  // Year from 1980, month, day, hour, minute and half seconds, in local time: 2 January 2000
  // 03:04:06 packs to 673323139. Years from 2044 set the top bit and come out negative, but -1
  // stays free for "none", as no month fills its four bits.
  uint32_t packed = static_cast<uint32_t>(local.tm_year - 80) << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 |
                    static_cast<uint32_t>(local.tm_mday) << 16 | static_cast<uint32_t>(local.tm_hour) << 11 |
                    static_cast<uint32_t>(local.tm_min) << 5 | static_cast<uint32_t>(local.tm_sec / 2);
  return static_cast<int32_t>(packed);
}

bool SetFileAge(const std::string& path, int32_t age) {
  if (age == -1) {
    // No date: the start of the epoch, which FileAge reads back as none.
    struct timespec epoch[2] = {{0, 0}, {0, 0}};
    return ::utimensat(AT_FDCWD, ResolvePath(path).c_str(), epoch, 0) == 0;
  }
  // Unsigned, so that the shift for the year brings in zeros for dates from 2044 on.
  const uint32_t packed = static_cast<uint32_t>(age);
  struct tm local {};
  local.tm_year = static_cast<int>(packed >> 25) + 80;
  local.tm_mon = static_cast<int>(packed >> 21 & 0xF) - 1;
  local.tm_mday = static_cast<int>(packed >> 16 & 0x1F);
  local.tm_hour = static_cast<int>(packed >> 11 & 0x1F);
  local.tm_min = static_cast<int>(packed >> 5 & 0x3F);
  local.tm_sec = static_cast<int>(packed & 0x1F) * 2;
  // The packed form has no daylight-saving flag; -1 makes mktime work it out for that date.
  local.tm_isdst = -1;
  const time_t when = ::mktime(&local);
  if (when == static_cast<time_t>(-1)) return false;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  return ::utimensat(AT_FDCWD, ResolvePath(path).c_str(), times, 0) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(ResolvePath(from).c_str(), ResolvePath(to).c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
  return ::unlink(ResolvePath(path).c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
  return ::rmdir(ResolvePath(path).c_str()) == 0;
}

namespace {

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
  const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                    [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
  // Names equal but for case fall back to byte order, so "A" and "a" always sort the same way
  // whatever order the folder gave them.
  return less || greater ? less : a < b;
}

}  // namespace

bool MaskMatches(const std::string& mask, const std::string& name) {
  if (mask == "*.*") return true;
  size_t m = 0;
  size_t n = 0;
  size_t starMask = std::string::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || lowerAscii(mask[m]) == lowerAscii(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string::npos) {
      // On a mismatch the latest star takes one more character and matching resumes after it. With
      // "*.tga" and "a.b.tga" the first dot fails at "b", and the star grows until it covers
      // "a.b".
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<FolderEntry> ListFolder(const std::string& maskPath) {
  const size_t slash = maskPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : maskPath.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? maskPath : maskPath.substr(slash + 1);
  std::vector<FolderEntry> entries;
  std::error_code error;
  // A folder that cannot be opened sets the error and gives an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(ResolvePath(folder), error)) {
    const std::string name = entry.path().filename().string();
    if (!MaskMatches(pattern, name)) continue;
    std::error_code kindError;
    // is_directory follows links, so the second test keeps a link to a folder from being reported
    // as a folder.
    const bool folderEntry = entry.is_directory(kindError) && !entry.is_symlink(kindError);
    entries.push_back({name, folderEntry, !name.empty() && name[0] == '.'});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return lessIgnoringCase(a.name, b.name); });
  return entries;
}

namespace {
std::string gProgramFolderOverride;
}

void SetProgramFolder(const std::string& folder) {
  // Stored with a closing slash so file names can be appended directly; an empty folder removes
  // the override.
  gProgramFolderOverride = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string ProgramFolder() {
  if (!gProgramFolderOverride.empty()) return gProgramFolderOverride;
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return "./";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string exe(buffer, static_cast<size_t>(length));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

}  // namespace platform
