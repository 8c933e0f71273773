/*
 * Holds the model an export works from: columns, bands and groupings in collections, page
 * settings, the mapping between field and cell types, and the base class of the engines that
 * supply rows. An item receives its default fonts once, when its collection reports it as added,
 * and the collection asks its control for them. Assigning an item or a title copies inside the
 * collection's update bracket. The engine base raises events and otherwise behaves as an empty
 * source; the virtual engine adds a row counter, so that events alone can supply the rows.
 */
#include "engine/Dvlengine.h"

#include <algorithm>
#include <cmath>

namespace dvl {

// ---- Published properties ---------------------------------------------------------------

DVL_PUBLISHED(TDVLColumnTitle) {
  // The last argument is the declared default. A property equal to it is left out when stored, so
  // it must agree with the value a new object starts with.
  p.Str("Caption", &TDVLColumnTitle::Caption, &TDVLColumnTitle::SetCaption, "");
  p.Color("Color", &TDVLColumnTitle::Color, &TDVLColumnTitle::SetColor, clSilver);
  p.Enum("Alignment", &TDVLColumnTitle::Alignment, &TDVLColumnTitle::SetAlignment, taLeftJustify);
  p.Object("Font", [](TDVLColumnTitle& t) -> TFont& { return t.Font(); });
}

DVL_PUBLISHED(TDVLColumn) {
  p.Str("FieldName", &TDVLColumn::FieldName, &TDVLColumn::SetFieldName, "");
  p.Color("Color", &TDVLColumn::Color, &TDVLColumn::SetColor, clWhite);
  p.Int("Width", &TDVLColumn::Width, &TDVLColumn::SetWidth, 0);
  p.Int("Precision", &TDVLColumn::Precision, &TDVLColumn::SetPrecision, 0);
  p.Object("Font", [](TDVLColumn& c) -> TFont& { return c.Font(); });
  p.Enum("Alignment", &TDVLColumn::Alignment, &TDVLColumn::SetAlignment, taLeftJustify);
  p.Enum("VerticalAlignment", &TDVLColumn::VerticalAlignment, &TDVLColumn::SetVerticalAlignment,
         vaTop);
  // Always stored: no declared default.
  p.Bool("Visible", &TDVLColumn::Visible, &TDVLColumn::SetVisible);
  p.Object("Title", [](TDVLColumn& c) -> TDVLColumnTitle& { return c.Title(); });
  p.Enum("DataType", &TDVLColumn::DataType, &TDVLColumn::SetDataType, ctString);
  p.Enum("ColumnKind", &TDVLColumn::ColumnKind, &TDVLColumn::SetColumnKind, ckField);
  // Band positions start at 0, so -1 matches none of them.
  p.Int("BandIndex", &TDVLColumn::BandIndex, &TDVLColumn::SetBandIndex, -1);
  p.Str("Format", &TDVLColumn::Format, &TDVLColumn::SetFormat, "");
}

DVL_PUBLISHED(TDVLColumnBand) {
  p.Enum("Alignment", &TDVLColumnBand::Alignment, &TDVLColumnBand::SetAlignment, taCenter);
  p.Str("Caption", &TDVLColumnBand::Caption, &TDVLColumnBand::SetCaption, "");
  p.Bool("Visible", &TDVLColumnBand::Visible, &TDVLColumnBand::SetVisible, true);
  p.Color("Color", &TDVLColumnBand::Color, &TDVLColumnBand::SetColor, clSilver);
  p.Object("Font", [](TDVLColumnBand& b) -> TFont& { return b.Font(); });
}

DVL_PUBLISHED(TDVLGrouping) {
  p.Str("Caption", &TDVLGrouping::Caption, &TDVLGrouping::SetCaption, "");
  p.Color("Color", &TDVLGrouping::Color, &TDVLGrouping::SetColor, clSilver);
  p.Object("Font", [](TDVLGrouping& g) -> TFont& { return g.Font(); });
  p.Str("Expression", &TDVLGrouping::Expression, &TDVLGrouping::SetExpression, "");
}

DVL_PUBLISHED(TDVLPageSetup) {
  p.Enum("Measure", &TDVLPageSetup::Measure, &TDVLPageSetup::SetMeasure, emPoint);
  p.Bool("UseDefault", &TDVLPageSetup::UseDefault, &TDVLPageSetup::SetUseDefault, true);
  p.Float("TopMargin", &TDVLPageSetup::TopMargin, &TDVLPageSetup::SetTopMargin, 0);
  p.Float("BottomMargin", &TDVLPageSetup::BottomMargin, &TDVLPageSetup::SetBottomMargin, 0);
  p.Float("LeftMargin", &TDVLPageSetup::LeftMargin, &TDVLPageSetup::SetLeftMargin, 0);
  p.Float("RightMargin", &TDVLPageSetup::RightMargin, &TDVLPageSetup::SetRightMargin, 0);
  p.Int("Zoom", &TDVLPageSetup::Zoom, &TDVLPageSetup::SetZoom, 100);
  // Always stored: no declared default.
  p.Int("PaperSize", &TDVLPageSetup::PaperSize, &TDVLPageSetup::SetPaperSize);
  p.Int("FitToPagesWide", &TDVLPageSetup::FitToPagesWide, &TDVLPageSetup::SetFitToPagesWide, 1);
  p.Int("FitToPagesTall", &TDVLPageSetup::FitToPagesTall, &TDVLPageSetup::SetFitToPagesTall, 1);
  p.Float("TableWidth", &TDVLPageSetup::TableWidth, &TDVLPageSetup::SetTableWidth, 0);
  p.Enum("Orientation", &TDVLPageSetup::Orientation, &TDVLPageSetup::SetOrientation, emDefault);
}

DVL_PUBLISHED(TDVLCustomDataEngine) {}

DVL_PUBLISHED(TDVLVirtualDataEngine) {}

// ---- Collections and items --------------------------------------------------------------

TDVLCustomCollection::TDVLCustomCollection(TCollectionItemClass itemClass, TComponent* DVLControl)
    : TCollection(std::move(itemClass), DVLControl), FDVLControl(DVLControl) {}

// A control that is null or does not offer IDVLDefaultFontSource fails the cast, and the font
// stays as it was.
void TDVLCustomCollection::ApplyDefaultFont(TFont& AFont) const {
  if (auto* source = dynamic_cast<IDVLDefaultFontSource*>(FDVLControl))
    source->ApplyDefaultFont(AFont, false);
}

void TDVLCustomCollection::Notify(TCollectionItem* item, TCollectionNotification action) {
  TCollection::Notify(item, action);
  if (action != cnAdded) return;
  // Items of this collection are TDVLCustomItem by construction of the item class.
  auto* own = static_cast<TDVLCustomItem*>(item);
  // An item moved to another collection is reported as added again. The flag belongs to the item,
  // so fonts changed since the first time are not overwritten.
  if (!own->FFontsInitialised) {
    own->FFontsInitialised = true;
    own->InitDefaultFonts(*this);
  }
}

namespace {
// Runs copy inside the update bracket of the item's collection.
template <typename F>
void InUpdate(TCollection* collection, F&& copy) {
  // An item that belongs to no collection has nothing to bracket and is copied directly.
  if (collection == nullptr) {
    copy();
    return;
  }
  collection->BeginUpdate();
  try {
    copy();
  } catch (...) {
    // BeginUpdate must be matched even when the copy throws, or the collection would stay in its
    // updating state.
    collection->EndUpdate();
    throw;
  }
  collection->EndUpdate();
}
}  // namespace

TPersistent* TDVLColumnTitle::GetOwner() const { return FColumn; }

void TDVLColumnTitle::Assign(const TPersistent& src) {
  // A source of another class is handed to the inherited Assign before any member is touched.
  const auto* title = dynamic_cast<const TDVLColumnTitle*>(&src);
  if (title == nullptr) {
    TPersistent::Assign(src);
    return;
  }
  // A title reaches the collection through its column; a title without a column is copied with no
  // bracket.
  InUpdate(FColumn ? FColumn->Collection() : nullptr, [&] {
    FCaption = title->FCaption;
    FAlignment = title->FAlignment;
    FFont.Assign(title->FFont);
    FColor = title->FColor;
  });
}

// If the collection were passed to the base constructor, Notify would run before the fonts and
// title exist, and its virtual call to InitDefaultFonts would not reach this class.
TDVLColumn::TDVLColumn(TDVLColumns* columns) {
  // Joining after construction, so the collection sees a complete column.
  if (columns != nullptr) SetCollection(columns);
}

TDVLColumns* TDVLColumn::Columns() const { return static_cast<TDVLColumns*>(Collection()); }

// The title has its own font, so both need the default.
void TDVLColumn::InitDefaultFonts(const TDVLCustomCollection& owner) {
  owner.ApplyDefaultFont(FFont);
  owner.ApplyDefaultFont(FTitle.Font());
}

std::string TDVLColumn::GetItemCaption(TDVLFieldDisplayFormat FieldDisplayFormat) const {
  switch (FieldDisplayFormat) {
    case dfFieldName:
      return FFieldName;
    case dfFieldCaption:
      return FTitle.Caption();
    case dfFull:
      break;
  }
  // Field CITY titled Town gives "CITY  :  Town"; when name and title are equal the text appears
  // once.
  if (FFieldName == FTitle.Caption()) return FFieldName;
  return FFieldName + "  :  " + FTitle.Caption();
}

void TDVLColumn::Assign(const TPersistent& src) {
  const auto* column = dynamic_cast<const TDVLColumn*>(&src);
  if (column == nullptr) {
    TCollectionItem::Assign(src);
    return;
  }
  // The field link set by SetField is not among the copied members, so the target does not take
  // over the source's field.
  InUpdate(Collection(), [&] {
    FFieldName = column->FFieldName;
    FFormat = column->FFormat;
    FFont.Assign(column->FFont);
    FColor = column->FColor;
    FWidth = column->FWidth;
    FPrecision = column->FPrecision;
    FAlignment = column->FAlignment;
    FVisible = column->FVisible;
    FDataType = column->FDataType;
    FColumnKind = column->FColumnKind;
    FBandIndex = column->FBandIndex;
    FVerticalAlignment = column->FVerticalAlignment;
    FTitle.SetCaption(column->FTitle.Caption());
    FTitle.SetAlignment(column->FTitle.Alignment());
    FTitle.Font().Assign(column->FTitle.Font());
    FTitle.SetColor(column->FTitle.Color());
  });
}

std::string TDVLColumn::DisplayName() const {
  return FFieldName.empty() ? TCollectionItem::DisplayName() : FFieldName;
}

TDVLColumns::TDVLColumns(TComponent* DVLControl)
    : TDVLCustomCollection(TCollectionItemClass::Of<TDVLColumn>(), DVLControl) {}

// The comparison is exact, so case matters here, unlike in a dataset's field lookup. The first of
// several equal names wins, and -1 means none was found.
int TDVLColumns::ColumnByFieldName(std::string_view AFieldName) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->FieldName() == AFieldName) return i;
  return -1;
}

void TDVLColumns::ClearFields() {
  for (int i = 0; i < Count(); ++i) Items(i)->SetField(nullptr);
}

// Finds where a band's heading begins; the result serves as the start for MergedColCount. With
// band indexes 0, 1, 1, 0, all visible, band 1 starts at 1 and spans 2 columns.
int TDVLColumns::MergedColStart(int BandIndex) const {
  for (int i = 0; i < Count(); ++i) {
    const TDVLColumn& c = *Items(i);
    if (c.Visible() && c.BandIndex() == BandIndex) return i;
  }
  return -1;
}

int TDVLColumns::MergedColCount(int BandIndex, int StartColIndex) const {
  int n = 0;
  // A start of -1, which MergedColStart returns when the band has no visible column, becomes 0.
  // Column 0 then fails the test at once and the count is 0.
  for (int i = std::max(StartColIndex, 0); i < Count(); ++i) {
    const TDVLColumn& c = *Items(i);
    // A hidden column ends the run just as one of another band does, so later columns of the same
    // band are not counted.
    if (!c.Visible() || c.BandIndex() != BandIndex) break;
    ++n;
  }
  return n;
}

void TDVLColumnBand::InitDefaultFonts(const TDVLCustomCollection& owner) {
  owner.ApplyDefaultFont(FFont);
}

void TDVLColumnBand::Assign(const TPersistent& src) {
  const auto* band = dynamic_cast<const TDVLColumnBand*>(&src);
  if (band == nullptr) {
    TCollectionItem::Assign(src);
    return;
  }
  InUpdate(Collection(), [&] {
    FAlignment = band->FAlignment;
    FCaption = band->FCaption;
    FVisible = band->FVisible;
    FFont.Assign(band->FFont);
    FColor = band->FColor;
  });
}

std::string TDVLColumnBand::DisplayName() const {
  return FCaption.empty() ? TCollectionItem::DisplayName() : FCaption;
}

TDVLColumnBands::TDVLColumnBands(TComponent* DVLControl)
    : TDVLCustomCollection(TCollectionItemClass::Of<TDVLColumnBand>(), DVLControl) {}

void TDVLGrouping::InitDefaultFonts(const TDVLCustomCollection& owner) {
  owner.ApplyDefaultFont(FFont);
}

// Compares the current group value with the previous one: North after North is no change, South
// after North is one. A grouping without an expression never changes.
bool TDVLGrouping::GroupIsChanged() const {
  if (FExpression.empty()) return false;
  // An empty value on either side counts as a change, even when both are empty, and is settled
  // before the comparison.
  if (CurrValue.IsEmpty() || FPrevValue.IsEmpty()) return true;
  try {
    return CurrValue != FPrevValue;
  } catch (const EVariantError&) {
    // Values of kinds that cannot be compared (a text against a number) differ.
    return true;
  }
}

void TDVLGrouping::Assign(const TPersistent& src) {
  const auto* grouping = dynamic_cast<const TDVLGrouping*>(&src);
  if (grouping == nullptr) {
    TCollectionItem::Assign(src);
    return;
  }
  InUpdate(Collection(), [&] {
    FCaption = grouping->FCaption;
    FExpression = grouping->FExpression;
    FFont.Assign(grouping->FFont);
    FColor = grouping->FColor;
  });
}

std::string TDVLGrouping::DisplayName() const {
  return FCaption.empty() ? TCollectionItem::DisplayName() : FCaption;
}

TDVLGroupings::TDVLGroupings(TComponent* DVLControl)
    : TDVLCustomCollection(TCollectionItemClass::Of<TDVLGrouping>(), DVLControl) {}

// Call before the first row of a run; otherwise that row would be compared with the last group
// value of the run before.
void TDVLGroupings::InitPrevDataValues() {
  for (int i = 0; i < Count(); ++i) Items(i)->FPrevValue = Null();
}

// ---- Page setup -------------------------------------------------------------------------

int TDVLPageSetup::GetTwips(float AValue) const {
  // Scale to twips first and round the result (half to even), so a fraction of an inch or
  // centimetre keeps its twips; points and picas are twips too (20 and 240 per unit), since
  // every caller puts the result into a twips field.
  double scale = 1.0;
  // A measure outside these four keeps the scale of 1, so the value passes through as twips.
  switch (FMeasure) {
    case emInch:
      scale = 1440.0;
      break;
    case emCentimeters:
      // An inch is 1440 twips and 2.54 cm, which gives 566.93 per centimetre, rounded to 567.
      scale = 567.0;
      break;
    case emPicas:
      // A pica is 12 points of 20 twips each.
      scale = 240.0;
      break;
    case emPoint:
      scale = 20.0;
      break;
  }
  // A float times a scale this small is exact in a double, so the test for a fraction of exactly
  // 0.5 below can be relied on.
  const double v = static_cast<double>(AValue) * scale;
  double r = std::round(v);
  // std::round moves halves away from zero, so exact halves are redone through v / 2: 2.5 becomes
  // 2 * round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return static_cast<int>(r);
}

void TDVLPageSetup::Assign(const TPersistent& src) {
  const auto* ps = dynamic_cast<const TDVLPageSetup*>(&src);
  if (ps == nullptr) {
    TPersistent::Assign(src);
    return;
  }
  // The measure travels with the margins, since a bare number such as 2 means something else in
  // inches than in centimetres. Page settings belong to no collection, so no update bracket is
  // needed.
  FMeasure = ps->FMeasure;
  FUseDefault = ps->FUseDefault;
  FTopMargin = ps->FTopMargin;
  FBottomMargin = ps->FBottomMargin;
  FLeftMargin = ps->FLeftMargin;
  FRightMargin = ps->FRightMargin;
  FZoom = ps->FZoom;
  FPaperSize = ps->FPaperSize;
  FFitToPagesWide = ps->FFitToPagesWide;
  FFitToPagesTall = ps->FFitToPagesTall;
  FTableWidth = ps->FTableWidth;
  FOrientation = ps->FOrientation;
}

// ---- Type mapping -----------------------------------------------------------------------

namespace {
// Null, unassigned, or equal to the text "0" by variant comparison.
bool IsBlankValue(const Variant& v) {
  // Null and unassigned values are settled here and do not reach the comparison.
  if (VarIsClear(v)) return true;
  try {
    return v == Variant("0");
  } catch (const EVariantError&) {
    return false;  // a value that cannot be compared with "0" is not zero
  }
}
}  // namespace

// The field type decides the cell type, and the value matters only when BlankIfZero is set. An
// ftInteger field holding 0 then gives ctBlank, while 7 gives ctInteger.
TCellType GetValueType(TFieldType FieldType, const Variant& Value, bool BlankIfZero) {
  // Despite its name this also carries the date and time types, so a null date becomes ctBlank
  // under BlankIfZero as well.
  TCellType numeric;
  switch (FieldType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      numeric = ctInteger;
      break;
    case ftFloat: case ftBCD: case ftFMTBcd:
      numeric = ctDouble;
      break;
    case ftCurrency:
      numeric = ctCurrency;
      break;
    case ftDate:
      numeric = ctDate;
      break;
    case ftTime:
      numeric = ctTime;
      break;
    case ftDateTime: case ftTimeStamp:
      numeric = ctDateTime;
      break;
    case ftBoolean:
      // This and the returns below bypass the blank test: a text field holding "0" stays ctString,
      // and a null memo stays ctMEMO.
      return ctBoolean;
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return ctBLOB;
    case ftMemo: case ftFmtMemo: case ftOraClob: case ftWideMemo:
      return ctMEMO;
    case ftGraphic:
      return ctGraphic;
    default:
      // Field types not listed above are exported as text.
      return ctString;
  }
  if (BlankIfZero && IsBlankValue(Value)) return ctBlank;
  return numeric;
}

// Not a full inverse of GetValueType, because several field types share a cell type: ftSmallint
// comes back as ftInteger and ftBCD as ftFloat.
TFieldType CellType2FieldType(TCellType CellType) {
  switch (CellType) {
    case ctInteger: return ftInteger;
    case ctDouble: return ftFloat;
    case ctDateTime: return ftDateTime;
    case ctDate: return ftDate;
    case ctCurrency: return ftCurrency;
    case ctTime: return ftTime;
    case ctMEMO: return ftMemo;
    case ctGraphic: return ftGraphic;
    case ctBoolean: return ftBoolean;
    case ctBLOB: return ftBlob;
    // These three have no field type of their own and fall through to ftString.
    case ctBlank: case ctString: case ctFormula: break;
  }
  return ftString;
}

// ---- Data engine ------------------------------------------------------------------------

bool TDVLCustomDataEngine::SelectedRecordIsSupported() { return false; }

void TDVLCustomDataEngine::EnableControls() {}

void TDVLCustomDataEngine::DisableControls() {}

// Together with RestorePosition this brackets a run. Descendants that override the pair must call
// it, or the two events are lost.
void TDVLCustomDataEngine::SavePosition() {
  if (OnBeforeExecute) OnBeforeExecute(this);
}

void TDVLCustomDataEngine::RestorePosition() {
  if (OnAfterExecute) OnAfterExecute(this);
}

void TDVLCustomDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                       bool RightToLeft) {
  (void)RightToLeft;
  Columns.Clear();
  Bands.Clear();
  // Raised after the clearing, so a handler starts from an empty list and what it adds is kept.
  if (OnFillColumns) OnFillColumns(&Columns);
}

bool TDVLCustomDataEngine::IsDataRow(int Index) {
  (void)Index;
  return true;
}

// The base has no rows to offer, even if OnCount reports some; an engine that yields rows must
// override this.
bool TDVLCustomDataEngine::Eof() { return true; }

void TDVLCustomDataEngine::First() {
  if (OnFirst) OnFirst(this);
}

void TDVLCustomDataEngine::Next() {
  if (OnNext) OnNext(this, IsCanceled);
}

Variant TDVLCustomDataEngine::GetFieldValue(TDVLColumn* Column) {
  (void)Column;
  return Null();
}

// The arguments passed by reference go back untouched, so the caller's alignment, font and colour
// stand.
void TDVLCustomDataEngine::ApplyCellColors(int ARow, int ACol, TAlignment& al, TFont*& fnt,
                                           TColor& AColor) {
  (void)ARow, (void)ACol, (void)al, (void)fnt, (void)AColor;
}

// Without an OnCount handler the count is 0, which puts TDVLVirtualDataEngine at Eof from the
// start.
int TDVLCustomDataEngine::RecordCount() {
  int count = 0;
  if (OnCount) OnCount(this, count);
  return count;
}

// Derived from the column's cell type rather than from a dataset field, so a column filled from an
// ftBCD field answers ftFloat. A null column counts as text.
TFieldType TDVLCustomDataEngine::DataTypeByColumn(TDVLColumn* Column) {
  return CellType2FieldType(Column != nullptr ? Column->DataType() : ctString);
}

bool TDVLCustomDataEngine::RequiredByColumn(TDVLColumn* Column) {
  (void)Column;
  return false;
}

bool TDVLCustomDataEngine::ReadOnlyByColumn(TDVLColumn* Column) {
  (void)Column;
  return false;
}

TField* TDVLCustomDataEngine::FindFieldByColumn(TDVLColumn* Column) {
  (void)Column;
  return nullptr;
}

void TDVLVirtualDataEngine::First() {
  TDVLCustomDataEngine::First();
  // Reset after the event, so an OnFirst handler still sees the old row number.
  FCurrentRow = 0;
}

void TDVLVirtualDataEngine::Next() {
  TDVLCustomDataEngine::Next();
  // Advanced after the event: while OnNext runs, the counter still names the row being left.
  ++FCurrentRow;
}

// With a count of 3 the rows are 0, 1 and 2, and Eof holds at 3. The count is asked for at each
// test, so OnCount is raised once per row and should be cheap.
bool TDVLVirtualDataEngine::Eof() { return FCurrentRow >= RecordCount(); }

Variant TDVLVirtualDataEngine::GetFieldValue(TDVLColumn* Column) {
  // Without a handler the result is an unassigned variant, not the Null that the base returns.
  Variant value;
  if (OnGetValue) OnGetValue(this, Column, value);
  return value;
}

}  // namespace dvl
