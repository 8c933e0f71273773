// Byte streams: the abstract TStream, buffered file streams over POSIX descriptors,
// memory and string streams, self-deleting temporary files and a stream that fails on
// purpose (for tests of write errors).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace dvl {

enum TSeekOrigin : std::uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to count bytes at the position; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes count bytes at the position; returns how many were written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and returns the new one. A position before the start raises
  // EStreamError; one past the end is allowed (a later write fills the gap with zeros).
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  virtual std::int64_t Size();
  // Truncates or extends the stream.
  virtual void SetSize(std::int64_t newSize) = 0;

  // Read/Write for exactly count bytes; a short transfer raises EReadError
  // ("Stream read error") or EWriteError ("Stream write error").
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);

  // Copies count bytes from source's position; count <= 0 copies the whole source
  // from its start. Returns the number of bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<std::int64_t>(s.size())); }
  // Reads up to count bytes as a string (fewer at the end of the stream).
  std::string ReadString(std::int64_t count);
  // The bytes from the position to the end.
  std::string ReadRemaining();
};

// Open modes (one access mode, or fmCreate, combined with one share mode).
using TFileMode = std::uint16_t;
inline constexpr TFileMode fmOpenRead = 0x0000;
inline constexpr TFileMode fmOpenWrite = 0x0001;
inline constexpr TFileMode fmOpenReadWrite = 0x0002;
inline constexpr TFileMode fmCreate = 0xFF00;  // create or truncate, opened for reading and writing
inline constexpr TFileMode fmShareCompat = 0x0000;
inline constexpr TFileMode fmShareExclusive = 0x0010;
inline constexpr TFileMode fmShareDenyWrite = 0x0020;
inline constexpr TFileMode fmShareDenyRead = 0x0030;
inline constexpr TFileMode fmShareDenyNone = 0x0040;

// A file on a POSIX descriptor with its own 64 KiB buffer, so that many small writes
// cost few system calls. Share modes become advisory flock locks: fmShareExclusive and
// fmShareDenyRead take an exclusive lock, fmShareDenyWrite a shared one; a file locked
// against us raises EFOpenError. Paths may use '\' as a separator.
// Failures: EFCreateError / EFOpenError when opening, EReadError / EWriteError naming
// the path and the system's reason while reading and writing. Buffered bytes reach the
// file at the latest in Close(), which reports a failed write; the destructor closes
// quietly.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t newSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }

  // Hands the buffered bytes to the operating system.
  void Flush();
  // Starts handing the buffered bytes to the operating system without waiting for them: a
  // stream that has written much (a few full buffers) writes its full buffers in a thread of
  // its own, in order, while the caller goes on. A failed write is raised by the next call
  // that waits for the bytes (writing on, Flush, Close...).
  void HandOver();
  // Flush() and then asks the system to write the file's data to the disk (fsync).
  void FlushToDisk();
  // Flushes and closes; raises EWriteError when the last bytes could not be written.
  // Further use of the stream raises EStreamError. Closing twice does nothing.
  void Close();

 protected:
  // Takes over an open descriptor (used for files created by other means).
  TFileStream(int fd, std::string fileName);

 private:
  void Init();
  void CheckOpen() const;
  void FlushWriteBuffer();     // the buffered bytes written when it returns
  void HandOverWriteBuffer();  // the buffered bytes on their way (see HandOver)
  void CompleteWriteBehind();  // waits for the block in flight, raising its failure
  class TWriteBehind;
  void RawWrite(const void* buffer, std::int64_t count, std::int64_t offset);
  std::int64_t RawRead(void* buffer, std::int64_t count, std::int64_t offset);
  [[noreturn]] void RaiseWrite(int errnum);

  int FFd = -1;
  std::string FFileName;
  bool FSeekable = true;
  bool FWritable = true;
  std::int64_t FPos = 0;                 // logical position
  std::vector<char> FBuffer;             // allocated on first use
  std::int64_t FBufStart = 0;            // file offset of FBuffer[0]
  std::int64_t FBufLen = 0;              // valid (read) or pending (write) bytes
  bool FBufDirty = false;                // true: FBuffer holds bytes still to write
  int FWriteErrno = 0;                   // the first failed write, reported again by Close
  int FFullHandOvers = 0;                // full buffers written so far, before a write-behind
  std::unique_ptr<TWriteBehind> FBehind; // started once the stream has written much
};

// A stream on a new file in the temporary folder, opened for reading and writing, readable by
// its owner only; the file is gone when the stream is freed, also when the process dies.
// By default the file has no name at all (O_TMPFILE, or a file unlinked as soon as it is
// made): nothing else can open it, and FileName() is empty. A Named file ("DVL….tmp") stays
// visible under its name until the stream is freed, for code that must open it again by
// name. Raises EFCreateError "Unable to create temporary file …" with the reason.
class TTemporaryFileStream : public TFileStream {
 public:
  explicit TTemporaryFileStream(bool Named = false);
  ~TTemporaryFileStream() override;

 private:
  struct Created;
  static Created CreateTempFile(bool Named);
  explicit TTemporaryFileStream(Created created);
};

// A stream in memory. Growing beyond the available memory raises EStreamError
// "Out of memory while expanding memory stream".
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t newSize) override;

  std::uint8_t* Memory() { return reinterpret_cast<std::uint8_t*>(FData.data()); }
  const std::uint8_t* Memory() const { return reinterpret_cast<const std::uint8_t*>(FData.data()); }
  // The whole content as bytes.
  std::string_view View() const { return FData; }
  TBytes Bytes() const { return TBytes(FData.begin(), FData.end()); }
  void Clear();
  // Reserves room for at least capacity bytes.
  void SetCapacity(std::int64_t capacity);

  // Replaces the content with the whole of source (read from its start) / of the file;
  // the position becomes 0.
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  // Writes the whole content to dest at its position / to a new file.
  void SaveToStream(TStream& dest) const;
  void SaveToFile(const std::string& fileName) const;

 protected:
  std::string FData;
  std::int64_t FPos = 0;
};

// A memory stream whose content is a string (bytes; for text, UTF-8).
class TStringStream : public TMemoryStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string initial) { FData = std::move(initial); }
  const std::string& DataString() const { return FData; }
};

// A memory stream that accepts `limit` bytes in all and then raises EWriteError, as a
// full disk would: the bytes up to the limit are stored, the rest refused.
class TFailingStream : public TMemoryStream {
 public:
  explicit TFailingStream(std::int64_t limit) : FLimit(limit) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Limit() const { return FLimit; }
  // Bytes accepted so far (all writes, wherever the position was).
  std::int64_t Written() const { return FWritten; }

 private:
  std::int64_t FLimit;
  std::int64_t FWritten = 0;
};

}  // namespace dvl
