// The dataset model: field types, fields, field definitions, datasets, data sources and
// data links, bookmarks and master/detail links. Concrete datasets (TMemDataSet,
// platform/db/*) derive from TDataSet and implement its protected cursor interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "platform/Rtti.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace dvl {

// The host framework's field types, in its order (the ordinals are stored and compared).
enum TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
  ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
  ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};
using TBlobType = TFieldType;  // one of the BLOB kinds (ftBlob .. ftWideMemo)

// The host's type name ("String", "Integer", "Memo", ...), used in messages.
std::string_view FieldTypeName(TFieldType t);
// ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob,
// ftOraClob, ftWideMemo.
bool IsBlobFieldType(TFieldType t);
// ISO texts as databases and files store them: "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss[.zzz]"
// (or with "T"), and for ftTime also "hh:nn[:ss[.zzz]]". A date type keeps only the day.
bool TryISOTextToDateTime(std::string_view s, TFieldType type, TDateTime& value);

enum TDataSetState : std::uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

// A position a dataset can return to. Its bytes are the dataset's own business; empty means
// "no bookmark" (the host's nil).
using TBookmark = TBytes;

class TDataSet;
class TDataSource;

// One value of a record as a dataset holds it. Datasets store values in the kind the data
// came in; fields convert between kinds on demand (a text in an integer column stays readable
// through AsString and raises EConvertError through AsInteger).
//
// vkDecimal is a fixed-point number with more digits than Currency holds (a database's
// NUMERIC: "12345678901234567890.123456789"). It keeps its digits as text so that no double
// rounds them: AsString gives them all (with the run's decimal separator), AsFloat and
// AsCurrency convert.
struct TFieldValue {
  enum TKind : std::uint8_t { vkNull, vkBoolean, vkInteger, vkFloat, vkCurrency, vkDateTime, vkText, vkBytes,
                              vkDecimal };
  TKind Kind = vkNull;
  bool Repaired = false;  // vkText from a source that was not valid UTF-8 (see SetSourceText)
  std::int64_t I = 0;  // vkBoolean (0/1), vkInteger, vkCurrency (scaled by 10 000)
  double F = 0;        // vkFloat, vkDateTime
  std::string S;       // vkText (valid UTF-8), vkBytes (raw bytes), vkDecimal ("-12.345", '.' as separator)

  bool IsNull() const { return Kind == vkNull; }
  void SetNull() { Kind = vkNull; Repaired = false; S.clear(); }
  void SetBoolean(bool b) { Kind = vkBoolean; Repaired = false; I = b ? 1 : 0; }
  void SetInteger(std::int64_t v) { Kind = vkInteger; Repaired = false; I = v; }
  void SetFloat(double v) { Kind = vkFloat; Repaired = false; F = v; }
  void SetCurrency(Currency c) { Kind = vkCurrency; Repaired = false; I = c.scaled; }
  void SetDateTime(TDateTime d) { Kind = vkDateTime; Repaired = false; F = d; }
  void SetText(std::string_view s) { Kind = vkText; Repaired = false; S.assign(s); }
  void SetBytes(std::string_view b) { Kind = vkBytes; Repaired = false; S.assign(b); }
  // Text as a source delivers it: kept when it is valid UTF-8, else each broken sequence
  // becomes U+FFFD and the value is marked Repaired, so that an export can count it.
  void SetSourceText(std::string_view s);
  // A fixed-point number from its plain text: an optional sign, digits, and a '.' with digits
  // after it. Held as vkCurrency when Currency holds it exactly, else as vkDecimal with every
  // digit (no '+', no leading zeros). False, and the value unchanged, for any other text
  // (exponents, "NaN", "Infinity").
  bool SetDecimalText(std::string_view s);
};

// ---------------------------------------------------------------------------------------
// Fields

// A column of a dataset. Owned by its dataset as a component (default fields, made at Open
// and freed at Close) or by whoever made it (persistent fields, which keep their settings
// across Open and Close). Values are read from the dataset's current record; writing needs
// the dataset in dsEdit or dsInsert.
class TField : public TComponent {
  DVL_PUBLISHED_CLASS(TField, TComponent)
  TField(TComponent* owner, TFieldType dataType);
  ~TField() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Adds the field to ds's Fields (removing it from its old dataset's). Not while open.
  void SetDataSet(TDataSet* ds);

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  // DisplayLabel defaults to FieldName; setting it to FieldName or "" restores the default.
  const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& s);
  const std::string& DisplayName() const { return DisplayLabel(); }
  // In characters. Without an explicit value, the kind's default: 10 for most kinds, Size
  // for strings (wide, fixed, GUID), the longer DisplayValues text for Booleans, 15 for
  // large integers, Precision + 1 for BCD with a precision.
  int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultWidth(); }
  void SetDisplayWidth(int w) { FDisplayWidth = w; }
  TAlignment Alignment() const { return FAlignment; }  // numbers: taRightJustify
  void SetAlignment(TAlignment a) { FAlignment = a; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Required() const { return FRequired; }
  void SetRequired(bool v) { FRequired = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  int Size() const { return FSize; }
  void SetSize(int s) { FSize = s; }
  TFieldType DataType() const { return FDataType; }
  int FieldNo() const { return FFieldNo; }  // 1-based position in the dataset's record
  int Index() const;                         // position in DataSet()->Fields(), -1 without
  bool CanModify() const;

  bool IsNull() const { return Data().IsNull(); }
  virtual bool IsBlob() const { return false; }
  // The field as a float field, without a dynamic_cast on the per-cell path; nullptr for other kinds.
  virtual const class TFloatField* AsFloatField() const { return nullptr; }
  // The current value came from text that was not valid UTF-8 and was repaired.
  bool ValueWasRepaired() const { return Data().Repaired; }
  // The current value is text or bytes although the field holds numbers, dates or Booleans
  // (a source with dynamic typing stored something else in the column): it reads as its text
  // and cannot be converted to the field's type.
  bool HoldsValueOfAnotherType() const {
    const TFieldValue::TKind kind = Data().Kind;
    return (kind == TFieldValue::vkText || kind == TFieldValue::vkBytes) && !HoldsTextOrBytes(FDataType);
  }
  // Fields of this type hold text or bytes as their own values (strings, memos, BLOBs, ...).
  static bool HoldsTextOrBytes(TFieldType type);

  // Reading. A Null value reads as "", 0, False; conversions that fail raise EConvertError
  // naming the field.
  std::string AsString() const { return GetAsString(); }
  std::string AsWideString() const { return GetAsString(); }  // text is UTF-8 throughout
  int AsInteger() const;                                      // EConvertError when out of range
  std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
  double AsFloat() const { return GetAsFloat(); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  TBytes AsBytes() const;
  Variant AsVariant() const { return GetAsVariant(); }
  Variant Value() const { return GetAsVariant(); }
  // DisplayText: the text a grid shows (DisplayFormat, DisplayValues, "(BLOB)", ...);
  // Text: the text an editor shows. OnGetText, when set, gives both.
  std::string DisplayText() const { return TextOf(true); }
  std::string Text() const { return TextOf(false); }

  // Writing (dataset in dsEdit or dsInsert; EDatabaseError otherwise or for a read-only
  // field). SetAsString("") clears the field of a non-text kind.
  void SetAsString(std::string_view s) { SetAsStringImpl(s); }
  void SetAsInteger(int v) { SetAsLargeInt(v); }
  void SetAsLargeInt(std::int64_t v) { SetAsLargeIntImpl(v); }
  void SetAsFloat(double v) { SetAsFloatImpl(v); }
  void SetAsCurrency(Currency v) { SetAsCurrencyImpl(v); }
  void SetAsBoolean(bool v) { SetAsBooleanImpl(v); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeImpl(v); }
  void SetAsBytes(const TBytes& b);
  void SetAsVariant(const Variant& v);
  void SetValue(const Variant& v) { SetAsVariant(v); }
  void Clear();

  std::function<void(TField& sender, std::string& text, bool displayText)> OnGetText;

  // The value in the dataset's current record (a Null value outside a record). The value
  // found is kept until the dataset's record stamp moves on, so reading one cell several
  // ways (IsNull, then AsString...) looks it up once.
  inline const TFieldValue& Data() const;

 protected:
  virtual int DefaultWidth() const { return 10; }
  virtual std::string GetAsString() const;
  virtual std::int64_t GetAsLargeInt() const;
  virtual double GetAsFloat() const;
  virtual Currency GetAsCurrency() const;
  virtual bool GetAsBoolean() const;
  virtual TDateTime GetAsDateTime() const;
  virtual Variant GetAsVariant() const;
  virtual std::string GetText(bool displayText) const;  // before OnGetText
  virtual void SetAsStringImpl(std::string_view s);
  virtual void SetAsLargeIntImpl(std::int64_t v);
  virtual void SetAsFloatImpl(double v);
  virtual void SetAsCurrencyImpl(Currency v);
  virtual void SetAsBooleanImpl(bool v);
  virtual void SetAsDateTimeImpl(TDateTime v);

  // Stores v into the dataset's edit buffer (checks state and ReadOnly, raises the data
  // change event).
  void SetData(const TFieldValue& v);
  [[noreturn]] void RaiseConvert(std::string_view what) const;
  std::string TextOf(bool displayText) const;

  TFieldType FDataType;
  int FSize = 0;

 private:
  friend class TDataSet;
  friend class TFields;
  std::string FFieldName;
  std::string FDisplayLabel;
  int FDisplayWidth = 0;
  TAlignment FAlignment = taLeftJustify;
  bool FVisible = true;
  bool FRequired = false;
  bool FReadOnly = false;
  int FFieldNo = 0;     // 1-based record position, 0 while not bound
  int FValueIndex = -1;  // index into the dataset's record values, -1 while not bound
  TDataSet* FDataSet = nullptr;
  // The last value Data() found and the dataset's record stamp it belongs to (0: none).
  mutable const TFieldValue* FCachedValue = nullptr;
  mutable std::uint64_t FCachedStamp = 0;
  const TFieldValue& LookUpData() const;
};

// ftString, ftFixedChar (Size default 20).
class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner, TFieldType t = ftString);
 protected:
  int DefaultWidth() const override { return FSize; }
};

// ftWideString, ftFixedWideChar.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner, TFieldType t = ftWideString) : TStringField(owner, t) {}
};

// ftGuid (Size 38, "{xxxxxxxx-...}").
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
};

// The numeric kinds: right-aligned, DisplayFormat (FormatFloat pattern for DisplayText) and
// EditFormat (for Text).
class TNumericField : public TField {
 public:
  TNumericField(TComponent* owner, TFieldType t);
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& f) { FDisplayFormat = f; }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(const std::string& f) { FEditFormat = f; }
 protected:
  const std::string& FormatFor(bool displayText) const;
  std::string FDisplayFormat, FEditFormat;
};

// ftInteger, ftSmallint, ftWord, ftAutoInc, ftShortint, ftByte, ftLongWord, ftLargeint.
// Values are 64-bit throughout; MinValue/MaxValue (0 = the kind's range) are checked on write.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner, TFieldType t = ftInteger);
  std::int64_t MinValue() const { return FMinValue; }
  std::int64_t MaxValue() const { return FMaxValue; }
  void SetMinValue(std::int64_t v) { FMinValue = v; }
  void SetMaxValue(std::int64_t v) { FMaxValue = v; }
 protected:
  int DefaultWidth() const override;
  std::string GetAsString() const override;
  std::string GetText(bool displayText) const override;
  void SetAsStringImpl(std::string_view s) override;
  void SetAsLargeIntImpl(std::int64_t v) override;
  void SetAsFloatImpl(double v) override;
 private:
  std::int64_t FMinValue = 0, FMaxValue = 0;
};
class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner) : TIntegerField(owner, ftLargeint) {}
};

// ftFloat, ftSingle, ftExtended; TCurrencyField is the same with Currency set.
// DisplayText: FormatFloat(DisplayFormat) when set, else FloatToStrF(ffGeneral, Precision, 0)
// (ffCurrency with CurrencyDecimals when Currency). AsString: FloatToStr.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner, TFieldType t = ftFloat);
  const TFloatField* AsFloatField() const override { return this; }
  int Precision() const { return FPrecision; }  // significant digits, default 15
  void SetPrecision(int p) { FPrecision = p; }
  bool IsCurrency() const { return FCurrency; }  // the host's Currency property
  void SetCurrency(bool c) { FCurrency = c; }
 protected:
  std::string GetAsString() const override;
  std::string GetText(bool displayText) const override;
  void SetAsStringImpl(std::string_view s) override;
  void SetAsLargeIntImpl(std::int64_t v) override { SetAsFloatImpl(static_cast<double>(v)); }
  void SetAsFloatImpl(double v) override;
  void SetAsCurrencyImpl(Currency v) override { SetAsFloatImpl(v.ToDouble()); }
 private:
  int FPrecision = 15;
  bool FCurrency = false;
};
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner);
};

// ftBCD, ftFMTBcd: a fixed-point value held as Currency (four decimals). Precision is the
// number of digits, Size the number of decimals. An ftFMTBcd value that Currency cannot hold
// exactly keeps all its digits (vkDecimal), also when set from text.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner, TFieldType t = ftBCD);
  int Precision() const { return FPrecision; }
  void SetPrecision(int p) { FPrecision = p; }
  bool IsCurrency() const { return FCurrency; }
  void SetCurrency(bool c) { FCurrency = c; }
 protected:
  int DefaultWidth() const override;
  std::string GetAsString() const override;
  std::string GetText(bool displayText) const override;
  void SetAsStringImpl(std::string_view s) override;
  void SetAsLargeIntImpl(std::int64_t v) override;
  void SetAsFloatImpl(double v) override;
  void SetAsCurrencyImpl(Currency v) override;
 private:
  int FPrecision = 0;
  bool FCurrency = false;
};

// ftBoolean. DisplayValues "TrueText;FalseText" (default "True;False") give AsString and
// DisplayText; SetAsString accepts either text (case-insensitive).
class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  std::string DisplayValues() const;
  void SetDisplayValues(const std::string& s);
 protected:
  int DefaultWidth() const override;
  std::string GetAsString() const override;
  void SetAsStringImpl(std::string_view s) override;
  void SetAsLargeIntImpl(std::int64_t v) override { SetAsBooleanImpl(v != 0); }
 private:
  std::string FTrueText = "True", FFalseText = "False";
};

// ftDateTime, ftTimeStamp; TDateField (ftDate), TTimeField (ftTime). DisplayText: FormatDateTime
// with DisplayFormat, else ShortDateFormat (date), LongTimeFormat (time) or "c" (date-time);
// AsString ignores DisplayFormat.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner, TFieldType t = ftDateTime);
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& f) { FDisplayFormat = f; }
 protected:
  std::string GetAsString() const override { return GetText(false); }
  std::string GetText(bool displayText) const override;
  Variant GetAsVariant() const override;
  void SetAsStringImpl(std::string_view s) override;
  void SetAsFloatImpl(double v) override { SetAsDateTimeImpl(v); }
  void SetAsDateTimeImpl(TDateTime v) override;
 private:
  std::string FDisplayFormat;
};
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
};
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
};

// ftBytes, ftVarBytes: binary values; AsString gives the raw bytes, DisplayText "(BYTES)" /
// "(VARBYTES)" for a value.
class TBinaryField : public TField {
 public:
  TBinaryField(TComponent* owner, TFieldType t);
 protected:
  std::string GetText(bool displayText) const override;
  void SetAsStringImpl(std::string_view s) override;
};
class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) {}
};
class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) {}
};

// BLOB kinds. AsString gives the content (raw bytes, or the text of a memo); DisplayText gives
// the kind's name in parentheses, in capitals when the field holds a value ("(BLOB)",
// "(MEMO)", "(GRAPHIC)") and as written when it is Null ("(Blob)", "(Memo)", "(Graphic)").
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner, TFieldType t = ftBlob);
  bool IsBlob() const override { return true; }
  TBlobType BlobType() const { return FDataType; }
  void SetBlobType(TBlobType t) { FDataType = t; }
  // The content's size in bytes.
  std::size_t BlobSize() const { return Data().S.size(); }
  void LoadFromString(std::string_view bytes) { SetAsStringImpl(bytes); }
 protected:
  std::string GetText(bool displayText) const override;
  Variant GetAsVariant() const override;
  void SetAsStringImpl(std::string_view s) override;
};
// ftMemo, ftFmtMemo, ftOraClob: text content.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner, TFieldType t = ftMemo) : TBlobField(owner, t) {}
 protected:
  Variant GetAsVariant() const override;
  void SetAsStringImpl(std::string_view s) override;
};
class TWideMemoField : public TMemoField {
 public:
  explicit TWideMemoField(TComponent* owner) : TMemoField(owner, ftWideMemo) {}
};
// ftGraphic: the bytes of a picture file (BMP, PNG, JPEG, ...).
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

// Creates the field class of a type (TStringField for ftString, ...; TField itself for kinds
// without a class), owned by owner.
TField* CreateFieldOfType(TComponent* owner, TFieldType t);

// The fields of a dataset, in order. Lookups by name ignore case.
class TFields {
 public:
  explicit TFields(TDataSet* ds) : FDataSet(ds) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;
  int Count() const { return static_cast<int>(FList.size()); }
  TField* Fields(int i) const;  // EListError when out of range
  TField* operator[](int i) const { return Fields(i); }
  TField* FindField(std::string_view name) const;   // nullptr when absent
  TField& FieldByName(std::string_view name) const;  // EDatabaseError "Field 'X' not found"
  int IndexOf(const TField* f) const;
  // Adds f (its DataSet becomes this list's); removes it from the list.
  void Add(TField* f);
  void Remove(TField* f);
  // Frees every field (the host's TFields.Clear).
  void Clear();
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

// ---------------------------------------------------------------------------------------
// Field definitions: the columns a dataset offers, from which default fields are made.

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType t, int size, bool required)
      : FName(std::move(name)), FDataType(t), FSize(size), FRequired(required) {}
  const std::string& Name() const { return FName; }
  void SetName(const std::string& n) { FName = n; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType t) { FDataType = t; }
  int Size() const { return FSize; }  // strings: characters; BCD: decimals
  void SetSize(int s) { FSize = s; }
  int Precision() const { return FPrecision; }  // BCD: digits; floats: significant digits
  void SetPrecision(int p) { FPrecision = p; }
  bool Required() const { return FRequired; }
  void SetRequired(bool r) { FRequired = r; }
  int FieldNo() const { return FFieldNo; }  // 1-based
  // Makes the field of this definition's kind, named and sized, owned by owner.
  TField* CreateField(TComponent* owner) const;

 private:
  friend class TFieldDefs;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  bool FRequired;
  int FFieldNo = 0;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* ds) : FDataSet(ds) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;
  // Adds a definition; a name already present raises EDatabaseError "Duplicate field name 'X'".
  TFieldDef& Add(const std::string& name, TFieldType t, int size = 0, bool required = false);
  TFieldDef& AddFieldDef(const std::string& name, TFieldType t) { return Add(name, t); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef& Items(int i) const;  // EListError when out of range
  TFieldDef& operator[](int i) const { return Items(i); }
  int IndexOf(std::string_view name) const;  // case-insensitive, -1 when absent
  TFieldDef* Find(std::string_view name) const;
  void Clear() { FItems.clear(); }
  // Lets the dataset fill the definitions without opening (the host's Update).
  void Update();
  void Assign(const TFieldDefs& other);

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
};

// ---------------------------------------------------------------------------------------
// Data sources and data links

enum TDataEvent : std::uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode
};

// A control's (or a detail dataset's) connection to a data source: its virtual methods hear
// what the dataset does.
class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();
  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* ds);
  TDataSet* DataSet() const;
  bool Active() const;  // the data source's dataset is open

 protected:
  friend class TDataSource;
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() {}
  virtual void DataSetScrolled() {}
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void EditingChanged() {}
  // Detail links hear scrolls even while the master's controls are disabled, so that nested
  // exports that disable controls still see their details follow.
  virtual bool IsDetailLink() const { return false; }

 private:
  TDataSource* FDataSource = nullptr;
};

class TDataSource : public TComponent {
  DVL_PUBLISHED_CLASS(TDataSource, TComponent)
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;
  TDataSet* DataSet() const { return FDataSet.Get(); }
  void SetDataSet(TDataSet* ds);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool e);
  TDataSetState State() const;
  std::function<void(TDataSource& sender, TField* field)> OnDataChange;
  std::function<void(TDataSource& sender)> OnStateChange;

 protected:
  void Notification(TComponent* c, TOperation op) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent e, TField* field, bool controlsDisabled);
  TComponentRef<TDataSet> FDataSet;
  std::vector<TDataLink*> FLinks;
  bool FEnabled = true;
};

// ---------------------------------------------------------------------------------------
// Datasets

class TDataSet : public TComponent {
  DVL_PUBLISHED_CLASS(TDataSet, TComponent)
  explicit TDataSet(TComponent* owner = nullptr);
  // Derived datasets close themselves in their destructors (the cursor is theirs); the base
  // then frees the fields and detaches its data sources.
  ~TDataSet() override;

  // Opening makes the default fields from FieldDefs when the dataset has no fields; persistent
  // fields are bound to the definitions by name (EDatabaseError when one is missing).
  void Open();
  void Close();
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool a) { a ? Open() : Close(); }
  TDataSetState State() const { return FState; }
  bool DefaultFields() const { return FDefaultFields; }

  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }
  TField& FieldByName(std::string_view name) const { return FFields.FieldByName(name); }

  // Navigation (posts a pending edit first). After Next on the last record Eof is True and
  // the dataset stays on that record; likewise Bof after Prior on the first.
  void First();
  void Next();
  void Prior();
  void Last();
  int MoveBy(int distance);
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  bool IsEmpty() const;
  int RecordCount();
  int RecNo();  // 1-based, -1 when unknown

  TBookmark GetBookmark();
  // EDatabaseError "Record not found" for a bookmark that is no longer valid.
  void GotoBookmark(const TBookmark& b);
  bool BookmarkValid(const TBookmark& b);
  void FreeBookmark(TBookmark& b) { b.clear(); }
  TBookmark Bookmark() { return GetBookmark(); }
  void SetBookmark(const TBookmark& b) { GotoBookmark(b); }

  // While disabled (counted), controls hear nothing; EnableControls reports one change.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // Editing. Datasets that cannot edit raise EDatabaseError "Cannot modify a read-only
  // dataset".
  virtual bool CanModify() const { return false; }
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Append, set the fields in order from values, Post.
  void AppendRecord(std::initializer_list<Variant> values);

  // Master/detail: when the master source's dataset scrolls, this dataset re-reads its rows
  // for the master's current record (how is the dataset's business: MasterChanged).
  TDataSource* MasterSource() const { return FMasterSource.Get(); }
  void SetMasterSource(TDataSource* src);

  std::function<void(TDataSet&)> BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  std::function<void(TDataSet&)> BeforePost, AfterPost, BeforeDelete, AfterDelete;
  std::function<void(TDataSet&)> AfterScroll, OnNewRecord;

  // Raises EDatabaseError "<Name>: Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // Posts a pending insert or edit.
  void CheckBrowseMode();
  // The value of the current record (or the edit buffer) at a record position.
  const TFieldValue& FieldData(int valueIndex);

 protected:
  // The cursor interface a concrete dataset implements. Positions are the dataset's own;
  // the base class keeps Bof/Eof, the state, the edit buffer and the events.
  virtual void InternalInitFieldDefs() = 0;  // fill FieldDefs (also before opening)
  virtual void InternalOpen() = 0;           // FieldDefs are filled, fields bound
  virtual void InternalClose() = 0;
  virtual bool InternalFirst() = 0;  // to the first record; false when there is none
  virtual bool InternalNext() = 0;   // to the next record; false (and no move) at the end
  virtual bool InternalPrior();      // default: First, then Next up to the record before RecNo
  virtual bool InternalLast();       // default: Next until the end
  virtual bool InternalHasRecord() const = 0;  // positioned on a record
  virtual const TFieldValue& GetRecordValue(int valueIndex) = 0;
  virtual int InternalRecordCount() = 0;
  virtual int InternalRecNo() { return -1; }
  virtual TBookmark InternalGetBookmark() = 0;
  virtual bool InternalGotoBookmark(const TBookmark& b) = 0;  // false when invalid
  virtual bool InternalBookmarkValid(const TBookmark& b) = 0;
  // Editing: stores buffer as the current record (edit) or a new one before the current
  // (insert) or at the end (append), and stays on it.
  virtual void InternalPost(std::vector<TFieldValue>& buffer, bool inserting, bool appending);
  virtual void InternalDelete();  // deletes the current record; positions on the next one
  // A new record's initial values (Null by default).
  virtual void InternalInitRecord(std::vector<TFieldValue>& buffer);
  // The master's dataset moved or changed: re-read the rows for its current record.
  virtual void MasterChanged() {}

  // Raises a "<Name>: message" EDatabaseError.
  [[noreturn]] void DatabaseError(const std::string& message) const;
  // Re-reads after a change of source data: goes to the first record and tells the links.
  void Resync();
  void DataEvent(TDataEvent e, TField* field = nullptr);
  int ValueCount() const { return FFieldDefs.Count(); }

 private:
  friend class TField;
  friend class TDataSource;
  friend class TFieldDefs;
  friend class TFields;
  class TMasterLink;
  void SetState(TDataSetState s);
  void BindFields();
  void CheckCanModify() const;
  void StartInsert(bool appending);
  void AfterMove(bool moved);
  void MasterScrolled();

  TFields FFields;
  TFieldDefs FFieldDefs;
  TDataSetState FState = dsInactive;
  bool FBof = true, FEof = true;
  bool FDefaultFields = false;
  bool FAppending = false;
  int FDisableCount = 0;
  bool FChangedWhileDisabled = false;
  // Moves on with every event, move and state change, so that the fields' kept values
  // (TField::Data) never outlive the record or buffer they point into. Starts at 1 because 0
  // marks a field that keeps nothing.
  std::uint64_t FRecordStamp = 1;
  std::vector<TFieldValue> FBuffer;  // the edit buffer in dsEdit and dsInsert
  std::vector<TDataSource*> FSources;
  TComponentRef<TDataSource> FMasterSource;
  std::unique_ptr<TMasterLink> FMasterLink;
};

inline const TFieldValue& TField::Data() const {
  if (FDataSet != nullptr && FCachedStamp == FDataSet->FRecordStamp) return *FCachedValue;
  return LookUpData();
}

}  // namespace dvl
