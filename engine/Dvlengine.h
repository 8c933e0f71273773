// The column model (columns, titles, bands, groupings, page setup, cell types) and the
// data-engine contract through which every source is read, with the event-driven
// virtual engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/Classes.h"
#include "platform/DB.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "platform/Rtti.h"
#include "platform/Variant.h"

namespace dvl {

// ---- Enumerations (ordinals are stored in form and .dvl specification files) ----

enum TCellType : std::uint8_t {
  ctBlank, ctInteger, ctDouble, ctString, ctDateTime, ctDate, ctCurrency, ctTime, ctMEMO,
  ctGraphic, ctBoolean, ctBLOB, ctFormula
};
DVL_ENUM_INFO(TCellType, ctBlank, ctInteger, ctDouble, ctString, ctDateTime, ctDate, ctCurrency,
              ctTime, ctMEMO, ctGraphic, ctBoolean, ctBLOB, ctFormula)

enum TDVLVerticalAlignment : std::uint8_t { vaTop, vaCenter, vaBottom, vaJustify };
DVL_ENUM_INFO(TDVLVerticalAlignment, vaTop, vaCenter, vaBottom, vaJustify)

// ckField: the value comes from the source; ckConstant: the value is the column's
// FieldName text; ckSysVar: the value of the system variable named by FieldName.
enum TDVLColumnKind : std::uint8_t { ckField, ckConstant, ckSysVar };
DVL_ENUM_INFO(TDVLColumnKind, ckField, ckConstant, ckSysVar)

enum TDVLFieldDisplayFormat : std::uint8_t { dfFull, dfFieldCaption, dfFieldName };
DVL_ENUM_INFO(TDVLFieldDisplayFormat, dfFull, dfFieldCaption, dfFieldName)

enum TDVLMeasure : std::uint8_t { emPoint, emInch, emCentimeters, emPicas };
DVL_ENUM_INFO(TDVLMeasure, emPoint, emInch, emCentimeters, emPicas)

enum TDVLOrientation : std::uint8_t { emDefault, emPortrait, emLandscape };
DVL_ENUM_INFO(TDVLOrientation, emDefault, emPortrait, emLandscape)

// A control assigned as a grid is not a grid kind the engine or component supports.
DVL_DECLARE_EXCEPTION(EDVLNotSupportedClassException, Exception);

// Implemented by the export component: the collections it creates take the fonts of
// their new items from it (its DefaultFont with readOwner False).
class IDVLDefaultFontSource {
 public:
  virtual void ApplyDefaultFont(TFont& AFont, bool ReadOwner) = 0;

 protected:
  ~IDVLDefaultFontSource() = default;
};

class TDVLColumn;
class TDVLColumns;

// ---- Column title -----------------------------------------------------------------------

class TDVLColumnTitle : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLColumnTitle, TPersistent)

 public:
  explicit TDVLColumnTitle(TDVLColumn* column = nullptr) : FColumn(column) {}

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }

  TDVLColumn* Column() const { return FColumn; }
  TPersistent* GetOwner() const override;

  // From a title: Caption, Alignment, Font, Color (inside the column collection's
  // update bracket).
  void Assign(const TPersistent& src) override;

 private:
  TDVLColumn* FColumn;
  std::string FCaption;
  TColor FColor = clSilver;
  TAlignment FAlignment = taLeftJustify;
  TFont FFont;
};

// ---- Items and collections --------------------------------------------------------------

// Common base of the three model collections: the component that created them
// (DVLControl, also their owner) and the default fonts of their new items.
class TDVLCustomCollection : public TCollection {
 public:
  TDVLCustomCollection(TCollectionItemClass itemClass, TComponent* DVLControl);
  TComponent* DVLControl() const { return FDVLControl; }

  // Copies the DVLControl's default font into AFont when it is an export component;
  // otherwise leaves the platform default.
  void ApplyDefaultFont(TFont& AFont) const;

 protected:
  void Notify(TCollectionItem* item, TCollectionNotification action) override;

 private:
  TComponent* FDVLControl;
};

// An item of a model collection whose fonts are initialised once, when it first
// joins a collection (the moment its collection is known).
class TDVLCustomItem : public TCollectionItem {
 public:
  TDVLCustomItem() = default;

 protected:
  friend class TDVLCustomCollection;
  virtual void InitDefaultFonts(const TDVLCustomCollection& owner) = 0;

 private:
  bool FFontsInitialised = false;
};

class TDVLColumn : public TDVLCustomItem {
  DVL_PUBLISHED_CLASS(TDVLColumn, TDVLCustomItem)

 public:
  // With a collection the column is appended to it.
  explicit TDVLColumn(TDVLColumns* columns = nullptr);

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string_view value) { FFieldName = value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  int Width() const { return FWidth; }
  void SetWidth(int value) { FWidth = value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int value) { FPrecision = value; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  TDVLVerticalAlignment VerticalAlignment() const { return FVerticalAlignment; }
  void SetVerticalAlignment(TDVLVerticalAlignment value) { FVerticalAlignment = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  TDVLColumnTitle& Title() { return FTitle; }
  const TDVLColumnTitle& Title() const { return FTitle; }
  void SetTitle(const TDVLColumnTitle& value) { FTitle.Assign(value); }
  TCellType DataType() const { return FDataType; }
  void SetDataType(TCellType value) { FDataType = value; }
  TDVLColumnKind ColumnKind() const { return FColumnKind; }
  void SetColumnKind(TDVLColumnKind value) { FColumnKind = value; }
  int BandIndex() const { return FBandIndex; }
  void SetBandIndex(int value) { FBandIndex = value; }
  const std::string& Format() const { return FFormat; }
  void SetFormat(std::string_view value) { FFormat = value; }

  // The source field found for this column during an export (not owned, not stored);
  // nullptr outside an export.
  TField* Field() const { return FField; }
  void SetField(TField* value) { FField = value; }

  TDVLColumns* Columns() const;

  // dfFieldName: FieldName; dfFieldCaption: Title.Caption; dfFull: FieldName when it
  // equals the caption exactly, else FieldName + "  :  " + caption.
  std::string GetItemCaption(TDVLFieldDisplayFormat FieldDisplayFormat) const;

  // From a column: every stored setting and the title's; Field is not copied.
  void Assign(const TPersistent& src) override;
  std::string DisplayName() const override;

 protected:
  void InitDefaultFonts(const TDVLCustomCollection& owner) override;

 private:
  std::string FFieldName;
  TColor FColor = clWhite;
  int FWidth = 0;
  int FPrecision = 0;
  TFont FFont;
  TAlignment FAlignment = taLeftJustify;
  TDVLVerticalAlignment FVerticalAlignment = vaTop;
  bool FVisible = true;
  TDVLColumnTitle FTitle{this};
  TCellType FDataType = ctString;
  TDVLColumnKind FColumnKind = ckField;
  int FBandIndex = -1;
  std::string FFormat;
  TField* FField = nullptr;
};

class TDVLColumns : public TDVLCustomCollection {
 public:
  explicit TDVLColumns(TComponent* DVLControl = nullptr);

  TDVLColumn* Add() { return static_cast<TDVLColumn*>(TCollection::Add()); }
  TDVLColumn* Insert(int index) { return static_cast<TDVLColumn*>(TCollection::Insert(index)); }
  // Raise EListError for a bad index.
  TDVLColumn* Items(int index) const { return static_cast<TDVLColumn*>(TCollection::Items(index)); }
  TDVLColumn& operator[](int index) const { return *Items(index); }
  // Copies value into the existing column at index.
  void SetItems(int index, const TDVLColumn& value) { Items(index)->Assign(value); }

  // Index of the first column whose FieldName equals AFieldName exactly
  // (case-sensitive), else -1.
  int ColumnByFieldName(std::string_view AFieldName) const;
  // Forgets every column's Field (a new source engine is about to be used).
  void ClearFields();
  // Index of the first visible column of the band; -1 if none.
  int MergedColStart(int BandIndex) const;
  // Number of consecutive visible columns of the band starting at StartColIndex;
  // 0 past the last column.
  int MergedColCount(int BandIndex, int StartColIndex) const;
};

class TDVLColumnBand : public TDVLCustomItem {
  DVL_PUBLISHED_CLASS(TDVLColumnBand, TDVLCustomItem)

 public:
  TDVLColumnBand() = default;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }

  // From a band: Alignment, Caption, Visible, Font, Color.
  void Assign(const TPersistent& src) override;
  std::string DisplayName() const override;

 protected:
  void InitDefaultFonts(const TDVLCustomCollection& owner) override;

 private:
  TAlignment FAlignment = taCenter;
  std::string FCaption;
  bool FVisible = true;
  TColor FColor = clSilver;
  TFont FFont;
};

class TDVLColumnBands : public TDVLCustomCollection {
 public:
  explicit TDVLColumnBands(TComponent* DVLControl = nullptr);

  TDVLColumnBand* Add() { return static_cast<TDVLColumnBand*>(TCollection::Add()); }
  TDVLColumnBand* Items(int index) const {
    return static_cast<TDVLColumnBand*>(TCollection::Items(index));
  }
  TDVLColumnBand& operator[](int index) const { return *Items(index); }
  void SetItems(int index, const TDVLColumnBand& value) { Items(index)->Assign(value); }
};

class TDVLGrouping : public TDVLCustomItem {
  DVL_PUBLISHED_CLASS(TDVLGrouping, TDVLCustomItem)

 public:
  TDVLGrouping() = default;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view value) { FCaption = value; }
  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  // A column's FieldName of the same level, or text the component's OnExpression
  // evaluates.
  const std::string& Expression() const { return FExpression; }
  void SetExpression(std::string_view value) { FExpression = value; }

  // The value of the expression at the last group change (run-time state).
  Variant CurrValue;

  // False for an empty Expression; else True when CurrValue or the previous value is
  // unassigned, or the two differ.
  bool GroupIsChanged() const;
  const Variant& PrevValue() const { return FPrevValue; }
  void SetPrevValue(const Variant& value) { FPrevValue = value; }

  // From a grouping: Caption, Expression, Font, Color.
  void Assign(const TPersistent& src) override;
  std::string DisplayName() const override;

 protected:
  void InitDefaultFonts(const TDVLCustomCollection& owner) override;
  friend class TDVLGroupings;
  Variant FPrevValue;

 private:
  std::string FCaption;
  TColor FColor = clSilver;
  TFont FFont;
  std::string FExpression;
};

class TDVLGroupings : public TDVLCustomCollection {
 public:
  explicit TDVLGroupings(TComponent* DVLControl = nullptr);

  TDVLGrouping* Add() { return static_cast<TDVLGrouping*>(TCollection::Add()); }
  TDVLGrouping* Items(int index) const {
    return static_cast<TDVLGrouping*>(TCollection::Items(index));
  }
  TDVLGrouping& operator[](int index) const { return *Items(index); }
  void SetItems(int index, const TDVLGrouping& value) { Items(index)->Assign(value); }

  // Sets every grouping's previous value to Null (start of an export).
  void InitPrevDataValues();
};

// ---- Page setup -------------------------------------------------------------------------

class TDVLPageSetup : public TPersistent {
  DVL_PUBLISHED_CLASS(TDVLPageSetup, TPersistent)

 public:
  explicit TDVLPageSetup(TPersistent* owner = nullptr) : FOwner(owner) {}

  TDVLMeasure Measure() const { return FMeasure; }
  void SetMeasure(TDVLMeasure value) { FMeasure = value; }
  bool UseDefault() const { return FUseDefault; }
  void SetUseDefault(bool value) { FUseDefault = value; }
  float TopMargin() const { return FTopMargin; }
  void SetTopMargin(float value) { FTopMargin = value; }
  float BottomMargin() const { return FBottomMargin; }
  void SetBottomMargin(float value) { FBottomMargin = value; }
  float LeftMargin() const { return FLeftMargin; }
  void SetLeftMargin(float value) { FLeftMargin = value; }
  float RightMargin() const { return FRightMargin; }
  void SetRightMargin(float value) { FRightMargin = value; }
  int Zoom() const { return FZoom; }
  void SetZoom(int value) { FZoom = value; }
  std::uint16_t PaperSize() const { return FPaperSize; }
  void SetPaperSize(std::uint16_t value) { FPaperSize = value; }
  int FitToPagesWide() const { return FFitToPagesWide; }
  void SetFitToPagesWide(int value) { FFitToPagesWide = value; }
  int FitToPagesTall() const { return FFitToPagesTall; }
  void SetFitToPagesTall(int value) { FFitToPagesTall = value; }
  float TableWidth() const { return FTableWidth; }
  void SetTableWidth(float value) { FTableWidth = value; }
  TDVLOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TDVLOrientation value) { FOrientation = value; }

  // AValue rounded half to even, then times 1440 (inch) or 567 (centimetres); points
  // stay as they are, picas are multiplied by 72.
  int GetTwips(float AValue) const;

  TPersistent* GetOwner() const override { return FOwner; }
  // From a page setup: all twelve settings.
  void Assign(const TPersistent& src) override;

 private:
  TPersistent* FOwner;
  TDVLMeasure FMeasure = emPoint;
  bool FUseDefault = true;
  float FTopMargin = 0, FBottomMargin = 0, FLeftMargin = 0, FRightMargin = 0;
  int FZoom = 100;
  std::uint16_t FPaperSize = 0;
  int FFitToPagesWide = 1, FFitToPagesTall = 1;
  float FTableWidth = 0;
  TDVLOrientation FOrientation = emDefault;
};

// ---- Type mapping -----------------------------------------------------------------------

// The cell type of a field type; with BlankIfZero, a Null, unassigned or zero ("0")
// value of a numeric or date type gives ctBlank.
TCellType GetValueType(TFieldType FieldType, const Variant& Value, bool BlankIfZero);
// The field type a database target creates for a cell type.
TFieldType CellType2FieldType(TCellType CellType);

// ---- Data engine ------------------------------------------------------------------------

using TDVLGetNext = std::function<void(TObject* Sender, bool& Abort)>;
using TDVLGetCount = std::function<void(TObject* Sender, int& Count)>;
using TDVLGetValue = std::function<void(TObject* Sender, TDVLColumn* Column, Variant& Value)>;

// The one interface through which the export core reads a source. Every operation has
// a harmless default; most raise an event, so the base itself can serve through events.
class TDVLCustomDataEngine : public TComponent {
  DVL_PUBLISHED_CLASS(TDVLCustomDataEngine, TComponent)

 public:
  explicit TDVLCustomDataEngine(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  // Export only the selected records of the source, when supported.
  bool SelectedRecords() const { return FSelectedRecords; }
  void SetSelectedRecords(bool value) { FSelectedRecords = value; }
  // 0 for the master level, 1 for detail levels.
  int Level() const { return FLevel; }
  void SetLevel(int value) { FLevel = value; }

  TNotifyEvent OnFirst;
  TDVLGetNext OnNext;
  TDVLGetCount OnCount;
  TNotifyEvent OnBeforeExecute;
  TNotifyEvent OnAfterExecute;
  TNotifyEvent OnFillColumns;  // Sender: the column collection being filled
  TDVLGetValue OnGetValue;

  // The operations, in their fixed order.
  virtual bool SelectedRecordIsSupported();
  virtual void EnableControls();
  virtual void DisableControls();
  virtual void SavePosition();
  virtual void RestorePosition();
  // Clears Columns and Bands, then raises OnFillColumns with Columns as Sender.
  virtual void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft);
  virtual bool IsDataRow(int Index);
  virtual bool Eof();
  virtual void First();
  virtual void Next();
  virtual Variant GetFieldValue(TDVLColumn* Column);
  // May change the alignment, the font (its properties or the pointer) and the
  // background of a data cell.
  virtual void ApplyCellColors(int ARow, int ACol, TAlignment& al, TFont*& fnt, TColor& AColor);
  // Whether ApplyCellColors can change anything. Writers skip the per-cell call when the
  // answer is false, so the default is true: an engine that overrides ApplyCellColors keeps
  // its colours without knowing about this question. The built-in engines that colour
  // nothing answer false for their own class only (see NoCellColorsIn).
  virtual bool HasCellColors() const { return true; }
  virtual int RecordCount();
  virtual TFieldType DataTypeByColumn(TDVLColumn* Column);
  virtual bool RequiredByColumn(TDVLColumn* Column);
  virtual bool ReadOnlyByColumn(TDVLColumn* Column);
  virtual TField* FindFieldByColumn(TDVLColumn* Column);

 protected:
  // Receives the Abort argument of OnNext; nothing else reads it.
  bool IsCanceled = false;

  // The answer of a built-in engine class Self that colours nothing: false for Self itself,
  // true for a class derived from it, which may override ApplyCellColors.
  template <typename Self>
  bool NoCellColorsIn() const {
    return typeid(*this) != typeid(Self);
  }

 private:
  bool FSelectedRecords = false;
  int FLevel = 0;
};

// The class-reference type of engines: makes an engine owned by AOwner.
using TDVLCustomDataEngineClass = std::function<TDVLCustomDataEngine*(TComponent* AOwner)>;
template <typename T>
TDVLCustomDataEngineClass DataEngineClassOf() {
  return [](TComponent* AOwner) -> TDVLCustomDataEngine* { return new T(AOwner); };
}

// A source that exists only in event handlers: OnCount gives the number of rows,
// OnFillColumns the columns, OnGetValue the values of the current row.
class TDVLVirtualDataEngine : public TDVLCustomDataEngine {
  DVL_PUBLISHED_CLASS(TDVLVirtualDataEngine, TDVLCustomDataEngine)

 public:
  explicit TDVLVirtualDataEngine(TComponent* AOwner = nullptr) : TDVLCustomDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLVirtualDataEngine>(); }

  void First() override;
  void Next() override;
  // The current row has reached RecordCount (which raises OnCount each time).
  bool Eof() override;
  // OnGetValue's value, unassigned when the event is not assigned.
  Variant GetFieldValue(TDVLColumn* Column) override;

  int CurrentRow() const { return FCurrentRow; }

 private:
  int FCurrentRow = 0;
};

}  // namespace dvl
