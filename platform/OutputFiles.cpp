#include "platform/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace dvl {

namespace {

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Written straight through: there is nothing to replace and nothing to rename.
bool IsStreamMode(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode); }

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string s(8, 'x');
  for (char& c : s) c = kLetters[generator() % (sizeof kLetters - 1)];
  return s;
}

}  // namespace

bool IsStreamDevice(const std::string& FileName) {
  struct stat st;
  return ::stat(NormalizePath(FileName).c_str(), &st) == 0 && IsStreamMode(st.st_mode);
}

void WriteWholeFile(const std::string& FileName, std::string_view Bytes) {
  TOutputFiles files;
  std::unique_ptr<TFileStream> file = files.Create(FileName);
  file->WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  file->Close();
  files.Commit();
}

TOutputFiles::~TOutputFiles() { Rollback(false); }

std::unique_ptr<TFileStream> TOutputFiles::Create(const std::string& FileName) {
  const std::string path = NormalizePath(FileName);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) RaiseFileCreateError(path, EISDIR);
    if (IsStreamMode(st.st_mode)) {
      // Write-only: a FIFO opened for reading too would never see its reader go away.
      const int fd = OpenRetrying(path, O_WRONLY | O_CLOEXEC);
      if (fd < 0) RaiseFileCreateError(path, errno);
      return std::make_unique<TOutputFileStream>(fd, path);
    }
  }
  // The new file gets the permissions of the regular file it replaces; a new name gets the
  // usual ones (0666 less the umask). A symbolic link under the name is replaced itself,
  // never followed.
  mode_t mode = 0666;
  bool keepMode = false;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    keepMode = true;
  }
  std::string folder = ExtractFileDir(path);
  if (folder.empty()) folder = ".";
  const std::string base = ExtractFileName(path);
  FEntries.reserve(FEntries.size() + 1);  // registering the new file cannot fail once it exists
  for (int attempt = 0; attempt < 100; ++attempt) {
    TEntry entry{okReplace, path, folder + "/." + base + "." + RandomSuffix() + ".tmp"};
    const int fd = OpenRetrying(entry.Temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      RaiseFileCreateError(path, errno);
    }
    if (keepMode) (void)::fchmod(fd, mode);  // the umask must not narrow what the old file allowed
    FEntries.push_back(std::move(entry));
    try {
      return std::make_unique<TOutputFileStream>(fd, path);
    } catch (...) {
      ::close(fd);
      Release(FEntries.back());
      FEntries.pop_back();
      throw;
    }
  }
  RaiseFileCreateError(path, EEXIST);
}

std::unique_ptr<TFileStream> TOutputFiles::Append(const std::string& FileName) {
  const std::string path = NormalizePath(FileName);
  const int fd = OpenRetrying(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) RaiseFileOpenError(path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    RaiseFileOpenError(path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    RaiseFileOpenError(path, EISDIR);
  }
  if (S_ISREG(st.st_mode)) {
    TEntry entry;
    try {
      FEntries.reserve(FEntries.size() + 1);
      entry = TEntry{okAppend, path, {}, -1, static_cast<std::int64_t>(st.st_size)};
    } catch (...) {
      ::close(fd);
      throw;
    }
    entry.Fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (entry.Fd < 0) {
      const int err = errno;
      ::close(fd);
      RaiseFileOpenError(path, err);
    }
    FEntries.push_back(std::move(entry));
  }
  try {
    auto stream = std::make_unique<TOutputFileStream>(fd, path);
    stream->Seek(0, soEnd);
    return stream;
  } catch (...) {
    if (S_ISREG(st.st_mode)) {
      Release(FEntries.back());
      FEntries.pop_back();
    }
    throw;
  }
}

std::string TOutputFiles::TemporaryNameOf(const std::string& FileName) const {
  const std::string path = NormalizePath(FileName);
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->Kind == okReplace && it->Target == path) return it->Temporary;
  return {};
}

void TOutputFiles::Release(TEntry& entry) noexcept {
  if (entry.Kind == okReplace && !entry.Temporary.empty()) ::unlink(entry.Temporary.c_str());
  if (entry.Fd >= 0) ::close(entry.Fd);
  entry.Fd = -1;
  entry.Temporary.clear();
}

void TOutputFiles::Commit() {
  for (TEntry& entry : FEntries) {
    if (entry.Kind == okReplace && ::rename(entry.Temporary.c_str(), entry.Target.c_str()) != 0) {
      const int err = errno;
      const std::string target = entry.Target;
      // The entries done so far hold nothing more to undo; the others are removed.
      Rollback(false);
      RaiseFileCreateError(target, err);
    }
    entry.Temporary.clear();
    if (entry.Fd >= 0) ::close(entry.Fd);
    entry.Fd = -1;
  }
  FEntries.clear();
}

void TOutputFiles::Rollback(bool KeepPartial) noexcept {
  // Last first: a later file may have been written in reaction to an earlier one.
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    TEntry& entry = *it;
    if (entry.Kind == okReplace && KeepPartial) {
      const std::string partial = entry.Target + ".partial";
      if (::rename(entry.Temporary.c_str(), partial.c_str()) == 0) entry.Temporary.clear();
    } else if (entry.Kind == okAppend && !KeepPartial && entry.Fd >= 0) {
      (void)::ftruncate(entry.Fd, entry.OldSize);
    }
    Release(entry);
  }
  FEntries.clear();
}

}  // namespace dvl
