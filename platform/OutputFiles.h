// The files a run writes, and how they reach their places.
//
// A run never writes into the file it replaces: every new file (the target, its split parts,
// side files such as pictures, stylesheets and control files) is written under a temporary
// name in its own folder, created exclusively and never through a symbolic link, and takes
// the target's name by rename only when the whole run completed. A failed or cancelled run
// removes what it wrote (or keeps it as NAME.partial when asked) and leaves every old file as
// it was; a file the run appended to is cut back to its old length. Pipes, FIFOs and
// character devices are written straight through: opened write-only, never truncated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace dvl {

// Whether FileName names an existing FIFO, character device or socket (after links), which
// a run writes straight through.
bool IsStreamDevice(const std::string& FileName);

// Writes a whole file at once, with the same care as a run: under a temporary name, never
// through a link, renamed over FileName only when every byte was written.
void WriteWholeFile(const std::string& FileName, std::string_view Bytes);

// A file stream over a descriptor that TOutputFiles opened.
class TOutputFileStream : public TFileStream {
 public:
  TOutputFileStream(int fd, std::string fileName) : TFileStream(fd, std::move(fileName)) {}
};

class TOutputFiles {
 public:
  TOutputFiles() = default;
  TOutputFiles(const TOutputFiles&) = delete;
  TOutputFiles& operator=(const TOutputFiles&) = delete;
  // Rolls back what was neither committed nor rolled back.
  ~TOutputFiles();

  // A stream for a new file that replaces FileName when the run is committed. A FIFO,
  // character device or socket under that name is opened write-only instead and written
  // straight through. Raises EFCreateError naming FileName and the reason.
  std::unique_ptr<TFileStream> Create(const std::string& FileName);
  // A stream positioned at the end of the existing regular file FileName, which a rollback
  // cuts back to its present length. Raises EFOpenError naming FileName and the reason.
  std::unique_ptr<TFileStream> Append(const std::string& FileName);

  // Gives every new file its name, in the order they were created; the streams must be
  // closed by now. Raises EFCreateError when a rename fails, after rolling back the files
  // not yet renamed.
  void Commit();
  // Removes every new file (or, with KeepPartial, renames it to its name + ".partial") and
  // cuts appended files back. Never raises: it runs on failure paths.
  void Rollback(bool KeepPartial) noexcept;

  // Whether a file is pending (created or appended to and neither committed nor rolled back).
  bool Pending() const { return !FEntries.empty(); }
  // The temporary name under which FileName is being written; empty when it is not.
  std::string TemporaryNameOf(const std::string& FileName) const;

 private:
  enum TKind : std::uint8_t { okReplace, okAppend };
  struct TEntry {
    TKind Kind = okReplace;
    std::string Target;     // the name the file gets or has
    std::string Temporary;  // okReplace: where it is being written
    int Fd = -1;            // okAppend: a descriptor kept for cutting back
    std::int64_t OldSize = 0;
  };
  void Release(TEntry& entry) noexcept;

  std::vector<TEntry> FEntries;
};

}  // namespace dvl
