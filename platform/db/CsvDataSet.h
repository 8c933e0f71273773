// A dataset over an RFC 4180 file: a header row with the field names, fields separated by
// Delimiter, quoted with QuoteChar (doubled inside), line breaks inside quotes, UTF-8 with or
// without a byte-order mark (broken sequences are repaired). The type of each column (integer,
// float, date, date-time, Boolean, else string) is inferred from the first SampleRows records;
// a later value that does not fit stays readable as text. Rows are streamed from the file;
// a bookmark is the record's byte offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DB.h"

namespace dvl {

class TStream;

class TCsvDataSet : public TDataSet {
  DVL_PUBLISHED_CLASS(TCsvDataSet, TDataSet)
  explicit TCsvDataSet(TComponent* owner = nullptr);
  ~TCsvDataSet() override;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& f);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c);
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c);
  int SampleRows() const { return FSampleRows; }  // default 1000
  void SetSampleRows(int n);
  // Without inference every column is a string.
  bool InferTypes() const { return FInferTypes; }
  void SetInferTypes(bool b);

 protected:
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalNext() override;
  bool InternalHasRecord() const override { return FHasRecord; }
  const TFieldValue& GetRecordValue(int valueIndex) override;
  int InternalRecordCount() override;
  int InternalRecNo() override { return FHasRecord ? static_cast<int>(FRecNo) : -1; }
  TBookmark InternalGetBookmark() override;
  bool InternalGotoBookmark(const TBookmark& b) override;
  bool InternalBookmarkValid(const TBookmark& b) override;

 private:
  class TReader;
  void CheckInactive() const;
  void Analyse();  // reads the header and the sample, fills FieldDefs
  bool ReadRecord(std::vector<std::string>& cells);
  void Convert();  // FCells -> FValues by the column types

  std::string FFileName;
  char FDelimiter = ',';
  char FQuoteChar = '"';
  int FSampleRows = 1000;
  bool FInferTypes = true;

  std::unique_ptr<TReader> FReader;
  std::int64_t FDataStart = 0;  // byte offset of the first record after the header
  std::int64_t FDataLine = 2;   // its line number
  std::vector<std::string> FCells;
  std::vector<TFieldValue> FValues;
  std::vector<TFieldType> FTypes;
  bool FHasRecord = false;
  std::int64_t FRecOffset = 0;  // byte offset of the current record
  std::int64_t FRecLine = 0;    // its line number (1-based)
  std::int64_t FRecNo = 0;      // its record number (1-based)
  std::int64_t FCount = -1;
};

}  // namespace dvl
