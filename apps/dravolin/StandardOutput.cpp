/*
 * Presents standard output as a stream that can only be appended to. FWritten counts the bytes
 * sent and serves as both position and size, so Seek and SetSize succeed only when asked for the
 * place already reached.
 */
#include "apps/dravolin/StandardOutput.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace dvl::cmd {

namespace {

[[noreturn]] void CannotGoBack() { throw EStreamError("standard output is written in sequence; it cannot go back"); }

}  // namespace

std::int64_t TStandardOutputStream::Read(void*, std::int64_t) {
  throw EReadError("standard output cannot be read");
}

std::int64_t TStandardOutputStream::Write(const void* buffer, std::int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  std::int64_t left = count;
  while (left > 0) {
    // A pipe may take fewer bytes than offered; the loop then sends the rest.
    const ssize_t n = ::write(1, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError("Error writing standard output. " + SysErrorMessage(errno));
    }
    p += n;
    left -= n;
  }
  FWritten += count;
  return count;
}

std::int64_t TStandardOutputStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Current position and end coincide: after 100 bytes, offset 0 from either gives 100.
  const std::int64_t target = origin == soBeginning ? offset : FWritten + offset;
  if (target != FWritten) CannotGoBack();
  return FWritten;
}

void TStandardOutputStream::SetSize(std::int64_t newSize) {
  if (newSize != FWritten) CannotGoBack();
}

}  // namespace dvl::cmd
