// Property sets: the serialized form of document properties that compound files carry in the
// streams "\x05SummaryInformation" and "\x05DocumentSummaryInformation".
//
// A property-set stream is a 28-byte header (byte order mark FFFE, format version 0, the
// writing system, a class id and the count of sections), one (format id, offset) pair and one
// section: its byte size, the count of properties, (property id, offset) pairs and the typed
// values, each padded to 4 bytes. Every set written here names code page 65001 in property 1,
// so its texts are UTF-8 and any character survives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dvl {

using TPropertySetFormatID = std::array<std::uint8_t, 16>;

// F29F85E0-4FF9-1068-AB91-08002B27B3D9 and D5CDD502-2E9C-101B-9397-08002B2CF9AE, in the
// byte order of the file.
extern const TPropertySetFormatID FMTID_SummaryInformation;
extern const TPropertySetFormatID FMTID_DocSummaryInformation;

// The names of the two streams.
inline constexpr std::string_view SummaryInformationStreamName = "\x05SummaryInformation";
inline constexpr std::string_view DocSummaryInformationStreamName = "\x05" "DocumentSummaryInformation";

// A file time: 100-nanosecond steps since 1601-01-01 UTC, from seconds since 1970-01-01 UTC.
std::uint64_t UnixToFileTime(std::int64_t seconds);

// One section of properties, written in the order they are added.
class TPropertySet {
 public:
  explicit TPropertySet(const TPropertySetFormatID& FormatID);

  void AddInt16(std::uint32_t Id, std::int16_t Value);
  void AddInt32(std::uint32_t Id, std::int32_t Value);
  void AddBool(std::uint32_t Id, bool Value);
  // UTF-8 text (no zero characters: the set's strings end at the first).
  void AddText(std::uint32_t Id, std::string_view Value);
  void AddFileTime(std::uint32_t Id, std::uint64_t Value);
  void AddTextVector(std::uint32_t Id, const std::vector<std::string>& Values);
  // A vector of (text, 4-byte integer) pairs as variants, as heading pairs are stored.
  void AddTextCountPairs(std::uint32_t Id, const std::vector<std::pair<std::string, std::int32_t>>& Values);

  // The whole stream.
  std::string Bytes() const;

 private:
  void Add(std::uint32_t Id, std::string TypedValue);
  TPropertySetFormatID FFormatID;
  std::vector<std::pair<std::uint32_t, std::string>> FProperties;
};

// What the two standard property sets of a document say.
struct TDocumentProperties {
  std::string Title;        // left out when empty
  std::string Author;       // also the last author
  std::string Application;  // the writing program
  std::int64_t Created = 0; // seconds since 1970-01-01 UTC
  std::int64_t Saved = 0;
  // The document's parts (a workbook's sheets) under one heading ("Worksheets").
  std::string PartsHeading;
  std::vector<std::string> Parts;
};

// The "\x05SummaryInformation" stream: code page, title, author, last author, application,
// creation and save times, security 0.
std::string SummaryInformationBytes(const TDocumentProperties& Properties);
// The "\x05DocumentSummaryInformation" stream: code page, the heading pairs and the titles of
// the parts, and the flags scale, links dirty, shared document and hyperlinks changed (all
// false).
std::string DocSummaryInformationBytes(const TDocumentProperties& Properties);

}  // namespace dvl
