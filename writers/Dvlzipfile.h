// ZIP packages: the archive writer and reader behind the Office Open XML writers.
//
// TZipWriter writes an archive forward onto any stream. A member is either given whole
// (AddMember: compressed in one call, with libdeflate) or streamed (BeginMember hands out a
// stream; its bytes are compressed as they come, so a large part is never held whole). On a
// seekable stream a streamed member's local header is patched once its sizes are known; on
// one that is not (a pipe) the sizes follow the data in a data descriptor. Either way the
// central directory carries the same entries, so readers see the same archive. Members and
// archives past 4 GiB, and archives of more than 65 534 members, get ZIP64 records.
//
// Compression: a level 0 (stored) to 9, zlib's default 6 unless set. With more than one
// thread a streamed member is cut into blocks of 256 KiB that are deflated on worker threads,
// each primed with the 32 KiB before it and ended with a sync flush, so the joined blocks are
// one deflate stream; the block CRCs are combined. In-flight blocks are bounded (a few per
// thread), so memory stays flat however large the member.
//
// TZipArchive holds an archive in memory as a list of members kept compressed: filled with
// AddFile and SetUncompressed, written with SaveToStream, or read with LoadFromStream. Reading
// trusts nothing: every name is checked (no "..", no absolute path), every header against the
// central directory, every member inflated once to check its size and CRC, and what a member
// may inflate to is bounded, so a hostile or truncated archive is refused with EZipFileError
// naming what is wrong (EZipFileCRCError for a checksum that does not match).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace dvl {

class TStrings;

DVL_DECLARE_EXCEPTION(EZipFileError, Exception);
DVL_DECLARE_EXCEPTION(EZipFileCRCError, EZipFileError);

// Compression method numbers of the format.
inline constexpr std::uint16_t zmStored = 0;
inline constexpr std::uint16_t zmDeflated = 8;
// zlib's default level.
inline constexpr int ZipDefaultCompressionLevel = 6;
// The external attribute value that marks a directory member.
inline constexpr std::uint32_t ZipDirectoryAttribute = 16;

// The ZIP (ISO-HDLC) CRC-32 of bytes, continuing from crc (0 to start).
std::uint32_t ZipCrc32(std::uint32_t crc, const void* data, std::size_t size);

// The moment given as the format's DOS date (high 16 bits) and time (low 16 bits); years
// before 1980 are written as 1980-01-01 00:00.
std::uint32_t DateTimeToDosDateTime(double dateTime);

// One member: its name (bytes, '/' between folders), how it is stored, and its compressed bytes.
class TLocalFile {
 public:
  std::string FileName;
  std::string CompressedData;
  std::uint16_t CompressionMethod = zmDeflated;
  std::uint16_t GeneralPurposeBitFlag = 0;
  std::uint32_t LastModFileTimeDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t UncompressedSize = 0;
  std::uint32_t ExternalFileAttributes = 0;
  // Where the local header stood in the stream the member was read from or last written to.
  std::uint64_t RelativeOffsetOfLocalHeader = 0;
};

// Writes an archive forward onto Output, starting at its position. Call Finish once at the
// end: it writes the central directory and the end records. A writer that is destroyed
// without Finish leaves an incomplete archive (the caller's output is rolled back anyway).
class TZipWriter {
 public:
  explicit TZipWriter(TStream& Output);
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;
  ~TZipWriter();

  // 0 (stored) to 9; values outside are clamped. Applies to members begun afterwards.
  void SetCompressionLevel(int Level);
  int CompressionLevel() const { return FLevel; }
  // Threads that deflate the blocks of a streamed member; 1 (the default) compresses on the
  // calling thread. Applies to members begun afterwards.
  void SetThreadCount(int Count);
  int ThreadCount() const { return FThreads; }
  // Whether streamed members have their local headers patched (true) or are followed by
  // data descriptors (false). Found out from the output stream.
  bool Seekable() const { return FSeekable; }
  // The time stamp given to members added afterwards (default: the document clock).
  void SetDosDateTime(std::uint32_t Value) { FDosTime = Value; }

  // A whole member.
  void AddMember(std::string_view Name, std::string_view Data, std::uint32_t ExternalAttributes = 0);
  // A member copied as it is stored (from an archive read with TZipArchive), under Name or,
  // when Name is empty, its own name.
  void AddStoredMember(const TLocalFile& Member, std::string_view Name = {});
  // Starts a streamed member and returns the stream its bytes go to; the stream stays valid
  // until EndMember, which must come before the next member starts.
  TStream& BeginMember(std::string_view Name, std::uint32_t ExternalAttributes = 0);
  void EndMember();

  // The central directory and the end records; the archive is then complete.
  void Finish();

  std::size_t Count() const { return FEntries.size(); }
  // The members written so far (sizes, CRCs, offsets; no data).
  const std::vector<TLocalFile>& Entries() const { return FEntries; }

 private:
  class TMemberStream;
  class TCompressor;
  class TSerialCompressor;
  class TParallelCompressor;
  friend class TMemberStream;

  void CheckName(std::string_view Name) const;
  void StartEntry(std::string_view Name, std::uint32_t ExternalAttributes);
  void WriteOut(const void* Data, std::size_t Size);
  void WriteLocalHeader(const TLocalFile& Entry, bool Streamed);
  void PatchLocalHeader(const TLocalFile& Entry);
  void WriteDataDescriptor(const TLocalFile& Entry);
  void WriteWhole(TLocalFile& Entry, std::string_view Data);
  void FlushMemberBuffer(bool Last);

  TStream& FOut;
  std::uint64_t FPos = 0;  // the output's position
  bool FSeekable = true;
  bool FFinished = false;
  int FLevel = ZipDefaultCompressionLevel;
  int FThreads = 1;
  std::uint32_t FDosTime = 0;
  std::vector<TLocalFile> FEntries;
  std::unordered_set<std::string> FNames;  // the members' names in lower case

  // The streamed member in progress.
  std::unique_ptr<TMemberStream> FMember;
  std::unique_ptr<TCompressor> FCompressor;
  bool FMemberOpen = false;
  bool FMemberHeaderWritten = false;
  bool FMemberIsStreamed = false;  // its local header was written before its sizes were known
  std::string FMemberBuffer;

  struct TDeflaters;
  std::unique_ptr<TDeflaters> FDeflaters;  // cached whole-member compressors by level
};

class TZipArchive {
 public:
  TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;
  ~TZipArchive();

  int Count() const { return static_cast<int>(FFiles.size()); }
  const TLocalFile& Files(int Index) const;
  TLocalFile& Files(int Index);

  // Compression of members filled afterwards (see TZipWriter).
  void SetCompressionLevel(int Level) { FLevel = Level < 0 ? 0 : Level > 9 ? 9 : Level; }
  int CompressionLevel() const { return FLevel; }
  // The largest member size that reading accepts (default 1 GiB): a member recorded or
  // inflating larger is refused.
  void SetMaxUncompressedSize(std::uint64_t Value) { FMaxUncompressed = Value; }
  std::uint64_t MaxUncompressedSize() const { return FMaxUncompressed; }

  // Adds an empty member, or empties the existing member of that name (names compare
  // ignoring the case of A-Z, which keeps its place); returns its index.
  int AddFile(std::string_view AName, std::uint32_t FAttribute = 0);
  // Compresses AValue into member Index.
  void SetUncompressed(int Index, std::string_view AValue);
  // Compresses the bytes from the stream's position to its end into member Index; the
  // stream's position is restored afterwards.
  void WriteUncompressedStreamToFile(int Index, TStream& AUncompressedStream);

  // Writes the whole archive at the stream's position (offsets are the stream's positions).
  void SaveToStream(TStream& ZipFileStream) const;
  void SaveToFile(const std::string& FileName) const;
  // Replaces the content with the archive that ends at the end of the stream, checked as
  // the header comment says. On failure the archive is left empty.
  void LoadFromStream(TStream& ZipFileStream);
  void LoadFromFile(const std::string& FileName);

  // The inflated bytes of member Index, checked against its size and CRC.
  std::string GetUncompressed(int Index) const;
  // The member of that name inflated, as text; empty when there is none.
  std::string DecompressFileName(std::string_view AFileName) const;
  std::uint64_t GetFileSize(int Index, bool IsUncompressed) const;
  int GetIndexByFileName(std::string_view AFileName) const;
  void GetFileNames(TStrings& lstFiles) const;
  bool IsDirectoryFile(int Index) const;
  void DeleteFile(std::string_view AFileName);
  void ClearContent() { FFiles.clear(); }

 private:
  void CheckIndex(int Index) const;
  void Inflate(const TLocalFile& File, std::string* Out) const;

  std::vector<TLocalFile> FFiles;
  int FLevel = ZipDefaultCompressionLevel;
  std::uint64_t FMaxUncompressed = std::uint64_t{1} << 30;
};

}  // namespace dvl
