// String lists: the abstract TStrings (lines with an optional object each, name=value
// pairs, delimited and line-broken text, loading and saving with a text encoding) and
// TStringList, the stored, optionally sorted list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dvl {

class TStream;

enum TDuplicates : std::uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// The encodings a list's text is saved in or loaded from.
enum TTextEncoding : std::uint8_t {
  encANSI = 0,       // the process's ANSI code page (AnsiCodePage()), no byte-order mark
  encUTF8 = 1,       // UTF-8 with the byte-order mark EF BB BF
  encUTF8NoBOM = 2,  // UTF-8 without a byte-order mark
  encUnicode = 3,    // UTF-16 little-endian with the byte-order mark FF FE
};

// The byte-order mark that starts text in enc ("" for encANSI and encUTF8NoBOM).
std::string_view TextEncodingBOM(TTextEncoding enc);
// Converts raw text bytes to UTF-8. A leading byte-order mark decides the encoding
// (FF FE UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8) and is dropped; without one the
// bytes are read in `fallback`. Broken UTF-8 is repaired (U+FFFD). `detected`, when
// given, receives the encoding that was used (encUTF8NoBOM for UTF-8 without a mark).
std::string DecodeText(std::string_view bytes, TTextEncoding fallback,
                       TTextEncoding* detected = nullptr);
// Converts UTF-8 text to enc, with enc's byte-order mark in front when withBOM is set.
std::string EncodeText(std::string_view utf8, TTextEncoding enc, bool withBOM);

class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  // The storage a concrete list provides. Indexes out of range raise EStringListError
  // "List index out of bounds (i)".
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string& s);
  virtual void* GetObject(int index) const;
  virtual void PutObject(int index, void* obj);
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void InsertObject(int index, const std::string& s, void* obj);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);

  std::string Strings(int index) const { return Get(index); }
  void SetStrings(int index, const std::string& s) { Put(index, s); }
  std::string operator[](int index) const { return Get(index); }
  void* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, void* obj) { PutObject(index, obj); }

  // Appends (or, for a sorted list, files) s and returns its index.
  virtual int Add(const std::string& s);
  int AddObject(const std::string& s, void* obj);
  void Append(const std::string& s) { Add(s); }
  int AddPair(const std::string& name, const std::string& value);
  virtual void AddStrings(const TStrings& other);
  // Copies the lines, objects and text settings of other.
  virtual void Assign(const TStrings& other);
  bool Equals(const TStrings& other) const;

  // Searches compare with CompareStrings (ignoring case unless a list says otherwise).
  virtual int IndexOf(const std::string& s) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfObject(const void* obj) const;

  // name=value lines, split at the first NameValueSeparator.
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
  std::string Names(int index) const;            // "" when the line has no separator
  std::string Values(const std::string& name) const;
  // An empty value deletes the line; a missing name appends a line.
  void SetValues(const std::string& name, const std::string& value);
  std::string ValueFromIndex(int index) const;   // "" when the line has no separator
  void SetValueFromIndex(int index, const std::string& value);

  // Text: every line followed by LineBreak. Setting it splits at CR LF, LF or CR (or at
  // LineBreak when that is something else); a last line without a break counts.
  std::string Text() const;
  void SetText(std::string_view text);
  const std::string& LineBreak() const { return FLineBreak; }
  void SetLineBreak(std::string lb) { FLineBreak = std::move(lb); }

  // Delimited text: items joined by Delimiter, quoted with QuoteChar (quotes doubled)
  // when they hold the delimiter, the quote or, unless StrictDelimiter, a blank or
  // control character. Reading splits at Delimiter and, unless StrictDelimiter, at
  // blanks too.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c) { FDelimiter = c; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c) { FQuoteChar = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool b) { FStrictDelimiter = b; }
  // DelimitedText with ',' and '"', not strict.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // Brackets a series of changes: OnChanging fires at the first BeginUpdate, OnChange
  // at the matching EndUpdate, and none in between.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Loading reads from the position to the end; a byte-order mark decides the
  // encoding, else `encoding` is used. Encoding() tells what the last load found and
  // is what SaveToStream/SaveToFile use when none is given. The mark is written when
  // the encoding has one and WriteBOM is set.
  void LoadFromStream(TStream& stream, TTextEncoding encoding = encANSI);
  void LoadFromFile(const std::string& fileName, TTextEncoding encoding = encANSI);
  void SaveToStream(TStream& stream) const { SaveToStream(stream, FEncoding); }
  void SaveToStream(TStream& stream, TTextEncoding encoding) const;
  void SaveToFile(const std::string& fileName) const { SaveToFile(fileName, FEncoding); }
  void SaveToFile(const std::string& fileName, TTextEncoding encoding) const;
  TTextEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TTextEncoding enc) { FEncoding = enc; }
  bool WriteBOM() const { return FWriteBOM; }
  void SetWriteBOM(bool b) { FWriteBOM = b; }

  // <0, 0, >0. Ignores case here (full Unicode case folding).
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

 protected:
  // Called with true at the first BeginUpdate and false at the last EndUpdate.
  virtual void SetUpdateState(bool updating);
  [[noreturn]] static void RaiseIndexError(int index);

 private:
  std::string JoinDelimited(char delimiter, char quoteChar, bool strict) const;

  std::string FLineBreak = "\r\n";
  char FNameValueSeparator = '=';
  char FDelimiter = ',';
  char FQuoteChar = '"';
  bool FStrictDelimiter = false;
  bool FWriteBOM = true;
  TTextEncoding FEncoding = encANSI;
  int FUpdateCount = 0;
};

class TStringList;
// A comparison for CustomSort: the list and two indexes into it.
using TStringListSortCompare = std::function<int(const TStringList& list, int index1, int index2)>;

class TStringList : public TStrings {
 public:
  TStringList() = default;

  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string Get(int index) const override { return At(index).s; }
  void Put(int index, const std::string& s) override;
  void* GetObject(int index) const override { return At(index).obj; }
  void PutObject(int index, void* obj) override;
  void Insert(int index, const std::string& s) override { InsertObject(index, s, nullptr); }
  void InsertObject(int index, const std::string& s, void* obj) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  void Move(int curIndex, int newIndex) override;
  int Add(const std::string& s) override;
  int IndexOf(const std::string& s) const override;
  int CompareStrings(std::string_view a, std::string_view b) const override;

  // Without copying.
  const std::string& Strings(int index) const { return At(index).s; }
  const std::string& operator[](int index) const { return At(index).s; }

  // Binary search of a sorted list: true when found; index receives the first match
  // or the place where s would go.
  bool Find(const std::string& s, int& index) const;
  // Sorting keeps equal strings in their order. Insert, Put, Exchange and Move raise
  // EStringListError on a sorted list ("Operation not allowed on sorted list").
  void Sort();
  void CustomSort(const TStringListSortCompare& compare);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool sorted);
  // For Add on a sorted list; dupError raises "String list does not allow duplicates".
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool b);
  int Capacity() const { return static_cast<int>(FItems.capacity()); }
  void SetCapacity(int capacity) { FItems.reserve(capacity > 0 ? capacity : 0); }

  std::function<void(TStringList& sender)> OnChange;
  std::function<void(TStringList& sender)> OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  void Changing();
  void Changed();

 private:
  struct Item {
    std::string s;
    void* obj = nullptr;
  };
  const Item& At(int index) const;
  Item& At(int index);
  void CheckUnsorted() const;

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace dvl
