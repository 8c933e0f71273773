// The command's standard output as the stream an export is written into (-o -).
#pragma once

#include <cstdint>

#include "platform/Streams.h"

namespace dvl::cmd {

// Writes to descriptor 1 in sequence, with write(2): straight through to a pipe, a terminal
// or a file (after what the file holds, as the shell opened it). It cannot go back: a seek
// away from the end raises EStreamError. A failed write raises EWriteError with the
// system's reason (a pipe whose reader went away: EPIPE).
class TStandardOutputStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return FWritten; }
  void SetSize(std::int64_t newSize) override;

 private:
  std::int64_t FWritten = 0;
};

}  // namespace dvl::cmd
