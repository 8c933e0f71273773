// An in-memory table: field definitions given by the caller, full editing, bookmarks that
// survive edits and become invalid when their record is deleted, and a master/detail link
// by field values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DB.h"

namespace dvl {

class TMemDataSet : public TDataSet {
  DVL_PUBLISHED_CLASS(TMemDataSet, TDataSet)
  explicit TMemDataSet(TComponent* owner = nullptr);
  ~TMemDataSet() override;

  // Opens an empty table over the current FieldDefs (the host's CreateDataSet).
  void CreateDataSet() { Open(); }
  // Removes every record (the dataset stays open).
  void EmptyDataSet();
  bool CanModify() const override { return !FReadOnly; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool r) { FReadOnly = r; }

  // Master/detail by values: "Detail=Master;..." pairs, or "A;B" for equal names. With a
  // MasterSource the dataset shows the records whose fields equal the master's current
  // values; records inserted then get the master's values.
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::string& s);

  // Copies the field definitions and every record of source (from its first record; the
  // source's position is restored).
  void CopyFrom(TDataSet& source);

 protected:
  void InternalInitFieldDefs() override {}
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalFirst() override;
  bool InternalNext() override;
  bool InternalPrior() override;
  bool InternalLast() override;
  bool InternalHasRecord() const override;
  const TFieldValue& GetRecordValue(int valueIndex) override;
  int InternalRecordCount() override { return static_cast<int>(FView.size()); }
  int InternalRecNo() override;
  TBookmark InternalGetBookmark() override;
  bool InternalGotoBookmark(const TBookmark& b) override;
  bool InternalBookmarkValid(const TBookmark& b) override;
  void InternalPost(std::vector<TFieldValue>& buffer, bool inserting, bool appending) override;
  void InternalDelete() override;
  void InternalInitRecord(std::vector<TFieldValue>& buffer) override;
  void MasterChanged() override;

 private:
  struct TRow {
    std::uint64_t Id;
    std::vector<TFieldValue> Values;
  };
  struct TLink {
    int Detail;              // value index in this dataset
    std::string MasterName;  // field name in the master
  };
  void RebuildView();
  bool MatchesMaster(const TRow& row) const;
  std::vector<TLink> ResolveLinks() const;
  int FindRow(std::uint64_t id) const;  // index into FRows, -1 when gone

  std::vector<TRow> FRows;
  std::vector<int> FView;  // indexes into FRows of the visible records, in order
  int FCur = -1;           // position in FView
  std::uint64_t FNextId = 1;
  bool FReadOnly = false;
  std::string FMasterFields;
  std::vector<TLink> FLinks;
};

}  // namespace dvl
