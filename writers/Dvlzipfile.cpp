/*
 * Writes and reads ZIP archives of stored or deflated members, with ZIP64 records where sizes,
 * offsets or counts outgrow the classic fields. The writer sends members straight to an output
 * stream: StartEntry opens each one, its bytes follow whole or block by block through a
 * compressor, and Finish ends the archive with a directory made from the entries kept so far. The
 * archive class holds its members compressed in memory; loading inflates each member once before
 * it keeps any, and saving passes the compressed bytes on unchanged. Both share the name rules,
 * the CRC helper and the DOS time conversion.
 */
#include "writers/Dvlzipfile.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <unistd.h>

#include "platform/DateTime.h"
#include "platform/StringList.h"

namespace dvl {

namespace {

// Signatures go out low byte first, so kLocalSig becomes the bytes 50 4B 03 04, which begin with
// the letters PK.
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kEnd64Sig = 0x06064B50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064B50;
constexpr std::uint32_t kDescriptorSig = 0x08074B50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// The id of the extra block that reserves room in a streamed member's local header for the
// ZIP64 sizes; no reader gives it a meaning, and it becomes a ZIP64 block when needed.
constexpr std::uint16_t kReserveExtraId = 0x4456;
// With this bit set, the CRC and sizes follow the member's data in a descriptor, because they were
// not known when the local header was written.
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// Format versions times ten: 2.0 covers deflated members, 4.5 is what a reader must support for
// ZIP64.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// The largest value of a field doubles as the marker for "look in the ZIP64 record". The tests
// below therefore use >=, as a size of exactly 4,294,967,295 cannot stand in the classic field
// either.
constexpr std::uint32_t k32 = 0xFFFFFFFFu;
constexpr std::uint16_t k16 = 0xFFFFu;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEnd64LocatorSize = 20;
// A streamed member is compressed in blocks of this size.
constexpr std::size_t kBlockSize = 256 * 1024;
// Deflate's window: a match reaches back at most 32 KiB, so priming a block with more would gain
// nothing.
constexpr std::size_t kDictionarySize = 32 * 1024;
// Deflate cannot expand data by more than about 1032 to 1; a member that claims more is lying.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// What zlib gives for no input: one empty final block with fixed codes.
constexpr char kEmptyDeflate[] = "\x03\x00";

// ZIP fields are little-endian, and shifting gives that order on any machine. Put16 of 0x1234
// appends 34, then 12.
void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned 32 bits before the shifts; as int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}

// Makes the key by which duplicate names are found. Only A to Z are folded, whatever the locale.
// SameName has to fold in the same way, or the archive class could hold two names that the writer
// refuses as duplicates.
std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Gives the same answer as comparing two LowerAscii results, but makes no copies, since a lookup
// may run it once per member.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Why a member name may not stand in an archive we write or read, or empty when it may:
// a name is relative, has no ".." step and no NUL, so that extracting it cannot leave the
// folder it is extracted into.
std::string NameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  // Both headers keep the name length in 16 bits, so a longer name could not be recorded.
  if (name.size() > 0xFFFF) return "the name is longer than 65 535 bytes";
  if (name.find('\0') != std::string_view::npos) return "the name holds a NUL byte";
  if (name[0] == '/' || name[0] == '\\') return "the name is an absolute path";
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return "the name starts with a drive letter";
  // Walks the steps between slashes of either kind. Only a step that is exactly ".." is refused:
  // "a/../b" and "a/.." fail, "a..b/c" passes.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "the name climbs out of its folder with \"..\"";
    start = end + 1;
  }
  return {};
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the stream can go back to patch a header: files on disk and memory streams can,
// pipes and terminals cannot.
bool CanSeek(TStream& s) {
  // A file is asked through its handle, as lseek fails on a pipe. Other streams are probed by
  // moving, and the second Seek puts the position back. An EStreamError on the way means no; other
  // exceptions pass on to the caller.
  try {
    if (auto* f = dynamic_cast<TFileStream*>(&s)) return f->IsOpen() && ::lseek(f->Handle(), 0, SEEK_CUR) >= 0;
    // Going to the same place proves nothing: step one byte on and back.
    const std::int64_t p = s.Position();
    s.Seek(p + 1, soBeginning);
    s.Seek(p, soBeginning);
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

[[noreturn]] void ZlibFailure(const char* what, int code, const char* msg) {
  throw EZipFileError(std::string("ZIP archive: zlib could not ") + what + " (" +
                      (msg ? msg : zError(code)) + ")");
}

// Negative window bits ask zlib for raw deflate, without the zlib header and checksum, which is
// what a ZIP member holds. The zeroed structure selects zlib's own allocator. After a failure
// there is nothing to release, so deflateEnd belongs only after a successful return.
void InitDeflate(z_stream& z, int level) {
  std::memset(&z, 0, sizeof z);
  const int rc = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) ZlibFailure("start compressing", rc, nullptr);
}

// Deflates all of in (flush as zlib takes it) and appends the output to out.
void DeflateInto(z_stream& z, std::string_view in, int flush, std::string& out) {
  // zlib takes a non-const pointer but does not write to the input. The length must fit a uInt;
  // the callers pass at most 1 MiB at a time.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::size_t used = out.size();
  for (;;) {
    // Keeps at least 16 KiB free before each call. With 190,000 of 200,000 bytes used only 10,000
    // are left, so the buffer grows to the larger of 255,536 and 300,000. Growing by half keeps
    // the copies few when the output is large.
    if (out.size() - used < 16 * 1024) out.resize(std::max<std::size_t>(used + 64 * 1024, out.size() * 3 / 2));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    const uInt before = z.avail_out;
    // Z_BUF_ERROR is not treated as a failure: it says only that the call had nothing to do, which
    // happens when the call before filled the buffer exactly.
    const int rc = deflate(&z, flush);
    used += before - z.avail_out;
    if (rc == Z_STREAM_ERROR) ZlibFailure("compress", rc, z.msg);
    // Finishing is over at the end mark of the stream. Otherwise zlib is done once it has taken
    // all input and left room in the output; a full buffer may mean that more is waiting.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  out.resize(used);
}

}  // namespace

// Continues a running CRC: start with 0 and pass each result to the next call. zlib's length is a
// uInt, so the data goes in pieces of at most 1 GiB; 2.5 GiB takes three rounds. Empty data
// returns crc unchanged.
std::uint32_t ZipCrc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, p, n));
    p += n;
    size -= n;
  }
  return crc;
}

// Packs date and time into two 16-bit words, the date above. 2024-03-05 14:30:59 gives the date 44
// << 9 | 3 << 5 | 5 = 22629 and the time 14 << 11 | 30 << 5 | 29 = 29661; seconds are halved, so
// an odd one is rounded down.
std::uint32_t DateTimeToDosDateTime(double dateTime) {
  std::uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(dateTime, y, mo, d, h, mi, s, ms);
  // DOS years count from 1980, so an earlier time becomes 1980-01-01 00:00:00.
  if (y < 1980) return (1u << 5 | 1u) << 16;
  // The year has seven bits and ends at 1980 + 127 = 2107; month, day and time are kept.
  if (y > 2107) y = 2107;
  const std::uint32_t date = static_cast<std::uint32_t>((y - 1980) << 9 | mo << 5 | d);
  const std::uint32_t time = static_cast<std::uint32_t>(h << 11 | mi << 5 | s / 2);
  return date << 16 | time;
}

// ---------------------------------------------------------------------------------------
// Compressors of a streamed member: they take the member's bytes block by block and hand the
// compressed bytes to the writer's output in order.

class TZipWriter::TCompressor {
 public:
  explicit TCompressor(TZipWriter& owner) : FOwner(owner) {}
  virtual ~TCompressor() = default;
  // Compresses Block (which the compressor may swap for an empty buffer to fill next).
  virtual void Feed(std::string& Block, bool Last) = 0;
  // Totals over the blocks written out so far, so they describe the whole member only after Feed
  // has returned for the last block.
  std::uint32_t Crc = 0;
  std::uint64_t In = 0;
  std::uint64_t Out = 0;

 protected:
  void Emit(std::string_view bytes) {
    FOwner.WriteOut(bytes.data(), bytes.size());
    Out += bytes.size();
  }
  TZipWriter& FOwner;
};

// One deflate stream on the calling thread (or the bytes as they are, at level 0).
class TZipWriter::TSerialCompressor : public TCompressor {
 public:
  TSerialCompressor(TZipWriter& owner, int level) : TCompressor(owner), FStored(level == 0) {
    // At level 0 the zlib stream is not started, and the destructor must not end it then.
    if (!FStored) InitDeflate(FZ, level);
  }
  ~TSerialCompressor() override {
    if (!FStored) deflateEnd(&FZ);
  }
  void Feed(std::string& Block, bool Last) override {
    Crc = ZipCrc32(Crc, Block.data(), Block.size());
    In += Block.size();
    if (FStored) {
      Emit(Block);
    } else {
      FOutBuf.clear();
      // Without a flush zlib may hold bytes back, so a block can yield no output at all; the last
      // call brings out the rest. An empty last block is allowed and merely ends the stream.
      DeflateInto(FZ, Block, Last ? Z_FINISH : Z_NO_FLUSH, FOutBuf);
      Emit(FOutBuf);
    }
    Block.clear();
  }

 private:
  bool FStored;
  z_stream FZ{};
  std::string FOutBuf;
};

// Blocks deflated on worker threads, written in order. Each block is primed with the 32 KiB
// that precede it, so the ratio is nearly that of one stream, and ends with a sync flush (the
// last with the end of the stream), so the blocks join into one valid deflate stream.
class TZipWriter::TParallelCompressor : public TCompressor {
 public:
  TParallelCompressor(TZipWriter& owner, int level, int threads) : TCompressor(owner), FLevel(level) {
    // Bounds the memory in use: four threads allow 4 * 2 + 1 = 9 jobs, and the tenth makes Feed
    // write out the oldest before it returns.
    FMaxInFlight = static_cast<std::size_t>(threads) * 2 + 1;
    try {
      FWorkers.reserve(static_cast<std::size_t>(threads));
      for (int i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
    } catch (...) {
      // No destructor runs for an object whose constructor throws, and destroying a joinable
      // std::thread ends the program, so the started threads must be joined here.
      Stop();  // the threads that did start
      throw;
    }
  }
  ~TParallelCompressor() override { Stop(); }

  // Runs on the calling thread: queues the block as a job, then writes jobs from the front while
  // too many are held. With Last it waits for them all, so the totals are complete on return. A
  // worker's failure surfaces here as an exception, possibly some blocks after the one that
  // failed.
  void Feed(std::string& Block, bool Last) override {
    auto job = std::make_unique<TJob>();
    // Copied before the tail is updated, so the job is primed with the bytes in front of its block
    // and not with its own end.
    job->Dictionary = FTail;
    job->Last = Last;
    // The tail of this block primes the next one.
    if (Block.size() >= kDictionarySize) {
      FTail.assign(Block, Block.size() - kDictionarySize, kDictionarySize);
    } else {
      // A short block keeps part of the older tail: 32,768 bytes plus a block of 1,000 lose their
      // first 1,000 and are again the last 32,768 bytes of the input.
      FTail.append(Block);
      if (FTail.size() > kDictionarySize) FTail.erase(0, FTail.size() - kDictionarySize);
    }
    // The swap moves the block without a copy. The caller gets back an empty buffer, with the
    // capacity of an already written block when one is spare.
    job->Input.swap(Block);
    if (!FSpare.empty()) {
      Block.swap(FSpare.back());
      FSpare.pop_back();
    }
    Block.clear();
    TJob* raw = job.get();
    {
      // FOrder owns the job until it is done, which keeps the plain pointer in FQueue valid while
      // a worker uses it.
      std::lock_guard lock(FMutex);
      FOrder.push_back(std::move(job));
      FQueue.push_back(raw);
    }
    FWake.notify_one();
    while (FOrder.size() > FMaxInFlight || (Last && !FOrder.empty())) EmitFront();
  }

 private:
  // Dictionary, Input and Last are set before the job is queued. The worker then fills Output,
  // Crc, Failed and Error, and the calling thread reads these only after it has seen Done under
  // the mutex.
  struct TJob {
    std::string Dictionary;
    std::string Input;
    std::string Output;
    bool Last = false;
    bool Done = false;
    std::uint32_t Crc = 0;
    bool Failed = false;
    std::string Error;
  };

  // Workers finish the block in hand and drop what is still queued, so an abandoned member ends
  // soon. The join has to come before the fields are destroyed, since the threads use the mutex,
  // the queue and the jobs. A repeated call finds nothing left to join.
  void Stop() noexcept {
    {
      std::lock_guard lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    for (auto& t : FWorkers)
      if (t.joinable()) t.join();
  }

  // Waits for the oldest job even when later ones are done, because the blocks form one stream
  // only in member order. FOrder must not be empty.
  void EmitFront() {
    std::unique_ptr<TJob> job;
    {
      std::unique_lock lock(FMutex);
      FDone.wait(lock, [&] { return FOrder.front()->Done; });
      job = std::move(FOrder.front());
      FOrder.pop_front();
    }
    if (job->Failed) throw EZipFileError(job->Error.empty() ? "ZIP archive: a block could not be compressed" : job->Error);
    Emit(job->Output);
    // Joins two checksums without reading data again: crc32_combine takes the CRC so far, the
    // block's own CRC counted from 0, and the block's length. Input must therefore not be cleared
    // before this.
    Crc = static_cast<std::uint32_t>(crc32_combine(Crc, job->Crc, static_cast<z_off_t>(job->Input.size())));
    In += job->Input.size();
    job->Input.clear();
    // Keeps the buffer for Feed to hand out again. FSpare is used by the calling thread alone and
    // needs no lock.
    if (FSpare.size() < FMaxInFlight) FSpare.push_back(std::move(job->Input));
  }

  // The loop of one worker: take a job, compress it, mark it done. The z_stream lives as long as
  // the thread and is reset per job, which saves allocating zlib's tables for each block.
  // Exceptions are stored in the job, since one that leaves a thread function ends the program.
  void Work() {
    z_stream z;
    bool ready = false;
    for (;;) {
      TJob* job;
      {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [&] { return FStop || !FQueue.empty(); });
        if (FStop) break;
        job = FQueue.front();
        FQueue.pop_front();
      }
      try {
        if (!ready) {
          InitDeflate(z, FLevel);
          // Set only once InitDeflate has returned, so after a failed start the next job tries
          // again and deflateEnd is not called for a stream that was not set up.
          ready = true;
        } else if (deflateReset(&z) != Z_OK) {
          ZlibFailure("restart compressing", Z_STREAM_ERROR, z.msg);
        }
        // The dictionary has to go in after the reset and before the first deflate call. It adds
        // no output: it lets matches point into bytes that a reader has already inflated from the
        // blocks before. The first block has none.
        if (!job->Dictionary.empty() &&
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(job->Dictionary.data()),
                                 static_cast<uInt>(job->Dictionary.size())) != Z_OK)
          ZlibFailure("prime a block", Z_STREAM_ERROR, z.msg);
        job->Output.reserve(job->Input.size() / 2 + 64);
        // A sync flush ends on a byte boundary without marking the final block, so the next job's
        // output can simply be appended; Z_FINISH marks the end.
        DeflateInto(z, job->Input, job->Last ? Z_FINISH : Z_SYNC_FLUSH, job->Output);
        job->Crc = ZipCrc32(0, job->Input.data(), job->Input.size());
      } catch (const std::exception& e) {
        job->Failed = true;
        try {
          job->Error = e.what();
        } catch (...) {  // no memory for the message: the failure is reported all the same
        }
      }
      {
        std::lock_guard lock(FMutex);
        // From here on the calling thread may destroy the job at any moment, so the worker must
        // not touch it again.
        job->Done = true;
      }
      FDone.notify_all();
    }
    if (ready) deflateEnd(&z);
  }

  int FLevel;
  std::size_t FMaxInFlight;
  std::string FTail;
  std::vector<std::string> FSpare;
  std::mutex FMutex;
  std::condition_variable FWake, FDone;
  std::deque<std::unique_ptr<TJob>> FOrder;  // every job not yet written, in member order
  std::deque<TJob*> FQueue;                  // jobs no worker has taken yet
  bool FStop = false;
  std::vector<std::thread> FWorkers;
};

// The stream a streamed member's bytes are written to.
class TZipWriter::TMemberStream : public TStream {
 public:
  explicit TMemberStream(TZipWriter& owner) : FOwner(owner) {}
  std::int64_t Read(void*, std::int64_t) override {
    throw EStreamError("A ZIP member being written cannot be read");
  }
  // Cuts the bytes into blocks of kBlockSize and flushes as soon as one is full, so each round
  // starts with room in the buffer. From an empty buffer, 600,000 bytes cause two flushes and
  // leave 75,712 behind.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (!FOwner.FMemberOpen) throw EStreamError("The ZIP member has been ended already");
    const char* p = static_cast<const char*>(buffer);
    std::int64_t left = count;
    while (left > 0) {
      std::string& buf = FOwner.FMemberBuffer;
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(left), kBlockSize - buf.size());
      buf.append(p, n);
      p += n;
      left -= static_cast<std::int64_t>(n);
      FWritten += static_cast<std::int64_t>(n);
      if (buf.size() >= kBlockSize) FOwner.FlushMemberBuffer(false);
    }
    return count;
  }
  // Answers questions about the position only: a move by 0 from the current place or the end, or a
  // seek to where the stream already stands.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    if (offset == 0 && origin != soBeginning) return FWritten;
    if (origin == soBeginning && offset == FWritten) return FWritten;
    throw EStreamError("A ZIP member is written forward only");
  }
  std::int64_t Size() override { return FWritten; }
  void SetSize(std::int64_t) override { throw EStreamError("A ZIP member is written forward only"); }
  // One stream object serves all streamed members of a writer, so its count starts again with
  // each.
  void Reset() { FWritten = 0; }

 private:
  TZipWriter& FOwner;
  std::int64_t FWritten = 0;
};

// One libdeflate compressor per level, made at first use and kept as long as the writer, so that
// many small members do not each pay for an allocation. Get accepts levels 0 to 9, the range
// SetCompressionLevel clamps to. Slots not used stay null, which the free function accepts.
struct TZipWriter::TDeflaters {
  libdeflate_compressor* ByLevel[10] = {};
  ~TDeflaters() {
    for (auto* c : ByLevel) libdeflate_free_compressor(c);
  }
  libdeflate_compressor* Get(int level) {
    if (!ByLevel[level]) {
      ByLevel[level] = libdeflate_alloc_compressor(level);
      if (!ByLevel[level]) throw EZipFileError("ZIP archive: out of memory for a compressor");
    }
    return ByLevel[level];
  }
};

// ---------------------------------------------------------------------------------------

TZipWriter::TZipWriter(TStream& Output) : FOut(Output), FDeflaters(std::make_unique<TDeflaters>()) {
  // Decided once for all streamed members: a seekable output gets its headers patched, any other
  // gets data descriptors.
  FSeekable = CanSeek(Output);
  // Offsets count from the start of the stream, so an archive begun behind other bytes includes
  // them in its offsets.
  FPos = static_cast<std::uint64_t>(Output.Position());
  // One time serves all members of this writer, except those that AddStoredMember copies with
  // their own.
  FDosTime = DateTimeToDosDateTime(DocumentNow());
  FMemberBuffer.reserve(kBlockSize);
}

// Defaulted here, where the nested classes are complete. It does not call Finish, and without that
// call the output has no directory.
TZipWriter::~TZipWriter() = default;

// Level 0 stores the bytes as they are. StartEntry fixes a member's method from the level, while
// its compressor reads the level later, so the level has to stay the same while a member is open.
void TZipWriter::SetCompressionLevel(int Level) { FLevel = std::clamp(Level, 0, 9); }
void TZipWriter::SetThreadCount(int Count) { FThreads = std::clamp(Count, 1, 256); }

// Counts the position itself instead of asking the stream. Whatever lengthens the archive must
// pass through here, or the recorded offsets would drift.
void TZipWriter::WriteOut(const void* Data, std::size_t Size) {
  FOut.WriteBuffer(Data, static_cast<std::int64_t>(Size));
  FPos += Size;
}

void TZipWriter::CheckName(std::string_view Name) const {
  if (FFinished) throw EZipFileError("ZIP archive: a member cannot be added after the archive was finished");
  if (FMemberOpen) throw EZipFileError("ZIP archive: a member cannot start before the one being written ends");
  const std::string problem = NameProblem(Name);
  if (!problem.empty()) throw EZipFileError("ZIP archive: member \"" + std::string(Name) + "\": " + problem);
}

// Opens a member's record and notes where its local header will stand, so that header must be the
// next thing written. The name is checked before an entry is added, and a refused name leaves the
// entries as they were.
void TZipWriter::StartEntry(std::string_view Name, std::uint32_t ExternalAttributes) {
  CheckName(Name);
  if (!FNames.insert(LowerAscii(Name)).second)
    throw EZipFileError("ZIP archive: a member \"" + std::string(Name) + "\" is there already");
  TLocalFile& e = FEntries.emplace_back();
  e.FileName = Name;
  e.ExternalFileAttributes = ExternalAttributes;
  e.LastModFileTimeDate = FDosTime;
  e.GeneralPurposeBitFlag = IsAscii(Name) ? 0 : kFlagUtf8;
  e.CompressionMethod = FLevel == 0 ? zmStored : zmDeflated;
  e.RelativeOffsetOfLocalHeader = FPos;
}

// The header has three shapes: sizes known, with a ZIP64 block if one needs it; streamed to a
// seekable output, with zeros and reserved room; streamed to a pipe, with zeros and no reserve.
void TZipWriter::WriteLocalHeader(const TLocalFile& e, bool Streamed) {
  const bool zip64 = !Streamed && (e.UncompressedSize >= k32 || e.CompressedSize >= k32);
  const bool reserve = Streamed && FSeekable;
  std::string h;
  h.reserve(kLocalHeaderSize + e.FileName.size() + 20);
  Put32(h, kLocalSig);
  Put16(h, zip64 ? kVersionZip64 : kVersion);
  Put16(h, e.GeneralPurposeBitFlag);
  Put16(h, e.CompressionMethod);
  Put32(h, e.LastModFileTimeDate);
  if (Streamed) {  // patched afterwards, or given by the data descriptor
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
  } else {
    Put32(h, e.Crc32);
    Put32(h, zip64 ? k32 : static_cast<std::uint32_t>(e.CompressedSize));
    Put32(h, zip64 ? k32 : static_cast<std::uint32_t>(e.UncompressedSize));
  }
  Put16(h, static_cast<std::uint16_t>(e.FileName.size()));
  // Two bytes of id, two of length and 16 of sizes make 20.
  Put16(h, zip64 || reserve ? 20 : 0);
  h += e.FileName;
  if (zip64 || reserve) {
    Put16(h, zip64 ? kZip64ExtraId : kReserveExtraId);
    Put16(h, 16);
    // The ZIP64 block wants the uncompressed size first, the reverse of the fixed fields above.
    Put64(h, zip64 ? e.UncompressedSize : 0);
    Put64(h, zip64 ? e.CompressedSize : 0);
  }
  WriteOut(h.data(), h.size());
}

// Fills in what was unknown when the header went out, at its fixed offsets: version at 4, CRC at
// 14 with both sizes behind it, extra block at 30 plus the name length. A ZIP64 block has exactly
// the length of the reserved one, so no data has to move.
void TZipWriter::PatchLocalHeader(const TLocalFile& e) {
  const bool zip64 = e.UncompressedSize >= k32 || e.CompressedSize >= k32;
  const auto at = static_cast<std::int64_t>(e.RelativeOffsetOfLocalHeader);
  std::string h;
  Put16(h, zip64 ? kVersionZip64 : kVersion);
  FOut.Seek(at + 4, soBeginning);
  FOut.WriteBuffer(h.data(), 2);
  h.clear();
  Put32(h, e.Crc32);
  Put32(h, zip64 ? k32 : static_cast<std::uint32_t>(e.CompressedSize));
  Put32(h, zip64 ? k32 : static_cast<std::uint32_t>(e.UncompressedSize));
  FOut.Seek(at + 14, soBeginning);
  FOut.WriteBuffer(h.data(), 12);
  if (zip64) {
    h.clear();
    Put16(h, kZip64ExtraId);
    Put16(h, 16);
    Put64(h, e.UncompressedSize);
    Put64(h, e.CompressedSize);
    FOut.Seek(at + static_cast<std::int64_t>(kLocalHeaderSize + e.FileName.size()), soBeginning);
    FOut.WriteBuffer(h.data(), 20);
  }
  // These writes bypassed WriteOut and left FPos alone; the stream must return there, or the next
  // record would overwrite the member's data.
  FOut.Seek(static_cast<std::int64_t>(FPos), soBeginning);
}

void TZipWriter::WriteDataDescriptor(const TLocalFile& e) {
  std::string d;
  Put32(d, kDescriptorSig);
  Put32(d, e.Crc32);
  if (e.UncompressedSize >= k32 || e.CompressedSize >= k32) {
    Put64(d, e.CompressedSize);
    Put64(d, e.UncompressedSize);
  } else {
    Put32(d, static_cast<std::uint32_t>(e.CompressedSize));
    Put32(d, static_cast<std::uint32_t>(e.UncompressedSize));
  }
  WriteOut(d.data(), d.size());
}

// A member whose bytes are all known: compressed in one call, headers written with the sizes.
void TZipWriter::WriteWhole(TLocalFile& e, std::string_view Data) {
  e.Crc32 = ZipCrc32(0, Data.data(), Data.size());
  e.UncompressedSize = Data.size();
  if (e.CompressionMethod == zmStored) {
    e.CompressedSize = Data.size();
    WriteLocalHeader(e, false);
    WriteOut(Data.data(), Data.size());
    return;
  }
  if (Data.empty()) {  // the empty deflate stream: one final fixed block
    e.CompressedSize = 2;
    WriteLocalHeader(e, false);
    WriteOut(kEmptyDeflate, 2);
    return;
  }
  libdeflate_compressor* c = FDeflaters->Get(FLevel);
  // The bound holds for any input of this length, so the buffer is large enough; libdeflate
  // returns 0 when its output does not fit.
  std::string out(libdeflate_deflate_compress_bound(c, Data.size()), '\0');
  const std::size_t n = libdeflate_deflate_compress(c, Data.data(), Data.size(), out.data(), out.size());
  if (n == 0) throw EZipFileError("ZIP archive: member \"" + e.FileName + "\" could not be compressed");
  e.CompressedSize = n;
  // The header waits for the compression because it needs the compressed size. A member written
  // this way needs neither patching nor a descriptor, even on a pipe.
  WriteLocalHeader(e, false);
  WriteOut(out.data(), n);
}

// Large data takes the streamed path, since only that one uses worker threads: it needs more than
// one thread, a level above 0 and over 4 * 262,144 = 1,048,576 bytes. Other data is compressed in
// one call on this thread.
void TZipWriter::AddMember(std::string_view Name, std::string_view Data, std::uint32_t ExternalAttributes) {
  if (FThreads > 1 && FLevel > 0 && Data.size() > 4 * kBlockSize) {
    TStream& s = BeginMember(Name, ExternalAttributes);
    s.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    EndMember();
    return;
  }
  StartEntry(Name, ExternalAttributes);
  WriteWhole(FEntries.back(), Data);
}

// Copies a member without compressing it again. Method, time, CRC and sizes are taken over, while
// flags and offset are set afresh by StartEntry. A descriptor flag from the member's former
// archive is thus dropped, which fits the full sizes in the new header. An empty Name keeps the
// member's own.
void TZipWriter::AddStoredMember(const TLocalFile& Member, std::string_view Name) {
  if (Member.CompressionMethod != zmStored && Member.CompressionMethod != zmDeflated)
    throw EZipFileError("ZIP archive: member \"" + Member.FileName + "\" uses a compression method other than stored or deflated");
  if (Member.CompressedData.size() != Member.CompressedSize)
    throw EZipFileError("ZIP archive: member \"" + Member.FileName + "\" does not hold its compressed bytes");
  StartEntry(Name.empty() ? std::string_view(Member.FileName) : Name, Member.ExternalFileAttributes);
  TLocalFile& e = FEntries.back();
  e.CompressionMethod = Member.CompressionMethod;
  e.LastModFileTimeDate = Member.LastModFileTimeDate;
  e.Crc32 = Member.Crc32;
  e.CompressedSize = Member.CompressedSize;
  e.UncompressedSize = Member.UncompressedSize;
  WriteLocalHeader(e, false);
  WriteOut(Member.CompressedData.data(), Member.CompressedData.size());
}

// Writes nothing yet, as the first flush decides what kind of header is needed. The returned
// stream belongs to the writer and is the same object for each member, so a reference kept from an
// earlier one writes into the current member.
TStream& TZipWriter::BeginMember(std::string_view Name, std::uint32_t ExternalAttributes) {
  StartEntry(Name, ExternalAttributes);
  if (!FMember) FMember = std::make_unique<TMemberStream>(*this);
  FMember->Reset();
  FMemberBuffer.clear();
  FMemberOpen = true;
  FMemberHeaderWritten = false;
  return *FMember;
}

void TZipWriter::FlushMemberBuffer(bool Last) {
  TLocalFile& e = FEntries.back();
  if (!FMemberHeaderWritten) {
    // A member under 262,144 bytes arrives here with its only flush. One of exactly that size was
    // flushed when the buffer filled, so it is streamed and its last block is empty.
    if (Last) {  // the whole member fits in one block: written as a whole member
      WriteWhole(e, FMemberBuffer);
      FMemberBuffer.clear();
      return;
    }
    FMemberHeaderWritten = true;
    // Set in the entry before the header is written, so the local header and the directory carry
    // the same flag.
    if (!FSeekable) e.GeneralPurposeBitFlag |= kFlagDescriptor;
    WriteLocalHeader(e, true);
    if (FThreads > 1 && FLevel > 0)
      FCompressor = std::make_unique<TParallelCompressor>(*this, FLevel, FThreads);
    else
      FCompressor = std::make_unique<TSerialCompressor>(*this, FLevel);
  }
  FCompressor->Feed(FMemberBuffer, Last);
  if (Last) {
    e.Crc32 = FCompressor->Crc;
    e.UncompressedSize = FCompressor->In;
    e.CompressedSize = FCompressor->Out;
    // The totals must be read before this. Dropping the compressor also joins its worker threads,
    // if it has any.
    FCompressor.reset();
    if (FSeekable)
      PatchLocalHeader(e);
    else
      WriteDataDescriptor(e);
  }
}

void TZipWriter::EndMember() {
  if (!FMemberOpen) throw EZipFileError("ZIP archive: no member is being written");
  // Whatever happens next, the member is over: a failure leaves the archive unusable anyway.
  struct TClose {
    TZipWriter& W;
    ~TClose() { W.FMemberOpen = false; }
  } close{*this};
  FlushMemberBuffer(true);
}

// Ends a member still open, then writes one directory entry per member and the end records. A
// second call does nothing, even if the first failed while writing the directory, since FFinished
// is set before that.
void TZipWriter::Finish() {
  if (FFinished) return;
  if (FMemberOpen) EndMember();
  FFinished = true;
  const std::uint64_t cdStart = FPos;
  std::string cd;
  for (const TLocalFile& e : FEntries) {
    // Each field moves to the ZIP64 block on its own. A member of 5 GB at offset 0 that compresses
    // to 1 GB has only its uncompressed size there, which makes an extra field of 4 + 8 = 12
    // bytes.
    const bool bigU = e.UncompressedSize >= k32, bigC = e.CompressedSize >= k32,
               bigO = e.RelativeOffsetOfLocalHeader >= k32;
    std::string extra;
    if (bigU || bigC || bigO) {
      std::string data;
      // The block does not label its values; readers tell them apart by this order and by which
      // classic fields hold the marker.
      if (bigU) Put64(data, e.UncompressedSize);
      if (bigC) Put64(data, e.CompressedSize);
      if (bigO) Put64(data, e.RelativeOffsetOfLocalHeader);
      Put16(extra, kZip64ExtraId);
      Put16(extra, static_cast<std::uint16_t>(data.size()));
      extra += data;
    }
    const std::uint16_t version = extra.empty() ? kVersion : kVersionZip64;
    cd.clear();
    Put32(cd, kCentralSig);
    Put16(cd, version);
    Put16(cd, version);
    Put16(cd, e.GeneralPurposeBitFlag);
    Put16(cd, e.CompressionMethod);
    Put32(cd, e.LastModFileTimeDate);
    Put32(cd, e.Crc32);
    Put32(cd, bigC ? k32 : static_cast<std::uint32_t>(e.CompressedSize));
    Put32(cd, bigU ? k32 : static_cast<std::uint32_t>(e.UncompressedSize));
    Put16(cd, static_cast<std::uint16_t>(e.FileName.size()));
    Put16(cd, static_cast<std::uint16_t>(extra.size()));
    Put16(cd, 0);  // comment
    Put16(cd, 0);  // disk
    Put16(cd, 0);  // internal attributes
    Put32(cd, e.ExternalFileAttributes);
    Put32(cd, bigO ? k32 : static_cast<std::uint32_t>(e.RelativeOffsetOfLocalHeader));
    cd += e.FileName;
    cd += extra;
    WriteOut(cd.data(), cd.size());
  }
  const std::uint64_t cdSize = FPos - cdStart;
  const std::uint64_t n = FEntries.size();
  // 65,535 members already need ZIP64, because that count is itself the marker in the end record.
  const bool zip64 = n >= k16 || cdStart >= k32 || cdSize >= k32;
  std::string end;
  if (zip64) {
    const std::uint64_t end64At = FPos;
    Put32(end, kEnd64Sig);
    // The recorded length leaves out the signature and this field itself, 4 + 8 bytes, so it is 56
    // - 12 = 44.
    Put64(end, kEnd64Size - 12);
    Put16(end, kVersionZip64);
    Put16(end, kVersionZip64);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, n);
    Put64(end, n);
    Put64(end, cdSize);
    Put64(end, cdStart);
    // The locator stands directly before the classic end record and has a fixed size, so a reader
    // finds the ZIP64 record by stepping back 20 bytes.
    Put32(end, kEnd64LocatorSig);
    Put32(end, 0);
    Put64(end, end64At);
    Put32(end, 1);
  }
  // Written in either case and always last. Fields that overflow hold their marker, the others
  // keep their true values.
  Put32(end, kEndSig);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, n >= k16 ? k16 : static_cast<std::uint16_t>(n));
  Put16(end, n >= k16 ? k16 : static_cast<std::uint16_t>(n));
  Put32(end, cdSize >= k32 ? k32 : static_cast<std::uint32_t>(cdSize));
  Put32(end, cdStart >= k32 ? k32 : static_cast<std::uint32_t>(cdStart));
  Put16(end, 0);
  WriteOut(end.data(), end.size());
}

// ---------------------------------------------------------------------------------------

TZipArchive::TZipArchive() = default;
TZipArchive::~TZipArchive() = default;

void TZipArchive::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw Exception("Index out of bounds");
}

const TLocalFile& TZipArchive::Files(int Index) const {
  CheckIndex(Index);
  return FFiles[static_cast<std::size_t>(Index)];
}
TLocalFile& TZipArchive::Files(int Index) {
  CheckIndex(Index);
  return FFiles[static_cast<std::size_t>(Index)];
}

int TZipArchive::GetIndexByFileName(std::string_view AFileName) const {
  for (std::size_t i = 0; i < FFiles.size(); ++i)
    if (SameName(FFiles[i].FileName, AFileName)) return static_cast<int>(i);
  return -1;
}

// Adds an empty member or resets the one of that name, which keeps its index but takes the new
// spelling: with "A.xml" at index 2, adding "a.xml" returns 2 and drops the old content.
int TZipArchive::AddFile(std::string_view AName, std::uint32_t FAttribute) {
  const std::string problem = NameProblem(AName);
  if (!problem.empty()) throw EZipFileError("ZIP archive: member \"" + std::string(AName) + "\": " + problem);
  int i = GetIndexByFileName(AName);
  if (i < 0) {
    FFiles.emplace_back();
    i = Count() - 1;
  }
  TLocalFile& f = FFiles[static_cast<std::size_t>(i)];
  f = TLocalFile{};
  f.FileName = AName;
  f.GeneralPurposeBitFlag = IsAscii(AName) ? 0 : kFlagUtf8;
  f.ExternalFileAttributes = FAttribute;
  f.LastModFileTimeDate = DateTimeToDosDateTime(DocumentNow());
  // Gives the member a valid empty body with matching method, CRC and sizes, so it can be saved
  // even if no content follows.
  SetUncompressed(i, {});
  return i;
}

// Compresses at once, so no plain copy is kept. The level in force at this call decides between
// stored and deflated.
void TZipArchive::SetUncompressed(int Index, std::string_view AValue) {
  TLocalFile& f = Files(Index);
  f.Crc32 = ZipCrc32(0, AValue.data(), AValue.size());
  f.UncompressedSize = AValue.size();
  f.LastModFileTimeDate = DateTimeToDosDateTime(DocumentNow());
  if (FLevel == 0) {
    f.CompressionMethod = zmStored;
    f.CompressedData.assign(AValue);
  } else if (AValue.empty()) {
    f.CompressionMethod = zmDeflated;
    f.CompressedData.assign(kEmptyDeflate, 2);
  } else {
    f.CompressionMethod = zmDeflated;
    libdeflate_compressor* c = libdeflate_alloc_compressor(FLevel);
    if (!c) throw EZipFileError("ZIP archive: out of memory for a compressor");
    f.CompressedData.resize(libdeflate_deflate_compress_bound(c, AValue.size()));
    const std::size_t n =
        libdeflate_deflate_compress(c, AValue.data(), AValue.size(), f.CompressedData.data(), f.CompressedData.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw EZipFileError("ZIP archive: member \"" + f.FileName + "\" could not be compressed");
    f.CompressedData.resize(n);
  }
  f.CompressedSize = f.CompressedData.size();
}

// Reads from the stream's current position to its end and then puts the position back, also after
// an exception. The member's fields are set only after the last read, so a failure on the way
// leaves its old content in place.
void TZipArchive::WriteUncompressedStreamToFile(int Index, TStream& AUncompressedStream) {
  TLocalFile& f = Files(Index);
  const std::int64_t start = AUncompressedStream.Position();
  struct TRestore {
    TStream& S;
    std::int64_t P;
    ~TRestore() {
      // A destructor that throws while another exception is under way ends the program, so a
      // stream that cannot go back is passed over.
      try {
        S.SetPosition(P);
      } catch (...) {
      }
    }
  } restore{AUncompressedStream, start};
  z_stream z;
  const bool stored = FLevel == 0;
  if (!stored) InitDeflate(z, FLevel);
  // Declared after InitDeflate, so a failed start is not ended. Active is false when storing,
  // where z was not set up.
  struct TEnd {
    z_stream& Z;
    bool Active;
    ~TEnd() {
      if (Active) deflateEnd(&Z);
    }
  } end{z, !stored};
  std::string data, block(1 << 20, '\0');
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  for (;;) {
    // Only a read of 0 or fewer bytes counts as the end; a short read does not. The last round
    // therefore passes an empty piece with Z_FINISH, which closes the deflate stream.
    const std::int64_t n = AUncompressedStream.Read(block.data(), static_cast<std::int64_t>(block.size()));
    const std::string_view piece(block.data(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    crc = ZipCrc32(crc, piece.data(), piece.size());
    total += piece.size();
    if (stored)
      data += piece;
    else
      DeflateInto(z, piece, n <= 0 ? Z_FINISH : Z_NO_FLUSH, data);
    if (n <= 0) break;
  }
  f.CompressionMethod = stored ? zmStored : zmDeflated;
  f.CompressedData = std::move(data);
  f.CompressedSize = f.CompressedData.size();
  f.UncompressedSize = total;
  f.Crc32 = crc;
  f.LastModFileTimeDate = DateTimeToDosDateTime(DocumentNow());
}

void TZipArchive::SaveToStream(TStream& ZipFileStream) const {
  TZipWriter w(ZipFileStream);
  for (const TLocalFile& f : FFiles) w.AddStoredMember(f);
  w.Finish();
}

void TZipArchive::SaveToFile(const std::string& FileName) const {
  TFileStream s(FileName, fmCreate);
  SaveToStream(s);
  s.Close();
}

namespace {

// Reads the parts of an archive by position, raising a clear error where the archive ends
// before a record does.
class TArchiveReader {
 public:
  explicit TArchiveReader(TStream& s) : FS(s), FSize(static_cast<std::uint64_t>(s.Size())) {}
  std::uint64_t Size() const { return FSize; }
  std::string Read(std::uint64_t at, std::uint64_t count, const char* what) {
    // Compares by subtraction, as at + count could wrap for a damaged 64-bit offset. With a size
    // of 100, reading 20 bytes at 90 fails because 20 > 10. The test also comes before the buffer
    // is allocated.
    if (at > FSize || count > FSize - at)
      throw EZipFileError(std::string("ZIP archive: the archive is truncated or damaged (") + what +
                          " lies past its end)");
    std::string r(static_cast<std::size_t>(count), '\0');
    FS.Seek(static_cast<std::int64_t>(at), soBeginning);
    FS.ReadBuffer(r.data(), static_cast<std::int64_t>(count));
    return r;
  }

 private:
  TStream& FS;
  std::uint64_t FSize;
};

const unsigned char* U(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

[[noreturn]] void Damaged(const std::string& what) { throw EZipFileError("ZIP archive: " + what); }
[[noreturn]] void MemberDamaged(const std::string& name, const std::string& what) {
  throw EZipFileError("ZIP archive: member \"" + name + "\" " + what);
}

}  // namespace

// Reads from the back: end records, directory, then each member through its directory entry.
// Offsets count from the start of the stream, whatever its position is. Members gather in a local
// list that replaces FFiles only after the last check, so an exception leaves no partial list
// behind.
void TZipArchive::LoadFromStream(TStream& ZipFileStream) {
  ClearContent();
  const std::int64_t remembered = ZipFileStream.Position();
  struct TRestore {
    TStream& S;
    std::int64_t P;
    ~TRestore() {
      try {
        S.SetPosition(P);
      } catch (...) {
      }
    }
  } restore{ZipFileStream, remembered};
  std::vector<TLocalFile> files;
  TArchiveReader r(ZipFileStream);
  const std::uint64_t size = r.Size();
  if (size < kEndSize) Damaged("the file is too short to be an archive (" + std::to_string(size) + " bytes)");

  // The end record: at the very end, or before a comment of at most 65 535 bytes.
  const std::uint64_t tailLen = std::min<std::uint64_t>(size, kEndSize + 0xFFFF);
  const std::string tail = r.Read(size - tailLen, tailLen, "the end record");
  std::int64_t endAt = -1;
  // Goes backwards, so the last fitting record wins. A comment could contain the signature, so the
  // record and its comment must also end exactly where the file ends. The index is signed to let
  // the loop run past 0.
  for (std::int64_t i = static_cast<std::int64_t>(tailLen - kEndSize); i >= 0; --i) {
    const auto at = static_cast<std::size_t>(i);
    if (Get32(U(tail, at)) == kEndSig && at + kEndSize + Get16(U(tail, at + 20)) == tailLen) {
      endAt = i;
      break;
    }
  }
  if (endAt < 0) Damaged("no end of central directory record: not a ZIP archive, or truncated");
  const unsigned char* end = U(tail, static_cast<std::size_t>(endAt));
  // Turns a place in the tail into one in the file. For 100,000 bytes without a comment the tail
  // starts at 34,443, the record is at 65,535 in it, and endPos is 99,978.
  const std::uint64_t endPos = size - tailLen + static_cast<std::uint64_t>(endAt);
  if (Get16(end + 4) != 0 || Get16(end + 6) != 0) Damaged("archives spread over several disks are not supported");
  std::uint64_t entries = Get16(end + 10);
  std::uint64_t cdSize = Get32(end + 12);
  std::uint64_t cdStart = Get32(end + 16);
  std::uint64_t cdEnd = endPos;
  // The locator is looked for wherever there is room for it, not only when a classic field holds
  // its marker. If found, the 64-bit values replace all three, and the directory must end at the
  // ZIP64 record instead.
  if (endPos >= kEnd64LocatorSize) {
    const std::string loc = r.Read(endPos - kEnd64LocatorSize, kEnd64LocatorSize, "the ZIP64 locator");
    if (Get32(U(loc)) == kEnd64LocatorSig) {
      const std::uint64_t end64At = Get64(U(loc, 8));
      const std::string e64 = r.Read(end64At, kEnd64Size, "the ZIP64 end record");
      if (Get32(U(e64)) != kEnd64Sig) Damaged("the ZIP64 end record is missing where its locator points");
      entries = Get64(U(e64, 32));
      cdSize = Get64(U(e64, 40));
      cdStart = Get64(U(e64, 48));
      cdEnd = end64At;
    }
  }
  // The directory has to fill the space up to the end records exactly. This also refuses an
  // archive with foreign bytes in front whose offsets were not adjusted.
  if (cdStart > cdEnd || cdSize != cdEnd - cdStart)
    Damaged("the central directory is not where the end record says it is");
  // An entry takes at least 46 bytes, so a directory of 460 bytes holds ten at most; an inflated
  // count is refused before the loop starts.
  if (entries > cdSize / kCentralHeaderSize) Damaged("the end record counts more members than the central directory holds");
  const std::string cd = r.Read(cdStart, cdSize, "the central directory");

  std::unordered_set<std::string> names;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // where each member's bytes lie
  std::size_t at = 0;
  for (std::uint64_t k = 0; k < entries; ++k) {
    // The subtraction cannot wrap: an entry's full length is checked against the directory before
    // at moves past it.
    if (cd.size() - at < kCentralHeaderSize || Get32(U(cd, at)) != kCentralSig)
      Damaged("central directory entry " + std::to_string(k + 1) + " is damaged");
    const unsigned char* h = U(cd, at);
    TLocalFile f;
    f.GeneralPurposeBitFlag = Get16(h + 8);
    f.CompressionMethod = Get16(h + 10);
    f.LastModFileTimeDate = Get32(h + 12);
    f.Crc32 = Get32(h + 16);
    f.CompressedSize = Get32(h + 20);
    f.UncompressedSize = Get32(h + 24);
    const std::size_t nameLen = Get16(h + 28), extraLen = Get16(h + 30), commentLen = Get16(h + 32);
    f.ExternalFileAttributes = Get32(h + 38);
    f.RelativeOffsetOfLocalHeader = Get32(h + 42);
    if (cd.size() - at - kCentralHeaderSize < nameLen + extraLen + commentLen)
      Damaged("central directory entry " + std::to_string(k + 1) + " runs past the directory");
    f.FileName = cd.substr(at + kCentralHeaderSize, nameLen);
    // ZIP64 sizes and offset, for the fields that say 0xFFFFFFFF.
    std::size_t x = at + kCentralHeaderSize + nameLen;
    const std::size_t xEnd = x + extraLen;
    // Steps through blocks of id, length and data. One to three bytes left at the end are ignored.
    while (xEnd - x >= 4) {
      const std::uint16_t id = Get16(U(cd, x)), len = Get16(U(cd, x + 2));
      if (xEnd - x - 4 < len) MemberDamaged(f.FileName, "has a damaged extra field");
      if (id == kZip64ExtraId) {
        std::size_t p = x + 4;
        // Takes the next 8 bytes only for a field that holds the marker. If just the compressed
        // size does, the first 8 bytes belong to it; reading all three regardless would shift the
        // values.
        auto take = [&](std::uint64_t& field) {
          if (field != k32) return;
          if (x + 4 + len - p < 8) MemberDamaged(f.FileName, "has a ZIP64 field too short for its sizes");
          field = Get64(U(cd, p));
          p += 8;
        };
        take(f.UncompressedSize);
        take(f.CompressedSize);
        take(f.RelativeOffsetOfLocalHeader);
      }
      x += 4 + len;
    }
    at += kCentralHeaderSize + nameLen + extraLen + commentLen;

    const std::string problem = NameProblem(f.FileName);
    if (!problem.empty()) MemberDamaged(f.FileName, "is refused: " + problem);
    // Names that differ only in ASCII case count as equal here, since GetIndexByFileName would
    // find only the first of them.
    if (!names.insert(LowerAscii(f.FileName)).second) MemberDamaged(f.FileName, "appears twice in the archive");
    if (f.GeneralPurposeBitFlag & 0x0001) MemberDamaged(f.FileName, "is encrypted, which is not supported");
    if (f.CompressionMethod != zmStored && f.CompressionMethod != zmDeflated)
      MemberDamaged(f.FileName, "uses compression method " + std::to_string(f.CompressionMethod) +
                                    "; only stored and deflated members are supported");
    // The limit applies to each member by itself, not to their sum.
    if (f.UncompressedSize > FMaxUncompressed)
      MemberDamaged(f.FileName, "would inflate to " + std::to_string(f.UncompressedSize) +
                                    " bytes, more than the limit of " + std::to_string(FMaxUncompressed));
    // Two compressed bytes may claim up to 2 * 1032 + 1024 = 3,088 inflated ones; the fixed part
    // gives tiny members some slack. This tests only the recorded sizes, while Inflate counts the
    // real ones.
    if (f.CompressionMethod == zmStored ? f.UncompressedSize != f.CompressedSize
                                        : f.UncompressedSize > f.CompressedSize * kMaxDeflateRatio + 1024)
      MemberDamaged(f.FileName, "records sizes that do not fit together (" + std::to_string(f.CompressedSize) +
                                    " compressed, " + std::to_string(f.UncompressedSize) + " inflated)");

    // The local header must agree with the central directory.
    const std::string lh = r.Read(f.RelativeOffsetOfLocalHeader, kLocalHeaderSize, "a local header");
    if (Get32(U(lh)) != kLocalSig) MemberDamaged(f.FileName, "has no local header where the directory points");
    // The lengths must come from the local header: its extra field may differ from the
    // directory's, and the data starts after the local one.
    const std::size_t lNameLen = Get16(U(lh, 26)), lExtraLen = Get16(U(lh, 28));
    const std::string lName = r.Read(f.RelativeOffsetOfLocalHeader + kLocalHeaderSize, lNameLen, "a member name");
    if (lName != f.FileName) MemberDamaged(f.FileName, "has the name \"" + lName + "\" in its local header");
    if (Get16(U(lh, 8)) != f.CompressionMethod) MemberDamaged(f.FileName, "has a different method in its local header");
    // With the descriptor flag the local CRC and sizes may be zeros, so the directory's values are
    // used alone. Without it, a size field holding the marker is accepted too.
    if (!(Get16(U(lh, 6)) & kFlagDescriptor)) {
      const std::uint32_t lc = Get32(U(lh, 18)), lu = Get32(U(lh, 22));
      const bool sizesAgree = (lc == k32 || lc == f.CompressedSize) && (lu == k32 || lu == f.UncompressedSize);
      if (Get32(U(lh, 14)) != f.Crc32 || !sizesAgree)
        MemberDamaged(f.FileName, "has a CRC or sizes in its local header that differ from the directory");
    }
    const std::uint64_t dataAt = f.RelativeOffsetOfLocalHeader + kLocalHeaderSize + lNameLen + lExtraLen;
    // dataAt is compared first, so the subtraction cannot wrap, however large the recorded size
    // is.
    if (dataAt > cdStart || f.CompressedSize > cdStart - dataAt)
      MemberDamaged(f.FileName, "is truncated: its data runs past the start of the central directory");
    ranges.emplace_back(f.RelativeOffsetOfLocalHeader, dataAt + f.CompressedSize);
    f.CompressedData = r.Read(dataAt, f.CompressedSize, "member data");
    files.push_back(std::move(f));
  }
  // Members that share bytes are a known way of building bombs.
  std::sort(ranges.begin(), ranges.end());
  // Comparing neighbours is enough after the sort: if each range starts at or after the end of the
  // one before, no two can overlap.
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) Damaged("members overlap each other");

  // Inflates each member once without keeping the result, so damage shows while loading and not at
  // a later access.
  for (const TLocalFile& f : files) Inflate(f, nullptr);
  FFiles = std::move(files);
}

void TZipArchive::LoadFromFile(const std::string& FileName) {
  TFileStream s(FileName, fmOpenRead | fmShareDenyWrite);
  try {
    LoadFromStream(s);
  } catch (EZipFileError& e) {
    // Changes the exception in flight and rethrows the same object, which keeps its exact type.
    e.SetMessage(e.Message() + " (in \"" + FileName + "\")");
    throw;
  }
}

// Inflates a member (into Out, or only to check it when Out is null), refusing more bytes than
// its recorded size, fewer, trailing bytes, and a CRC that does not match.
void TZipArchive::Inflate(const TLocalFile& f, std::string* Out) const {
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  if (Out) {
    Out->clear();
    // Reserving is capped by the limit, because a recorded size is only a claim until the data has
    // been inflated.
    Out->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(f.UncompressedSize, FMaxUncompressed)));
  }
  if (f.CompressionMethod == zmStored) {
    crc = ZipCrc32(0, f.CompressedData.data(), f.CompressedData.size());
    total = f.CompressedData.size();
    if (Out) *Out = f.CompressedData;
  } else {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (const int rc = inflateInit2(&z, -MAX_WBITS); rc != Z_OK) ZlibFailure("start inflating", rc, nullptr);
    struct TEnd {
      z_stream& Z;
      ~TEnd() { inflateEnd(&Z); }
    } end{z};
    const char* next = f.CompressedData.data();
    std::size_t left = f.CompressedData.size();
    char buf[65536];
    for (;;) {
      if (z.avail_in == 0 && left > 0) {  // fed in pieces, so inputs past 4 GiB pass
        const std::size_t piece = std::min<std::size_t>(left, 1u << 30);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
        z.avail_in = static_cast<uInt>(piece);
        next += piece;
        left -= piece;
      }
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      const int rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t n = sizeof buf - z.avail_out;
      total += n;
      // Tested before the bytes are appended, so Out does not grow past the recorded size and a
      // false size is noticed within one 64 KiB buffer.
      if (total > f.UncompressedSize)
        MemberDamaged(f.FileName, "inflates to more than its recorded " + std::to_string(f.UncompressedSize) + " bytes");
      crc = ZipCrc32(crc, buf, n);
      if (Out) Out->append(buf, n);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_DATA_ERROR) MemberDamaged(f.FileName, std::string("is damaged: ") + (z.msg ? z.msg : "bad deflate data"));
      if (rc == Z_MEM_ERROR) MemberDamaged(f.FileName, "cannot be inflated: out of memory");
      // zlib reports this when it could neither read nor write: the input is used up and the end
      // mark has not come.
      if (rc == Z_BUF_ERROR) MemberDamaged(f.FileName, "is truncated: its deflate data ends early");
    }
    // Bytes that zlib was given but did not take count as left over, together with those not yet
    // fed.
    left += z.avail_in;
    if (left != 0) MemberDamaged(f.FileName, "has bytes after the end of its deflate data");
  }
  // For a deflated member only a shortfall can still fail here, as the loop refused any excess;
  // for a stored one both directions are caught.
  if (total != f.UncompressedSize)
    MemberDamaged(f.FileName, "inflates to " + std::to_string(total) + " bytes, not its recorded " +
                                  std::to_string(f.UncompressedSize));
  if (crc != f.Crc32) throw EZipFileCRCError("CRC Error in \"" + f.FileName + "\".");
}

// Inflates and checks anew on each call, so a caller that needs the bytes repeatedly does well to
// keep them.
std::string TZipArchive::GetUncompressed(int Index) const {
  std::string out;
  Inflate(Files(Index), &out);
  return out;
}

// An unknown name gives an empty string, just as an empty member does; GetIndexByFileName tells
// the two apart.
std::string TZipArchive::DecompressFileName(std::string_view AFileName) const {
  const int i = GetIndexByFileName(AFileName);
  return i < 0 ? std::string() : GetUncompressed(i);
}

std::uint64_t TZipArchive::GetFileSize(int Index, bool IsUncompressed) const {
  const TLocalFile& f = Files(Index);
  return IsUncompressed ? f.UncompressedSize : f.CompressedSize;
}

// Appends the names in archive order and does not clear the list first.
void TZipArchive::GetFileNames(TStrings& lstFiles) const {
  for (const TLocalFile& f : FFiles) lstFiles.Add(f.FileName);
}

// The whole attribute value has to match; the name, with or without a trailing slash, plays no
// part.
bool TZipArchive::IsDirectoryFile(int Index) const {
  return Files(Index).ExternalFileAttributes == ZipDirectoryAttribute;
}

// An unknown name changes nothing. Otherwise later members move down by one, so indexes a caller
// still holds point to other members.
void TZipArchive::DeleteFile(std::string_view AFileName) {
  const int i = GetIndexByFileName(AFileName);
  if (i >= 0) FFiles.erase(FFiles.begin() + i);
}

}  // namespace dvl
