// Variant: a dynamically typed value with the host framework's type codes, conversions and
// comparison rules. Field values, event arguments and array buffers pass through it.
//
// Scalars (Boolean, the integer kinds, Single, Double, Currency, Date) are held inline without
// heap allocation. Strings are UTF-8. A byte array (varArray | varByte, as binary field values
// are) is held as TBytes; other arrays hold Variants in 1 or more dimensions.
//
// Conversions raise EVariantError "Could not convert variant of type (String) into type (Double)"
// and the like. Text parses in the current thread's FormatSettings.
//
// Comparison (==, <, ..., VarCompareValue):
//  - Null equals only Null and is less than every other value, Empty included.
//  - Empty equals Empty; against any other value it converts to that value's kind (0, "",
//    False), so Empty == 0 and Empty == "" hold.
//  - Two strings compare ordinally and case-sensitively (CompareStr).
//  - A string against a number converts the string to a number (against a Boolean to a
//    Boolean, against a date to a date); a text that does not convert raises EVariantError.
//  - Numbers compare by value; a Boolean counts as -1 (True) or 0 (False).
//  - Arrays cannot be compared (EVariantError).
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Types.h"

namespace dvl {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

enum TVariantRelationship : std::uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

namespace detail {
struct VarArrayData;
// Owns an array's data and copies it deeply, so Variants keep value semantics.
class VarArrayBox {
 public:
  explicit VarArrayBox(std::unique_ptr<VarArrayData> data);
  VarArrayBox(const VarArrayBox& other);
  VarArrayBox(VarArrayBox&&) noexcept;
  VarArrayBox& operator=(const VarArrayBox& other);
  VarArrayBox& operator=(VarArrayBox&&) noexcept;
  ~VarArrayBox();
  VarArrayData& operator*() const { return *FData; }
  VarArrayData* operator->() const { return FData.get(); }

 private:
  std::unique_ptr<VarArrayData> FData;
};

template <class T>
concept VariantInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;
}  // namespace detail

class Variant {
 public:
  Variant() noexcept = default;  // Empty (Unassigned)
  Variant(bool v) noexcept : FType(varBoolean), FValue(v) {}
  // The host's integer kinds by width: int8 varShortInt, uint8 varByte, int16 varSmallint,
  // uint16 varWord, int32 varInteger, uint32 varLongWord, 64-bit varInt64 (an unsigned value
  // above INT64_MAX raises EVariantError).
  template <detail::VariantInteger T>
  Variant(T v) : FType(IntegerTypeOf<T>()), FValue(static_cast<std::int64_t>(v)) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) CheckUInt64(v);
  }
  Variant(float v) noexcept : FType(varSingle), FValue(static_cast<double>(v)) {}
  Variant(double v) noexcept : FType(varDouble), FValue(v) {}
  Variant(Currency v) noexcept : FType(varCurrency), FValue(v.scaled) {}
  Variant(std::string v) noexcept : FType(varString), FValue(std::move(v)) {}
  Variant(std::string_view v) : FType(varString), FValue(std::string(v)) {}
  Variant(const char* v) : FType(varString), FValue(std::string(v)) {}
  Variant(const void*) = delete;  // no silent pointer-to-Boolean conversion
  // A byte array, bounds 0 .. size-1.
  Variant(TBytes v) noexcept : FType(varArray | varByte), FValue(std::move(v)) {}

  static Variant FromDateTime(TDateTime v) noexcept;
  // The same as the free function Null().
  static Variant Null() noexcept;
  // An integer stored under one of the integer type codes (varSmallint ... varInt64); raises
  // EVariantError when the value does not fit that type.
  static Variant FromInteger(std::int64_t v, TVarType intType);

  TVarType VarType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  bool IsArray() const noexcept { return (FType & varArray) != 0; }
  bool IsStr() const noexcept { return FType == varString || FType == varOleStr; }

  // Conversions with the host's rules; EVariantError when the value does not convert.
  // Empty converts to False / 0 / "" ; Null raises.
  bool AsBool() const;
  int AsInteger() const;  // rounds floats half to even, as the host does; range-checked
  std::int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  // A byte array as its bytes; a string as its text in the ANSI code page; Empty as nothing.
  TBytes AsBytes() const;

  // The stored text of a string variant without copying; EVariantError for other kinds.
  const std::string& StringRef() const;

  // ---- Arrays (dimensions are numbered from 1, as the host does) ----
  int DimCount() const noexcept;
  int LowBound(int dim) const;
  int HighBound(int dim) const;
  Variant GetElement(int i) const;
  Variant GetElement(int i, int j) const;
  Variant GetElement(std::initializer_list<int> indices) const;
  // Stores `v` converted to the array's element type (unchanged for arrays of varVariant).
  void SetElement(int i, const Variant& v);
  void SetElement(int i, int j, const Variant& v);
  void SetElement(std::initializer_list<int> indices, const Variant& v);

 private:
  friend Variant Null() noexcept;
  friend Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType varType);
  friend Variant VarArrayOf(std::vector<Variant> values);
  friend void VarArrayRedim(Variant& a, int highBound);
  friend TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
  friend std::string VarToStr(const Variant& v);
  friend Variant VarAsType(const Variant& v, TVarType varType);

  template <class T>
  static constexpr TVarType IntegerTypeOf() {
    if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? varShortInt : varByte;
    else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? varSmallint : varWord;
    else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? varInteger : varLongWord;
    else return varInt64;
  }
  static void CheckUInt64(std::uint64_t v);

  std::int64_t IntOrScaled() const noexcept { return std::get<std::int64_t>(FValue); }
  double Real() const noexcept { return std::get<double>(FValue); }
  std::size_t ElementIndex(const int* indices, std::size_t count) const;
  Variant GetAt(const int* indices, std::size_t count) const;
  void SetAt(const int* indices, std::size_t count, const Variant& v);

  // The type code says how to read the storage: int64 holds the integer kinds and Currency
  // (scaled by 10 000); double holds Single, Double and Date. An automation-object kind
  // (varDispatch) joins as one more alternative.
  TVarType FType = varEmpty;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, TBytes,
               detail::VarArrayBox>
      FValue;
};

Variant Null() noexcept;
inline Variant Unassigned() noexcept { return Variant(); }

inline TVarType VarType(const Variant& v) noexcept { return v.VarType(); }
inline bool VarIsNull(const Variant& v) noexcept { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) noexcept { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) noexcept { return v.IsArray(); }
inline bool VarIsStr(const Variant& v) noexcept { return v.IsStr(); }
// Empty or Null.
inline bool VarIsClear(const Variant& v) noexcept { return v.IsEmpty() || v.IsNull(); }
bool VarIsOrdinal(const Variant& v) noexcept;  // Boolean and the integer kinds
bool VarIsFloat(const Variant& v) noexcept;    // Single, Double, Currency
bool VarIsNumeric(const Variant& v) noexcept;  // ordinal or float

// The host's variant-to-text conversion: Empty and Null give ""; Booleans "True"/"False";
// integers IntToStr; Single with 7 significant digits, Double FloatToStr; Currency CurrToStr;
// dates DateToStr when there is no time part, TimeToStr when there is no date part, else
// DateTimeToStr; byte arrays as text in the ANSI code page. Other arrays raise EVariantError.
std::string VarToStr(const Variant& v);
// As VarToStr, but `def` for Null.
std::string VarToStrDef(const Variant& v, std::string_view def);
TDateTime VarToDateTime(const Variant& v);
// The value converted to `varType` (an integer kind, varSingle, varDouble, varCurrency, varDate,
// varBoolean, varString, varOleStr, varEmpty, varNull or varVariant for "unchanged").
Variant VarAsType(const Variant& v, TVarType varType);
// "Empty", "Integer", "String", "Array Byte", ... as the host names the types.
std::string VarTypeAsText(TVarType varType);

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// Same kind of nothing (both Empty, both Null) or equal values.
bool VarSameValue(const Variant& a, const Variant& b);

bool operator==(const Variant& a, const Variant& b);
bool operator!=(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

// `bounds` holds low and high bound pairs, one pair per dimension: {0, 9} or {1, 1, 1, 5}.
// Elements start as Empty (varVariant) or as the element type's zero. A 1-dimensional
// varByte array is a byte array (TBytes).
Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType varType);
// A 1-dimensional array of varVariant, bounds 0 .. n-1.
Variant VarArrayOf(std::vector<Variant> values);
int VarArrayDimCount(const Variant& a) noexcept;
int VarArrayLowBound(const Variant& a, int dim);
int VarArrayHighBound(const Variant& a, int dim);
Variant VarArrayGet(const Variant& a, std::initializer_list<int> indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int> indices);
// Changes the high bound of the last dimension, keeping the elements that remain.
void VarArrayRedim(Variant& a, int highBound);

}  // namespace dvl
