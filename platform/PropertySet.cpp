/*
 * Builds the binary property set streams that describe a document, as byte strings. A TPropertySet
 * collects values already encoded as type word, data and padding, and Bytes() puts the stream
 * header and a table of ids and offsets before them. The two functions at the end fill the summary
 * and document summary sets from the same TDocumentProperties. Offsets are computed from the
 * encoded sizes, so each value must be complete and padded when it is added.
 */
#include "platform/PropertySet.h"

namespace dvl {

// Bytes() copies these ids unchanged, so they must stand here in the byte order of the stream.
const TPropertySetFormatID FMTID_SummaryInformation = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                       0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const TPropertySetFormatID FMTID_DocSummaryInformation = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                          0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

namespace {

// Value types.
enum : std::uint16_t {
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_LPSTR = 30,
  VT_FILETIME = 64,
  // A flag combined with the element type: a vector of strings is 0x1000 | 30 = 0x101E.
  VT_VECTOR = 0x1000,
};

constexpr std::uint16_t kCodePageUTF8 = 65001;
// 2 + 2 + 4 + 16 + 4 bytes of header, then 16 + 4 for the pair, make 48. It is also the offset at
// which the section starts, so it must change with what Bytes() writes first.
constexpr std::uint32_t kHeaderSize = 48;  // the stream header and the one (format id, offset) pair

// Property ids of the two standard sets.
enum : std::uint32_t {
  // An id has a meaning only within its set: 12 is the creation time in one and the heading pairs
  // in the other.
  PID_CODEPAGE = 1,
  PIDSI_TITLE = 2,
  PIDSI_AUTHOR = 4,
  PIDSI_LASTAUTHOR = 8,
  PIDSI_CREATE_DTM = 12,
  PIDSI_LASTSAVE_DTM = 13,
  PIDSI_APPNAME = 18,
  PIDSI_DOC_SECURITY = 19,
  PIDDSI_SCALE = 11,
  PIDDSI_HEADINGPAIR = 12,
  PIDDSI_DOCPARTS = 13,
  PIDDSI_LINKSDIRTY = 16,
  PIDDSI_SHAREDDOC = 19,
  PIDDSI_HYPERLINKSCHANGED = 22,
};

// Shifts give little-endian output whatever the host's byte order: 0x1234 is written as 34 12.
void Append16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Append32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PadTo4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// The type word and its 2 padding bytes.
std::string Typed(std::uint16_t type) {
  std::string out;
  Append16(out, type);
  Append16(out, 0);
  return out;
}

// A code-page string: its byte count with the terminating zero, the bytes, the zero, padding.
void AppendText(std::string& out, std::string_view text) {
  // The text ends at its first zero byte, since the stored form is zero-terminated. "abcd" gets
  // the count 5 and takes 8 bytes after it; the 3 bytes of padding are not counted.
  const std::string_view bytes = text.substr(0, text.find('\0'));
  Append32(out, static_cast<std::uint32_t>(bytes.size() + 1));
  out += bytes;
  out += '\0';
  PadTo4(out);
}

}  // namespace

std::uint64_t UnixToFileTime(std::int64_t seconds) {
  // File times count 100-nanosecond steps from 1601, Unix times seconds from 1970. Second 0
  // becomes 116444736000000000, and moments before 1601 become 0 instead of wrapping to a huge
  // unsigned number.
  constexpr std::int64_t kSecondsFrom1601 = 11644473600;
  const std::int64_t since1601 = seconds + kSecondsFrom1601;
  return since1601 <= 0 ? 0 : static_cast<std::uint64_t>(since1601) * 10000000u;
}

TPropertySet::TPropertySet(const TPropertySetFormatID& FormatID) : FFormatID(FormatID) {
  // Tells readers how the text values are encoded, so strings passed to AddText must be UTF-8.
  // 65001 does not fit a signed 16-bit value and becomes -535, but AddInt16 casts it back and
  // writes the same two bytes, E9 FD.
  AddInt16(PID_CODEPAGE, static_cast<std::int16_t>(kCodePageUTF8));
}

void TPropertySet::Add(std::uint32_t Id, std::string TypedValue) {
  // Keeps each following value at a multiple of 4. Ids are not compared with earlier ones, so a
  // caller adds each id once.
  PadTo4(TypedValue);
  FProperties.emplace_back(Id, std::move(TypedValue));
}

void TPropertySet::AddInt16(std::uint32_t Id, std::int16_t Value) {
  std::string v = Typed(VT_I2);
  Append16(v, static_cast<std::uint16_t>(Value));
  Add(Id, std::move(v));
}

void TPropertySet::AddInt32(std::uint32_t Id, std::int32_t Value) {
  std::string v = Typed(VT_I4);
  Append32(v, static_cast<std::uint32_t>(Value));
  Add(Id, std::move(v));
}

void TPropertySet::AddBool(std::uint32_t Id, bool Value) {
  std::string v = Typed(VT_BOOL);
  // True in this type has all 16 bits set, not the value 1.
  Append16(v, Value ? 0xFFFF : 0x0000);
  Add(Id, std::move(v));
}

void TPropertySet::AddText(std::uint32_t Id, std::string_view Value) {
  std::string v = Typed(VT_LPSTR);
  AppendText(v, Value);
  Add(Id, std::move(v));
}

void TPropertySet::AddFileTime(std::uint32_t Id, std::uint64_t Value) {
  std::string v = Typed(VT_FILETIME);
  // The low half goes first, as two 32-bit words.
  Append32(v, static_cast<std::uint32_t>(Value));
  Append32(v, static_cast<std::uint32_t>(Value >> 32));
  Add(Id, std::move(v));
}

void TPropertySet::AddTextVector(std::uint32_t Id, const std::vector<std::string>& Values) {
  // The elements share the type given here, so each has only its count, bytes and padding. The
  // padding starts the next element at a multiple of 4.
  std::string v = Typed(VT_VECTOR | VT_LPSTR);
  Append32(v, static_cast<std::uint32_t>(Values.size()));
  for (const std::string& s : Values) AppendText(v, s);
  Add(Id, std::move(v));
}

void TPropertySet::AddTextCountPairs(std::uint32_t Id,
                                     const std::vector<std::pair<std::string, std::int32_t>>& Values) {
  std::string v = Typed(VT_VECTOR | VT_VARIANT);
  // Text and number are separate elements, so one pair counts as 2. Being variants, they each
  // carry their own type word.
  Append32(v, static_cast<std::uint32_t>(2 * Values.size()));
  for (const auto& [text, count] : Values) {
    v += Typed(VT_LPSTR);
    AppendText(v, text);
    v += Typed(VT_I4);
    Append32(v, static_cast<std::uint32_t>(count));
  }
  Add(Id, std::move(v));
}

std::string TPropertySet::Bytes() const {
  std::string out;
  Append16(out, 0xFFFE);       // byte order mark
  Append16(out, 0);            // format version
  Append32(out, 0x00020006);   // the writing system: a 32-bit system, version 6
  out.append(16, '\0');        // class id
  Append32(out, 1);            // one section
  out.append(reinterpret_cast<const char*>(FFormatID.data()), FFormatID.size());
  Append32(out, kHeaderSize);

  // The section begins with its size and the property count, 8 bytes, then 8 for each property.
  // Offsets count from the section's start, not the stream's: with the code page alone the table
  // takes 16 bytes, its value stands at 16, the section is 24 long and the stream 72.
  const std::uint32_t table = 8 + 8 * static_cast<std::uint32_t>(FProperties.size());
  std::uint32_t size = table;
  for (const auto& p : FProperties) size += static_cast<std::uint32_t>(p.second.size());
  Append32(out, size);
  Append32(out, static_cast<std::uint32_t>(FProperties.size()));
  std::uint32_t offset = table;
  for (const auto& [id, value] : FProperties) {
    Append32(out, id);
    Append32(out, offset);
    offset += static_cast<std::uint32_t>(value.size());
  }
  // The values must follow in the order of the table, as the offsets were summed in that order.
  for (const auto& p : FProperties) out += p.second;
  return out;
}

std::string SummaryInformationBytes(const TDocumentProperties& Properties) {
  TPropertySet set(FMTID_SummaryInformation);
  // An empty title is left out, while the author and application are written even when empty.
  if (!Properties.Title.empty()) set.AddText(PIDSI_TITLE, Properties.Title);
  set.AddText(PIDSI_AUTHOR, Properties.Author);
  set.AddText(PIDSI_LASTAUTHOR, Properties.Author);
  set.AddText(PIDSI_APPNAME, Properties.Application);
  set.AddFileTime(PIDSI_CREATE_DTM, UnixToFileTime(Properties.Created));
  set.AddFileTime(PIDSI_LASTSAVE_DTM, UnixToFileTime(Properties.Saved));
  set.AddInt32(PIDSI_DOC_SECURITY, 0);
  return set.Bytes();
}

std::string DocSummaryInformationBytes(const TDocumentProperties& Properties) {
  TPropertySet set(FMTID_DocSummaryInformation);
  set.AddBool(PIDDSI_SCALE, false);
  set.AddBool(PIDDSI_LINKSDIRTY, false);
  set.AddBool(PIDDSI_SHAREDDOC, false);
  set.AddBool(PIDDSI_HYPERLINKSCHANGED, false);
  // The number beside the heading tells how many of the names in PIDDSI_DOCPARTS belong to it, so
  // both are taken from Parts: three parts give the heading with 3, then a vector of three names.
  set.AddTextCountPairs(PIDDSI_HEADINGPAIR,
                        {{Properties.PartsHeading, static_cast<std::int32_t>(Properties.Parts.size())}});
  set.AddTextVector(PIDDSI_DOCPARTS, Properties.Parts);
  return set.Bytes();
}

}  // namespace dvl
