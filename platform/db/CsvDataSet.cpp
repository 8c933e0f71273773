#include "platform/db/CsvDataSet.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

// Reads records from the file through a buffer, in the units of its encoding (bytes, or
// two-byte units of UTF-16), keeping the byte offset and line number of where it stands, so
// that a record can be found again by its offset. The delimiter, the quote and the line
// breaks are found as units of the encoding; a field's units are decoded to UTF-8 when the
// field ends (a UTF-8 file's bytes are kept as they stand).
class TCsvDataSet::TReader {
 public:
  TReader(const std::string& path, const std::string& shownName, char delimiter, char quote)
      : FShownName(shownName), FStream(path, fmOpenRead | fmShareDenyNone), FDelimiterChar(delimiter),
        FQuoteChar(quote) {}

  // Reads the encoding from a byte-order mark at the start of the file, else takes
  // codePage, and returns the one in use. The file stands after the mark.
  int Start(int codePage) {
    Fill(3);
    const std::string_view head(FBuf, FLen);
    std::size_t mark = 0;
    if (head.starts_with("\xEF\xBB\xBF")) {
      codePage = CP_UTF8;
      mark = 3;
    } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
      codePage = head[0] == '\xFF' ? CP_UTF16LE : CP_UTF16BE;
      mark = 2;
    }
    FPos = mark;
    SetEncoding(codePage);
    return codePage;
  }

  // The encoding of a reader that starts inside the file (after Start of another reader).
  void SetEncoding(int codePage) {
    FCodePage = codePage;
    FWide = codePage == CP_UTF16LE || codePage == CP_UTF16BE;
    FCR = UnitOf('\r');
    FLF = UnitOf('\n');
    FDelimiter = UnitOf(FDelimiterChar);
    FQuote = FQuoteChar == '\0' ? kNoUnit : UnitOf(FQuoteChar);
  }

  void Seek(std::int64_t offset, std::int64_t line) {
    FStream.SetPosition(offset);
    FBase = offset;
    FLen = FPos = 0;
    FLine = line;
    FEof = false;
  }
  std::int64_t Offset() const { return FBase + static_cast<std::int64_t>(FPos); }
  std::int64_t Line() const { return FLine; }
  bool AtEnd() { return Peek() < 0; }

  // One record into cells; false at the end of the file. Line breaks end a record unless
  // they stand inside quotes.
  bool Read(std::vector<TCell>& cells) {
    if (AtEnd()) return false;
    const std::int64_t startLine = FLine;
    std::size_t count = 0;
    for (;;) {
      if (count == cells.size()) cells.emplace_back();
      TCell& cell = cells[count++];
      cell.Text.clear();
      cell.Quoted = false;
      int c = Get();
      if (c == FQuote) {
        // A quoted field: up to the closing quote, doubled quotes standing for one.
        cell.Quoted = true;
        for (;;) {
          c = Get();
          if (c < 0) Fail("a quoted field that starts on line " + IntToStr(startLine) + " is not closed", startLine);
          if (c == FQuote) {
            if (Peek() != FQuote) break;
            Get();
          } else if (c == FLF) {
            ++FLine;
          }
          Append(cell.Text, c);
        }
        c = Get();
        if (c >= 0 && c != FDelimiter && c != FCR && c != FLF) Fail("unexpected character after a closing quote");
      } else {
        while (c >= 0 && c != FDelimiter && c != FCR && c != FLF) {
          if (c == FQuote) Fail("a quote inside an unquoted field");
          Append(cell.Text, c);
          c = Get();
        }
      }
      Decode(cell);
      if (c == FDelimiter) continue;
      if (c == FCR && Peek() == FLF) Get();
      if (c == FCR || c == FLF) ++FLine;
      cells.resize(count);
      return true;
    }
  }

  [[noreturn]] void Fail(const std::string& what, std::int64_t line = -1) const {
    throw EDatabaseError(FShownName + ", line " + IntToStr(line < 0 ? FLine : line) + ": " + what);
  }

 private:
  static constexpr int kNoUnit = -2;     // matches no unit: no quote character
  static constexpr int kLoneByte = 0x10000;  // the odd last byte of a UTF-16 file

  // A structural ASCII character as a unit of the encoding.
  int UnitOf(char ch) const {
    if (FWide || FCodePage == CP_UTF8) return static_cast<unsigned char>(ch);
    int unmappable = 0;
    const std::string b = Utf8ToCodePage(std::string(1, ch), FCodePage, &unmappable);
    if (unmappable != 0 || b.size() != 1)
      throw EDatabaseError(FShownName + ": code page " + IntToStr(FCodePage) + " has no character " +
                           QuotedStr(std::string(1, ch)));
    return static_cast<unsigned char>(b[0]);
  }

  // A field's units are kept as bytes: as they stand, UTF-16 as little-endian.
  void Append(std::string& text, int unit) const {
    if (!FWide) {
      text += static_cast<char>(unit);
    } else if (unit == kLoneByte) {
      text += '\0';  // an odd length, which decoding reads as a broken character
    } else {
      text += static_cast<char>(unit & 0xFF);
      text += static_cast<char>(unit >> 8);
    }
  }

  void Decode(TCell& cell) const {
    cell.Repaired = false;
    if (FCodePage == CP_UTF8) return;
    if (FWide) {
      cell.Repaired = cell.Text.size() % 2 != 0 || HasLoneSurrogate(cell.Text);
      cell.Text = Utf16LEToUtf8(cell.Text);
    } else {
      // Single-byte code pages decode every byte to a character of its own; a byte the code
      // page leaves undefined becomes U+FFFD.
      cell.Text = CodePageToUtf8(cell.Text, FCodePage);
      cell.Repaired = cell.Text.find("\xEF\xBF\xBD") != std::string::npos;
    }
  }

  static bool HasLoneSurrogate(std::string_view le) {
    bool pendingHigh = false;
    for (std::size_t i = 0; i + 1 < le.size(); i += 2) {
      const int u = static_cast<unsigned char>(le[i]) | static_cast<unsigned char>(le[i + 1]) << 8;
      const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
      if (low != pendingHigh) return true;
      pendingHigh = high;
    }
    return pendingHigh;
  }

  int Peek() {
    if (!FWide) {
      if (FPos == FLen && !Fill(1)) return -1;
      return static_cast<unsigned char>(FBuf[FPos]);
    }
    if (FLen - FPos < 2 && !Fill(2)) return FLen > FPos ? kLoneByte : -1;
    const int a = static_cast<unsigned char>(FBuf[FPos]), b = static_cast<unsigned char>(FBuf[FPos + 1]);
    return FCodePage == CP_UTF16LE ? a | b << 8 : a << 8 | b;
  }
  int Get() {
    const int c = Peek();
    if (c == kLoneByte) ++FPos;
    else if (c >= 0) FPos += FWide ? 2 : 1;
    return c;
  }
  // Makes at least `need` bytes available from FPos on unless the file ends first.
  bool Fill(std::size_t need) {
    const std::size_t rest = FLen - FPos;
    std::memmove(FBuf, FBuf + FPos, rest);
    FBase += static_cast<std::int64_t>(FPos);
    FPos = 0;
    FLen = rest;
    while (FLen < need && !FEof) {
      const auto n = static_cast<std::size_t>(FStream.Read(FBuf + FLen, static_cast<std::int64_t>(sizeof FBuf - FLen)));
      if (n == 0) FEof = true;
      FLen += n;
    }
    return FLen >= need;
  }

  std::string FShownName;
  TFileStream FStream;
  char FDelimiterChar, FQuoteChar;
  int FCodePage = CP_UTF8;
  bool FWide = false;
  int FDelimiter = ',', FQuote = '"', FCR = '\r', FLF = '\n';
  char FBuf[1 << 16];
  std::size_t FLen = 0, FPos = 0;
  std::int64_t FBase = 0;  // file offset of FBuf[0]
  std::int64_t FLine = 1;
  bool FEof = false;
};

namespace {

// An integer written as its own shortest text: no "+", no leading zeros, not "-0".
bool ParseInt(std::string_view s, std::int64_t& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  const std::string_view digits = s[0] == '-' ? s.substr(1) : s;
  return digits[0] != '0' || s == "0";
}

// The significant digits of a decimal mantissa: without sign, point, leading and trailing
// zeros.
std::string SignificantDigits(std::string_view mantissa) {
  std::string digits;
  for (char ch : mantissa)
    if (ch >= '0' && ch <= '9' && (ch != '0' || !digits.empty())) digits += ch;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A number as JSON writes it (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?) whose every
// significant digit the double keeps: "0.10" is 0.1, but 20 digits stay text.
bool ParseNumber(std::string_view s, double& v) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i == n || !IsDigit(s[i])) return false;
  if (s[i] == '0') ++i;
  else
    while (i < n && IsDigit(s[i])) ++i;
  if (i < n && s[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == fraction) return false;
  }
  const std::size_t mantissaEnd = i;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == exponent) return false;
  }
  if (i != n) return false;
  const auto r = std::from_chars(s.data(), s.data() + n, v);
  if (r.ec != std::errc() || r.ptr != s.data() + n) return false;  // beyond the range of a double
  const std::string shortest = FloatToStrShortest(v);
  const std::size_t e = shortest.find_first_of("eE");
  return SignificantDigits(s.substr(0, mantissaEnd)) ==
         SignificantDigits(std::string_view(shortest).substr(0, e));
}

bool ParseBool(std::string_view s, bool& b) {
  if (SameText(s, "true")) return b = true, true;
  if (SameText(s, "false")) return b = false, true;
  return false;
}

// The ISO text of a date, date-time or time value in the form this dataset types: the
// milliseconds only when they are not zero.
std::string IsoText(TDateTime d, TFieldType type) {
  const std::string iso = DateTimeToISO8601(d, true);  // yyyy-mm-ddThh:nn:ss.zzz
  if (type == ftDate) return iso.substr(0, 10);
  std::string time = iso.substr(11);
  if (time.ends_with(".000")) time.resize(8);
  return type == ftTime ? time : iso.substr(0, 10) + ' ' + time;
}

// A date ("yyyy-mm-dd"), date-time ("yyyy-mm-dd hh:nn:ss") or time ("hh:nn:ss"), each with
// ".zzz" when the milliseconds are not zero, written exactly so.
bool ParseIso(std::string_view s, TFieldType type, TDateTime& d) {
  bool shape;
  switch (type) {
    case ftDate: shape = s.size() == 10 && s[4] == '-'; break;
    case ftTime: shape = (s.size() == 8 || s.size() == 12) && s[2] == ':'; break;
    default: shape = (s.size() == 19 || s.size() == 23) && s[10] == ' '; break;
  }
  return shape && TryISOTextToDateTime(s, type, d) && IsoText(d, type) == s;
}

bool IsBlank(const std::string& text, bool quoted) { return text.empty() && !quoted; }

// What the values of a column allow, narrowed value by value.
struct TColumnGuess {
  bool Int = true, Float = true, Bool = true, Date = true, DateTime = true, Time = true;
  bool Memo = false, Any = false, Large = false;
  std::size_t Width = 1;

  void Add(const std::string& s) {
    if (s.empty()) return;
    Any = true;
    Width = std::max(Width, Utf8Length(s));
    if (s.find_first_of("\r\n") != std::string::npos || Width > 255) Memo = true;
    std::int64_t i;
    double f;
    bool b;
    TDateTime d;
    if (Int && !ParseInt(s, i)) Int = false;
    if (Int && (i < -2147483648LL || i > 2147483647LL)) Large = true;
    if (Float && !ParseNumber(s, f)) Float = false;
    if (Bool && !ParseBool(s, b)) Bool = false;
    if (Date && !ParseIso(s, ftDate, d)) Date = false;
    if (DateTime && !ParseIso(s, ftDateTime, d)) DateTime = false;
    if (Time && !ParseIso(s, ftTime, d)) Time = false;
  }

  TFieldType Type(int& size) const {
    size = 0;
    if (Any) {
      if (Bool) return ftBoolean;
      if (Int) return Large ? ftLargeint : ftInteger;
      if (Float) return ftFloat;
      if (Date) return ftDate;
      if (DateTime) return ftDateTime;
      if (Time) return ftTime;
    }
    if (Memo) return ftMemo;
    size = static_cast<int>(Width);
    return ftString;
  }
};

}  // namespace

TCsvDataSet::TCsvDataSet(TComponent* owner) : TDataSet(owner) {}

TCsvDataSet::~TCsvDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
}

void TCsvDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TCsvDataSet::SetFileName(const std::string& f) {
  CheckInactive();
  if (f != FFileName) FStandardInput.reset();
  FFileName = f;
}

void TCsvDataSet::SetDelimiter(char c) {
  CheckInactive();
  if (c == '\r' || c == '\n' || c == '\0') DatabaseError("A line break cannot be the delimiter");
  if (static_cast<unsigned char>(c) >= 0x80) DatabaseError("The delimiter must be an ASCII character");
  FDelimiter = c;
}

void TCsvDataSet::SetQuoteChar(char c) {
  CheckInactive();
  if (c == '\r' || c == '\n') DatabaseError("A line break cannot be the quote character");
  if (static_cast<unsigned char>(c) >= 0x80) DatabaseError("The quote character must be an ASCII character");
  FQuoteChar = c;
}

void TCsvDataSet::SetCodePage(int codePage) {
  CheckInactive();
  if (codePage != CP_UTF8 && codePage != CP_UTF16LE && codePage != CP_UTF16BE && !IsSingleByteCodePage(codePage))
    DatabaseError("Code page " + IntToStr(codePage) +
                  " cannot be read: CSV files are read as UTF-8, UTF-16 or a single-byte code page");
  FCodePage = codePage;
}

void TCsvDataSet::SetSampleRows(int n) { CheckInactive(); FSampleRows = std::max(n, 1); }
void TCsvDataSet::SetInferTypes(bool b) { CheckInactive(); FInferTypes = b; }

std::unique_ptr<TCsvDataSet::TReader> TCsvDataSet::NewReader() const {
  const bool standardInput = FFileName == "-";
  return std::make_unique<TReader>(standardInput ? FStandardInput->FileName() : FFileName,
                                   standardInput ? "CSV on standard input" : "CSV file '" + FFileName + "'",
                                   FDelimiter, FQuoteChar);
}

bool TCsvDataSet::ReadRecord(std::vector<TCell>& cells) {
  const std::size_t columns = FTypes.size();
  for (;;) {
    FRecOffset = FReader->Offset();
    FRecLine = FReader->Line();
    if (!FReader->Read(cells)) return false;
    if (cells.size() == 1 && IsBlank(cells[0].Text, cells[0].Quoted) && columns > 1) continue;  // an empty line
    if (cells.size() != columns)
      FReader->Fail(IntToStr(static_cast<std::int64_t>(cells.size())) + " fields where the header has " +
                        IntToStr(static_cast<std::int64_t>(columns)),
                    FRecLine);
    return true;
  }
}

namespace {

// Standard input into a temporary file, whole. A signal that interrupts the wait for input
// (Ctrl-C where its handler does not restart reads) ends it with an error rather than
// waiting on.
std::unique_ptr<TTemporaryFileStream> ReadStandardInput() {
  auto file = std::make_unique<TTemporaryFileStream>(true);  // read again by name
  char buf[1 << 16];
  try {
    for (;;) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) throw EReadError("Reading the CSV data from standard input was interrupted");
      if (n < 0) throw EReadError("Cannot read the CSV data from standard input: " + SysErrorMessage(errno));
      if (n == 0) break;
      file->WriteBuffer(buf, n);
    }
    file->Flush();
  } catch (const EWriteError& e) {
    throw EWriteError("Cannot keep the CSV data from standard input in a temporary file: " + e.Message());
  }
  return file;
}

}  // namespace

void TCsvDataSet::Analyse() {
  if (FFileName.empty()) DatabaseError("No CSV file name given");
  if (FDelimiter == FQuoteChar) DatabaseError("The delimiter and the quote character are the same");
  if (FFileName == "-" && !FStandardInput) FStandardInput = ReadStandardInput();
  FReader = NewReader();
  FCodePageInUse = FReader->Start(FCodePage);
  std::vector<TCell> header;
  if (!FReader->Read(header)) FReader->Fail("the file is empty: a header row with the field names is needed");
  if (FCodePageInUse != CP_UTF16LE && FCodePageInUse != CP_UTF16BE)
    for (const TCell& cell : header)
      if (cell.Text.find('\0') != std::string::npos)
        FReader->Fail("the header row holds NUL bytes: is the file UTF-16 without a byte-order mark?", 1);
  FDataStart = FReader->Offset();
  FDataLine = FReader->Line();
  FieldDefs().Clear();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string name = Trim(RepairUtf8(header[i].Text));
    if (name.empty()) name = "Field" + IntToStr(static_cast<std::int64_t>(i + 1));
    const std::string base = name;
    const auto taken = [&names](const std::string& candidate) {
      return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return AnsiSameText(n, candidate); });
    };
    for (int k = 1; taken(name); ++k)
      name = base + "_" + IntToStr(k);
    names.push_back(name);
  }
  FTypes.assign(names.size(), ftString);
  std::vector<TColumnGuess> guesses(names.size());
  std::vector<TCell> cells;
  for (int n = 0; n < FSampleRows && ReadRecord(cells); ++n)
    for (std::size_t i = 0; i < cells.size(); ++i) guesses[i].Add(cells[i].Text);
  for (std::size_t i = 0; i < names.size(); ++i) {
    int size = 0;
    TFieldType t = guesses[i].Type(size);
    if (!FInferTypes && t != ftMemo) {
      t = ftString;
      size = static_cast<int>(guesses[i].Width);
    }
    FTypes[i] = t;
    FieldDefs().Add(names[i], t, size);
  }
}

void TCsvDataSet::InternalInitFieldDefs() {
  Analyse();
  FReader.reset();
}

void TCsvDataSet::InternalOpen() {
  Analyse();
  FValues.assign(FTypes.size(), TFieldValue());
  FCount = -1;
  FHasRecord = false;
}

void TCsvDataSet::InternalClose() {
  FReader.reset();
  FValues.clear();
  FCells.clear();
  FHasRecord = false;
  FCount = -1;
}

void TCsvDataSet::Convert() {
  for (std::size_t i = 0; i < FCells.size(); ++i) {
    const TCell& cell = FCells[i];
    const std::string& s = cell.Text;
    TFieldValue& v = FValues[i];
    const TFieldType type = FTypes[i];
    if (s.empty()) {
      // Only a text column can hold an empty text.
      if (cell.Quoted && (type == ftString || type == ftMemo)) v.SetSourceText(s);
      else v.SetNull();
      continue;
    }
    std::int64_t n;
    double f;
    bool b;
    TDateTime d;
    switch (type) {
      case ftInteger: case ftLargeint:
        if (ParseInt(s, n)) { v.SetInteger(n); continue; }
        break;
      case ftFloat:
        if (ParseNumber(s, f)) { v.SetFloat(f); continue; }
        break;
      case ftBoolean:
        if (ParseBool(s, b)) { v.SetBoolean(b); continue; }
        break;
      case ftDate: case ftDateTime: case ftTime:
        if (ParseIso(s, type, d)) { v.SetDateTime(d); continue; }
        break;
      default:
        break;
    }
    // Strings, and values that do not fit their column's type, stay readable as text.
    v.SetSourceText(s);
    if (cell.Repaired) v.Repaired = true;
  }
}
bool TCsvDataSet::InternalFirst() {
  if (!FReader) return false;
  FReader->Seek(FDataStart, FDataLine);
  FRecNo = 0;
  return InternalNext();
}

bool TCsvDataSet::InternalNext() {
  // At the end the current record (its converted values) stays as it is.
  const std::int64_t offset = FRecOffset, line = FRecLine;
  if (!ReadRecord(FCells)) {
    FRecOffset = offset;
    FRecLine = line;
    return false;
  }
  ++FRecNo;
  Convert();
  FHasRecord = true;
  return true;
}

const TFieldValue& TCsvDataSet::GetRecordValue(int valueIndex) { return FValues[static_cast<std::size_t>(valueIndex)]; }

int TCsvDataSet::InternalRecordCount() {
  if (FCount < 0) {
    const std::unique_ptr<TReader> counter = NewReader();
    counter->SetEncoding(FCodePageInUse);
    counter->Seek(FDataStart, FDataLine);
    std::vector<TCell> cells;
    std::int64_t n = 0;
    while (counter->Read(cells))
      if (!(cells.size() == 1 && IsBlank(cells[0].Text, cells[0].Quoted) && FTypes.size() > 1)) ++n;
    FCount = n;
  }
  return FCount > 2147483647 ? 2147483647 : static_cast<int>(FCount);
}

// A bookmark is the record's byte offset, line and record number (8 bytes each).
TBookmark TCsvDataSet::InternalGetBookmark() {
  TBookmark b(24);
  std::memcpy(b.data(), &FRecOffset, 8);
  std::memcpy(b.data() + 8, &FRecLine, 8);
  std::memcpy(b.data() + 16, &FRecNo, 8);
  return b;
}

bool TCsvDataSet::InternalGotoBookmark(const TBookmark& b) {
  if (!InternalBookmarkValid(b)) return false;
  std::int64_t offset, line, recNo;
  std::memcpy(&offset, b.data(), 8);
  std::memcpy(&line, b.data() + 8, 8);
  std::memcpy(&recNo, b.data() + 16, 8);
  FReader->Seek(offset, line);
  if (!ReadRecord(FCells)) return false;
  FRecNo = recNo;
  Convert();
  FHasRecord = true;
  return true;
}

bool TCsvDataSet::InternalBookmarkValid(const TBookmark& b) {
  if (b.size() != 24 || !FReader) return false;
  std::int64_t offset;
  std::memcpy(&offset, b.data(), 8);
  return offset >= FDataStart;
}

DVL_PUBLISHED(TCsvDataSet) {
  p.Str("FileName", &TCsvDataSet::FileName, &TCsvDataSet::SetFileName);
  p.Char("Delimiter", &TCsvDataSet::Delimiter, &TCsvDataSet::SetDelimiter, ',');
  p.Char("QuoteChar", &TCsvDataSet::QuoteChar, &TCsvDataSet::SetQuoteChar, '"');
  p.Int("CodePage", &TCsvDataSet::CodePage, &TCsvDataSet::SetCodePage, CP_UTF8);
  p.Int("SampleRows", &TCsvDataSet::SampleRows, &TCsvDataSet::SetSampleRows, 1000);
  p.Bool("InferTypes", &TCsvDataSet::InferTypes, &TCsvDataSet::SetInferTypes, true);
}

}  // namespace dvl
