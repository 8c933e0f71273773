#include "platform/db/CsvDataSet.h"

#include <charconv>
#include <cstring>

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

// Reads records from the file through a buffer, keeping the byte offset and line number of
// where it stands, so that a record can be found again by its offset.
class TCsvDataSet::TReader {
 public:
  TReader(const std::string& fileName, char delimiter, char quote)
      : FFileName(fileName), FStream(fileName, fmOpenRead | fmShareDenyNone), FDelimiter(delimiter), FQuote(quote) {}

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

  // Skips a UTF-8 byte-order mark at the start of the file.
  void SkipBOM() {
    if (Peek() == 0xEF) {
      Get();
      if (Get() != 0xBB || Get() != 0xBF) Fail("the file starts with a broken byte-order mark");
    }
  }

  // One record into cells; false at the end of the file. Line breaks end a record unless
  // they stand inside quotes.
  bool Read(std::vector<std::string>& cells) {
    cells.clear();
    if (AtEnd()) return false;
    const std::int64_t startLine = FLine;
    std::string cell;
    for (;;) {
      int c = Get();
      if (c == FQuote) {
        // A quoted field: up to the closing quote, doubled quotes standing for one.
        for (;;) {
          c = Get();
          if (c < 0) Fail("a quoted field that starts on line " + IntToStr(startLine) + " is not closed", startLine);
          if (c == FQuote) {
            if (Peek() == FQuote) {
              Get();
              cell += static_cast<char>(FQuote);
              continue;
            }
            break;
          }
          if (c == '\n') ++FLine;
          cell += static_cast<char>(c);
        }
        c = Get();
        if (c >= 0 && c != FDelimiter && c != '\r' && c != '\n')
          Fail("unexpected character after a closing quote");
      } else {
        while (c >= 0 && c != FDelimiter && c != '\r' && c != '\n') {
          if (c == FQuote) Fail("a quote inside an unquoted field");
          cell += static_cast<char>(c);
          c = Get();
        }
      }
      cells.push_back(std::move(cell));
      cell.clear();
      if (c == FDelimiter) continue;
      if (c == '\r' && Peek() == '\n') Get();
      if (c == '\r' || c == '\n') ++FLine;
      return true;
    }
  }

  [[noreturn]] void Fail(const std::string& what, std::int64_t line = -1) const {
    throw EDatabaseError("CSV file '" + FFileName + "', line " + IntToStr(line < 0 ? FLine : line) + ": " + what);
  }
  const std::string& FileName() const { return FFileName; }

 private:
  int Peek() {
    if (FPos == FLen && !Fill()) return -1;
    return static_cast<unsigned char>(FBuf[FPos]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++FPos;
    return c;
  }
  bool Fill() {
    if (FEof) return false;
    FBase += static_cast<std::int64_t>(FLen);
    FPos = 0;
    FLen = static_cast<std::size_t>(FStream.Read(FBuf, sizeof FBuf));
    if (FLen == 0) FEof = true;
    return FLen > 0;
  }

  std::string FFileName;
  TFileStream FStream;
  char FDelimiter, FQuote;
  char FBuf[1 << 16];
  std::size_t FLen = 0, FPos = 0;
  std::int64_t FBase = 0;  // file offset of FBuf[0]
  std::int64_t FLine = 1;
  bool FEof = false;
};

namespace {

bool IsBlankRecord(const std::vector<std::string>& cells) { return cells.size() == 1 && cells[0].empty(); }

bool ParseInt(std::string_view s, std::int64_t& v) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Numbers as files write them: '.' as the decimal point, an optional exponent; no "inf" or
// "nan" words.
bool ParseNumber(std::string_view s, double& v) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '.')) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseBool(std::string_view s, bool& b) {
  if (SameText(s, "true")) return b = true, true;
  if (SameText(s, "false")) return b = false, true;
  return false;
}

bool IsISODate(std::string_view s) { return s.size() == 10 && s[4] == '-' && s[7] == '-'; }

bool ParseDateTime(std::string_view s, TDateTime& d) {
  return s.size() >= 10 && s[4] == '-' && TryISO8601ToDateTime(s, d);
}

// What the values of a column allow, narrowed value by value.
struct TColumnGuess {
  bool Int = true, Float = true, Bool = true, Date = true, DateTime = true, Long = false, Memo = false;
  bool Any = false, Large = false, HasTime = false;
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
    const bool isDateTime = DateTime && ParseDateTime(s, d);
    if (!isDateTime) DateTime = Date = false;
    else if (!IsISODate(s)) {
      Date = false;
      HasTime = true;
    }
  }

  TFieldType Type(int& size) const {
    size = 0;
    if (Any) {
      if (Bool) return ftBoolean;
      if (Int) return Large ? ftLargeint : ftInteger;
      if (Float) return ftFloat;
      if (Date) return ftDate;
      if (DateTime && HasTime) return ftDateTime;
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

void TCsvDataSet::SetFileName(const std::string& f) { CheckInactive(); FFileName = f; }

void TCsvDataSet::SetDelimiter(char c) {
  CheckInactive();
  if (c == '\r' || c == '\n' || c == '\0') DatabaseError("A line break cannot be the delimiter");
  FDelimiter = c;
}

void TCsvDataSet::SetQuoteChar(char c) {
  CheckInactive();
  if (c == '\r' || c == '\n' || c == '\0') DatabaseError("A line break cannot be the quote character");
  FQuoteChar = c;
}

void TCsvDataSet::SetSampleRows(int n) { CheckInactive(); FSampleRows = std::max(n, 1); }
void TCsvDataSet::SetInferTypes(bool b) { CheckInactive(); FInferTypes = b; }

bool TCsvDataSet::ReadRecord(std::vector<std::string>& cells) {
  const std::size_t columns = FTypes.size();
  for (;;) {
    FRecOffset = FReader->Offset();
    FRecLine = FReader->Line();
    if (!FReader->Read(cells)) return false;
    if (IsBlankRecord(cells) && columns > 1) continue;  // empty lines between records
    if (cells.size() != columns)
      FReader->Fail(IntToStr(static_cast<std::int64_t>(cells.size())) + " fields where the header has " +
                        IntToStr(static_cast<std::int64_t>(columns)),
                    FRecLine);
    return true;
  }
}

void TCsvDataSet::Analyse() {
  if (FFileName.empty()) DatabaseError("No CSV file name given");
  FReader = std::make_unique<TReader>(FFileName, FDelimiter, FQuoteChar);
  FReader->SkipBOM();
  std::vector<std::string> header;
  if (!FReader->Read(header)) FReader->Fail("the file is empty: a header row with the field names is needed");
  FDataStart = FReader->Offset();
  FDataLine = FReader->Line();
  FieldDefs().Clear();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string name = Trim(RepairUtf8(header[i]));
    if (name.empty()) name = "Field" + IntToStr(static_cast<std::int64_t>(i + 1));
    const std::string base = name;
    for (int k = 1; std::find_if(names.begin(), names.end(), [&](const std::string& n) { return AnsiSameText(n, name); }) != names.end(); ++k)
      name = base + "_" + IntToStr(k);
    names.push_back(name);
  }
  FTypes.assign(names.size(), ftString);
  std::vector<TColumnGuess> guesses(names.size());
  std::vector<std::string> cells;
  for (int n = 0; n < FSampleRows && ReadRecord(cells); ++n)
    for (std::size_t i = 0; i < cells.size(); ++i) guesses[i].Add(cells[i]);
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
    const std::string& s = FCells[i];
    TFieldValue& v = FValues[i];
    if (s.empty()) {
      v.SetNull();
      continue;
    }
    std::int64_t n;
    double f;
    bool b;
    TDateTime d;
    switch (FTypes[i]) {
      case ftInteger: case ftLargeint:
        if (ParseInt(s, n)) { v.SetInteger(n); continue; }
        break;
      case ftFloat:
        if (ParseNumber(s, f)) { v.SetFloat(f); continue; }
        break;
      case ftBoolean:
        if (ParseBool(s, b)) { v.SetBoolean(b); continue; }
        break;
      case ftDate: case ftDateTime:
        if (TryISOTextToDateTime(s, FTypes[i], d)) { v.SetDateTime(d); continue; }
        break;
      default:
        break;
    }
    // Strings, and values that do not fit their column's type, stay readable as text.
    v.SetSourceText(s);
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
    TReader counter(FFileName, FDelimiter, FQuoteChar);
    counter.Seek(FDataStart, FDataLine);
    std::vector<std::string> cells;
    std::int64_t n = 0;
    while (counter.Read(cells))
      if (!(IsBlankRecord(cells) && FTypes.size() > 1)) ++n;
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
  p.Int("SampleRows", &TCsvDataSet::SampleRows, &TCsvDataSet::SetSampleRows, 1000);
  p.Bool("InferTypes", &TCsvDataSet::InferTypes, &TCsvDataSet::SetInferTypes, true);
}

}  // namespace dvl
