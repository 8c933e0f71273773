// Compound files (structured storage, version 3): a root storage holding named streams, the
// container of binary workbooks and their document-property streams.
//
// The file is made of 512-byte sectors after a 512-byte header. The FAT chains the sectors of
// each stream; the header lists the first 109 FAT sectors and DIFAT sectors list the rest.
// Streams shorter than 4096 bytes live in 64-byte mini sectors inside the mini stream (the root
// entry's own stream), chained by the mini FAT. The directory holds one 128-byte entry per
// object; the streams of the root form a red-black tree ordered by the format's name order
// (shorter names first, names of equal length by their upper-cased UTF-16 code units).
//
// Writing: CreateStream gives a stream that can be written, read and positioned freely until
// Commit, which lays the whole file out and writes it front to back to the destination (which
// need not be seekable). Each stream keeps its bytes in memory up to 1 MiB and then in an
// unnamed temporary file, so a large stream costs disk, not memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace dvl {

// A name the format cannot hold, a second stream of the same name, a stream too large, a file
// used after Commit.
DVL_DECLARE_EXCEPTION(ECompoundFileError, EStreamError);

// The format's constants.
inline constexpr std::uint32_t CFBSectorSize = 512;
inline constexpr std::uint32_t CFBMiniSectorSize = 64;
inline constexpr std::uint32_t CFBMiniStreamCutoff = 4096;
inline constexpr std::size_t CFBMaxNameUnits = 31;  // UTF-16 code units, without the terminator

// Orders two names as the directory's red-black trees do: by length in UTF-16 code units,
// then by code unit after upper-casing each one. Negative, 0 or positive.
int CompareCompoundNames(const std::u16string& a, const std::u16string& b);

class TCompoundFile {
 public:
  // The file's bytes go to Dest (at its position) when Commit is called; Dest must outlive
  // the compound file.
  explicit TCompoundFile(TStream& Dest);
  TCompoundFile(const TCompoundFile&) = delete;
  TCompoundFile& operator=(const TCompoundFile&) = delete;
  ~TCompoundFile();

  // A new stream in the root storage, owned by the compound file. Name: UTF-8, 1 to 31 UTF-16
  // code units, no '/', '\', ':' or '!', and no other stream of a name that compares equal
  // (case-insensitively). Raises ECompoundFileError otherwise or after Commit.
  TStream& CreateStream(const std::string& Name);

  // Writes the whole file to Dest. The streams hold at most 2 GiB - 1 byte each
  // (ECompoundFileError). Afterwards the streams are gone and nothing more can be created.
  void Commit();

 private:
  class TEntryStream;
  struct TEntry {
    std::u16string Name;
    std::unique_ptr<TEntryStream> Data;
  };
  TStream& FDest;
  std::vector<TEntry> FEntries;
  bool FCommitted = false;
};

}  // namespace dvl
