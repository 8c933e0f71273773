/*
 * Recognises grids and reads their columns through published property names, so the code needs no
 * vendor grid type. Small helpers look up a property and check its kind before reading it; the
 * probes combine them to tell the grid kinds apart; each engine's SetDBGrid uses the main probe to
 * refuse the wrong kind. FillColumns then turns the grid's own column descriptions into export
 * columns, while the dataset, found through the grid's data source, supplies field defaults and,
 * through the base class, the records.
 */
#include "engine/Dvlengww.h"

#include <string>
#include <vector>

#include "platform/Format.h"
#include "platform/Text.h"

namespace dvl {

DVL_PUBLISHED(TDVLwwDBGridDataEngine) {
  p.Component("DBGrid", &TDVLwwDBGridDataEngine::DBGrid, &TDVLwwDBGridDataEngine::SetDBGrid);
  p.Bool("ExportFooters", &TDVLwwDBGridDataEngine::ExportFooters,
         &TDVLwwDBGridDataEngine::SetExportFooters, false);
}

DVL_PUBLISHED(TDVLDBAdvStringGridDataEngine) {
  p.Component("DBGrid", &TDVLDBAdvStringGridDataEngine::DBGrid,
              &TDVLDBAdvStringGridDataEngine::SetDBGrid);
}

// ---- Reading published properties by name ------------------------------------------------

namespace {

// The published property name of obj when it is a class property, else nullptr.
const TPropInfo* ClassProp(const TPersistent& obj, std::string_view name) {
  // A property of the same name but another kind counts as absent, so callers can go straight on
  // to the object getters.
  const TPropInfo* p = GetPropInfo(obj, name);
  return p != nullptr && p->IsClass() ? p : nullptr;
}

// The object held by an object or collection property, else nullptr.
TPersistent* ObjectOf(TPersistent& obj, const TPropInfo& p) {
  return p.GetObject ? p.GetObject(obj) : nullptr;
}

// The component a control's class property "DataSource" refers to, when that is a
// data source.
TDataSource* DataSourceOf(TComponent* component) {
  // The cast also fails for a null component, so callers may pass an unset grid reference.
  if (dynamic_cast<TControl*>(component) == nullptr) return nullptr;
  const TPropInfo* p = ClassProp(*component, "DataSource");
  if (p == nullptr || !p->GetComponent) return nullptr;
  return dynamic_cast<TDataSource*>(p->GetComponent(*component));
}

// Asks only whether the property exists, not whether a source is assigned, so a grid that is not
// yet connected is still recognised.
bool HasDataSourceProp(TComponent* component) {
  return dynamic_cast<TControl*>(component) != nullptr &&
         ClassProp(*component, "DataSource") != nullptr;
}

// When this returns false, value is left untouched; callers use it only after true. ReadOrd
// follows the same rule.
bool ReadStr(const TPersistent& obj, std::string_view name, std::string& value) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (p == nullptr || p->Kind != pkString || !p->GetStr) return false;
  value = p->GetStr(obj);
  return true;
}

bool ReadOrd(const TPersistent& obj, std::string_view name, std::int64_t& value) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (p == nullptr || !p->IsOrdinal() || !p->GetOrd) return false;
  value = p->GetOrd(obj);
  return true;
}

// Copies the font held by obj's property name into font, when there is one.
void ReadFont(TPersistent& obj, std::string_view name, TFont& font) {
  const TPropInfo* p = ClassProp(obj, name);
  if (p == nullptr) return;
  if (auto* f = dynamic_cast<TFont*>(ObjectOf(obj, *p))) font.Assign(*f);
}

}  // namespace

// ---- Probes -----------------------------------------------------------------------------

TDataSet* GetPropAsDataSet(TComponent* Component) {
  TDataSource* src = DataSourceOf(Component);
  return src != nullptr ? src->DataSet() : nullptr;
}

bool PropIsDBGrid(TComponent* Component, bool& IsWWDBGrid, bool& IsTMSDBGrid) {
  IsWWDBGrid = false;
  IsTMSDBGrid = false;
  if (!HasDataSourceProp(Component)) return false;
  // A class property called Columns settles the answer here, whatever it turns out to hold:
  // Selected and Fields are not tried afterwards, and both flags stay false.
  if (const TPropInfo* columns = ClassProp(*Component, "Columns")) {
    try {
      auto* collection = dynamic_cast<TCollection*>(ObjectOf(*Component, *columns));
      // The item class is examined rather than the items, so a grid with an empty column
      // collection still passes.
      return collection != nullptr &&
             GetPropInfo(collection->ItemClass().ClassInfo(), "FieldName") != nullptr;
    } catch (const std::exception&) {
      return false;  // a property that cannot be read is no grid column collection
    }
  }
  if (ClassProp(*Component, "Selected") != nullptr) {
    IsWWDBGrid = true;
    return true;
  }
  if (ClassProp(*Component, "Fields") != nullptr) {
    IsTMSDBGrid = true;
    return true;
  }
  return false;
}

bool IsSupportedDBGrid(TComponent* Component, bool& IsWWDBGrid, bool& IsTMSDBGrid) {
  if (!PropIsDBGrid(Component, IsWWDBGrid, IsTMSDBGrid)) return false;
  // Both flags are false when the probe matched through Columns; only then does the real class
  // decide.
  return IsWWDBGrid || IsTMSDBGrid || dynamic_cast<TCustomDBGrid*>(Component) != nullptr;
}

TStrings* GetPropAsSelected(TComponent* Component) {
  if (!HasDataSourceProp(Component)) return nullptr;
  const TPropInfo* p = ClassProp(*Component, "Selected");
  return p != nullptr && p->GetStrings ? p->GetStrings(*Component) : nullptr;
}

TCollection* GetPropAsColumns(TComponent* Component) {
  if (!HasDataSourceProp(Component)) return nullptr;
  const TPropInfo* p = ClassProp(*Component, "Columns");
  // Fields is tried only when there is no class property Columns. A Columns property that holds no
  // collection gives nullptr without a second attempt.
  if (p == nullptr) p = ClassProp(*Component, "Fields");
  return p != nullptr ? dynamic_cast<TCollection*>(ObjectOf(*Component, *p)) : nullptr;
}

void FillGridList(TComponent* Component, TStrings& List) {
  if (Component == nullptr) return;
  const std::string prefix =
      dynamic_cast<TFrame*>(Component) != nullptr ? Component->Name() + "." : std::string();
  // The prefix comes from the direct owner alone. Grid1 owned by Frame1 is listed as Frame1.Grid1;
  // if Frame2 sits inside Frame1, its grid is listed as Frame2.Grid1, without the outer name.
  for (int i = 0; i < Component->ComponentCount(); ++i) {
    TComponent* c = Component->Components(i);
    bool ww = false, tms = false;
    if (PropIsDBGrid(c, ww, tms)) List.Add(prefix + c->Name());
    if (dynamic_cast<TWinControl*>(c) != nullptr) FillGridList(c, List);
  }
}

TBookmarkList* GetPropAsSelectedList(TComponent* Component) {
  if (dynamic_cast<TControl*>(Component) == nullptr) return nullptr;
  const TPropInfo* p = ClassProp(*Component, "SelectedRows");
  return p != nullptr ? dynamic_cast<TBookmarkList*>(ObjectOf(*Component, *p)) : nullptr;
}

void RaiseGridNotSupported(const TComponent& grid) {
  throw EDVLNotSupportedClassException("Property " + grid.Name() + " is not specified.");
}

// ---- TDVLwwDBGridDataEngine -------------------------------------------------------------

void TDVLwwDBGridDataEngine::SetDBGrid(TControl* value) {
  if (value != nullptr) {
    bool ww = false, tms = false;
    // A standard grid passes the probe with both flags false, so ww must be tested as well. The
    // throw comes before the assignment, and a refused grid leaves the earlier one in place.
    if (!PropIsDBGrid(value, ww, tms) || !ww) RaiseGridNotSupported(*value);
  }
  FDBGrid = value;
}

TDataSet* TDVLwwDBGridDataEngine::GetDataset() { return GetPropAsDataSet(FDBGrid.Get()); }

bool TDVLwwDBGridDataEngine::SelectedRecordIsSupported() { return true; }

void TDVLwwDBGridDataEngine::First() {
  FCurrentRow = 0;
  TDVLCustomDBDataEngine::First();
}

void TDVLwwDBGridDataEngine::Next() {
  ++FCurrentRow;
  TDVLCustomDBDataEngine::Next();
}

bool TDVLwwDBGridDataEngine::IsDataRow(int Index) {
  // With footers on and a RecordCount of 10, index 9 and above are not data. With footers off,
  // RecordCount is not called.
  return !(FExportFooters && Index >= RecordCount() - 1);
}

void TDVLwwDBGridDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                         bool RightToLeft) {
  Columns.Clear();
  Bands.Clear();
  TControl* grid = FDBGrid.Get();
  TStrings* selected = GetPropAsSelected(grid);
  // An unset grid also ends here, because the probe returns nullptr for it; the code below can
  // therefore dereference grid. Both collections are already empty by then.
  if (selected == nullptr) return;
  TDataSet* ds = GetDataset();
  if (selected->Count() == 0 && ds != nullptr) {
    // The grid shows every visible field when its list is empty: make that explicit.
    for (TField* f : ds->Fields())
      if (f->Visible())
        selected->Add(f->FieldName() + "\t" + IntToStr(f->DisplayWidth()) + "\t" +
                      f->DisplayLabel());
  }
  std::int64_t gridColor = 0;
  const bool hasColor = ReadOrd(*grid, "Color", gridColor);
  // Counted after the list may have been filled above, so the added lines become columns in this
  // same call.
  const int n = selected->Count();
  for (int k = 0; k < n; ++k) {
    const std::vector<std::string> pieces =
        SplitString(selected->Get(RightToLeft ? n - 1 - k : k), "\t");
    TDVLColumn& column = *Columns.Add();
    if (!pieces.empty()) column.SetFieldName(pieces[0]);
    // The dataset field supplies defaults first and the pieces of the line override them
    // afterwards, so this order matters. A field 30 wide with a line saying 20 gives 20; if the
    // line's width is not a number, 30 stays.
    if (TField* field = ds != nullptr ? ds->FindField(column.FieldName()) : nullptr) {
      column.SetAlignment(field->Alignment());
      column.SetWidth(field->DisplayWidth());
      column.SetVisible(field->Visible());
      column.Title().SetCaption(field->DisplayLabel());
      column.Title().SetAlignment(field->Alignment());
    }
    int width = 0;
    if (pieces.size() > 1 && TryStrToInt(pieces[1], width)) column.SetWidth(width);
    if (pieces.size() > 2) column.Title().SetCaption(pieces[2]);
    if (hasColor) column.SetColor(static_cast<TColor>(gridColor));
    ReadFont(*grid, "Font", column.Font());
    ReadFont(*grid, "TitleFont", column.Title().Font());
    column.Title().SetColor(clSilver);
  }
}

// ---- TDVLDBAdvStringGridDataEngine ------------------------------------------------------

void TDVLDBAdvStringGridDataEngine::SetDBGrid(TControl* value) {
  if (value != nullptr) {
    bool ww = false, tms = false;
    // Only the kind with a Fields property is accepted; a grid that publishes Columns leaves tms
    // false and is refused.
    if (!PropIsDBGrid(value, ww, tms) || !tms) RaiseGridNotSupported(*value);
  }
  FDBGrid = value;
}

TDataSet* TDVLDBAdvStringGridDataEngine::GetDataset() { return GetPropAsDataSet(FDBGrid.Get()); }

void TDVLDBAdvStringGridDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                                bool RightToLeft) {
  TCollection* items = GetPropAsColumns(FDBGrid.Get());
  // No grid, no collection and an empty collection all take this path, where the base class builds
  // the columns instead.
  if (items == nullptr || items->Count() == 0) {
    TDVLCustomDBDataEngine::FillColumns(Columns, Bands, RightToLeft);
    return;
  }
  Columns.Clear();
  Bands.Clear();
  TDataSet* ds = GetDataset();
  const int n = items->Count();
  for (int k = 0; k < n; ++k) {
    TCollectionItem& item = *items->Items(RightToLeft ? n - 1 - k : k);
    TDVLColumn& column = *Columns.Add();
    std::string text;
    std::int64_t ord = 0;
    // The name has to be set before the lookup below, which finds the dataset field by it. text
    // and ord are shared by the reads that follow, and each is used only straight after a
    // successful read.
    if (ReadStr(item, "FieldName", text)) column.SetFieldName(text);
    if (ReadOrd(item, "Alignment", ord)) column.SetAlignment(static_cast<TAlignment>(ord));
    TField* field = ds != nullptr ? ds->FindField(column.FieldName()) : nullptr;
    // The width comes from the dataset field, not from the grid item, and is 10 when no field
    // matches.
    column.SetWidth(field != nullptr ? field->DisplayWidth() : 10);
    if (ReadOrd(item, "Color", ord)) column.SetColor(static_cast<TColor>(ord));
    ReadFont(item, "Font", column.Font());
    if (ReadOrd(item, "Visible", ord)) column.SetVisible(ord != 0);
    // Title may be published in two shapes: a plain string, which sets just the caption, or an
    // object with its own Caption, Alignment, Font and Color. Whatever the object does not publish
    // keeps the column's default.
    if (ReadStr(item, "Title", text)) {
      column.Title().SetCaption(text);
    } else if (const TPropInfo* p = ClassProp(item, "Title")) {
      if (TPersistent* title = ObjectOf(item, *p)) {
        if (ReadStr(*title, "Caption", text)) column.Title().SetCaption(text);
        if (ReadOrd(*title, "Alignment", ord))
          column.Title().SetAlignment(static_cast<TAlignment>(ord));
        ReadFont(*title, "Font", column.Title().Font());
        if (ReadOrd(*title, "Color", ord)) column.Title().SetColor(static_cast<TColor>(ord));
      }
    }
  }
}

}  // namespace dvl
