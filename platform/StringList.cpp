/*
 * Keeps lists of strings, each with an optional object pointer, and converts them to and from line
 * text, delimited text and encoded files. TStrings builds most operations from a few primitives
 * such as Get, Insert and Delete, while TStringList stores the items in FItems and adds sorting,
 * duplicate handling and change events. Loading runs from stream bytes through DecodeText to
 * SetText, which adds line by line; saving runs from Text through EncodeText to the stream or
 * file. Compound changes sit between BeginUpdate and EndUpdate, which must be paired on exceptions
 * too, so that listeners get one event before and one after the whole change.
 */
#include "platform/StringList.h"

#include <algorithm>
#include <numeric>

#include "platform/Codepage.h"
#include "platform/Exceptions.h"
#include "platform/OutputFiles.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

std::string ValidUtf8(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : RepairUtf8(s); }

// Equality ignoring case; compares ASCII text without building folded copies.
bool SameTextFast(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // One non-ASCII byte hands both whole strings to AnsiSameText, because the bit trick below
    // folds only ASCII letters.
    if (x >= 0x80 || y >= 0x80) return AnsiSameText(a, b);
    if (x != y && (x | 0x20) != (y | 0x20)) return false;
    // Setting bit 0x20 also pairs characters that are not letters: '[' (0x5B) and '{' (0x7B) both
    // give 0x7B. The range test keeps such pairs different.
    if (x != y && ((x | 0x20) < 'a' || (x | 0x20) > 'z')) return false;
  }
  // The common part matches by now, so only a difference in length can still make the texts
  // unequal.
  return a.size() == b.size();
}

// Blanks and control characters, which separate items of non-strict delimited text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// Returns an empty view for the encodings without a mark, so callers can prepend the result
// unconditionally.
std::string_view TextEncodingBOM(TTextEncoding enc) {
  switch (enc) {
    case encUTF8: return kBomUtf8;
    case encUnicode: return kBomUtf16LE;
    case encANSI:
    case encUTF8NoBOM: break;
  }
  return {};
}

// A byte order mark at the start decides the encoding and is stripped; fallback counts only when
// there is none. The result is UTF-8 in every case, with invalid UTF-8 input passed through
// RepairUtf8.
std::string DecodeText(std::string_view bytes, TTextEncoding fallback, TTextEncoding* detected) {
  TTextEncoding used = fallback;
  std::string result;
  if (bytes.starts_with(kBomUtf8)) {
    used = encUTF8;
    result = ValidUtf8(bytes.substr(kBomUtf8.size()));
  } else if (bytes.starts_with(kBomUtf16LE)) {
    used = encUnicode;
    result = Utf16LEToUtf8(bytes.substr(kBomUtf16LE.size()));
  } else if (bytes.starts_with(kBomUtf16BE)) {
    // Big-endian input is reported as encUnicode as well, and EncodeText writes that as
    // little-endian, so the byte order does not survive a load and save.
    used = encUnicode;
    result = Utf16BEToUtf8(bytes.substr(kBomUtf16BE.size()));
  } else {
    switch (fallback) {
      case encANSI: result = AnsiToUtf8(bytes); break;
      case encUTF8:
      case encUTF8NoBOM:
        // Reports that no mark was found, even when the caller passed encUTF8.
        used = encUTF8NoBOM;
        result = ValidUtf8(bytes);
        break;
      case encUnicode: result = Utf16LEToUtf8(bytes); break;
    }
  }
  if (detected != nullptr) *detected = used;
  return result;
}

// withBOM has no effect for encANSI and encUTF8NoBOM, whose mark is empty.
std::string EncodeText(std::string_view utf8, TTextEncoding enc, bool withBOM) {
  std::string result;
  if (withBOM) result = TextEncodingBOM(enc);
  switch (enc) {
    case encANSI: result += Utf8ToAnsi(utf8); break;
    case encUTF8:
    case encUTF8NoBOM: result += ValidUtf8(utf8); break;
    case encUnicode: result += Utf8ToUtf16LE(utf8); break;
  }
  return result;
}

// ---------------------------------------------------------------- TStrings

void TStrings::RaiseIndexError(int index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Replaces a string by deleting and reinserting it, for lists without a direct way. The object is
// fetched first because Delete drops it; that fetch also rejects a bad index before anything
// changes.
void TStrings::Put(int index, const std::string& s) {
  void* obj = GetObject(index);
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The base class stores no objects: it checks the index and answers null. PutObject likewise
// checks and discards.
void* TStrings::GetObject(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return nullptr;
}

void TStrings::PutObject(int index, void*) {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
}

void TStrings::InsertObject(int index, const std::string& s, void* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

void TStrings::Exchange(int index1, int index2) {
  // Both strings and both objects are copied before the first Put, which overwrites one of them.
  std::string s1 = Get(index1), s2 = Get(index2);
  void* o1 = GetObject(index1);
  void* o2 = GetObject(index2);
  BeginUpdate();
  try {
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // Checked before Delete, while Count() still includes the moved item. newIndex is the item's
  // final place: in a, b, c, d, Move(0, 2) deletes a, then inserts it at 2 in b, c, d, giving b,
  // c, a, d.
  if (newIndex < 0 || newIndex >= Count()) RaiseIndexError(newIndex);
  std::string s = Get(curIndex);
  void* obj = GetObject(curIndex);
  BeginUpdate();
  try {
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::Add(const std::string& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const std::string& s, void* obj) {
  int index = Add(s);
  // Uses the index Add returned, since a sorted list picks the place itself and it need not be the
  // end.
  PutObject(index, obj);
  return index;
}

int TStrings::AddPair(const std::string& name, const std::string& value) {
  return Add(name + FNameValueSeparator + value);
}

void TStrings::AddStrings(const TStrings& other) {
  // Read everything first: other may be this list.
  std::vector<std::pair<std::string, void*>> items;
  items.reserve(other.Count());
  for (int i = 0; i < other.Count(); ++i) items.emplace_back(other.Get(i), other.GetObject(i));
  BeginUpdate();
  try {
    for (auto& [s, obj] : items) AddObject(s, obj);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& other) {
  // Without this test, Clear() would empty the source before it is read.
  if (&other == this) return;
  BeginUpdate();
  try {
    Clear();
    // Only settings held by TStrings are copied here; the sorting, duplicate and case rules of a
    // TStringList stay as they are in the target, and AddStrings places the items by them.
    FLineBreak = other.FLineBreak;
    FNameValueSeparator = other.FNameValueSeparator;
    FDelimiter = other.FDelimiter;
    FQuoteChar = other.FQuoteChar;
    FStrictDelimiter = other.FStrictDelimiter;
    FWriteBOM = other.FWriteBOM;
    FEncoding = other.FEncoding;
    AddStrings(other);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Compares the strings exactly and in order, whatever CompareStrings says about case. Objects and
// settings are not compared.
bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// The name is what stands before the first separator, so with '=' the line "a=b=c" has the name
// "a" and the value "b=c". Lines without a separator are passed over; the first match wins.
int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string line = Get(i);
    size_t p = line.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(line).substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  size_t p = line.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

// A line without a separator gives an empty string, just as a line with an empty value does.
std::string TStrings::ValueFromIndex(int index) const {
  std::string line = Get(index);
  size_t p = line.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

std::string TStrings::Values(const std::string& name) const {
  int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

// An empty value removes the first line with that name, or does nothing if there is none; it never
// stores "name=".
void TStrings::SetValues(const std::string& name, const std::string& value) {
  int index = IndexOfName(name);
  if (!value.empty()) {
    if (index < 0) {
      Add(name + FNameValueSeparator + value);
    } else {
      // In a sorted TStringList this raises, because Put refuses to replace a string there.
      Put(index, name + FNameValueSeparator + value);
    }
  } else if (index >= 0) {
    Delete(index);
  }
}

void TStrings::SetValueFromIndex(int index, const std::string& value) {
  if (!value.empty()) {
    // A negative index appends a new line. Its name is empty, so the value "x" is stored as "=x"
    // when the separator is '='.
    if (index < 0) index = Add("");
    Put(index, Names(index) + FNameValueSeparator + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

// Every item is followed by the line break, the last one too, so a list with one empty item
// differs from an empty list.
std::string TStrings::Text() const {
  std::string result;
  for (int i = 0; i < Count(); ++i) {
    result += Get(i);
    result += FLineBreak;
  }
  return result;
}

// The list is cleared before text is read, so text must not point into this list's own strings.
void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    // With an ordinary line break, CR, LF and CR LF are all accepted, even mixed. An empty
    // FLineBreak must take this path too: searching for an empty string would match at i every
    // time and the loop would never advance.
    const bool anyBreak = FLineBreak.empty() || FLineBreak == "\r\n" || FLineBreak == "\n" || FLineBreak == "\r";
    size_t i = 0;
    while (i < text.size()) {
      if (anyBreak) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        Add(std::string(text.substr(i, end - i)));
        i = end;
        // CR LF is consumed as one break, but LF CR counts as two: "a\n\rb" gives "a", "" and "b".
        // A break at the very end adds no empty item.
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
      } else {
        size_t end = text.find(FLineBreak, i);
        if (end == std::string_view::npos) end = text.size();
        Add(std::string(text.substr(i, end - i)));
        i = end == text.size() ? end : end + FLineBreak.size();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::JoinDelimited(char delimiter, char quoteChar, bool strict) const {
  // A single empty item is written as a pair of quotes, since an empty text would read back as an
  // empty list. With more items the delimiters show the empty ones: two give ",".
  if (Count() == 1 && Get(0).empty()) return std::string(2, quoteChar);
  std::string result;
  for (int i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    // Quotes only items that would not read back whole. The item "a b" needs quotes in non-strict
    // mode, where a blank ends an item, but not in strict mode.
    bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == quoteChar || c == delimiter || c == '\0' || (!strict && IsBlank(c));
    });
    if (i > 0) result += delimiter;
    result += quote ? AnsiQuotedStr(s, quoteChar) : s;
  }
  return result;
}

std::string TStrings::DelimitedText() const { return JoinDelimited(FDelimiter, FQuoteChar, FStrictDelimiter); }

// In non-strict mode blanks separate items as the delimiter does, so "a b,c" gives a, b and c,
// while strict mode gives "a b" and c. As in SetText, text must not point into this list's
// strings.
void TStrings::SetDelimitedText(std::string_view text) {
  auto skipBlanks = [&](size_t& i) {
    if (!FStrictDelimiter)
      while (i < text.size() && IsBlank(text[i])) ++i;
  };
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    skipBlanks(i);
    while (i < text.size()) {
      std::string item;
      if (text[i] == FQuoteChar) {
        // A quoted item: doubled quotes stand for one; an unclosed quote runs to the end.
        for (++i; i < text.size(); ++i) {
          if (text[i] == FQuoteChar) {
            if (i + 1 < text.size() && text[i + 1] == FQuoteChar) {
              item += FQuoteChar;
              ++i;
              continue;
            }
            ++i;
            break;
          }
          item += text[i];
        }
      } else {
        size_t start = i;
        while (i < text.size() && text[i] != FDelimiter && (FStrictDelimiter || !IsBlank(text[i]))) ++i;
        item.assign(text.substr(start, i - start));
      }
      Add(item);
      skipBlanks(i);
      // Consumes at most one delimiter, so "a,,b" keeps its empty middle item. Where none follows,
      // as after a blank or a closing quote, the next item starts right here.
      if (i < text.size() && text[i] == FDelimiter) {
        if (i + 1 == text.size()) Add("");  // a trailing delimiter ends with an empty item
        ++i;
        skipBlanks(i);
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const { return JoinDelimited(',', '"', false); }

// Borrows the parser by switching the three settings to the comma format, and puts the previous
// ones back on success and on failure alike.
void TStrings::SetCommaText(std::string_view text) {
  char delimiter = FDelimiter, quote = FQuoteChar;
  bool strict = FStrictDelimiter;
  FDelimiter = ',';
  FQuoteChar = '"';
  FStrictDelimiter = false;
  try {
    SetDelimitedText(text);
  } catch (...) {
    FDelimiter = delimiter;
    FQuoteChar = quote;
    FStrictDelimiter = strict;
    throw;
  }
  FDelimiter = delimiter;
  FQuoteChar = quote;
  FStrictDelimiter = strict;
}

void TStrings::BeginUpdate() {
  // Called while the count is still 0, because TStringList::Changing stays silent once an update
  // is open. EndUpdate mirrors this by lowering the count first. Nested pairs only count.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the count cannot go negative.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

// Reads from the stream's current position, not from its start.
void TStrings::LoadFromStream(TStream& stream, TTextEncoding encoding) {
  std::string bytes = stream.ReadRemaining();
  TTextEncoding detected = encoding;
  std::string text = DecodeText(bytes, encoding, &detected);
  SetText(text);
  // Set last, so a failure while decoding or filling the list leaves the previous encoding
  // recorded.
  FEncoding = detected;
}

void TStrings::LoadFromFile(const std::string& fileName, TTextEncoding encoding) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file, encoding);
}

void TStrings::SaveToStream(TStream& stream, TTextEncoding encoding) const {
  stream.WriteString(EncodeText(Text(), encoding, FWriteBOM));
}

void TStrings::SaveToFile(const std::string& fileName, TTextEncoding encoding) const {
  // The text is fully encoded before WriteWholeFile is called, so a failure in the conversion does
  // not touch the file.
  WriteWholeFile(fileName, EncodeText(Text(), encoding, FWriteBOM));
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const { return AnsiCompareText(a, b); }

// ---------------------------------------------------------------- TStringList

const TStringList::Item& TStringList::At(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return FItems[static_cast<size_t>(index)];
}

TStringList::Item& TStringList::At(int index) {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return FItems[static_cast<size_t>(index)];
}

// Guards the operations that set a string or choose its position: Find does a binary search and
// relies on the items being in order.
void TStringList::CheckUnsorted() const {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(*this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

void TStringList::Put(int index, const std::string& s) {
  CheckUnsorted();
  Item& item = At(index);
  Changing();
  item.s = s;
  Changed();
}

// Allowed on a sorted list, since objects play no part in the order.
void TStringList::PutObject(int index, void* obj) {
  Item& item = At(index);
  Changing();
  item.obj = obj;
  Changed();
}

void TStringList::InsertObject(int index, const std::string& s, void* obj) {
  CheckUnsorted();
  // index may equal Count(), which appends.
  if (index < 0 || index > Count()) RaiseIndexError(index);
  Changing();
  FItems.insert(FItems.begin() + index, Item{s, obj});
  Changed();
}

void TStringList::Delete(int index) {
  // Called only for its range check, so that a bad index raises before any event fires.
  At(index);
  Changing();
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckUnsorted();
  Item& a = At(index1);
  Item& b = At(index2);
  Changing();
  std::swap(a, b);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  CheckUnsorted();
  At(curIndex);
  At(newIndex);
  if (curIndex == newIndex) return;
  Changing();
  // The item is moved out before erase destroys its slot; newIndex is the place it has once the
  // list is complete again, as in TStrings::Move.
  Item item = std::move(FItems[static_cast<size_t>(curIndex)]);
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, std::move(item));
  Changed();
}

int TStringList::Add(const std::string& s) {
  int index = Count();
  if (FSorted) {
    // Find sets index even when it fails: adding b to a sorted a, c yields false with index 1,
    // where b belongs. FDuplicates is looked at only here, so an unsorted list accepts duplicates
    // whatever its value.
    if (Find(s, index)) {
      switch (FDuplicates) {
        // Nothing is added and no event fires; the caller gets the index of the string already
        // there.
        case dupIgnore: return index;
        case dupError: throw EStringListError("String list does not allow duplicates");
        case dupAccept:
          // After the equal strings already there, so that they keep their order.
          while (index < Count() && CompareStrings(FItems[static_cast<size_t>(index)].s, s) == 0) ++index;
          break;
      }
    }
  }
  Changing();
  FItems.insert(FItems.begin() + index, Item{s, nullptr});
  Changed();
  return index;
}

int TStringList::IndexOf(const std::string& s) const {
  if (FSorted) {
    int index;
    // Uses the same comparison as the sort order, so the first of several equal strings is found.
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    const std::string& item = FItems[static_cast<size_t>(i)].s;
    if (FCaseSensitive ? item == s : SameTextFast(item, s)) return i;
  }
  return -1;
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  int c = AnsiCompareText(a, b);
  // Without case sensitivity "a" and "A" compare as equal, and so count as duplicates in a sorted
  // list.
  if (c != 0 || !FCaseSensitive) return c;
  // Same letters: the lower-case form comes first, as in the host's word order.
  return CompareStr(b, a);
}

// Needs the items in CompareStrings order. index becomes the first item not less than s: the first
// match when true, the insertion point when false, which is Count() if all items are less.
bool TStringList::Find(const std::string& s, int& index) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), s,
                             [this](const Item& item, const std::string& key) { return CompareStrings(item.s, key) < 0; });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && CompareStrings(it->s, s) == 0;
}

void TStringList::Sort() {
  // A list marked as sorted is already in order, because Add keeps it so; SetSorted and
  // SetCaseSensitive therefore call this while FSorted is false. The sort is stable, leaving equal
  // strings in their previous order.
  if (FSorted || FItems.size() < 2) return;
  Changing();
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (FSorted || FItems.size() < 2) return;
  // The comparison reads the list by index, so sort a permutation and apply it after.
  std::vector<int> order(FItems.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  // Fired after the sorting, so a comparison that throws leaves the list as it was, with no event
  // sent.
  Changing();
  std::vector<Item> sorted;
  sorted.reserve(FItems.size());
  // Each index occurs once in order, so no item is moved from twice.
  for (int i : order) sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
  FItems = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == FSorted) return;
  // Must come before FSorted is set, or Sort would return at once. Duplicates already present
  // stay, whatever FDuplicates says.
  if (sorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool b) {
  if (b == FCaseSensitive) return;
  FCaseSensitive = b;
  if (FSorted) {
    // The new rule can change the order of strings that differ only in case, so the list is sorted
    // again; the flag is lowered meanwhile because Sort skips a sorted list. Strings that have now
    // become equal are all kept.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}

}  // namespace dvl
