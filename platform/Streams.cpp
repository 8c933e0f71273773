/*
 * Moves bytes between callers and files, pipes, temporary files and memory behind one stream
 * interface. A file stream has one buffer that holds either read-ahead or unwritten bytes,
 * FBufDirty telling which, and gives its own position with each read or write of a seekable file.
 * Full buffers are first written by the caller's thread, later by a helper thread that has one
 * block in flight. Reading, seeking and resizing therefore finish pending writes first. A failed
 * background write shows up in a later call and again in Close(), which callers must call
 * themselves to learn of it, because the destructors swallow exceptions.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/Files.h"

namespace dvl {

namespace {

// Half of this is also a threshold: a write of 131072 bytes or more skips the buffer, and a
// handed-over buffer of that length counts as full.
constexpr std::int64_t kFileBufferSize = 256 * 1024;
// Full buffers a stream writes itself before it writes behind in a thread: small files never
// start one.
constexpr int kWriteBehindAfter = 4;
constexpr std::int64_t kCopyChunk = 64 * 1024;

// The size matters for soEnd only, so callers may pass 0 otherwise. The result can be negative and
// is checked by the callers: offset -10 from soEnd with size 100 gives 90, with size 5 it gives
// -5.
std::int64_t NewPosition(std::int64_t offset, TSeekOrigin origin, std::int64_t pos,
                         std::int64_t size) {
  switch (origin) {
    case soBeginning: return offset;
    case soCurrent: return pos + offset;
    case soEnd: return size + offset;
  }
  return offset;
}

}  // namespace

// ---------------------------------------------------------------- TStream

std::int64_t TStream::Size() {
  // The last of the three seeks restores the position. TFileStream needs its own version, as its
  // Seek() calls Size() for soEnd.
  std::int64_t pos = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// All or an exception: after a short read the bytes that did arrive are consumed and the position
// has moved.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Zero or less means the whole source from its beginning, wherever it stood; a positive count
  // starts at its current position.
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // A memory source is written straight from its memory.
  auto* mem = dynamic_cast<TMemoryStream*>(&source);
  // A stream copied into itself takes the loop below, since growing its memory could move the very
  // bytes being written.
  if (mem != nullptr && static_cast<TStream*>(mem) != this) {
    std::int64_t pos = mem->Position();
    // Checked before anything is written, so a short memory source leaves this stream untouched,
    // whereas the loop below may already have copied some chunks. A position past the end makes
    // the difference negative and fails too.
    if (count > mem->Size() - pos) throw EReadError("Stream read error");
    WriteBuffer(mem->Memory() + pos, count);
    mem->Seek(count, soCurrent);
    return count;
  }
  // A count of 150000 goes in chunks of 65536, 65536 and 18928; a small count allocates only what
  // it needs.
  std::vector<char> buf(static_cast<size_t>(std::min(count, kCopyChunk)));
  for (std::int64_t left = count; left > 0;) {
    std::int64_t n = std::min(left, kCopyChunk);
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

std::string TStream::ReadString(std::int64_t count) {
  std::string result;
  if (count <= 0) return result;
  // A pipe reports its position as its size, which makes this 0 and leaves all the reading to the
  // loop below.
  const std::int64_t available = Size() - Position();
  if (available > 0) {
    // The bound by what is available lets ReadRemaining() pass the largest count without
    // allocating that much. The second resize cuts the string to what was really read.
    result.resize(static_cast<size_t>(std::min(count, available)));
    result.resize(static_cast<size_t>(Read(result.data(), static_cast<std::int64_t>(result.size()))));
  }
  // Streams that cannot tell their size (pipes) or that grew meanwhile.
  char buf[16 * 1024];
  while (static_cast<std::int64_t>(result.size()) < count) {
    std::int64_t want = std::min<std::int64_t>(sizeof buf, count - static_cast<std::int64_t>(result.size()));
    std::int64_t n = Read(buf, want);
    if (n <= 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  return result;
}

std::string TStream::ReadRemaining() { return ReadString(std::numeric_limits<std::int64_t>::max()); }

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : FFileName(NormalizePath(fileName)) {
  // The mode has three parts: the high byte asks for creation, the two lowest bits give the access
  // and 0x00F0 the sharing. Creation ignores the access bits and opens for reading and writing.
  const bool create = (mode & 0xFF00) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    // Truncated only once the lock is held, so a locked file is left alone.
    flags |= O_RDWR | O_CREAT;
  } else {
    switch (mode & 0x0003) {
      case fmOpenRead: flags |= O_RDONLY; break;
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: RaiseFileOpenError(FFileName, EINVAL);
    }
  }
  // Must not return: the code after each call relies on the exception, as the descriptor is
  // unusable or closed by then.
  auto fail = [&](int errnum) {
    if (create) RaiseFileCreateError(FFileName, errnum);
    RaiseFileOpenError(FFileName, errnum);
  };

  int fd;
  do fd = ::open(FFileName.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno);

  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  // A directory can be opened read-only without an error, so it has to be refused here.
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(EISDIR);
  }
  int lock = 0;
  // These locks are advisory: they hold off only openers that ask for a lock as well. Several
  // fmShareDenyWrite streams can share a file; the two exclusive modes admit no other lock.
  switch (mode & 0x00F0) {
    case fmShareExclusive:
    case fmShareDenyRead: lock = LOCK_EX; break;
    case fmShareDenyWrite: lock = LOCK_SH; break;
    default: break;
  }
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    // Saved first because close() may change errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      std::string text = "\"" + FFileName + "\". The file is in use by another process";
      if (create) throw EFCreateError("Cannot create file " + text);
      throw EFOpenError("Cannot open file " + text);
    }
    fail(err);
  }
  // Only regular files are truncated; devices and pipes would refuse it. When fstat() failed the
  // kind is unknown and truncation is tried.
  if (create && (!known || S_ISREG(st.st_mode)) && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    fail(err);
  }
  // Set last: the destructor does not run when a constructor throws, so each failure above closes
  // the descriptor itself.
  FFd = fd;
  FWritable = create || (mode & 0x0003) != fmOpenRead;
  Init();
}

// Takes over fd, which Close() or the destructor will close.
TFileStream::TFileStream(int fd, std::string fileName) : FFd(fd), FFileName(std::move(fileName)) { Init(); }

TFileStream::~TFileStream() {
  try {
    Close();
  } catch (...) {
    // Close() on the success path is where a failed write is reported.
  }
}

void TFileStream::Init() {
  // Pipes fail this call. For them FPos just counts the bytes passed; for seekable files the
  // descriptor's own offset is not used, so starting at 0 means the start of the file wherever
  // that offset stands.
  FSeekable = ::lseek(FFd, 0, SEEK_CUR) >= 0;
  FPos = 0;
}

void TFileStream::CheckOpen() const {
  if (FFd < 0) throw EStreamError("File \"" + FFileName + "\" is closed");
}

void TFileStream::RaiseWrite(int errnum) {
  // The first failure is kept for Close(), while the exception names the current one.
  if (FWriteErrno == 0) FWriteErrno = errnum;
  throw EWriteError("Error writing file \"" + FFileName + "\". " + SysErrorMessage(errnum));
}

namespace {

// Writes all count bytes (at offset, when seekable); 0 or the errno of the failure.
int WriteAll(int fd, bool seekable, const char* p, std::int64_t count, std::int64_t offset) {
  // The system may take part of a block: if 200000 of 300000 bytes are written, the next round
  // sends the other 100000 from 200000 further on.
  while (count > 0) {
    ssize_t n = seekable ? ::pwrite(fd, p, static_cast<size_t>(count), offset)
                         : ::write(fd, p, static_cast<size_t>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // no progress: the device is full
    p += n;
    count -= n;
    offset += n;
  }
  return 0;
}

}  // namespace

// Runs in the caller's thread, with no block in flight; otherwise bytes could reach a pipe out of
// order.
void TFileStream::RawWrite(const void* buffer, std::int64_t count, std::int64_t offset) {
  if (const int err = WriteAll(FFd, FSeekable, static_cast<const char*>(buffer), count, offset)) RaiseWrite(err);
}

// One block at a time in flight: the stream hands over its full buffer (taking the spare one
// back) and waits for the block before only when that is still being written.
class TFileStream::TWriteBehind {
 public:
  TWriteBehind(int fd, bool seekable) : FFd(fd), FSeekable(seekable), FThread([this] { Run(); }) {}
  // A block already started is still written, because Run() looks at FBusy before it ends. Its
  // error is lost unless Wait() fetched it before.
  ~TWriteBehind() {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

  // Waits for the block in flight; the errno of its failure, or 0.
  int Wait() {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return !FBusy; });
    const int err = FErrno;
    // Cleared so that one failure is not raised for the next block too; RaiseWrite() is what
    // remembers it.
    FErrno = 0;
    return err;
  }

  // Starts writing the first len bytes of block at offset; block gets the spare buffer back.
  // Only after Wait().
  void Start(std::vector<char>& block, std::int64_t len, std::int64_t offset) {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      // Swaps the storage without copying bytes. The first caller gets an empty vector back and
      // has to size it.
      FBlock.swap(block);
      FLen = len;
      FOffset = offset;
      FBusy = true;
    }
    FChanged.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [&] { return FBusy || FStop; });
      if (!FBusy) return;
      // The write runs unlocked so that the stream can fill its other buffer meanwhile. The
      // block's fields stay put, since Start() must follow a Wait() that saw FBusy false.
      lock.unlock();
      const int err = WriteAll(FFd, FSeekable, FBlock.data(), FLen, FOffset);
      lock.lock();
      FErrno = err;
      FBusy = false;
      FChanged.notify_all();
    }
  }

  const int FFd;
  const bool FSeekable;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<char> FBlock;
  std::int64_t FLen = 0, FOffset = 0;
  bool FBusy = false, FStop = false;
  int FErrno = 0;
  std::thread FThread;  // last: starts once the rest is set up
};

void TFileStream::CompleteWriteBehind() {
  if (FBehind == nullptr) return;
  if (const int err = FBehind->Wait()) RaiseWrite(err);
}

// Returns less than count only at the end of the input. On a pipe it therefore waits for the full
// count or the end.
std::int64_t TFileStream::RawRead(void* buffer, std::int64_t count, std::int64_t offset) {
  char* p = static_cast<char*>(buffer);
  std::int64_t total = 0;
  while (total < count) {
    ssize_t n = FSeekable ? ::pread(FFd, p + total, static_cast<size_t>(count - total), offset + total)
                          : ::read(FFd, p + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Error reading file \"" + FFileName + "\". " + SysErrorMessage(errno));
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Afterwards no write is pending in the buffer or in the thread. Read-ahead, which is not dirty,
// survives.
void TFileStream::FlushWriteBuffer() {
  HandOverWriteBuffer();
  CompleteWriteBehind();
}

void TFileStream::HandOverWriteBuffer() {
  if (!FBufDirty) return;
  std::int64_t len = FBufLen;
  FBufDirty = false;
  FBufLen = 0;  // on failure the bytes are dropped; Close() reports the failure again
  if (len <= 0) return;
  // The first four buffers at least half full are written directly, about 1 MiB at most; the fifth
  // starts the thread. Smaller ones, from frequent flushes, do not count.
  if (FBehind == nullptr && len >= kFileBufferSize / 2 && ++FFullHandOvers > kWriteBehindAfter)
    FBehind = std::make_unique<TWriteBehind>(FFd, FSeekable);
  if (FBehind == nullptr) return RawWrite(FBuffer.data(), len, FBufStart);
  // Start() needs the thread idle. A failure of the block before is raised here, and the current
  // bytes are dropped with it.
  CompleteWriteBehind();
  FBehind->Start(FBuffer, len, FBufStart);
  if (static_cast<std::int64_t>(FBuffer.size()) < kFileBufferSize) FBuffer.resize(kFileBufferSize);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  CheckOpen();
  if (count <= 0) return 0;
  // Pending bytes must be in the file before it is read, and the read-ahead needs the same buffer.
  FlushWriteBuffer();
  char* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    if (FPos >= FBufStart && FPos < FBufStart + FBufLen) {
      std::int64_t n = std::min(count - done, FBufStart + FBufLen - FPos);
      std::memcpy(out + done, FBuffer.data() + (FPos - FBufStart), static_cast<size_t>(n));
      done += n;
      FPos += n;
      continue;
    }
    // With 1000 bytes left in the buffer, a read of 300000 copies those and fetches the other
    // 299000 straight into the caller's memory.
    if (count - done >= kFileBufferSize) {  // large reads bypass the buffer
      std::int64_t n = RawRead(out + done, count - done, FPos);
      done += n;
      FPos += n;
      break;
    }
    if (FBuffer.empty()) FBuffer.resize(kFileBufferSize);
    FBufStart = FPos;
    FBufLen = RawRead(FBuffer.data(), kFileBufferSize, FPos);
    if (FBufLen == 0) break;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  CheckOpen();
  if (count <= 0) return 0;
  // Refused now rather than when the buffer is flushed.
  if (!FWritable) RaiseWrite(EBADF);
  // Large writes bypass the buffer: a caller's own block (a writer flushing its buffer)
  // goes to the file without being copied again.
  if (count >= kFileBufferSize / 2) {
    // Earlier small writes must go out before this block to keep the order.
    FlushWriteBuffer();
    FBufLen = 0;  // the read-ahead may hold bytes about to change
    RawWrite(buffer, count, FPos);
  } else {
    // A write is not split: with 250000 bytes pending, another 20000 would exceed 262144, so the
    // 250000 go out and the 20000 start a new buffer.
    if (FBufDirty && FBufLen + count > kFileBufferSize) HandOverWriteBuffer();
    if (FBuffer.empty()) FBuffer.resize(kFileBufferSize);
    if (!FBufDirty) {  // start a write buffer in place of any read-ahead
      FBufStart = FPos;
      FBufLen = 0;
      FBufDirty = true;
    }
    // Appending needs no position check: a dirty buffer ends at FPos, because every move of the
    // position flushes it first.
    std::memcpy(FBuffer.data() + FBufLen, buffer, static_cast<size_t>(count));
    FBufLen += count;
  }
  FPos += count;
  return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  CheckOpen();
  // The size is asked for only when needed, as it waits for the block in flight.
  std::int64_t pos = NewPosition(offset, origin, FPos, origin == soEnd ? Size() : 0);
  // Lets a pipe answer where it stands, and spares a flush when nothing moves.
  if (pos == FPos) return pos;
  if (pos < 0)
    throw EStreamError("Cannot seek to position " + std::to_string(pos) + " in file \"" + FFileName + "\"");
  if (!FSeekable)
    throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + SysErrorMessage(ESPIPE));
  FlushWriteBuffer();
  FPos = pos;
  return pos;
}

std::int64_t TFileStream::Size() {
  CheckOpen();
  CompleteWriteBehind();  // the file's size counts the block in flight
  if (!FSeekable) return FPos;
  struct stat st;
  if (::fstat(FFd, &st) != 0)
    throw EStreamError("Cannot read the size of file \"" + FFileName + "\". " + SysErrorMessage(errno));
  std::int64_t size = st.st_size;
  // Unwritten bytes may reach past the end: a file of 1000 bytes with 300 pending from 900 has
  // size 1200.
  if (FBufDirty) size = std::max(size, FBufStart + FBufLen);
  return size;
}

void TFileStream::SetSize(std::int64_t newSize) {
  CheckOpen();
  if (newSize < 0) throw EStreamError("Cannot set a negative size for file \"" + FFileName + "\"");
  FlushWriteBuffer();
  // The read-ahead may hold bytes beyond the new end.
  FBufLen = 0;
  if (::ftruncate(FFd, newSize) != 0) RaiseWrite(errno);
  // The position goes to the new end, unlike in a memory stream, which keeps a position that still
  // fits.
  FPos = newSize;
}

void TFileStream::Flush() {
  CheckOpen();
  FlushWriteBuffer();
}

// Does not wait for the block it gives to the thread, so that block's failure appears in a later
// call.
void TFileStream::HandOver() {
  CheckOpen();
  HandOverWriteBuffer();
}

void TFileStream::FlushToDisk() {
  // fsync() covers only what the system has already been given.
  Flush();
  // Pipes and character devices cannot be synchronised; that is not a failure.
  if (::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS) RaiseWrite(errno);
}

void TFileStream::Close() {
  if (FFd < 0) return;
  int fd = FFd;
  try {
    FlushWriteBuffer();
  } catch (...) {
    // Marked closed before the exception leaves, so the destructor does not close the descriptor
    // again.
    FFd = -1;
    FBehind.reset();
    ::close(fd);
    throw;
  }
  FFd = -1;
  // The thread must end before the descriptor is closed, as its number could be reused for another
  // file.
  FBehind.reset();
  if (::close(fd) != 0 && errno != EINTR) RaiseWrite(errno);
  // Raises again a failure that an earlier call reported, so a caller that ignored it does not
  // take the file for complete.
  if (FWriteErrno != 0) RaiseWrite(FWriteErrno);
}

// ---------------------------------------------------------------- TTemporaryFileStream

struct TTemporaryFileStream::Created {
  int fd;
  // Empty for a nameless file; the destructor then has nothing to delete.
  std::string name;
};

TTemporaryFileStream::Created TTemporaryFileStream::CreateTempFile(bool Named) {
  Created c;
  const std::string dir = GetTempDir();
  if (!Named) {
    // Such a file has no directory entry and vanishes when its last descriptor is closed. Whatever
    // the failure, the named way below is tried next.
    c.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (c.fd >= 0) return c;
  }
  // A named file; without O_TMPFILE (a file system that lacks it) it loses its name at once.
  try {
    c.fd = OpenUniqueTempFile(dir, "DVL", ".tmp", c.name);
  } catch (const EFCreateError& e) {
    throw EFCreateError("Unable to create temporary file. " + e.Message());
  }
  if (!Named) {
    ::unlink(c.name.c_str());
    c.name.clear();
  }
  return c;
}

// The file is created before the base class is built, which needs both its descriptor and its
// name.
TTemporaryFileStream::TTemporaryFileStream(bool Named) : TTemporaryFileStream(CreateTempFile(Named)) {}

TTemporaryFileStream::TTemporaryFileStream(Created created) : TFileStream(created.fd, std::move(created.name)) {}

TTemporaryFileStream::~TTemporaryFileStream() {
  try {
    Close();
  } catch (...) {
    // The content is thrown away anyway.
  }
  if (!FileName().empty()) ::unlink(FileName().c_str());
}

// ---------------------------------------------------------------- TMemoryStream

namespace {

[[noreturn]] void RaiseOutOfMemory() { throw EStreamError("Out of memory while expanding memory stream"); }

}  // namespace

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  std::int64_t size = Size();
  // The position may lie past the end after a Seek(); that reads as the end.
  if (count <= 0 || FPos >= size) return 0;
  std::int64_t n = std::min(count, size - FPos);
  std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const char* p = static_cast<const char*>(buffer);
  std::int64_t size = Size();
  try {
    if (FPos == size) {
      FData.append(p, static_cast<size_t>(count));
    } else {
      // With size 10 and position 15, five bytes make the size 20 and bytes 10 to 14 zero.
      if (FPos + count > size) FData.resize(static_cast<size_t>(FPos + count));  // a gap fills with zeros
      std::memcpy(FData.data() + FPos, p, static_cast<size_t>(count));
    }
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
  FPos += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t pos = NewPosition(offset, origin, FPos, Size());
  if (pos < 0) throw EStreamError("Cannot seek to position " + std::to_string(pos) + " in a memory stream");
  // Seeking past the end allocates nothing; the memory grows at the next write.
  FPos = pos;
  return pos;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Cannot set a negative size for a memory stream");
  try {
    FData.resize(static_cast<size_t>(newSize));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
  FPos = std::min(FPos, newSize);
}

void TMemoryStream::Clear() {
  // The swap gives the memory back, which clear() need not do.
  std::string().swap(FData);
  FPos = 0;
}

void TMemoryStream::SetCapacity(std::int64_t capacity) {
  try {
    // Reserves room without changing size or position; zero or less is ignored.
    if (capacity > 0) FData.reserve(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  std::int64_t size = source.Size();
  // The size is set first so that the source can be read straight into the memory. If it then
  // falls short, the old content is already gone.
  SetSize(size);
  FPos = 0;
  source.ReadBuffer(FData.data(), size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& dest) const {
  // Writes the whole content whatever the position, and leaves the position alone.
  dest.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
  // Closed explicitly so that a failed write is raised here; the destructor would swallow it.
  file.Close();
}

// ---------------------------------------------------------------- TFailingStream

std::int64_t TFailingStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // With a limit of 100 and 90 written, a write of 30 stores 10 bytes and then throws. Overwriting
  // counts towards the limit too, since FWritten ignores the position.
  std::int64_t accepted = std::clamp<std::int64_t>(FLimit - FWritten, 0, count);
  if (accepted > 0) {
    TMemoryStream::Write(buffer, accepted);
    FWritten += accepted;
  }
  if (accepted < count)
    throw EWriteError("Error writing stream after " + std::to_string(FWritten) +
                      " bytes. No space left on device");
  return count;
}

}  // namespace dvl
