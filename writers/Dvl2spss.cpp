#include "writers/Dvl2spss.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>

#include "core/Dvldatalevel.h"
#include "core/Dvlmime.h"
#include "core/Dvlutils.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"
#include "writers/SpssEncoder.h"

namespace dvl {

namespace {

// The spool holds this much in memory before it moves to a temporary file.
constexpr std::size_t kSpoolMemory = 4 << 20;
// Case bytes gathered before they are written out.
constexpr std::size_t kOutputChunk = 1 << 20;
// Slices small enough for a file stream's buffer, which hands full buffers to the system on a
// thread of its own: the copying into the system's cache does not hold up the export.
constexpr std::size_t kSlice = 16 << 10;

void WriteInSlices(TStream& stream, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - at);
    stream.WriteBuffer(bytes.data() + at, static_cast<std::int64_t>(n));
  }
}
// Days from 14 October 1582, where SPSS counts dates from, to the TDateTime origin.
constexpr double kGregorianDays = 115859;
// The longest text a number of a variable that became a string is written as.
constexpr int kNumberTextBytes = 24;

enum TCellValue : std::uint8_t { cvMissing, cvNumber, cvText };

bool IsStringKind(TCellType kind) {
  return kind == ctString || kind == ctMEMO || kind == ctBLOB || kind == ctGraphic || kind == ctFormula;
}

// Text fields whose text is the value the field holds (AsString gives it as it is).
bool IsPlainTextField(const TField* field) {
  switch (field->DataType()) {
    case ftString: case ftWideString: case ftFixedChar: case ftFixedWideChar: case ftMemo: case ftWideMemo:
    case ftFmtMemo:
      return true;
    default:
      return false;
  }
}

bool IsTimeKind(TCellType kind) { return kind == ctDate || kind == ctDateTime || kind == ctTime; }

// Seconds since 1582-10-14 of a date-time, and since midnight of a time, to the millisecond.
double DateTimeSeconds(TDateTime value) {
  const double days = std::trunc(value);
  return (days + kGregorianDays) * SecsPerDay + std::round(std::abs(value - days) * MSecsPerDay) / 1000.0;
}

double TimeSeconds(TDateTime value) {
  return std::round(std::abs(value - std::trunc(value)) * MSecsPerDay) / 1000.0;
}

// A decimal number's significant digits (no leading or trailing zeros) and the power of ten
// of the first of them: "-12.30" -> "123", 2; "0.0045" -> "45", -2; "1.5e+18" -> "15", 19.
bool NormalizeDecimal(std::string_view text, std::string& digits, int& exponent) {
  digits.clear();
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  int pointAt = -1;
  int count = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      ++count;
    } else if (c == '.' && pointAt < 0) {
      pointAt = count;
    } else {
      break;
    }
  }
  if (count == 0) return false;
  int power = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const auto [end, ec] = std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(), power);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
  } else if (i != text.size()) {
    return false;
  }
  exponent = (pointAt < 0 ? count : pointAt) + power;
  std::size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  exponent -= static_cast<int>(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return true;
}

// Whether the double is the decimal number of the text exactly as far as decimal digits go:
// reading it back gives the same digits (always true with at most 15 significant digits).
bool DecimalRoundTrips(std::string_view text, double value) {
  std::string digits, shortest;
  int exponent = 0, shortestExponent = 0;
  if (!NormalizeDecimal(text, digits, exponent)) return true;  // not a plain decimal: nothing to compare
  if (digits.size() <= 15) return true;
  char buffer[40];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return false;
  NormalizeDecimal(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), shortest, shortestExponent);
  return digits == shortest && (digits.empty() || exponent == shortestExponent);
}

// The settings of the texts this writer makes itself: "." before decimals, ":" in times.
const TFormatSettings& PlainSettings() {
  static const TFormatSettings settings = DefaultUSFormatSettings();
  return settings;
}

TCellValue FloatValue(double value, double& number, std::string& text) {
  // The system-missing value and what is no number cannot be stored as a number.
  if (std::isfinite(value) && value != SpssSysmis) {
    number = value;
    return cvNumber;
  }
  text = FloatToStrShortest(value, PlainSettings());
  return cvText;
}

TCellValue IntegerValue(std::int64_t value, double& number, std::string& text) {
  constexpr std::int64_t exactLimit = std::int64_t{1} << 53;
  const double d = static_cast<double>(value);
  if ((value >= -exactLimit && value <= exactLimit) || (d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == value)) {
    number = d;
    return cvNumber;
  }
  text = std::to_string(value);
  return cvText;
}

TCellValue DecimalValue(const std::string& decimal, double& number, std::string& text) {
  double d = 0;
  const auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), d);
  if (ec == std::errc() && end == decimal.data() + decimal.size() && DecimalRoundTrips(decimal, d))
    return FloatValue(d, number, text);
  text = decimal;
  return cvText;
}

std::string CurrencyText(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

void AppendPadded(std::string& out, unsigned value, int digits) {
  char buffer[12];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  const int length = static_cast<int>(end - buffer);
  if (length < digits) out.append(static_cast<std::size_t>(digits - length), '0');
  out.append(buffer, end);
}

// hh:nn:ss, and .zzz when there are milliseconds.
void AppendTimeOfDay(std::string& out, double seconds) {
  const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000));
  AppendPadded(out, static_cast<unsigned>(ms / 3600000), 2);
  out += ':';
  AppendPadded(out, static_cast<unsigned>(ms / 60000 % 60), 2);
  out += ':';
  AppendPadded(out, static_cast<unsigned>(ms / 1000 % 60), 2);
  if (ms % 1000 != 0) {
    out += '.';
    AppendPadded(out, static_cast<unsigned>(ms % 1000), 3);
  }
}

// The text of a spooled number of a variable that became a string variable.
std::string NumberText(TCellType kind, double value) {
  switch (kind) {
    case ctBoolean:
      return value != 0 ? "True" : "False";
    case ctInteger:
      if (value == std::trunc(value) && std::abs(value) < 9.2e18) return std::to_string(static_cast<std::int64_t>(value));
      return FloatToStrShortest(value, PlainSettings());
    case ctTime: {
      std::string out;
      AppendTimeOfDay(out, value);
      return out;
    }
    case ctDate:
    case ctDateTime: {
      const double days = std::floor(value / SecsPerDay);
      std::uint16_t year, month, day;
      DecodeDate(days - kGregorianDays, year, month, day);
      std::string out;
      AppendPadded(out, year, 4);
      out += '-';
      AppendPadded(out, month, 2);
      out += '-';
      AppendPadded(out, day, 2);
      if (kind == ctDateTime) {
        out += ' ';
        AppendTimeOfDay(out, value - days * SecsPerDay);
      }
      return out;
    }
    default:
      return FloatToStrShortest(value, PlainSettings());
  }
}

// The longest start of Bytes (text in the code page) of at most Limit bytes that ends at a
// character boundary.
std::size_t CharacterBoundary(std::string_view bytes, std::size_t limit, int codePage) {
  if (bytes.size() <= limit) return bytes.size();
  if (codePage == CP_UTF8) {
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    return end;
  }
  if (IsSingleByteCodePage(codePage)) return limit;
  // Multi-byte code pages: whole characters, decoded back from a window that holds every
  // character starting before the limit (at most 4 bytes each).
  const std::string utf8 = CodePageToUtf8(bytes.substr(0, limit + 4), codePage);
  std::size_t keep = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    DecodeUtf8(utf8, pos);
    const std::size_t length = Utf8ToCodePage(std::string_view(utf8).substr(start, pos - start), codePage).size();
    if (keep + length > limit) break;
    keep += length;
  }
  return keep;
}

// A number, date or Boolean of a text (constants, system variables, values of sources
// without fields, texts that a cell event gave).
TCellValue TextValue(const std::string& text, TCellType kind, double& number, const TDVLDataFormats& formats) {
  if (text.empty()) return cvMissing;
  TDateTime moment = 0;
  switch (kind) {
    case ctDate:
      if (!TryStrToDate(text, moment)) return cvText;
      number = DateTimeSeconds(moment);
      return cvNumber;
    case ctDateTime:
      if (!TryStrToDateTime(text, moment)) return cvText;
      number = DateTimeSeconds(moment);
      return cvNumber;
    case ctTime:
      if (!TryStrToTime(text, moment)) return cvText;
      number = TimeSeconds(moment);
      return cvNumber;
    case ctBoolean:
      if (text == "1" || SameText(text, "True") || (!formats.BooleanTrue.empty() && text == formats.BooleanTrue)) {
        number = 1;
        return cvNumber;
      }
      if (text == "0" || SameText(text, "False") || (!formats.BooleanFalse.empty() && text == formats.BooleanFalse)) {
        number = 0;
        return cvNumber;
      }
      break;
    default:
      break;
  }
  double value = 0;
  if (!TryStrToFloat(text, value) || !std::isfinite(value) || value == SpssSysmis) return cvText;
  // Digits beyond what a double keeps stay in the text.
  std::string plain = text;
  std::replace(plain.begin(), plain.end(), FormatSettings().DecimalSeparator, '.');
  if (!DecimalRoundTrips(plain, value)) return cvText;
  number = value;
  return cvNumber;
}

// The value of a field of a numeric column; cvText with its text when no double holds it.
TCellValue FieldValue(const TField& field, TCellType kind, double& number, std::string& text,
                      const TDVLDataFormats& formats) {
  const TFieldValue& v = field.Data();
  if (v.Kind == TFieldValue::vkNull) return cvMissing;
  if (IsTimeKind(kind)) {
    const TDateTime value = v.Kind == TFieldValue::vkDateTime ? v.F : field.AsDateTime();
    number = kind == ctTime ? TimeSeconds(value) : DateTimeSeconds(value);
    return cvNumber;
  }
  switch (v.Kind) {
    case TFieldValue::vkBoolean:
      number = v.I != 0 ? 1 : 0;
      return cvNumber;
    case TFieldValue::vkInteger:
      return IntegerValue(v.I, number, text);
    case TFieldValue::vkFloat:
    case TFieldValue::vkDateTime:
      return FloatValue(v.F, number, text);
    case TFieldValue::vkCurrency:
      // With at most 15 digits the nearest double reads back as the amount.
      if (v.I > -1000000000000000 && v.I < 1000000000000000) {
        number = static_cast<double>(v.I) / 10000.0;
        return cvNumber;
      }
      return DecimalValue(CurrencyText(v.I), number, text);
    case TFieldValue::vkDecimal:
      return DecimalValue(v.S, number, text);
    default: {
      const std::string s = field.AsString();
      const TCellValue value = TextValue(s, kind, number, formats);
      if (value == cvText) text = s;
      return value;
    }
  }
}

}  // namespace

// ============================================================================ spool

struct TDravolinToSPSS::TColumnPlan {
  std::string FieldName;
  std::string Caption;
  TCellType Kind = ctString;
  bool IsString = true;     // a string variable (from the start, or since a text came)
  bool Converted = false;   // a numeric column that became a string variable
  int Units = 0;            // a string variable's units in the cases written so far
  int MaxBytes = 0;         // the longest text
  double MaxAbs = 0;        // numbers: the largest magnitude,
  bool Negative = false;    // whether one is negative,
  bool Fraction = false;    // whether one has a fraction (of a second, for times)
  bool HasNumbers = false;  // whether there is one at all
};

// The cases of the file being written, as bytecode-compressed case data, in memory up to
// kSpoolMemory, then in a temporary file.
//
// The layout of a case (which variables are strings, how many units each takes) grows with
// the values: a longer text, or a text in a numeric column, changes it. The cases from there
// on are a new generation, which starts at a block boundary; at the end the generations in
// the final layout are copied to the file as they are and the earlier ones are laid out anew.
class TDravolinToSPSS::TSpool {
 public:
  struct TGeneration {
    std::int64_t Start = 0;     // offset of its first byte
    int Cases = 0;
    std::vector<int> Units;     // per variable: a string's units, 0 for a number
  };

  TSpssCaseEncoder Encoder{true};
  std::vector<TGeneration> Generations;

  // Size of the data so far.
  std::int64_t Size() { return FSpilled + static_cast<std::int64_t>(Encoder.Output().size()); }

  // After a case: bytes beyond the memory share go to the file.
  void CaseWritten() {
    ++Generations.back().Cases;
    if (Encoder.Output().size() >= kSpoolMemory) Spill();
  }

  // Reading from the start, after the last case.
  void Rewind() {
    FReadPos = 0;
    if (!FFile) {
      FRead = std::move(Encoder.Output());
      Encoder.Output().clear();
      return;
    }
    Spill();
    FFile->SetPosition(0);
    FRead.clear();
  }

  // Copies Length bytes of the spool from Start into Out at its position inside the system,
  // without passing them through this process; false, with nothing copied, where that cannot be
  // done (a spool in memory, an output that is no file, a system that refuses).
  bool CopyInSystem(TStream* Out, std::int64_t Start, std::int64_t Length) {
    auto* file = dynamic_cast<TFileStream*>(Out);
    if (!FFile || file == nullptr || Length <= 0) return false;
    FFile->Flush();
    file->Flush();
    loff_t in = Start;
    loff_t out = file->Position();
    const loff_t first = out;
    while (in < Start + Length) {
      const ssize_t n = ::copy_file_range(FFile->Handle(), &in, file->Handle(), &out,
                                          static_cast<std::size_t>(Start + Length - in), 0);
      if (n > 0) continue;
      if (out == first) return false;
      throw EWriteError("Cannot write the cases to \"" + file->FileName() + "\". " + SysErrorMessage(n < 0 ? errno : EIO));
    }
    file->Seek(out, soBeginning);
    return true;
  }

  // The next Count bytes.
  const char* Take(std::size_t Count) {
    if (FRead.size() - FReadPos < Count) Refill(Count);
    const char* p = FRead.data() + FReadPos;
    FReadPos += Count;
    return p;
  }

 private:
  void Spill() {
    std::string& bytes = Encoder.Output();
    if (!FFile) FFile = std::make_unique<TTemporaryFileStream>();
    WriteInSlices(*FFile, bytes);
    FSpilled += static_cast<std::int64_t>(bytes.size());
    bytes.clear();
  }

  void Refill(std::size_t Count) {
    FRead.erase(0, FReadPos);
    FReadPos = 0;
    const std::size_t have = FRead.size();
    const std::size_t want = std::max(Count - have, kSpoolMemory);
    FRead.resize(have + want);
    const std::int64_t got = FFile ? FFile->Read(FRead.data() + have, static_cast<std::int64_t>(want)) : 0;
    FRead.resize(have + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (FRead.size() < Count) throw EReadError("The cases of the SPSS file being written were cut short");
  }

  std::unique_ptr<TTemporaryFileStream> FFile;
  std::int64_t FSpilled = 0;
  std::string FRead;
  std::size_t FReadPos = 0;
};

// ============================================================================ TDravolinToSPSS

TDravolinToSPSS::TDravolinToSPSS(TComponent* AOwner) : TDravolinToCellFile(AOwner) { SetTableType(teSPSS); }

TDravolinToSPSS::~TDravolinToSPSS() = default;

std::string TDravolinToSPSS::Extension() { return ".SAV"; }
bool TDravolinToSPSS::TitleIsSupported() { return false; }

void TDravolinToSPSS::ConvertForCharacterSet(std::string&) const {
  // Cell texts stay UTF-8 until they are spooled, where they are converted and counted.
}

int TDravolinToSPSS::FileCodePage() const {
  switch (CharacterSet()) {
    case csANSI_WINDOWS: return AnsiCodePage();
    case csASCII_MSDOS: return OemCodePage();
    default: return CP_UTF8;
  }
}

std::string TDravolinToSPSS::GetFieldStr(TField* Field, TDVLColumn* Column) {
  if (Field != nullptr && !Options().Contains(soFieldMask)) {
    if (IsBinaryField(Field)) return Field->IsNull() ? std::string() : Encode64(Field->AsString());
    // Without a cell event nobody reads the text of a number, date or text field: the value is
    // taken from the field itself, without a copy.
    if (!OnGetCellParams && (IsPlainTextField(Field) || !IsStringKind(GetFieldType(Field, false)))) return {};
  }
  return TDravolinToCellFile::GetFieldStr(Field, Column);
}

namespace {

// The own layout of a detail level (or of one below it) that is not columnar, if there is one.
const TDVLDataLevel* NonColumnarLevel(TDVLDataLevels& Levels) {
  for (int i = 0; i < Levels.Count(); ++i) {
    TDVLDataLevel& level = Levels[i];
    if (!level.ParentLayout() && level.Layout() != elColumnar) return &level;
    if (const TDVLDataLevel* below = NonColumnarLevel(level.DetailSources())) return below;
  }
  return nullptr;
}

}  // namespace

void TDravolinToSPSS::CreateFileStream(const std::string& AFileName, int intCurFileNum) {
  if (intCurFileNum <= 0) {
    if (CharacterSet() == csEBCDIC)
      throw EDVLSPSSException("An SPSS system file cannot be written in EBCDIC: choose UTF-8, ANSI or OEM");
    if (Layout() != elColumnar)
      throw EDVLSPSSException("An SPSS system file holds a case per record: the " +
                              std::string(Layout() == elTabularForm ? "tabular" : "reversed columnar") +
                              " layout cannot be written into it");
    if (const TDVLDataLevel* level = NonColumnarLevel(DetailSources()))
      throw EDVLSPSSException("An SPSS system file holds a case per record: the detail level \"" + level->Caption() +
                              "\" has a layout that cannot be written into it");
    bool any = false;
    for (int i = 0; i < Columns().Count() && !any; ++i) any = IsExportedColumn(Columns()[i]);
    if (!any) throw EDVLSPSSException("No column is exported: an SPSS system file needs at least one variable");
  }
  TDravolinToCellFile::CreateFileStream(AFileName, intCurFileNum);
}

void TDravolinToSPSS::WriteFileBegin() {
  TDravolinToCellFile::WriteFileBegin();
  FPlans.clear();
  FDocuments.clear();
  FSpool = std::make_unique<TSpool>();
  FCases = 0;
  FInCase = false;
  FPlanned = false;
  FBroken = false;
  FBusy = false;
}

void TDravolinToSPSS::WriteDataBegin() {
  TDravolinToCellFile::WriteDataBegin();
  if (FPlanned) return;
  Guarded([this] {
    FPlans.clear();
    FLevels.clear();
    PlanColumns(Columns(), SourceDataEngine, nullptr);
    PlanLevels(DetailSources());
    FPlanned = true;
  });
}

void TDravolinToSPSS::PlanLevels(TDVLDataLevels& Levels) {
  for (int i = 0; i < Levels.Count(); ++i) {
    TDVLDataLevel& level = Levels[i];
    PlanColumns(level.Columns(), level.SourceDataEngine, &level);
    PlanLevels(level.DetailSources());
  }
}

void TDravolinToSPSS::PlanColumns(TDVLColumns& Columns, TDVLCustomDataEngine* Engine, const TDVLDataLevel* Level) {
  const bool masked = Options().Contains(soFieldMask);
  TLevelColumns columns{Level, static_cast<int>(FPlans.size()), 0};
  for (int i = 0; i < Columns.Count(); ++i) {
    TDVLColumn& column = Columns[i];
    if (!IsExportedColumn(column)) continue;
    TColumnPlan plan;
    plan.FieldName = column.FieldName();
    plan.Caption = Options().Contains(soUseFieldNameAsCaption) ? column.FieldName() : column.Title().Caption();
    if (column.ColumnKind() != ckField) {
      plan.Kind = column.DataType();
    } else if (TField* field = Engine != nullptr ? Engine->FindFieldByColumn(&column) : nullptr) {
      plan.Kind = GetFieldType(field, false);
    } else if (Engine != nullptr) {
      plan.Kind = GetValueType(Engine->DataTypeByColumn(&column), Variant(), false);
    }
    plan.IsString = masked || IsStringKind(plan.Kind);
    plan.Units = plan.IsString ? 1 : 0;
    FPlans.push_back(std::move(plan));
  }
  columns.Count = static_cast<int>(FPlans.size()) - columns.First;
  FLevels.push_back(columns);
}

void TDravolinToSPSS::WriteRowStart() {
  TDravolinToCellFile::WriteRowStart();
  Guarded([this] {
    // A detail record comes inside its master record, after the master's cells: the master's
    // case is complete and comes first.
    if (FInCase) EndOpenCase();
    FInCase = IsDataArea && FPlanned && FSpool != nullptr;
    if (!FInCase) return;
    FNextCol = 0;
    TSpool& spool = *FSpool;
    if (spool.Generations.empty()) spool.Generations.push_back({spool.Size(), 0, CaseLayout()});
    FCaseMark = spool.Encoder.Mark();
    FCaseColumns = FLevels.front();
    for (const TLevelColumns& level : FLevels)
      if (level.Level == Statistic().CurrentDetailLevel) FCaseColumns = level;
  });
}

void TDravolinToSPSS::WriteRowEnd() {
  if (FInCase) Guarded([this] { EndOpenCase(); });
  TDravolinToCellFile::WriteRowEnd();
}

void TDravolinToSPSS::EndOpenCase() {
  while (FNextCol < static_cast<int>(FPlans.size())) SpoolMissing(FNextCol++);
  FInCase = false;
  FSpool->CaseWritten();
  ++FCases;
}

std::vector<int> TDravolinToSPSS::CaseLayout() const {
  std::vector<int> layout;
  layout.reserve(FPlans.size());
  for (const TColumnPlan& plan : FPlans) layout.push_back(plan.IsString ? plan.Units : 0);
  return layout;
}

void TDravolinToSPSS::Widen(int Col, int Units) {
  TSpool& spool = *FSpool;
  TColumnPlan& plan = FPlans[static_cast<std::size_t>(Col)];
  // The cells of the case so far, laid out as before: the columns before Col keep their units.
  std::vector<int> before = spool.Generations.back().Units;
  std::string cells = spool.Encoder.TakeBack(FCaseMark);
  if (!plan.IsString) {
    // A text in a numeric column: a string variable, wide enough for the numbers' texts too.
    plan.IsString = true;
    plan.Converted = true;
    Units = std::max(Units, SpssCaseUnits(kNumberTextBytes));
  }
  plan.Units = std::max(plan.Units, Units);
  // The case starts a new generation, unless it is the first case of the present one.
  if (spool.Generations.back().Cases == 0) {
    spool.Generations.back().Units = CaseLayout();
  } else {
    spool.Encoder.Pad();
    spool.Generations.push_back({spool.Size(), 0, CaseLayout()});
  }
  FCaseMark = spool.Encoder.Mark();
  int units = 0;
  for (int i = 0; i < Col; ++i) units += before[static_cast<std::size_t>(i)] == 0 ? 1 : before[static_cast<std::size_t>(i)];
  spool.Encoder.Units(cells.data(), units);
}

void TDravolinToSPSS::WriteData(TField* Field, TCellType& CellType, int ARow, int ACol, std::string& AString,
                                TAlignment& al, TDVLVerticalAlignment& alv, TFont* Font, TColor& Color) {
  // A cell event may give a number or date another text; the value is then read from it.
  const bool watched = OnGetCellParams && Font != nullptr && Field != nullptr;
  if (watched) {
    FBytes = AString;
    FTypeBefore = CellType;
  }
  TDravolinToCellFile::WriteData(Field, CellType, ARow, ACol, AString, al, alv, Font, Color);
  Guarded([&] {
    if (!IsDataArea) {
      // Header and footer lines.
      FDocuments.push_back(AString);
      return;
    }
    // The cells of a record go to the variables of its level; the others are missing.
    const int col = FCaseColumns.First + ACol;
    if (!FInCase || ACol < 0 || ACol >= FCaseColumns.Count || col < FNextCol) return;
    while (FNextCol < col) SpoolMissing(FNextCol++);
    SpoolCell(col, Field, CellType, AString, watched && (AString != FBytes || CellType != FTypeBefore));
    ++FNextCol;
  });
}

void TDravolinToSPSS::SpoolText(TColumnPlan& Plan, std::string_view Utf8, int Col) {
  const int codePage = FileCodePage();
  std::string_view bytes = Utf8;
  if (codePage != CP_UTF8 && !IsAscii(Utf8)) {
    int unmappable = 0;
    FBytes = Utf8ToCodePage(Utf8, codePage, &unmappable);
    if (unmappable > 0) Statistic().ReportChange(chNotInCharacterSet);
    bytes = FBytes;
  }
  if (bytes.size() > static_cast<std::size_t>(SpssMaxStringWidth)) {
    bytes = bytes.substr(0, CharacterBoundary(bytes, SpssMaxStringWidth, codePage));
    Statistic().ReportChange(chCutToLimit, "a text of more than 32767 bytes");
  }
  const int length = static_cast<int>(bytes.size());
  // A variable as wide as this text needs this many units.
  const int needed = SpssCaseUnits(std::max(length, 1));
  if (!Plan.IsString || needed > Plan.Units) Widen(Col, needed);
  TSpssCaseEncoder& encoder = FSpool->Encoder;
  encoder.Blanks(Plan.Units - encoder.StringUnits(bytes));
  Plan.MaxBytes = std::max(Plan.MaxBytes, length);
}

void TDravolinToSPSS::SpoolMissing(int Col) {
  const TColumnPlan& plan = FPlans[static_cast<std::size_t>(Col)];
  if (plan.IsString) FSpool->Encoder.Blanks(plan.Units);
  else FSpool->Encoder.NumberUnit(SpssSysmis);
}

void TDravolinToSPSS::SpoolCell(int Col, TField* Field, TCellType CellType, const std::string& Text, bool TextChanged) {
  TColumnPlan& plan = FPlans[static_cast<std::size_t>(Col)];
  if (plan.IsString && !plan.Converted) {
    if (Field != nullptr && !TextChanged && IsPlainTextField(Field) && !Options().Contains(soFieldMask)) {
      const TFieldValue& value = Field->Data();
      SpoolText(plan, value.Kind == TFieldValue::vkText ? std::string_view(value.S) : std::string_view(), Col);
    } else {
      SpoolText(plan, Text, Col);
    }
    return;
  }
  if (CellType == ctBlank) {
    SpoolMissing(Col);
    return;
  }
  if (IsStringKind(CellType)) {
    // Text where a number belongs (a value of another type, counted where it was found).
    SpoolText(plan, Text, Col);
    return;
  }
  double number = 0;
  std::string text;
  TCellValue value = cvMissing;
  if (Field != nullptr && !TextChanged) {
    value = FieldValue(*Field, plan.Kind, number, text, DataFormats());
  } else {
    value = TextValue(Text, plan.Kind, number, DataFormats());
    if (value == cvText) text = Text;
  }
  switch (value) {
    case cvMissing:
      SpoolMissing(Col);
      break;
    case cvNumber:
      plan.HasNumbers = true;
      plan.MaxAbs = std::max(plan.MaxAbs, std::abs(number));
      plan.Negative = plan.Negative || number < 0;
      plan.Fraction = plan.Fraction || number != std::floor(number);
      // A column that became a string variable holds the number's text.
      if (plan.IsString) SpoolText(plan, NumberText(plan.Kind, number), Col);
      else FSpool->Encoder.NumberUnit(number);
      break;
    case cvText:
      // A value that no number of the file holds exactly keeps its text.
      Statistic().ReportChange(chWrittenAsText, text);
      SpoolText(plan, text, Col);
      break;
  }
}

void TDravolinToSPSS::WriteFileEnd() {
  TDravolinToCellFile::WriteFileEnd();
  // Without an output (an empty source that writes no file) there is nothing to write, nor
  // after a failure that left the cases half written; and the file is written once.
  const bool planned = FPlanned && !FBroken && !FBusy;
  FPlanned = false;
  if (!planned || OutputStream == nullptr || FSpool == nullptr) return;
  WriteSystemFile();
  FSpool.reset();
}

namespace {

// A UTF-8 text in the code page; characters it cannot hold become "?" and are counted once.
std::string Encoded(std::string_view utf8, int codePage, TDVLStatistic& statistic) {
  if (codePage == CP_UTF8 || IsAscii(utf8)) return std::string(utf8);
  int unmappable = 0;
  std::string bytes = Utf8ToCodePage(utf8, codePage, &unmappable);
  if (unmappable > 0) statistic.ReportChange(chNotInCharacterSet);
  return bytes;
}

// The document lines of a header or footer line: a line per line break, each cut into pieces
// of at most 80 bytes at character boundaries.
void AddDocumentLines(std::vector<std::string>& lines, const std::string& text, int codePage, TDVLStatistic& statistic) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string rest = Encoded(std::string_view(text).substr(start, end - start), codePage, statistic);
    do {
      const std::size_t cut = CharacterBoundary(rest, SpssDocumentLineLength, codePage);
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
    } while (!rest.empty());
    if (end == text.size()) return;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

}  // namespace

void TDravolinToSPSS::WriteSystemFile() {
  const int codePage = FileCodePage();
  TDVLStatistic& statistic = Statistic();
  // A case that was open when the run stopped is not written.
  FInCase = false;

  // Variables: names, widths and formats from the values.
  std::vector<TSpssVariable> variables(FPlans.size());
  TSpssNameTable names;
  for (std::size_t i = 0; i < FPlans.size(); ++i)
    variables[i].ShortName = names.Unique(SpssShortNameBase(FPlans[i].FieldName), SpssShortNameLength, codePage);
  for (std::size_t i = 0; i < FPlans.size(); ++i) {
    const TColumnPlan& plan = FPlans[i];
    TSpssVariable& v = variables[i];
    statistic.CurrentCol = static_cast<int>(i);
    if (plan.IsString) {
      v.Width = std::clamp(std::max(plan.MaxBytes, plan.Converted ? kNumberTextBytes : 0), 1, SpssMaxStringWidth);
      v.Format = {sftA, std::min(v.Width, 255), 0};
      continue;
    }
    const int digits = plan.MaxAbs < 1 ? 1 : static_cast<int>(std::floor(std::log10(plan.MaxAbs))) + 1;
    const int sign = plan.Negative ? 1 : 0;
    switch (plan.Kind) {
      case ctDate: v.Format = {sftDate, 11, 0}; break;
      case ctDateTime: v.Format = plan.Fraction ? TSpssFormat{sftDateTime, 23, 3} : TSpssFormat{sftDateTime, 20, 0}; break;
      case ctTime: v.Format = plan.Fraction ? TSpssFormat{sftTime, 12, 3} : TSpssFormat{sftTime, 8, 0}; break;
      case ctBoolean: v.Format = {sftF, 1, 0}; break;
      case ctInteger:
        if (!plan.Fraction) {
          v.Format = {sftF, std::clamp(digits + sign, 1, 40), 0};
          break;
        }
        [[fallthrough]];
      default: v.Format = {sftF, std::clamp(digits + sign + 3, 8, 40), 2}; break;
    }
  }
  // Long names: unique among themselves and the short names of the other variables; then the
  // short names of the further segments of very long strings, unique among all.
  for (std::size_t i = 0; i < FPlans.size(); ++i) {
    TSpssVariable& v = variables[i];
    v.LongName = Encoded(names.Unique(SpssLongNameBase(FPlans[i].FieldName, codePage), SpssLongNameLength, codePage,
                                      v.ShortName),
                         codePage, statistic);
    statistic.CurrentCol = static_cast<int>(i);
    std::string label = Encoded(FPlans[i].Caption, codePage, statistic);
    if (label.size() > static_cast<std::size_t>(SpssLabelLength)) {
      label.resize(CharacterBoundary(label, SpssLabelLength, codePage));
      statistic.ReportChange(chCutToLimit, FPlans[i].Caption);
    }
    v.Label = std::move(label);
  }
  for (TSpssVariable& v : variables)
    for (int s = 1; s < SpssSegmentCount(v.Width); ++s)
      v.SegmentNames.push_back(names.Unique(v.ShortName, SpssShortNameLength, codePage));

  TSpssFileInfo info;
  // The product text is the file's signature, not data: what the code page lacks is not counted.
  info.Product = Utf8ToCodePage("@(#) SPSS DATA FILE Dravolin https://dravolin.example/" + KeyGenerator(), codePage);
  info.Created = DocumentNow();
  info.Compressed = FCompressed;
  info.CaseCount = FCases;
  info.CodePage = codePage;
  for (const std::string& line : FDocuments) AddDocumentLines(info.Documents, line, codePage, statistic);
  WriteRawBytes(SpssDictionary(info, variables));

  // The cases: generations in the final layout as they are, the others laid out anew.
  TSpool& spool = *FSpool;
  // The end of the data, already in the block where the last generation ends when it is copied.
  spool.Encoder.Finish();
  const std::int64_t total = spool.Size();
  bool ended = false;
  spool.Rewind();
  std::vector<int> layout;
  for (const TSpssVariable& v : variables) layout.push_back(v.Width == 0 ? 0 : SpssCaseUnits(v.Width));
  TSpssCaseEncoder encoder(FCompressed);
  std::string& out = encoder.Output();
  TSpssUnitReader reader([&spool](std::size_t count) { return spool.Take(count); });
  for (std::size_t g = 0; g < spool.Generations.size(); ++g) {
    const TSpool::TGeneration& generation = spool.Generations[g];
    const std::int64_t end = g + 1 < spool.Generations.size() ? spool.Generations[g + 1].Start : total;
    if (FCompressed && generation.Units == layout) {
      // After what was laid out anew, from a block boundary.
      encoder.Pad();
      WriteRawBytes(out);
      out.clear();
      if (spool.CopyInSystem(OutputStream, generation.Start, end - generation.Start)) {
        ended = g + 1 == spool.Generations.size();
        continue;
      }
      for (std::int64_t left = end - generation.Start; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(kOutputChunk)));
        if (OutputStream != nullptr) WriteInSlices(*OutputStream, std::string_view(spool.Take(n), n));
        left -= static_cast<std::int64_t>(n);
      }
      ended = g + 1 == spool.Generations.size();
      continue;
    }
    for (int c = 0; c < generation.Cases; ++c) {
      for (std::size_t i = 0; i < FPlans.size(); ++i) {
        const int units = generation.Units[i];
        if (units > 0) {
          for (int u = 0; u < units; ++u) encoder.Units(reader.Next(), 1);
          encoder.Blanks(layout[i] - units);
        } else if (layout[i] == 0) {
          encoder.Units(reader.Next(), 1);
        } else {
          // A number of a variable that became a string later.
          const double number = SpssUnitNumber(reader.Next());
          if (number == SpssSysmis) encoder.Blanks(layout[i]);
          else encoder.String(NumberText(FPlans[i].Kind, number), variables[i].Width);
        }
      }
      if (out.size() >= kOutputChunk) {
        WriteRawBytes(out);
        out.clear();
      }
    }
    // The generation's last block ends with padding.
    reader.EndBlock();
  }
  if (!ended) encoder.Finish();
  WriteRawBytes(out);
  out.clear();
}

void TDravolinToSPSS::Assign(const TPersistent& source) {
  TDravolinToCellFile::Assign(source);
  if (const auto* src = dynamic_cast<const TDravolinToSPSS*>(&source); src != nullptr && src != this)
    FCompressed = src->FCompressed;
}

DVL_PUBLISHED(TDravolinToSPSS) {
  p.Bool("Compressed", &TDravolinToSPSS::Compressed, &TDravolinToSPSS::SetCompressed, true);
}


}  // namespace dvl
