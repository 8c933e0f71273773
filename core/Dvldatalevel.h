// Master/detail data levels: each detail level is an item of the export component's
// DetailSources and may hold its own DetailSources, to any depth. A level has its own
// source (grid, dataset or data engine), columns, bands, groupings, layout and options;
// its engine exists only during a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Exportds.h"
#include "engine/Dvlengine.h"
#include "platform/Classes.h"
#include "platform/Rtti.h"

namespace dvl {

enum TDVLDataLevelOption : std::uint8_t {
  dloShowCaption,           // the level's Caption as a row before its records
  dloEmbededInParentLevel,  // written inside the parent's record (nesting formats)
  dloOutlineLevel,          // spreadsheet rows get the level's depth as outline level
  dloCollapsedLevel,        // with dloOutlineLevel: those rows are hidden
  dloReprintTitles,         // this level's titles again after the detail blocks of a record
  dloAddTitle,              // the level has its own title rows
};
DVL_ENUM_INFO(TDVLDataLevelOption, dloShowCaption, dloEmbededInParentLevel, dloOutlineLevel,
              dloCollapsedLevel, dloReprintTitles, dloAddTitle)
using TDVLDataLevelOptions = TSet<TDVLDataLevelOption>;
// dloEmbededInParentLevel, dloOutlineLevel, dloReprintTitles, dloAddTitle.
inline constexpr TDVLDataLevelOptions DefaultDataLevelOptions = TDVLDataLevelOptions::FromBits(54);

class TDVLDataLevels;

// The source settings of the master level or of a detail level.
struct TDVLSourceRefs {
  TColumnSource ColumnSource = csDBGrid;
  TControl* DBGrid = nullptr;
  bool IsWWDBGrid = false;
  bool IsTMSDBGrid = false;
  TDataSet* DataSet = nullptr;
  TDVLCustomDataEngine* DataEngine = nullptr;
};

// The engine that reads a source: for a grid the engine of its kind, for a dataset a
// dataset engine, both new and owned by owner; for csDataEngine the given engine itself.
// A missing source raises EDVLInvalidPropertyException with the language text 0
// formatted with "DBGrid", "Dataset" or "DataEngine". Texts come from owner when it is
// an export component.
TDVLCustomDataEngine* CreateDataEngineForSource(const TDVLSourceRefs& source, TComponent* owner);
// Whether an engine made by CreateDataEngineForSource for that source must be freed by
// its maker (grid and dataset engines; never the user's DataEngine).
inline bool SourceEngineIsCreated(TColumnSource source) { return source != csDataEngine; }

// A language text through the export component's OnGetLanguageString when component is
// one, else the default text.
std::string ComponentLanguageString(TComponent* component, int id);

class TDVLDataLevel : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TDVLDataLevel, TCollectionItem)

 public:
  TDVLDataLevel();
  ~TDVLDataLevel() override;

  bool IsWWDBGrid() const { return FIsWWDBGrid; }
  bool IsTMSDBGrid() const { return FIsTMSDBGrid; }
  // A new level is captioned "Detail" + the number of levels its collection held before it.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  // Indentation: the text writer puts ShiftCount x 2 blanks before each cell, others
  // shift the cells by ShiftCount columns.
  int ShiftCount() const { return FShiftCount; }
  void SetShiftCount(int value) { FShiftCount = value; }
  TDVLColumns& Columns() { return *FColumns; }
  const TDVLColumns& Columns() const { return *FColumns; }
  void SetColumns(const TDVLColumns& value) { FColumns->Assign(value); }
  TDVLGroupings& Groupings() { return *FGroupings; }
  const TDVLGroupings& Groupings() const { return *FGroupings; }
  void SetGroupings(const TDVLGroupings& value) { FGroupings->Assign(value); }
  // Bands are written for the master level only.
  TDVLColumnBands& Bands() { return *FBands; }
  const TDVLColumnBands& Bands() const { return *FBands; }
  void SetBands(const TDVLColumnBands& value) { FBands->Assign(value); }
  TControl* DBGrid() const { return FDBGrid.Get(); }
  // Refuses a control that is not a supported grid (EDVLNotSupportedClassException with
  // the language text 1 and the control's Name) and keeps the old value.
  void SetDBGrid(TControl* value);
  TDataSet* DataSet() const { return FDataSet.Get(); }
  void SetDataSet(TDataSet* value) { FDataSet = value; }
  TDVLCustomDataEngine* DataEngine() const { return FDataEngine.Get(); }
  void SetDataEngine(TDVLCustomDataEngine* value) { FDataEngine = value; }
  TColumnSource ColumnSource() const { return FColumnSource; }
  void SetColumnSource(TColumnSource value) { FColumnSource = value; }
  TDVLLayout Layout() const { return FLayout; }
  void SetLayout(TDVLLayout value) { FLayout = value; }
  // True: the level uses the component's Layout instead of its own.
  bool ParentLayout() const { return FParentLayout; }
  void SetParentLayout(bool value) { FParentLayout = value; }
  TDVLDataLevelOptions Options() const { return FOptions; }
  void SetOptions(TDVLDataLevelOptions value) { FOptions = value; }
  TDVLDataLevels& DetailSources() { return *FDetailSources; }
  const TDVLDataLevels& DetailSources() const { return *FDetailSources; }
  void SetDetailSources(const TDVLDataLevels& value);

  // The export component that owns the whole tree; nullptr while the level is in no
  // collection of one.
  TComponent* DVLControl() const;

  // Run state: the user defined this level's columns; the level's engine during a run.
  bool IsCustomColumns = false;
  TDVLCustomDataEngine* SourceDataEngine = nullptr;

  // The level's engine for a run: a grid or dataset engine owned by the export component,
  // or the user's DataEngine; a missing source raises EDVLInvalidPropertyException with
  // the language text 0 and "DBGrid", "Dataset" or "DataEngine". Level 1, all records.
  virtual void CreateSourceDataEngine();
  // Frees an engine the level created (never the user's DataEngine).
  virtual void DestroySourceDataEngine();

  // From a level: caption, columns, groupings, bands, sources, options, layout and the
  // detail levels item by item, inside an update bracket of the collection.
  void Assign(const TPersistent& src) override;
  std::string DisplayName() const override { return FCaption; }

 private:
  friend class TDVLDataLevels;
  // The level joined a collection of the tree of dvlControl: its owned collections take
  // that component as their DVLControl (so new columns get its default font).
  void AttachTo(TComponent* dvlControl);

  bool FIsWWDBGrid = false;
  bool FIsTMSDBGrid = false;
  bool FCaptioned = false;  // the first caption is given once, when the level first joins
  std::string FCaption;
  int FShiftCount = 1;
  std::unique_ptr<TDVLColumns> FColumns;
  std::unique_ptr<TDVLGroupings> FGroupings;
  std::unique_ptr<TDVLColumnBands> FBands;
  TComponentRef<TControl> FDBGrid{nullptr};
  TComponentRef<TDataSet> FDataSet{nullptr};
  TComponentRef<TDVLCustomDataEngine> FDataEngine{nullptr};
  TColumnSource FColumnSource = csDBGrid;
  TDVLLayout FLayout = elColumnar;
  bool FParentLayout = true;
  TDVLDataLevelOptions FOptions = DefaultDataLevelOptions;
  std::unique_ptr<TDVLDataLevels> FDetailSources;
  bool FOwnsEngine = false;  // SourceDataEngine was created by this level
};

// The detail levels of an export component or of a level. DVLControl is the export
// component that owns the whole tree, also for nested collections.
class TDVLDataLevels : public TCollection {
 public:
  // owner: the export component, or the level that holds these levels.
  explicit TDVLDataLevels(TComponent* DVLControl, TPersistent* owner = nullptr);

  TComponent* DVLControl() const { return FDVLControl; }

  TDVLDataLevel* Add() { return static_cast<TDVLDataLevel*>(TCollection::Add()); }
  TDVLDataLevel* Items(int index) const { return static_cast<TDVLDataLevel*>(TCollection::Items(index)); }
  TDVLDataLevel& operator[](int index) const { return *Items(index); }
  // Copies value into the existing level at index.
  void SetItems(int index, const TDVLDataLevel& value) { Items(index)->Assign(value); }

  // Prepares every level for a run, in order and each level's own levels right after
  // it: the engine, default columns from it when the level has none, the groupings'
  // previous values.
  void CreateSourceDataEngines(bool RightToLeft);
  // Releases the levels after a run: each level's own levels first, then its filled
  // columns are cleared (bands stay) and its engine released. Runs to the end even when
  // a level fails, and then raises the first failure.
  void DestroySourceDataEngines();

 protected:
  void Notify(TCollectionItem* item, TCollectionNotification action) override;

 private:
  void RememberCustomColumns();
  void CreateEnginesOfTree(bool RightToLeft);

  TComponent* FDVLControl;
};

}  // namespace dvl
