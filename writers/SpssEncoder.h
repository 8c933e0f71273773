// Byte-level mechanics of SPSS system files (".sav"): the file header, the dictionary
// (variable records, documents, the extension records for machine information, long names,
// very long strings and the character encoding, the dictionary terminator), valid variable
// names, and the case data, plain or in the format's bytecode compression.
//
// All integers and doubles are little-endian. Texts (names, labels, documents, string values)
// are bytes in the file's encoding, which the encoding record names and the machine record
// numbers (its Windows code page, 65001 for UTF-8).
//
// Strings: a variable is up to 32767 bytes wide. One of at most 255 bytes is one variable
// record followed by a continuation record for each further 8 bytes. A wider one (a very long
// string) is a chain of segment variables, one per 252 bytes of width rounded up: every segment
// but the last 255 bytes wide, the last one the rest of the width; its value is packed 255
// bytes per segment, each segment padded with blanks to its multiple of 8. Values are padded
// with blanks to the width, so a string's trailing blanks are not told from its padding.
//
// Numbers: doubles; the system-missing value is -DBL_MAX. Bytecode compression turns each 8
// bytes of a case into one of the command bytes of a block of eight: 1 to 251 an integer from
// -99 to 151 (code - 100, no data), 253 the 8 bytes follow the block's commands, 254 8 blanks
// of a string, 255 system-missing, 252 the end of the data, 0 nothing (fills the last block).
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace dvl {

inline constexpr double SpssSysmis = -DBL_MAX;
inline constexpr int SpssMaxStringWidth = 32767;
inline constexpr int SpssShortNameLength = 8;
inline constexpr int SpssLongNameLength = 64;
inline constexpr int SpssLabelLength = 255;
inline constexpr int SpssDocumentLineLength = 80;

// Format types of print and write formats.
enum TSpssFormatType : std::uint8_t { sftA = 1, sftF = 5, sftDate = 20, sftTime = 21, sftDateTime = 22 };

struct TSpssFormat {
  TSpssFormatType Type = sftF;
  int Width = 8;
  int Decimals = 2;
  // As the variable record holds it: type << 16 | width << 8 | decimals.
  std::int32_t Code() const { return (Type << 16) | (Width << 8) | Decimals; }
};

struct TSpssVariable {
  std::string ShortName;                  // ASCII, at most 8 bytes, unique
  std::string LongName;                   // at most 64 bytes; empty: the short name
  std::string Label;                      // at most 255 bytes; empty: no label
  int Width = 0;                          // 0 numeric, else the string's width in bytes
  TSpssFormat Format;
  std::vector<std::string> SegmentNames;  // short names of the segments after the first
};

// The segments of a string of the given width (1 unless it is a very long string), the width
// of segment i, and the 8-byte units a value of the width takes in a case (1 for a number).
int SpssSegmentCount(int Width);
int SpssSegmentWidth(int Width, int Segment);
int SpssCaseUnits(int Width);

// What the file header and dictionary say besides the variables.
struct TSpssFileInfo {
  std::string Product;                 // the product text (at most 60 bytes)
  TDateTime Created = 0;
  bool Compressed = true;
  int CaseCount = 0;
  int CodePage = 65001;                // the Windows code page of the texts
  std::vector<std::string> Documents;  // document lines, each at most 80 bytes
};

// The name the encoding record gives a code page: "UTF-8", "windows-1252", "IBM437", ...
std::string SpssEncodingName(int CodePage);

// The bytes of the file up to the first case: header, variable records, documents, extension
// records and the dictionary terminator.
std::string SpssDictionary(const TSpssFileInfo& Info, const std::vector<TSpssVariable>& Variables);

// --------------------------------------------------------------------------- names

// A word SPSS reserves for its syntax (ALL, AND, BY, EQ, GE, GT, LE, LT, NE, NOT, OR, TO,
// WITH), in any case.
bool IsSpssReservedWord(std::string_view Name);

// Hands out unique variable names. Names are compared without regard to case.
class TSpssNameTable {
 public:
  // Counts a name as given (so that no later name takes it).
  void Take(std::string_view Name);
  bool IsTaken(std::string_view Name) const;
  // Name itself when it is free and no reserved word, else the first free name that the
  // counter rule gives: the name's trailing digits are a counter (0 when there are none),
  // increased by 1 and put after as many characters of the rest as leave the name at most
  // MaxBytes long ("CODE" -> "CODE1" -> "CODE2", "ABCDEFGH" -> "ABCDEFG1"). The name is taken.
  // Name is UTF-8; its bytes are counted in the code page (characters are never cut apart).
  // A name equal to Own (the variable's own other name) counts as free.
  std::string Unique(std::string_view Name, int MaxBytes, int CodePage, std::string_view Own = {});

 private:
  std::vector<std::string> FKeys;  // upper-cased names, sorted
};

// The short name base of a name: ASCII letters (upper-cased), digits and "_" kept, every other
// character (blanks, punctuation, each non-ASCII character) "_", a "V" before a first
// character that is no letter, cut to 8 bytes: "Customer Since" -> "CUSTOMER", "1st" -> "V1ST".
std::string SpssShortNameBase(std::string_view Name);
// The long name base of a name (UTF-8): letters (of any script the code page holds), digits,
// "_", ".", "@", "#" and "$" kept, every other character "_", a final "." "_", and a "V" before
// a first character that is no letter, cut to 64 bytes in the code page: "Customer Since" ->
// "Customer_Since", "Größe" -> "Größe" (UTF-8, code page 1252), "1st" -> "V1st".
std::string SpssLongNameBase(std::string_view Name, int CodePage);
// The bytes of a UTF-8 text in the code page (65001: the text itself).
int SpssEncodedLength(std::string_view Utf8, int CodePage);

// --------------------------------------------------------------------------- cases

// Case data is a stream of 8-byte units. A unit is given by its compression command: 1 to 251
// the integer code - 100, 253 followed by the unit's 8 bytes, 254 8 blanks, 255 the
// system-missing value. Values are laid out in units by the functions below, which is the form
// in which the writer holds its cases before the dictionary is written; the encoder turns units
// into the file's case data, compressed in blocks or plain.

// Appends a number's unit.
void SpssAppendNumber(std::string& Out, double Value);
// Appends the units of a string value's bytes (each 255 bytes a segment of 32 units) and
// returns their count; the blank units that pad it to its variable's width are not included.
int SpssAppendStringUnits(std::string& Out, std::string_view Bytes);
// The units SpssAppendStringUnits gives a value of Length bytes.
int SpssStringUnits(int Length);
// The number of a unit that is not a string's (command 253 with its bytes, 1 to 251 or 255).
double SpssUnitNumber(const char* Unit);

class TSpssCaseEncoder {
 public:
  explicit TSpssCaseEncoder(bool Compressed);

  // Count units as the functions above lay them out, from Units; returns where they end.
  const char* Units(const char* Units, int Count);
  // Count blank units.
  void Blanks(int Count);
  // A number's unit; a string value's units (as SpssAppendStringUnits lays them out), returning
  // their count.
  void NumberUnit(double Value);
  int StringUnits(std::string_view Bytes);

  // Where the data stands, and (compressed data) the units written since such a mark, given
  // back as the layout functions write them while the encoder returns to the mark.
  struct TMark {
    std::size_t Out = 0;
    int Commands = 0;
    int DataUnits = 0;
    char Block[8 + 8 * 8] = {};
  };
  TMark Mark() const;
  std::string TakeBack(const TMark& Mark);
  // A string value of a variable of the given width: its units, then blanks to the width.
  void String(std::string_view Bytes, int Width);
  // Fills the open block with the padding command 0, so that the data so far ends at a
  // block boundary (readers skip padding anywhere).
  void Pad();
  // Ends the data: the last block of commands gets the end-of-data command.
  void Finish();

  // Case data made so far; the caller empties it as it writes it out.
  std::string& Output() { return FOut; }

 private:
  void Command(std::uint8_t Code) {
    FBlock[FCommands++] = static_cast<char>(Code);
    if (FCommands == 8) FlushBlock();
  }
  void FlushBlock();

  bool FCompressed;
  std::string FOut;
  std::string FScratch;
  char FBlock[8 + 8 * 8];
  int FCommands = 0;   // command bytes used in FBlock
  int FDataUnits = 0;  // 8-byte units after them
};

// Reads the units back from bytecode-compressed case data, skipping padding.
class TSpssUnitReader {
 public:
  // Source gives the next Count bytes of the data.
  explicit TSpssUnitReader(std::function<const char*(std::size_t Count)> Source) : FSource(std::move(Source)) {}
  // The next unit, as the layout functions above write it.
  const char* Next();
  // Drops the rest of the current block (its padding).
  void EndBlock() { FIndex = 8; }

 private:
  std::function<const char*(std::size_t)> FSource;
  char FCommands[8] = {};
  int FIndex = 8;
  char FUnit[9] = {};
};

}  // namespace dvl
