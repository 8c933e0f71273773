/*
 * Turns the source settings of a level into a data engine and keeps a tree of detail levels ready
 * for export runs. A run starts in CreateSourceDataEngines, which marks the levels that have their
 * own columns, then walks the tree making engines and filling the columns of the other levels.
 * DestroySourceDataEngines undoes this and must follow even a failed start, because engines made
 * before the failure stay in place. Outside a run, Notify ties a newly added level to the export
 * component of its tree.
 */
#include "core/Dvldatalevel.h"

#include <exception>

#include "core/Excnst.h"
#include "engine/Dvlengdb.h"
#include "engine/Dvlengww.h"
#include "platform/Format.h"

namespace dvl {

// A null component also gets the default text, since dynamic_cast on a null pointer gives null.
std::string ComponentLanguageString(TComponent* component, int id) {
  if (auto* exporter = dynamic_cast<TDVLCustomBaseComponent*>(component)) return exporter->GetLanguageString(id);
  return GetDefaultLanguageString(id);
}

namespace {

[[noreturn]] void RaiseMissingSource(TComponent* owner, const char* property) {
  throw EDVLInvalidPropertyException(Format(ComponentLanguageString(owner, 0), {property}));
}

// The grid's Name goes into the message, so grid must not be null; both callers test for that
// first.
[[noreturn]] void RaiseUnsupportedGrid(TComponent* owner, TControl* grid) {
  throw EDVLNotSupportedClassException(Format(ComponentLanguageString(owner, 1), {grid->Name()}));
}

}  // namespace

// Each new engine sits in a unique_ptr until its source is set, so an exception from SetDBGrid or
// SetDataset frees it. After release() the caller has a plain pointer, and SourceEngineIsCreated
// tells whether it has to free it.
TDVLCustomDataEngine* CreateDataEngineForSource(const TDVLSourceRefs& source, TComponent* owner) {
  switch (source.ColumnSource) {
    case csDBGrid: {
      if (source.DBGrid == nullptr) RaiseMissingSource(owner, "DBGrid");
      if (source.IsWWDBGrid) {
        auto engine = std::make_unique<TDVLwwDBGridDataEngine>(owner);
        engine->SetDBGrid(source.DBGrid);
        return engine.release();
      }
      if (source.IsTMSDBGrid) {
        auto engine = std::make_unique<TDVLDBAdvStringGridDataEngine>(owner);
        engine->SetDBGrid(source.DBGrid);
        return engine.release();
      }
      // A look-alike that passed the grid probe but is no DB grid would export nothing.
      auto* grid = dynamic_cast<TCustomDBGrid*>(source.DBGrid);
      if (grid == nullptr) RaiseUnsupportedGrid(owner, source.DBGrid);
      auto engine = std::make_unique<TDVLDBGridDataEngine>(owner);
      engine->SetDBGrid(grid);
      return engine.release();
    }
    case csDataSet: {
      if (source.DataSet == nullptr) RaiseMissingSource(owner, "Dataset");
      auto engine = std::make_unique<TDVLDatasetDataEngine>(owner);
      engine->SetDataset(source.DataSet);
      return engine.release();
    }
    case csDataEngine:
      if (source.DataEngine == nullptr) RaiseMissingSource(owner, "DataEngine");
      return source.DataEngine;
  }
  // Reached when ColumnSource matches none of the cases; it is reported like a missing DataEngine.
  RaiseMissingSource(owner, "DataEngine");
}

// ---------------------------------------------------------------- TDVLDataLevel

DVL_PUBLISHED(TDVLDataLevel) {
  // Where a default is passed below, it equals the initial value of the field in the class, for
  // example 1 for ShiftCount; change the two together.
  p.Str("Caption", &TDVLDataLevel::Caption, &TDVLDataLevel::SetCaption);
  p.Int("ShiftCount", &TDVLDataLevel::ShiftCount, &TDVLDataLevel::SetShiftCount, 1);
  p.Collection("Columns", [](TDVLDataLevel& l) -> auto& { return l.Columns(); });
  p.Collection("Groupings", [](TDVLDataLevel& l) -> auto& { return l.Groupings(); }).NotStored();
  p.Collection("Bands", [](TDVLDataLevel& l) -> auto& { return l.Bands(); });
  p.Component("DBGrid", &TDVLDataLevel::DBGrid, &TDVLDataLevel::SetDBGrid);
  p.Component("DataSet", &TDVLDataLevel::DataSet, &TDVLDataLevel::SetDataSet);
  p.Component("DataEngine", &TDVLDataLevel::DataEngine, &TDVLDataLevel::SetDataEngine);
  p.Enum("ColumnSource", &TDVLDataLevel::ColumnSource, &TDVLDataLevel::SetColumnSource, csDBGrid);
  p.Enum("Layout", &TDVLDataLevel::Layout, &TDVLDataLevel::SetLayout, elColumnar);
  p.Bool("ParentLayout", &TDVLDataLevel::ParentLayout, &TDVLDataLevel::SetParentLayout, true);
  p.Set("Options", &TDVLDataLevel::Options, &TDVLDataLevel::SetOptions, DefaultDataLevelOptions);
  p.Collection("DetailSources", [](TDVLDataLevel& l) -> auto& { return l.DetailSources(); });
}

// The level belongs to no tree yet, so its collections start without an export component; AttachTo
// replaces them once the level joins a collection that has one.
TDVLDataLevel::TDVLDataLevel()
    : FColumns(std::make_unique<TDVLColumns>()),
      FGroupings(std::make_unique<TDVLGroupings>()),
      FBands(std::make_unique<TDVLColumnBands>()),
      FDetailSources(std::make_unique<TDVLDataLevels>(nullptr, this)) {}

TDVLDataLevel::~TDVLDataLevel() {
  // An engine left over from a run that was never released belongs to the export
  // component, which frees it; just forget it here.
  SourceDataEngine = nullptr;
}

TComponent* TDVLDataLevel::DVLControl() const {
  auto* levels = dynamic_cast<TDVLDataLevels*>(Collection());
  return levels != nullptr ? levels->DVLControl() : nullptr;
}

void TDVLDataLevel::AttachTo(TComponent* dvlControl) {
  // Comparing two of the four collections is enough, as all four are made together and replaced
  // together.
  if (FColumns->DVLControl() == dvlControl && FDetailSources->DVLControl() == dvlControl) return;
  // The engine's collections fix their DVLControl when made: make them again for the
  // tree's component and keep what they held.
  auto columns = std::make_unique<TDVLColumns>(dvlControl);
  auto groupings = std::make_unique<TDVLGroupings>(dvlControl);
  auto bands = std::make_unique<TDVLColumnBands>(dvlControl);
  auto details = std::make_unique<TDVLDataLevels>(dvlControl, this);
  columns->Assign(*FColumns);
  groupings->Assign(*FGroupings);
  bands->Assign(*FBands);
  details->Assign(*FDetailSources);
  // The members change only after every copy has succeeded, so a failing Assign leaves the old
  // collections in place. References obtained earlier from Columns(), Groupings(), Bands() or
  // DetailSources() dangle from here on.
  FColumns = std::move(columns);
  FGroupings = std::move(groupings);
  FBands = std::move(bands);
  FDetailSources = std::move(details);
}

// The kind flags are stored only once the grid is accepted. A null value leaves them as they were,
// which CreateDataEngineForSource tolerates because it tests the grid before reading them.
void TDVLDataLevel::SetDBGrid(TControl* value) {
  if (value != nullptr) {
    bool ww = false, tms = false;
    if (!IsSupportedDBGrid(value, ww, tms)) RaiseUnsupportedGrid(DVLControl(), value);
    FIsWWDBGrid = ww;
    FIsTMSDBGrid = tms;
  }
  FDBGrid = value;
}

void TDVLDataLevel::SetDetailSources(const TDVLDataLevels& value) { FDetailSources->Assign(value); }

void TDVLDataLevel::Assign(const TPersistent& src) {
  const auto* level = dynamic_cast<const TDVLDataLevel*>(&src);
  if (level == nullptr) {
    TCollectionItem::Assign(src);
    return;
  }
  // Without this test, clearing the detail levels below would destroy the very levels to be
  // copied.
  if (level == this) return;
  TCollection* collection = Collection();
  if (collection != nullptr) collection->BeginUpdate();
  try {
    FCaption = level->FCaption;
    // The copied caption counts as given, even when empty, so Notify won't replace it later.
    FCaptioned = true;
    FColumns->Assign(*level->FColumns);
    FGroupings->Assign(*level->FGroupings);
    FBands->Assign(*level->FBands);
    // Goes through the setter so that the grid kind flags are worked out for this level too.
    SetDBGrid(level->DBGrid());
    FDataSet = level->DataSet();
    FDataEngine = level->DataEngine();
    FColumnSource = level->FColumnSource;
    FShiftCount = level->FShiftCount;
    FOptions = level->FOptions;
    FLayout = level->FLayout;
    FParentLayout = level->FParentLayout;
    FDetailSources->Clear();
    for (int i = 0; i < level->FDetailSources->Count(); ++i)
      FDetailSources->Add()->Assign(*level->FDetailSources->Items(i));
  } catch (...) {
    if (collection != nullptr) collection->EndUpdate();
    throw;
  }
  if (collection != nullptr) collection->EndUpdate();
}

void TDVLDataLevel::CreateSourceDataEngine() {
  TComponent* control = DVLControl();
  SourceDataEngine = CreateDataEngineForSource(
      {FColumnSource, DBGrid(), FIsWWDBGrid, FIsTMSDBGrid, DataSet(), DataEngine()}, control);
  // Ownership is recorded before the engine is used further, so if a later step throws,
  // DestroySourceDataEngine still frees it.
  FOwnsEngine = SourceEngineIsCreated(FColumnSource) && SourceDataEngine != DataEngine();
  SourceDataEngine->SetLevel(1);
  FColumns->ClearFields();
}

// Can be called repeatedly: the first call resets the flag and the pointer, and later ones delete
// nothing.
void TDVLDataLevel::DestroySourceDataEngine() {
  if (FOwnsEngine) delete SourceDataEngine;
  FOwnsEngine = false;
  SourceDataEngine = nullptr;
}

// ---------------------------------------------------------------- TDVLDataLevels

TDVLDataLevels::TDVLDataLevels(TComponent* DVLControl, TPersistent* owner)
    : TCollection(TCollectionItemClass::Of<TDVLDataLevel>(), owner != nullptr ? owner : DVLControl),
      FDVLControl(DVLControl) {}

void TDVLDataLevels::Notify(TCollectionItem* item, TCollectionNotification action) {
  TCollection::Notify(item, action);
  if (action != cnAdded) return;
  auto* level = static_cast<TDVLDataLevel*>(item);
  level->AttachTo(FDVLControl);
  if (!level->FCaptioned) {
    level->FCaptioned = true;
    // The item is already counted here, hence the minus one: the third level added sees Count() 3
    // and becomes "Detail2".
    level->FCaption = "Detail" + std::to_string(Count() - 1);
  }
}

void TDVLDataLevels::CreateSourceDataEngines(bool RightToLeft) {
  // Every level of the tree knows whether its columns are the user's before any engine is
  // made, so that when one level fails, the clean-up keeps the user's columns of every
  // level: the failed one, its later siblings and all the levels below them.
  RememberCustomColumns();
  CreateEnginesOfTree(RightToLeft);
}

// Has to run before FillColumns, after which filled columns could not be told from the user's.
void TDVLDataLevels::RememberCustomColumns() {
  for (int i = 0; i < Count(); ++i) {
    TDVLDataLevel& level = *Items(i);
    level.IsCustomColumns = level.Columns().Count() > 0;
    level.DetailSources().RememberCustomColumns();
  }
}

void TDVLDataLevels::CreateEnginesOfTree(bool RightToLeft) {
  for (int i = 0; i < Count(); ++i) {
    TDVLDataLevel& level = *Items(i);
    level.CreateSourceDataEngine();
    if (!level.IsCustomColumns) level.SourceDataEngine->FillColumns(level.Columns(), level.Bands(), RightToLeft);
    level.Groupings().InitPrevDataValues();
    // Recurses here rather than into CreateSourceDataEngines, as the column marks of the whole
    // tree are already set.
    level.DetailSources().CreateEnginesOfTree(RightToLeft);
  }
}

// Call this only after CreateSourceDataEngines: IsCustomColumns starts as false, and a level that
// was never marked would lose its columns.
void TDVLDataLevels::DestroySourceDataEngines() {
  std::exception_ptr first;
  for (int i = 0; i < Count(); ++i) {
    TDVLDataLevel& level = *Items(i);
    try {
      level.DetailSources().DestroySourceDataEngines();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    if (!level.IsCustomColumns) level.Columns().Clear();
    // The user's columns outlive the run's fields (and the datasets they belong to).
    level.Columns().ClearFields();
    level.IsCustomColumns = true;  // released: a later release leaves the columns alone
    // Has its own try block, so a failure in the levels below doesn't keep this level's engine
    // from being released.
    try {
      level.DestroySourceDataEngine();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace dvl
