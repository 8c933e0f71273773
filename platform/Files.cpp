/*
 * Splits and rebuilds paths as plain text, and wraps the system calls that test, create, rename
 * and delete files. No state is kept between calls. Paths given to the system go through
 * NormalizePath first, so both separators work. Most failures come back as false, -1 or a fallback
 * value; only creating a temporary file raises.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Exceptions.h"

namespace dvl {

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Index of the last path delimiter, or npos.
size_t LastDelimiter(std::string_view path) { return path.find_last_of("/\\"); }

// Index of the dot that starts the extension of the name part, or npos.
size_t ExtensionDot(std::string_view path) {
  // Dots and separators are searched together, so the last hit decides: in "/a.b/c" it is the '/'
  // at index 4, and the dot of the folder is not taken for an extension.
  size_t i = path.find_last_of("./\\");
  return (i != std::string_view::npos && path[i] == '.') ? i : std::string_view::npos;
}

// stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
// missing.
bool StatPath(std::string_view path, struct stat& st) {
  return ::stat(NormalizePath(path).c_str(), &st) == 0;
}

}  // namespace

std::string NormalizePath(std::string_view path) {
  std::string result(path);
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

std::string ExpandFileName(std::string_view path) {
  std::string p = NormalizePath(path);
  if (p.empty() || p[0] != '/') {
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) p = std::string(cwd.data()) + "/" + p;
  }
  // The parts are views into p, so p must not change until the result is built.
  std::vector<std::string_view> parts;
  std::string_view rest = p;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root is dropped: "/../a" gives "/a", while "/a/b/../c" pops b and gives
      // "/a/c".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result += part;
  }
  // A trailing separator names a folder; keep it.
  if (!p.empty() && p.back() == '/' && !parts.empty()) result += '/';
  // Nothing is left when the parts cancel out, as in "/a/..", which is the root.
  return result.empty() ? "/" : result;
}

bool FileExists(std::string_view path) {
  struct stat st;
  return !path.empty() && StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return !path.empty() && StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
  std::string dir = ExcludeTrailingPathDelimiter(NormalizePath(path));
  // This test also ends the recursion, at the first ancestor that exists.
  if (dir.empty() || DirectoryExists(dir)) return true;  // "" is the current folder
  std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  // Another process may create the folder after the test above, so EEXIST counts as success, but
  // only when a folder and not a file holds the name.
  return ::mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

bool DeleteFile(std::string_view path) { return ::unlink(NormalizePath(path).c_str()) == 0; }

bool RenameFile(std::string_view oldName, std::string_view newName) {
  std::string from = NormalizePath(oldName), to = NormalizePath(newName);
  // Never replaces an existing file.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two codes lead to the fallback; any other error, such as EEXIST for a taken name,
  // is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse replacement itself.
  struct stat st;
  // lstat does not follow links, so even a dangling link under the new name blocks the rename.
  if (::lstat(to.c_str(), &st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::int64_t FileSize(std::string_view path) {
  struct stat st;
  // A folder and an empty path give -1 too, so 0 means an existing empty file.
  if (path.empty() || !StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

std::string ExtractFilePath(std::string_view path) {
  size_t i = LastDelimiter(path);
  return i == std::string_view::npos ? std::string() : NormalizePath(path.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t i = LastDelimiter(path);
  // Examples: "/a/b" gives "/a", "/a" gives "/", and "a//b" gives "a//". A bare name has no folder
  // part and gives "".
  if (i == std::string_view::npos) return std::string();
  // Keep the delimiter when it is the root or part of a run of delimiters.
  size_t end = (i > 0 && !IsDelimiter(path[i - 1])) ? i : i + 1;
  return NormalizePath(path.substr(0, end));
}

std::string ExtractFileName(std::string_view path) {
  size_t i = LastDelimiter(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string ExtractFileExt(std::string_view path) {
  size_t i = ExtensionDot(path);
  return i == std::string_view::npos ? std::string() : std::string(path.substr(i));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  // Without an extension i is npos and substr takes the whole path, so ext is simply appended:
  // "/a.b/c" with ".txt" gives "/a.b/c.txt".
  size_t i = ExtensionDot(path);
  std::string result = NormalizePath(path.substr(0, i));
  result += ext;
  return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string result = NormalizePath(path);
  // "" stays the current folder rather than becoming the root.
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

// Removes one separator at most: "a//" becomes "a/".
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string result = NormalizePath(path);
  // The root keeps its separator.
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string GetTempDir() {
  const char* env = ::getenv("TMPDIR");
  if (env != nullptr && *env != '\0' && DirectoryExists(env)) return IncludeTrailingPathDelimiter(env);
  return "/tmp/";
}

int OpenUniqueTempFile(std::string_view dir, std::string_view prefix, std::string_view ext,
                       std::string& fileName) {
  std::string name = IncludeTrailingPathDelimiter(dir);
  name += NormalizePath(prefix);
  name += "XXXXXX";
  name += ext;
  // mkostemps writes the unique characters into the template itself, so it needs a writable,
  // terminated copy. The six X must stand directly before the suffix, whose length is passed
  // along. name keeps the template for the error message.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  int fd = ::mkostemps(buf.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  if (fd < 0) RaiseFileCreateError(name, errno);
  fileName.assign(buf.data());
  return fd;
}

std::string CreateUniqueTempFile(std::string_view prefix, std::string_view ext) {
  std::string name;
  ::close(OpenUniqueTempFile(GetTempDir(), prefix, ext, name));
  // The file stays on disk after the descriptor is closed; removing it is up to the caller.
  return name;
}

std::string SysErrorMessage(int errnum) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = ::strerror_r(errnum, buf, sizeof buf);
  return text != nullptr ? text : "Unknown error " + std::to_string(errnum);
}

std::string ProgramDir() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink does not terminate the text, so only the n bytes it reports are used. When it fails,
  // the current folder stands in.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return IncludeTrailingPathDelimiter(ExpandFileName("."));
  return ExtractFilePath(std::string_view(buf.data(), static_cast<size_t>(n)));
}

std::string GetLoggedOnUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fixed size. The strings in pw
  // point into buf, which must outlive their use; the return copies the name.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and only found tells the two apart. The
  // effective user id is looked up, not the real one.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0')
    return found->pw_name;
  const char* env = ::getenv("USER");
  return env != nullptr ? env : "";
}

}  // namespace dvl
