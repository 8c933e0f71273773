/*
 * Keeps a table's records in memory and shows them through a filtered index. FRows holds the
 * records in table order, FView the ascending row indexes of the visible ones, and FCur a position
 * in FView, not in FRows. Moving changes FCur alone; an edit of the rows or a change of links or
 * master goes through RebuildView, unless a post can leave the view as it is or extend it at its
 * end. Row ids come from FNextId, which is not reset, so bookmarks and posts can find a record
 * after rows have shifted.
 */
#include "platform/MemDataSet.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/Text.h"

namespace dvl {

namespace {

bool IsNumericKind(TFieldValue::TKind k) {
  return k == TFieldValue::vkBoolean || k == TFieldValue::vkInteger || k == TFieldValue::vkFloat ||
         k == TFieldValue::vkCurrency || k == TFieldValue::vkDateTime || k == TFieldValue::vkDecimal;
}

double NumericOf(const TFieldValue& v) {
  switch (v.Kind) {
    case TFieldValue::vkFloat: case TFieldValue::vkDateTime: return v.F;
    case TFieldValue::vkCurrency: return Currency::FromScaled(v.I).ToDouble();
    case TFieldValue::vkDecimal: {
      // from_chars leaves d untouched when the text does not parse, so such a decimal counts as 0.
      double d = 0;
      std::from_chars(v.S.data(), v.S.data() + v.S.size(), d);
      return d;
    }
    default: return static_cast<double>(v.I);
  }
}

std::string_view WithoutTrailingZeros(std::string_view s) {
  // Without a point the zeros are significant: "100" stays as it is, while "1.50" becomes "1.5"
  // and "2.00" becomes "2". The point also stops the loop below before the text runs out.
  if (s.find('.') == std::string_view::npos) return s;
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  return s;
}

bool SameDecimal(std::string_view a, std::string_view b) { return WithoutTrailingZeros(a) == WithoutTrailingZeros(b); }

// Link values match when both hold the same number (whatever its kind) or the same text.
// Null matches nothing, as in SQL.
bool SameLinkValue(const TFieldValue& a, const TFieldValue& b) {
  if (a.IsNull() || b.IsNull()) return false;
  const bool na = IsNumericKind(a.Kind), nb = IsNumericKind(b.Kind);
  if (na && nb) {
    // Integers are compared as integers because double is too coarse for large ones:
    // 9007199254740993 would equal 9007199254740992.
    if (a.Kind == TFieldValue::vkInteger && b.Kind == TFieldValue::vkInteger) return a.I == b.I;
    // Decimals compare by their digits; trailing zeros of a fraction keep the scale only.
    if (a.Kind == TFieldValue::vkDecimal && b.Kind == TFieldValue::vkDecimal) return SameDecimal(a.S, b.S);
    return NumericOf(a) == NumericOf(b);
  }
  // A number never matches text, so integer 5 and the string "5" are different link values.
  if (na != nb) return false;
  return a.S == b.S;
}

}  // namespace

TMemDataSet::TMemDataSet(TComponent* owner) : TDataSet(owner) {}

TMemDataSet::~TMemDataSet() {
  // Closing here, while the object is still a TMemDataSet, lets virtual calls reach this class's
  // overrides; from the base destructor they would not. An exception leaving a destructor would
  // end the program, hence the catch.
  Destroying();
  try {
    Close();
  } catch (...) {
  }
}

void TMemDataSet::SetMasterFields(const std::string& s) {
  FMasterFields = s;
  // A closed dataset only stores the string, and InternalOpen resolves it later. On an open one an
  // unknown detail field raises here, before FLinks or the view has changed.
  if (Active()) {
    FLinks = ResolveLinks();
    CheckBrowseMode();
    RebuildView();
    Resync();
  }
}

std::vector<TMemDataSet::TLink> TMemDataSet::ResolveLinks() const {
  std::vector<TLink> links;
  for (const std::string& raw : SplitString(FMasterFields, ";")) {
    const std::string pair = Trim(raw);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Without '=', eq is npos and substr takes the whole pair, so "Id=OrderId; Code" links Id to
    // OrderId and Code to Code. Only the detail name is checked here; the master's name is looked
    // up when values are compared.
    const std::string detail = Trim(pair.substr(0, eq));
    const std::string master = eq == std::string::npos ? detail : Trim(pair.substr(eq + 1));
    const int i = const_cast<TMemDataSet*>(this)->FieldDefs().IndexOf(detail);
    if (i < 0) DatabaseError("Field '" + detail + "' not found (MasterFields)");
    links.push_back({i, master});
  }
  return links;
}

void TMemDataSet::InternalOpen() {
  FRows.clear();
  // Links hold value indexes that depend on the current FieldDefs, so they are resolved anew at
  // each opening.
  FLinks = ResolveLinks();
  RebuildView();
}

void TMemDataSet::InternalClose() {
  FRows.clear();
  FView.clear();
  FLinks.clear();
  FCur = -1;
}

void TMemDataSet::EmptyDataSet() {
  CheckActive();
  // Ends a pending edit while the row it belongs to still exists.
  Cancel();
  FRows.clear();
  RebuildView();
  Resync();
}

bool TMemDataSet::MatchesMaster(const TRow& row) const {
  if (FLinks.empty()) return true;
  TDataSource* src = MasterSource();
  TDataSet* master = src != nullptr ? src->DataSet() : nullptr;
  // With links but no usable master record nothing matches, so the detail shows no records rather
  // than all of them.
  if (master == nullptr || !master->Active() || master->IsEmpty()) return false;
  for (const TLink& l : FLinks) {
    const TField& mf = master->FieldByName(l.MasterName);
    if (!SameLinkValue(row.Values[static_cast<std::size_t>(l.Detail)], mf.Data())) return false;
  }
  return true;
}

void TMemDataSet::RebuildView() {
  FView.clear();
  // Without links or without a MasterSource each row is visible. Both branches add indexes in
  // rising order, which the binary searches on FView rely on.
  if (FLinks.empty() || MasterSource() == nullptr) {
    FView.resize(FRows.size());
    for (std::size_t i = 0; i < FRows.size(); ++i) FView[i] = static_cast<int>(i);
  } else {
    for (std::size_t i = 0; i < FRows.size(); ++i)
      if (MatchesMaster(FRows[i])) FView.push_back(static_cast<int>(i));
  }
  // FCur keeps its position, not its record, and is only pulled back when the view got shorter; an
  // empty view gives -1. Callers that must stay on one record look it up again afterwards.
  if (FCur >= static_cast<int>(FView.size())) FCur = static_cast<int>(FView.size()) - 1;
}

void TMemDataSet::MasterChanged() { RebuildView(); }

bool TMemDataSet::InternalFirst() {
  FCur = FView.empty() ? -1 : 0;
  return FCur >= 0;
}

bool TMemDataSet::InternalNext() {
  // From -1 this steps to the first record. A refused step leaves FCur where it was.
  if (FCur + 1 >= static_cast<int>(FView.size())) return false;
  ++FCur;
  return true;
}

bool TMemDataSet::InternalPrior() {
  if (FCur <= 0) return false;
  --FCur;
  return true;
}

bool TMemDataSet::InternalLast() {
  FCur = static_cast<int>(FView.size()) - 1;
  return FCur >= 0;
}

bool TMemDataSet::InternalHasRecord() const { return FCur >= 0 && FCur < static_cast<int>(FView.size()); }

const TFieldValue& TMemDataSet::GetRecordValue(int valueIndex) {
  // Needs a current record (InternalHasRecord), as neither index is checked: FCur picks the entry
  // in FView, and that entry picks the row.
  return FRows[static_cast<std::size_t>(FView[static_cast<std::size_t>(FCur)])].Values[static_cast<std::size_t>(valueIndex)];
}

int TMemDataSet::InternalRecNo() { return InternalHasRecord() ? FCur + 1 : -1; }

// A bookmark is the record's id (8 bytes) and its row index when it was taken (4 bytes), a
// hint that saves the search while no record before it was inserted or deleted.
TBookmark TMemDataSet::InternalGetBookmark() {
  const int row = FView[static_cast<std::size_t>(FCur)];
  TBookmark b(12);
  std::memcpy(b.data(), &FRows[static_cast<std::size_t>(row)].Id, 8);
  std::memcpy(b.data() + 8, &row, 4);
  return b;
}

int TMemDataSet::FindRow(std::uint64_t id) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == id) return static_cast<int>(i);
  return -1;
}

namespace {
bool DecodeBookmark(const TBookmark& b, std::uint64_t& id, int& hint) {
  if (b.size() != 12) return false;
  std::memcpy(&id, b.data(), 8);
  std::memcpy(&hint, b.data() + 8, 4);
  return true;
}
}  // namespace

bool TMemDataSet::InternalGotoBookmark(const TBookmark& b) {
  std::uint64_t id;
  int hint;
  if (!DecodeBookmark(b, id, hint)) return false;
  // The hint counts only if the row there still has the bookmark's id. If row 5 was marked and row
  // 2 then deleted, the id now stands at row 4, and FindRow finds it by a linear search.
  int row = hint >= 0 && hint < static_cast<int>(FRows.size()) && FRows[static_cast<std::size_t>(hint)].Id == id ? hint : FindRow(id);
  if (row < 0) return false;
  const auto it = std::lower_bound(FView.begin(), FView.end(), row);  // FView is ascending
  // The record exists but the master link hides it; the goto fails and FCur stays unchanged.
  if (it == FView.end() || *it != row) return false;
  FCur = static_cast<int>(it - FView.begin());
  return true;
}

bool TMemDataSet::InternalBookmarkValid(const TBookmark& b) {
  std::uint64_t id;
  int hint;
  if (!DecodeBookmark(b, id, hint)) return false;
  const int row = hint >= 0 && hint < static_cast<int>(FRows.size()) && FRows[static_cast<std::size_t>(hint)].Id == id ? hint : FindRow(id);
  return row >= 0 && std::binary_search(FView.begin(), FView.end(), row);
}

void TMemDataSet::InternalInitRecord(std::vector<TFieldValue>& buffer) {
  // A new detail record belongs to the master's current record.
  TDataSource* src = MasterSource();
  TDataSet* master = src != nullptr ? src->DataSet() : nullptr;
  if (master == nullptr || !master->Active() || master->IsEmpty()) return;
  // Fills the link fields so that the new record matches the master and stays visible once posted,
  // unless the user changes them.
  for (const TLink& l : FLinks) buffer[static_cast<std::size_t>(l.Detail)] = master->FieldByName(l.MasterName).Data();
}

void TMemDataSet::InternalPost(std::vector<TFieldValue>& buffer, bool inserting, bool appending) {
  std::uint64_t id;
  if (!inserting) {
    TRow& row = FRows[static_cast<std::size_t>(FView[static_cast<std::size_t>(FCur)])];
    row.Values = std::move(buffer);
    id = row.Id;
    // An edit keeps the row's id and place, so while the row still matches the master, FView and
    // FCur remain right.
    if (FLinks.empty() || MatchesMaster(row)) return;
  } else {
    id = FNextId++;
    // With no current record there is nothing to insert before, so the insert becomes an append.
    const bool atEnd = appending || !InternalHasRecord();
    if (atEnd) {
      FRows.push_back({id, std::move(buffer)});
      if (FLinks.empty() || MatchesMaster(FRows.back())) {
        // The new row has the highest index, so adding it at the end keeps FView ascending without
        // a rebuild.
        FView.push_back(static_cast<int>(FRows.size()) - 1);
        FCur = static_cast<int>(FView.size()) - 1;
        return;
      }
    } else {
      // Inserts before the current record, counted in FRows. With FView {0, 2, 5} and FCur 1 the
      // new row becomes row 2, the old rows 2 and 5 become 3 and 6, and the rebuilt view is {0, 2,
      // 3, 6} with FCur again 1.
      FRows.insert(FRows.begin() + FView[static_cast<std::size_t>(FCur)], TRow{id, std::move(buffer)});
    }
  }
  // The rows moved, or the record left the master's view: find where it stands now.
  const int old = FCur;
  RebuildView();
  const int row = FindRow(id);
  const auto it = std::lower_bound(FView.begin(), FView.end(), row);
  // A record that no longer matches the master is stored but not visible; the cursor then stays at
  // its old position, or at the last record if the view is now shorter.
  if (row >= 0 && it != FView.end() && *it == row) FCur = static_cast<int>(it - FView.begin());
  else FCur = std::min(old, static_cast<int>(FView.size()) - 1);
}

void TMemDataSet::InternalDelete() {
  const int old = FCur;
  FRows.erase(FRows.begin() + FView[static_cast<std::size_t>(FCur)]);
  RebuildView();
  // The same position now holds the record that followed the deleted one. After deleting the last
  // of three, FCur goes from 2 to 1; after deleting the only one, to -1.
  FCur = std::min(old, static_cast<int>(FView.size()) - 1);
}

void TMemDataSet::CopyFrom(TDataSet& source) {
  source.CheckActive();
  Close();
  Fields().Clear();
  FieldDefs().Clear();
  for (TField* f : source.Fields()) {
    TFieldDef& d = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    if (auto* ff = dynamic_cast<TFloatField*>(f)) d.SetPrecision(ff->Precision());
    if (auto* bf = dynamic_cast<TBCDField*>(f)) d.SetPrecision(bf->Precision());
  }
  Open();
  const TBookmark saved = source.GetBookmark();
  source.DisableControls();
  try {
    for (source.First(); !source.Eof(); source.Next()) {
      // Rows go straight into FRows without InternalInitRecord, so copied link fields keep the
      // source's values; the RebuildView below hides those that do not match the master.
      TRow row{FNextId++, {}};
      row.Values.reserve(static_cast<std::size_t>(source.FieldCount()));
      for (TField* f : source.Fields()) row.Values.push_back(f->Data());
      FRows.push_back(std::move(row));
    }
    if (source.BookmarkValid(saved)) source.GotoBookmark(saved);
  } catch (...) {
    source.EnableControls();
    throw;
  }
  source.EnableControls();
  RebuildView();
  Resync();
}

DVL_PUBLISHED(TMemDataSet) {
  p.Str("MasterFields", &TMemDataSet::MasterFields, &TMemDataSet::SetMasterFields);
  p.Bool("ReadOnly", &TMemDataSet::ReadOnly, &TMemDataSet::SetReadOnly, false);
}

}  // namespace dvl
