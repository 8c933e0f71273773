/*
 * Checks the file, temporary, memory, string and failing streams by writing known bytes, moving
 * the position and comparing what comes back. The file stream holds data in a 256 KiB buffer and
 * hands long outputs to a background thread, so many tests pick sizes around that buffer or look
 * at the file before and after a flush or close. Results on disk are read with the standard
 * library and not with the stream under test. Failures are provoked with /dev/full, missing
 * folders, share locks and a file size limit.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Files.h"

using namespace dvl;

namespace {

// A fresh folder per test, removed afterwards.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/dvl_streams_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // The slash at the end lets the tests append a file name directly.
    dir = std::string(tmpl) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Goes round TFileStream, so it shows what has really reached the file and not what a stream
  // still buffers. A file that cannot be opened also gives an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream is destroyed at the end of the statement, so the content is in the file
    // when the function returns.
    std::ofstream(path, std::ios::binary) << content;
  }

  std::string dir;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Without i / 251 the bytes would repeat every 256 positions, and a block written at an offset
  // wrong by a multiple of 256 would go unnoticed. With it byte 0 is 0 and byte 256 is 1. A
  // shorter pattern is the start of a longer one, which the tests use for comparison.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

}  // namespace

// Writing and reading in pieces of every size around the 256 KiB buffer and half of it gives
// the bytes back.
TEST_F(FileStreamTest, PiecesOfAnySizeRoundTrip) {
  // Long enough to fill the 262144-byte buffer twice and leave 75712 bytes over.
  const std::string data = Pattern(600000);
  // Write piece sizes, used in turn.
  const std::vector<std::vector<size_t>> pieces = {{1},      {7},      {4096},   {131071}, {131072}, {262143},
                                                   {262144}, {262145}, {600000}, {3, 140000}};
  for (const std::vector<size_t>& writePieces : pieces) {
    for (size_t readPiece : {size_t{1}, size_t{1000}, size_t{270000}}) {
      SCOPED_TRACE("write " + testing::PrintToString(writePieces) + " read " + std::to_string(readPiece));
      const std::string path = dir + "round.bin";
      {
        TFileStream f(path, fmCreate);
        size_t k = 0;
        for (size_t i = 0; i < data.size();) {
          // Takes the piece sizes in rotation and cuts the last piece to what is left. {3, 140000}
          // thus alternates a tiny write with one larger than half the buffer.
          size_t n = std::min(writePieces[k++ % writePieces.size()], data.size() - i);
          f.WriteBuffer(data.data() + i, static_cast<std::int64_t>(n));
          i += n;
        }
        EXPECT_EQ(f.Size(), static_cast<std::int64_t>(data.size()));  // pending bytes count
        f.Close();
      }
      EXPECT_EQ(ReadFile(path), data);
      TFileStream f(path, fmOpenRead);
      std::string back;
      std::string buf(readPiece, '\0');
      // A read may return fewer bytes than asked for, so only n bytes are appended; 0 marks the
      // end. With 270000-byte reads the last one brings 60000.
      for (std::int64_t n; (n = f.Read(buf.data(), static_cast<std::int64_t>(readPiece))) > 0;)
        back.append(buf, 0, static_cast<size_t>(n));
      EXPECT_EQ(back, data);
    }
  }
}

// Seeks, overwrites and reads on one stream see each other's effects before any flush.
TEST_F(FileStreamTest, MixedSeekWriteReadIsConsistent) {
  const std::string path = dir + "mixed.bin";
  TFileStream f(path, fmCreate);
  f.WriteString("hello world");
  f.SetPosition(0);
  EXPECT_EQ(f.ReadString(5), "hello");  // the read buffer now holds the whole file
  f.SetPosition(6);
  f.WriteString("WORLD");               // changes bytes the read buffer holds
  f.SetPosition(0);
  EXPECT_EQ(f.ReadString(100), "hello WORLD");
  // The file has 11 bytes, so five before the end is position 6. Writing the six bytes of "there!"
  // there makes it 12 long.
  EXPECT_EQ(f.Seek(-5, soEnd), 6);
  f.WriteString("there!");
  EXPECT_EQ(f.Size(), 12);
  f.Seek(14, soBeginning);  // past the end: the gap reads as zeros
  f.WriteString("x");
  f.Close();
  // Bytes 12 and 13 are the gap and 14 is the x. The length 15 is given because the literal
  // contains zeros.
  EXPECT_EQ(ReadFile(path), std::string("hello there!\0\0x", 15));

  // A large write replaces bytes that an earlier read buffered.
  {
    TFileStream big(dir + "big.bin", fmCreate);
    big.WriteString(Pattern(600000));
    big.SetPosition(0);
    EXPECT_EQ(big.ReadString(3), Pattern(3));
    big.SetPosition(0);
    big.WriteString(std::string(300000, 'z'));
    // Old buffered bytes would show the pattern here and not "zzz".
    big.SetPosition(1);
    EXPECT_EQ(big.ReadString(3), "zzz");
  }

  TFileStream g(path, fmOpenReadWrite);
  g.SetSize(5);
  // Setting the size also moves the position to the new end, although nothing has been read or
  // written yet.
  EXPECT_EQ(g.Position(), 5);
  EXPECT_EQ(g.Size(), 5);
  g.SetPosition(0);
  EXPECT_EQ(g.ReadRemaining(), "hello");
  EXPECT_THROW(g.Seek(-1, soBeginning), EStreamError);
}

TEST_F(FileStreamTest, OpenModes) {
  const std::string path = dir + "modes.txt";
  WriteFile(path, "0123456789");
  {
    TFileStream f(path, fmOpenWrite);  // keeps the content
    f.WriteString("ab");
  }
  EXPECT_EQ(ReadFile(path), "ab23456789");
  {
    TFileStream f(path, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_THROW(f.WriteString("x"), EWriteError);  // not opened for writing
  }
  {
    TFileStream f(path, fmCreate);  // truncates
    EXPECT_EQ(f.Size(), 0);
  }
  EXPECT_EQ(ReadFile(path), "");
  // Backslashes are folder separators.
  ForceDirectories(dir + "sub");
  { TFileStream f(dir + "sub\\x.txt", fmCreate); }
  EXPECT_TRUE(FileExists(dir + "sub/x.txt"));
}

TEST_F(FileStreamTest, OpenFailuresNameThePathAndTheReason) {
  struct Case {
    std::string path;
    TFileMode mode;
    bool create;
    std::string message;
  };
  const Case cases[] = {
      {dir + "missing/y.txt", fmCreate, true, "Cannot create file \"" + dir + "missing/y.txt\". No such file or directory"},
      {dir + "absent.txt", fmOpenRead, false, "Cannot open file \"" + dir + "absent.txt\". No such file or directory"},
      {dir, fmOpenRead, false, "Cannot open file \"" + dir + "\". Is a directory"},
      {dir, fmCreate, true, "Cannot create file \"" + dir + "\". Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // Which exception arrives depends on the mode: each handler checks the create flag, so a
      // failed create reported as a failed open does not pass.
      TFileStream f(c.path, c.mode);
      ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(c.create);
      EXPECT_EQ(e.Message(), c.message);
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(c.create);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(FileStreamTest, ShareModesLockAgainstEachOther) {
  const std::string path = dir + "locked.txt";
  WriteFile(path, "keep me");
  // Both opens happen in one process, so the lock has to work between streams and not just between
  // processes.
  TFileStream owner(path, fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW((TFileStream(path, fmOpenRead | fmShareDenyWrite)), EFOpenError);
  try {
    // The lock must be obtained before the file is truncated; otherwise a refused create would
    // already have destroyed the content that is checked below.
    TFileStream f(path, fmCreate | fmShareExclusive);
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("in use by another process"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ReadFile(path), "keep me");  // the refused create did not truncate it
  // A stream that denies nothing can still read while the exclusive owner is open.
  TFileStream reader(path, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(reader.ReadRemaining(), "keep me");
}

// A full device: buffered bytes fail at Close, large writes at once; the destructor is quiet.
TEST_F(FileStreamTest, WriteFailuresRaiseEWriteErrorNamingThePath) {
  {
    // Each write to this device fails with "no space left", but three bytes stay in the buffer, so
    // WriteString succeeds and the error appears only at Close.
    TFileStream f("/dev/full", fmOpenWrite);
    f.WriteString("abc");
    try {
      f.Close();
      ADD_FAILURE() << "no exception";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Error writing file \"/dev/full\". No space left on device");
    }
    // A failed Close still leaves the stream closed: closing again does nothing, and writing is
    // refused.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_NO_THROW(f.Close());
    EXPECT_THROW(f.WriteString("x"), EStreamError);
  }
  {
    TFileStream f("/dev/full", fmOpenWrite);
    std::string big(300000, 'x');  // a large write goes to the file at once
    EXPECT_THROW(f.WriteString(big), EWriteError);
    EXPECT_THROW(f.Close(), EWriteError);  // the failure is reported again on close
  }
  {
    TFileStream f("/dev/full", fmOpenWrite);
    f.WriteString("abc");
    EXPECT_THROW(f.FlushToDisk(), EWriteError);
  }
  // An exception leaving a destructor would end the program, so an unsaved buffer that cannot be
  // written is dropped without a report. Callers who need to know must call Close themselves.
  EXPECT_NO_THROW({
    TFileStream f("/dev/full", fmOpenWrite);
    f.WriteString("dropped by the destructor");
  });
}

TEST_F(FileStreamTest, FlushToDiskWritesThroughWithoutClosing) {
  const std::string path = dir + "flushed.txt";
  TFileStream f(path, fmCreate);
  f.WriteString("row 1\r\n");
  EXPECT_EQ(ReadFile(path), "");  // still buffered
  f.FlushToDisk();
  EXPECT_EQ(ReadFile(path), "row 1\r\n");
  f.WriteString("row 2\r\n");
  f.Close();
  EXPECT_EQ(ReadFile(path), "row 1\r\nrow 2\r\n");
}

// Pipes cannot seek or pwrite; the stream writes them in order.
TEST_F(FileStreamTest, NonSeekableOutput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // Opening the descriptor through /proc gives the stream its own handle on the pipe. The
    // original is then closed so that the stream holds the last write end, and closing it lets the
    // reader see the end of the data.
    TFileStream f("/proc/self/fd/" + std::to_string(fds[1]), fmOpenWrite);
    ::close(fds[1]);
    f.WriteString("through ");
    f.WriteString("a pipe");
    EXPECT_EQ(f.Position(), 14);
    EXPECT_THROW(f.Seek(0, soBeginning), EStreamError);
    EXPECT_NO_THROW(f.FlushToDisk());
    f.Close();
  }
  // The write end is already closed, but the 14 bytes wait in the pipe because fds[0] has stayed
  // open. So little data needs no second thread.
  TFileStream reader("/proc/self/fd/" + std::to_string(fds[0]), fmOpenRead);
  ::close(fds[0]);
  EXPECT_EQ(reader.ReadRemaining(), "through a pipe");
}

// Long outputs write their full buffers behind, in a thread: the bytes, sizes, seeks and reads
// are those of a stream writing itself, for files and pipes, and failures still surface.
TEST_F(FileStreamTest, LongOutputsWriteBehindInOrder) {
  const std::string data = Pattern(3000000);
  const std::vector<size_t> pieces = {1, 4096, 65537, 333, 20000};
  // Writes data[from, to) at the current position of the stream, which the caller must have set to
  // match from.
  const auto writeAll = [&](TFileStream& f, size_t from, size_t to) {
    for (size_t i = from, k = 0; i < to; ++k) {
      const size_t n = std::min(pieces[k % pieces.size()], to - i);
      f.WriteBuffer(data.data() + i, static_cast<std::int64_t>(n));
      i += n;
      // Five piece sizes against every seventh call means the hand-over follows each size in turn,
      // from 1 byte to 65537.
      if (k % 7 == 0) f.HandOver();
    }
  };
  const std::string path = dir + "long.bin";
  {
    TFileStream f(path, fmCreate);
    writeAll(f, 0, 2000000);
    EXPECT_EQ(f.Size(), 2000000);
    f.SetPosition(1000);
    EXPECT_EQ(f.ReadString(5), data.substr(1000, 5));
    // Reading has moved the position to 1005; without this the second part would overwrite earlier
    // bytes.
    f.SetPosition(2000000);
    writeAll(f, 2000000, data.size());
    f.Close();
  }
  EXPECT_EQ(ReadFile(path), data);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string piped;
  // A pipe holds far less than 3000000 bytes, so the writer would block for good unless something
  // drains it at the same time.
  std::thread reader([&] {
    TFileStream in("/proc/self/fd/" + std::to_string(fds[0]), fmOpenRead);
    ::close(fds[0]);
    piped = in.ReadRemaining();
  });
  {
    TFileStream out("/proc/self/fd/" + std::to_string(fds[1]), fmOpenWrite);
    ::close(fds[1]);
    writeAll(out, 0, data.size());
    out.Close();
  }
  // piped belongs to the reader thread until the join; reading it earlier would be a data race.
  reader.join();
  EXPECT_EQ(piped, data);

  // A file size limit makes a write fail once the stream writes behind.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ would by default end the process when the limit is passed. When it is ignored, the
  // write fails with an error the stream can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // The limit is 1048576 bytes, well below the 3000000 written. Only the soft limit is lowered, so
  // it can be raised again afterwards.
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string error;
  {
    TFileStream f(dir + "limited.bin", fmCreate);
    try {
      writeAll(f, 0, data.size());
    } catch (const EWriteError& e) {
      error = e.Message();
    }
    EXPECT_THROW(f.Close(), EWriteError);  // raised while writing, and again on closing
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the handler apply to the whole process, so both are put back before the check
  // and before other tests run.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(error.find("limited.bin\". File too large"), std::string::npos) << error;
}

TEST(TemporaryFileStream, ANamedOneLivesInTheTempFolderAndIsDeletedWhenFreed) {
  std::string name;
  {
    TTemporaryFileStream t(true);
    name = t.FileName();
    EXPECT_EQ(ExtractFilePath(name), GetTempDir());
    EXPECT_EQ(ExtractFileName(name).substr(0, 3), "DVL");
    EXPECT_TRUE(FileExists(name));
    t.WriteString(std::string(100000, 'r'));
    t.SetPosition(0);
    EXPECT_EQ(t.ReadRemaining().size(), 100000u);
    // Created while the first one still exists, so the two names have to differ.
    TTemporaryFileStream other(true);
    EXPECT_NE(other.FileName(), name);
  }
  EXPECT_FALSE(FileExists(name));
}

TEST(TemporaryFileStream, AnUnnamedOneLeavesNoFileInTheTempFolder) {
  TTemporaryFileStream t;
  EXPECT_EQ(t.FileName(), "");
  t.WriteString(std::string(100000, 'r'));
  t.SetPosition(0);
  EXPECT_EQ(t.ReadRemaining(), std::string(100000, 'r'));
  struct stat st {};
  // The file has no path to ask about, so its state is read through the open handle.
  ASSERT_EQ(::fstat(t.Handle(), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);  // no name links to it
  // Only the owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MemoryStream, PositionsSizesAndGaps) {
  TMemoryStream m;
  m.WriteString("abc");
  m.Seek(2, soEnd);  // beyond the end
  m.WriteString("z");
  EXPECT_EQ(m.View(), std::string_view("abc\0\0z", 6));
  m.SetPosition(1);
  m.WriteString("XY");  // overwrite inside
  EXPECT_EQ(m.View(), std::string_view("aXY\0\0z", 6));
  m.SetSize(2);  // shrinking pulls the position back
  // The position was 3 after writing two bytes at 1, which is past the new size of 2.
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(m.Size(), 2);
  m.SetPosition(0);
  char buf[8];
  EXPECT_EQ(m.Read(buf, 8), 2);
  // Read reports a short count, while ReadBuffer insists on the full count and raises at the end
  // of the data.
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(m.Seek(-3, soEnd), EStreamError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST_F(FileStreamTest, MemoryStreamFilesAndCopies) {
  TMemoryStream m;
  m.WriteString(Pattern(70000));
  m.SaveToFile(dir + "m.bin");
  TMemoryStream back;
  // The old content must be replaced by the load, not kept in front of or behind the new bytes.
  back.WriteString("old content");
  back.LoadFromFile(dir + "m.bin");
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(back.View(), m.View());
  EXPECT_THROW(back.LoadFromFile(dir + "none.bin"), EFOpenError);

  // CopyFrom: a count copies from the position; 0 copies the whole source from its start.
  TStringStream dest;
  m.SetPosition(10);
  EXPECT_EQ(dest.CopyFrom(m, 5), 5);
  EXPECT_EQ(dest.DataString(), Pattern(70000).substr(10, 5));
  EXPECT_EQ(m.Position(), 15);
  TFileStream file(dir + "m.bin", fmOpenRead);
  file.SetPosition(100);
  // The position 100 set above is ignored for a count of 0, so all 70000 bytes arrive.
  EXPECT_EQ(dest.CopyFrom(file, 0), 70000);
  EXPECT_EQ(dest.DataString().substr(5), Pattern(70000));
  file.SetPosition(69990);
  // Only 10 bytes remain from 69990, so a count of 20 cannot be met and raises; the same holds for
  // a memory source below.
  EXPECT_THROW(dest.CopyFrom(file, 20), EReadError);
  m.SetPosition(69990);
  EXPECT_THROW(dest.CopyFrom(m, 20), EReadError);
}

TEST(FailingStream, AcceptsTheLimitThenRaises) {
  TFailingStream s(10);
  s.WriteString("123456");
  try {
    // Six bytes are in already, so four of these six still fit: "789a" is kept and then the write
    // raises.
    s.WriteString("789abc");
    ADD_FAILURE() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_NE(e.Message().find("No space left"), std::string::npos);
  }
  EXPECT_EQ(s.Written(), 10);
  EXPECT_EQ(s.View(), "123456789a");
  EXPECT_THROW(s.WriteString("b"), EWriteError);
  TStringStream src("payload");
  TFailingStream zero(0);
  EXPECT_THROW(zero.CopyFrom(src, 0), EWriteError);
}
