#include "platform/Variant.h"

#include <cmath>
#include <limits>

#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace dvl {

namespace detail {

struct VarArrayBound {
  int low;
  int count;
};

// A general variant array: elements in column-major order (the first index varies fastest),
// so changing the last dimension's bound only appends or drops elements at the end.
struct VarArrayData {
  TVarType elemType;
  std::vector<VarArrayBound> bounds;
  std::vector<Variant> items;
};

VarArrayBox::VarArrayBox(std::unique_ptr<VarArrayData> data) : FData(std::move(data)) {}
VarArrayBox::VarArrayBox(const VarArrayBox& other)
    : FData(std::make_unique<VarArrayData>(*other.FData)) {}
VarArrayBox::VarArrayBox(VarArrayBox&&) noexcept = default;
VarArrayBox& VarArrayBox::operator=(const VarArrayBox& other) {
  if (this != &other) FData = std::make_unique<VarArrayData>(*other.FData);
  return *this;
}
VarArrayBox& VarArrayBox::operator=(VarArrayBox&&) noexcept = default;
VarArrayBox::~VarArrayBox() = default;

}  // namespace detail

namespace {

using detail::VarArrayData;

[[noreturn]] void RaiseCast(TVarType from, TVarType to) {
  throw EVariantError("Could not convert variant of type (" + VarTypeAsText(from) +
                      ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void RaiseOverflow(TVarType from, TVarType to) {
  throw EVariantError("Variant overflow: the value of type (" + VarTypeAsText(from) +
                      ") does not fit into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void RaiseNotArray() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void RaiseBadIndex() {
  throw EVariantError("Variant or safe array index out of bounds");
}
[[noreturn]] void RaiseInvalidOp() { throw EVariantError("Invalid variant operation"); }

bool IsIntegerType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

bool IntegerFits(std::int64_t v, TVarType t) {
  switch (t) {
    case varShortInt: return v >= -128 && v <= 127;
    case varByte: return v >= 0 && v <= 255;
    case varSmallint: return v >= -32768 && v <= 32767;
    case varWord: return v >= 0 && v <= 65535;
    case varInteger: return v >= std::numeric_limits<std::int32_t>::min() &&
                            v <= std::numeric_limits<std::int32_t>::max();
    case varLongWord: return v >= 0 && v <= 0xFFFFFFFFLL;
    default: return true;
  }
}

// Round half to even, as the host rounds floats converted to integers.
bool RoundToInt64(double d, std::int64_t& out) {
  if (!std::isfinite(d)) return false;
  const double r = std::nearbyint(d);
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

bool TextToBool(std::string_view s, bool& out) {
  const std::string t = Trim(s);
  if (SameText(t, "True")) {
    out = true;
    return true;
  }
  if (SameText(t, "False")) {
    out = false;
    return true;
  }
  double d;
  if (TryStrToFloat(t, d)) {
    out = d != 0;
    return true;
  }
  return false;
}

// Bytes of a byte array held as elements (a varByte array whose low bound is not 0).
TBytes ElementBytes(const VarArrayData& a) {
  TBytes bytes;
  bytes.reserve(a.items.size());
  for (const Variant& e : a.items) bytes.push_back(static_cast<std::uint8_t>(e.AsInt64()));
  return bytes;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------

void Variant::CheckUInt64(std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw EVariantError("Variant overflow: " + UIntToStr(v) + " does not fit into type (Int64)");
}

Variant Null() noexcept {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::Null() noexcept { return dvl::Null(); }

Variant Variant::FromDateTime(TDateTime d) noexcept {
  Variant v(d);
  v.FType = varDate;
  return v;
}

Variant Variant::FromInteger(std::int64_t value, TVarType intType) {
  if (!IsIntegerType(intType)) RaiseCast(varInt64, intType);
  if (!IntegerFits(value, intType)) RaiseOverflow(varInt64, intType);
  Variant v(value);
  v.FType = intType;
  return v;
}

// ---- Scalar conversions ------------------------------------------------------------------

bool Variant::AsBool() const {
  if (IsIntegerType(FType)) return IntOrScaled() != 0;
  switch (FType) {
    case varEmpty: return false;
    case varBoolean: return std::get<bool>(FValue);
    case varSingle: case varDouble: case varDate: return Real() != 0;
    case varCurrency: return IntOrScaled() != 0;
    case varString: case varOleStr: {
      bool b;
      if (TextToBool(std::get<std::string>(FValue), b)) return b;
      break;
    }
    default: break;
  }
  RaiseCast(FType, varBoolean);
}

std::int64_t Variant::AsInt64() const {
  if (IsIntegerType(FType)) return IntOrScaled();
  std::int64_t r = 0;
  switch (FType) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varSingle: case varDouble: case varDate:
      if (!RoundToInt64(Real(), r)) RaiseOverflow(FType, varInt64);
      return r;
    case varCurrency: {
      // Half to even on the four decimals.
      const std::int64_t s = IntOrScaled();
      std::int64_t q = s / Currency::Scale;
      const std::int64_t rem = s % Currency::Scale;
      const std::int64_t twice = 2 * (rem < 0 ? -rem : rem);
      if (twice > Currency::Scale || (twice == Currency::Scale && (q % 2 != 0)))
        q += rem < 0 ? -1 : 1;
      return q;
    }
    case varString: case varOleStr: {
      const std::string& s = std::get<std::string>(FValue);
      if (TryStrToInt64(s, r)) return r;
      double d;
      if (TryStrToFloat(s, d)) {
        if (!RoundToInt64(d, r)) RaiseOverflow(FType, varInt64);
        return r;
      }
      break;
    }
    default: break;
  }
  RaiseCast(FType, varInt64);
}

int Variant::AsInteger() const {
  std::int64_t v;
  try {
    v = AsInt64();
  } catch (const EVariantError&) {
    // Report the conversion with the type that was asked for.
    if (FType == varEmpty || IsIntegerType(FType)) throw;
    if (FType == varSingle || FType == varDouble || FType == varDate || FType == varCurrency)
      RaiseOverflow(FType, varInteger);
    RaiseCast(FType, varInteger);
  }
  if (!IntegerFits(v, varInteger)) RaiseOverflow(FType, varInteger);
  return static_cast<int>(v);
}

double Variant::AsDouble() const {
  if (IsIntegerType(FType)) return static_cast<double>(IntOrScaled());
  switch (FType) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varSingle: case varDouble: case varDate: return Real();
    case varCurrency: return Currency::FromScaled(IntOrScaled()).ToDouble();
    case varString: case varOleStr: {
      double d;
      if (TryStrToFloat(std::get<std::string>(FValue), d)) return d;
      break;
    }
    default: break;
  }
  RaiseCast(FType, varDouble);
}

Currency Variant::AsCurrency() const {
  constexpr double kMax = 922337203685477.5807;
  switch (FType) {
    case varCurrency: return Currency::FromScaled(IntOrScaled());
    case varString: case varOleStr: {
      Currency c;
      if (TryStrToCurr(std::get<std::string>(FValue), c)) return c;
      RaiseCast(FType, varCurrency);
    }
    case varNull: case varArray | varByte: RaiseCast(FType, varCurrency);
    default: break;
  }
  if (IsIntegerType(FType)) {
    const std::int64_t i = IntOrScaled();
    if (i > std::numeric_limits<std::int64_t>::max() / Currency::Scale ||
        i < std::numeric_limits<std::int64_t>::min() / Currency::Scale)
      RaiseOverflow(FType, varCurrency);
    return Currency::FromScaled(i * Currency::Scale);
  }
  if (IsArray()) RaiseCast(FType, varCurrency);
  const double d = AsDouble();
  if (!(d >= -kMax && d <= kMax)) RaiseOverflow(FType, varCurrency);
  return Currency::FromDouble(d);
}

TDateTime Variant::AsDateTime() const {
  switch (FType) {
    case varString: case varOleStr: {
      TDateTime d;
      if (TryStrToDateTime(std::get<std::string>(FValue), d)) return d;
      RaiseCast(FType, varDate);
    }
    case varNull: RaiseCast(FType, varDate);
    default: break;
  }
  if (IsArray()) RaiseCast(FType, varDate);
  return AsDouble();
}

std::string Variant::AsString() const {
  if (FType == varNull) RaiseCast(FType, varString);
  return VarToStr(*this);
}

TBytes Variant::AsBytes() const {
  if (FType == varEmpty) return {};
  if (const auto* b = std::get_if<TBytes>(&FValue)) return *b;
  if (IsStr()) {
    const std::string bytes = Utf8ToAnsi(std::get<std::string>(FValue));
    return TBytes(bytes.begin(), bytes.end());
  }
  if (const auto* a = std::get_if<detail::VarArrayBox>(&FValue))
    if ((*a)->elemType == varByte && (*a)->bounds.size() == 1) return ElementBytes(**a);
  RaiseCast(FType, varArray | varByte);
}

const std::string& Variant::StringRef() const {
  if (const auto* s = std::get_if<std::string>(&FValue)) return *s;
  RaiseCast(FType, varString);
}

// ---- Arrays ------------------------------------------------------------------------------

int Variant::DimCount() const noexcept {
  if (std::holds_alternative<TBytes>(FValue)) return 1;
  if (const auto* a = std::get_if<detail::VarArrayBox>(&FValue))
    return static_cast<int>((*a)->bounds.size());
  return 0;
}

int Variant::LowBound(int dim) const {
  if (std::holds_alternative<TBytes>(FValue)) {
    if (dim != 1) RaiseBadIndex();
    return 0;
  }
  const auto* a = std::get_if<detail::VarArrayBox>(&FValue);
  if (!a) RaiseNotArray();
  if (dim < 1 || dim > static_cast<int>((*a)->bounds.size())) RaiseBadIndex();
  return (*a)->bounds[static_cast<std::size_t>(dim - 1)].low;
}

int Variant::HighBound(int dim) const {
  if (const auto* b = std::get_if<TBytes>(&FValue)) {
    if (dim != 1) RaiseBadIndex();
    return static_cast<int>(b->size()) - 1;
  }
  const auto* a = std::get_if<detail::VarArrayBox>(&FValue);
  if (!a) RaiseNotArray();
  if (dim < 1 || dim > static_cast<int>((*a)->bounds.size())) RaiseBadIndex();
  const auto& bound = (*a)->bounds[static_cast<std::size_t>(dim - 1)];
  return bound.low + bound.count - 1;
}

std::size_t Variant::ElementIndex(const int* indices, std::size_t count) const {
  if (const auto* b = std::get_if<TBytes>(&FValue)) {
    if (count != 1 || indices[0] < 0 || static_cast<std::size_t>(indices[0]) >= b->size())
      RaiseBadIndex();
    return static_cast<std::size_t>(indices[0]);
  }
  const auto* a = std::get_if<detail::VarArrayBox>(&FValue);
  if (!a) RaiseNotArray();
  const auto& bounds = (*a)->bounds;
  if (count != bounds.size())
    throw EVariantError("Variant array has " + std::to_string(bounds.size()) +
                        " dimensions, indexed with " + std::to_string(count));
  std::size_t index = 0;
  for (std::size_t k = count; k-- > 0;) {
    const int rel = indices[k] - bounds[k].low;
    if (rel < 0 || rel >= bounds[k].count) RaiseBadIndex();
    index = index * static_cast<std::size_t>(bounds[k].count) + static_cast<std::size_t>(rel);
  }
  return index;
}

Variant Variant::GetAt(const int* indices, std::size_t count) const {
  const std::size_t i = ElementIndex(indices, count);
  if (const auto* b = std::get_if<TBytes>(&FValue)) return Variant((*b)[i]);
  return std::get<detail::VarArrayBox>(FValue)->items[i];
}

void Variant::SetAt(const int* indices, std::size_t count, const Variant& v) {
  const std::size_t i = ElementIndex(indices, count);
  if (auto* b = std::get_if<TBytes>(&FValue)) {
    const std::int64_t x = v.AsInt64();
    if (!IntegerFits(x, varByte)) RaiseOverflow(v.VarType(), varByte);
    (*b)[i] = static_cast<std::uint8_t>(x);
    return;
  }
  VarArrayData& a = *std::get<detail::VarArrayBox>(FValue);
  a.items[i] = a.elemType == varVariant ? v : VarAsType(v, a.elemType);
}

Variant Variant::GetElement(int i) const { return GetAt(&i, 1); }
Variant Variant::GetElement(int i, int j) const {
  const int idx[2] = {i, j};
  return GetAt(idx, 2);
}
Variant Variant::GetElement(std::initializer_list<int> indices) const {
  return GetAt(indices.begin(), indices.size());
}
void Variant::SetElement(int i, const Variant& v) { SetAt(&i, 1, v); }
void Variant::SetElement(int i, int j, const Variant& v) {
  const int idx[2] = {i, j};
  SetAt(idx, 2, v);
}
void Variant::SetElement(std::initializer_list<int> indices, const Variant& v) {
  SetAt(indices.begin(), indices.size(), v);
}

namespace {
Variant ZeroOf(TVarType elemType) {
  if (elemType == varVariant) return Variant();
  if (elemType == varString || elemType == varOleStr) return VarAsType(Variant(""), elemType);
  return VarAsType(Variant(0), elemType);
}
}  // namespace

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType varType) {
  const bool knownType = varType == varVariant || IsIntegerType(varType) ||
                         varType == varSingle || varType == varDouble ||
                         varType == varCurrency || varType == varDate ||
                         varType == varBoolean || varType == varString || varType == varOleStr;
  if (bounds.size() == 0 || bounds.size() % 2 != 0 || !knownType)
    throw EVariantError("Error creating variant or safe array");
  auto data = std::make_unique<VarArrayData>();
  data->elemType = varType;
  std::size_t total = 1;
  for (const int* p = bounds.begin(); p != bounds.end(); p += 2) {
    const long long count = static_cast<long long>(p[1]) - p[0] + 1;
    if (count < 0) throw EVariantError("Error creating variant or safe array");
    data->bounds.push_back({p[0], static_cast<int>(count)});
    total *= static_cast<std::size_t>(count);
  }
  Variant v;
  v.FType = static_cast<TVarType>(varArray | varType);
  if (varType == varByte && data->bounds.size() == 1 && data->bounds[0].low == 0) {
    v.FValue = TBytes(total, 0);
    return v;
  }
  data->items.assign(total, ZeroOf(varType));
  v.FValue = detail::VarArrayBox(std::move(data));
  return v;
}

Variant VarArrayOf(std::vector<Variant> values) {
  auto data = std::make_unique<VarArrayData>();
  data->elemType = varVariant;
  data->bounds.push_back({0, static_cast<int>(values.size())});
  data->items = std::move(values);
  Variant v;
  v.FType = varArray | varVariant;
  v.FValue = detail::VarArrayBox(std::move(data));
  return v;
}

int VarArrayDimCount(const Variant& a) noexcept { return a.DimCount(); }
int VarArrayLowBound(const Variant& a, int dim) { return a.LowBound(dim); }
int VarArrayHighBound(const Variant& a, int dim) { return a.HighBound(dim); }

Variant VarArrayGet(const Variant& a, std::initializer_list<int> indices) {
  return a.GetElement(indices);
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int> indices) {
  a.SetElement(indices, value);
}

void VarArrayRedim(Variant& a, int highBound) {
  if (auto* b = std::get_if<TBytes>(&a.FValue)) {
    if (highBound < -1) RaiseBadIndex();
    b->resize(static_cast<std::size_t>(highBound + 1), 0);
    return;
  }
  auto* box = std::get_if<detail::VarArrayBox>(&a.FValue);
  if (!box) RaiseNotArray();
  VarArrayData& data = **box;
  auto& last = data.bounds.back();
  const long long count = static_cast<long long>(highBound) - last.low + 1;
  if (count < 0) RaiseBadIndex();
  std::size_t inner = 1;
  for (std::size_t k = 0; k + 1 < data.bounds.size(); ++k)
    inner *= static_cast<std::size_t>(data.bounds[k].count);
  last.count = static_cast<int>(count);
  data.items.resize(inner * static_cast<std::size_t>(count), ZeroOf(data.elemType));
}

// ---- Type tests and text -----------------------------------------------------------------

bool VarIsOrdinal(const Variant& v) noexcept {
  return v.VarType() == varBoolean || IsIntegerType(v.VarType());
}

bool VarIsFloat(const Variant& v) noexcept {
  const TVarType t = v.VarType();
  return t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsNumeric(const Variant& v) noexcept { return VarIsOrdinal(v) || VarIsFloat(v); }

std::string VarTypeAsText(TVarType t) {
  if (t & varArray) return "Array " + VarTypeAsText(static_cast<TVarType>(t & varTypeMask));
  switch (t) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    default: return "$" + IntToHex(static_cast<int>(t), 4);
  }
}

std::string VarToStr(const Variant& v) {
  const TVarType t = v.FType;
  if (IsIntegerType(t)) return IntToStr(v.IntOrScaled());
  switch (t) {
    case varEmpty: case varNull: return {};
    case varBoolean: return std::get<bool>(v.FValue) ? "True" : "False";
    case varSingle: return FloatToStrF(v.Real(), ffGeneral, 7, 0);
    case varDouble: return FloatToStr(v.Real());
    case varCurrency: return CurrToStr(Currency::FromScaled(v.IntOrScaled()));
    case varDate: {
      const TDateTime d = v.Real();
      std::uint16_t y, mo, dd, h, mi, s, ms;
      DecodeDateTime(d, y, mo, dd, h, mi, s, ms);
      if (y == 1899 && mo == 12 && dd == 30) return TimeToStr(d);
      if (h == 0 && mi == 0 && s == 0 && ms == 0) return DateToStr(d);
      return DateTimeToStr(d);
    }
    case varString: case varOleStr: return std::get<std::string>(v.FValue);
    default: break;
  }
  if (const auto* b = std::get_if<TBytes>(&v.FValue))
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  if (v.IsArray() && v.DimCount() == 1 && (t & varTypeMask) == varByte) {
    const TBytes bytes = v.AsBytes();
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  RaiseCast(t, varString);
}

std::string VarToStrDef(const Variant& v, std::string_view def) {
  return v.IsNull() ? std::string(def) : VarToStr(v);
}

TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }

Variant VarAsType(const Variant& v, TVarType t) {
  if (t == varVariant || t == v.VarType()) return v;
  if (t == varEmpty) return Variant();
  if (t == varNull) return Null();
  if (v.IsNull()) RaiseCast(varNull, t);
  if (IsIntegerType(t)) {
    std::int64_t i;
    try {
      i = v.AsInt64();
    } catch (const EVariantError&) {
      if (v.VarType() == varSingle || v.VarType() == varDouble || v.VarType() == varDate ||
          v.VarType() == varCurrency)
        RaiseOverflow(v.VarType(), t);
      RaiseCast(v.VarType(), t);
    }
    if (!IntegerFits(i, t)) RaiseOverflow(v.VarType(), t);
    return Variant::FromInteger(i, t);
  }
  try {
    switch (t) {
      case varSingle: {
        const double d = v.AsDouble();
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
          RaiseOverflow(v.VarType(), t);
        return Variant(static_cast<float>(d));
      }
      case varDouble: return Variant(v.AsDouble());
      case varCurrency: return Variant(v.AsCurrency());
      case varDate: return Variant::FromDateTime(v.AsDateTime());
      case varBoolean: return Variant(v.AsBool());
      case varString: return Variant(v.AsString());
      case varOleStr: {
        Variant s(v.AsString());
        s.FType = varOleStr;
        return s;
      }
      default: break;
    }
  } catch (const EVariantError& e) {
    // Name the type that was asked for, not the intermediate one.
    if (std::string_view(e.what()).starts_with("Could not convert")) RaiseCast(v.VarType(), t);
    throw;
  }
  RaiseCast(v.VarType(), t);
}

// ---- Comparison --------------------------------------------------------------------------

namespace {

enum class Kind { Empty, Null, Ordinal, Currency, Real, Date, String, Array };

Kind KindOf(const Variant& v) {
  const TVarType t = v.VarType();
  if (t & varArray) return Kind::Array;
  if (t == varEmpty) return Kind::Empty;
  if (t == varNull) return Kind::Null;
  if (t == varBoolean || IsIntegerType(t)) return Kind::Ordinal;
  if (t == varCurrency) return Kind::Currency;
  if (t == varDate) return Kind::Date;
  if (t == varString || t == varOleStr) return Kind::String;
  if (t == varSingle || t == varDouble) return Kind::Real;
  return Kind::Array;  // kinds that cannot be compared
}

template <class T>
int Three(T a, T b) {
  return (a > b) - (a < b);
}

int CompareDoubles(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) RaiseInvalidOp();
  return Three(a, b);
}

// The value of a variant with the empty kind in place of `other`'s kind: 0, "" or False.
Variant EmptyAs(const Variant& other) {
  switch (KindOf(other)) {
    case Kind::String: return Variant("");
    case Kind::Ordinal:
      return other.VarType() == varBoolean ? Variant(false) : Variant(std::int64_t{0});
    case Kind::Currency: return Variant(Currency());
    case Kind::Date: return Variant::FromDateTime(0);
    default: return Variant(0.0);
  }
}

int CompareNumbers(const Variant& a, const Variant& b) {
  const Kind ka = KindOf(a);
  const Kind kb = KindOf(b);
  if (ka == Kind::Ordinal && kb == Kind::Ordinal) return Three(a.AsInt64(), b.AsInt64());
  // Integers and Currency compare exactly in units of 1/10 000.
  if ((ka == Kind::Ordinal || ka == Kind::Currency) && (kb == Kind::Ordinal || kb == Kind::Currency)) {
    const auto scaled = [](const Variant& v, Kind k) -> __int128 {
      return k == Kind::Currency ? static_cast<__int128>(v.AsCurrency().scaled)
                                 : static_cast<__int128>(v.AsInt64()) * Currency::Scale;
    };
    return Three(scaled(a, ka), scaled(b, kb));
  }
  return CompareDoubles(a.AsDouble(), b.AsDouble());
}

// A string against a value of another kind: the string takes that kind.
int CompareStringWith(const Variant& str, const Variant& other) {
  switch (KindOf(other)) {
    case Kind::Ordinal:
      if (other.VarType() == varBoolean) {
        const int s = str.AsBool() ? -1 : 0;
        return Three(s, other.AsBool() ? -1 : 0);
      }
      {
        std::int64_t i;
        if (TryStrToInt64(str.StringRef(), i)) return Three(i, other.AsInt64());
      }
      return CompareDoubles(str.AsDouble(), other.AsDouble());
    case Kind::Currency: return CompareNumbers(Variant(str.AsCurrency()), other);
    case Kind::Date: return CompareDoubles(str.AsDateTime(), other.AsDouble());
    default: return CompareDoubles(str.AsDouble(), other.AsDouble());
  }
}

int CompareValues(const Variant& a, const Variant& b) {
  Kind ka = KindOf(a);
  Kind kb = KindOf(b);
  if (ka == Kind::Null || kb == Kind::Null) return Three(ka != Kind::Null, kb != Kind::Null);
  if (ka == Kind::Array || kb == Kind::Array) RaiseInvalidOp();
  if (ka == Kind::Empty && kb == Kind::Empty) return 0;
  if (ka == Kind::Empty) return CompareValues(EmptyAs(b), b);
  if (kb == Kind::Empty) return CompareValues(a, EmptyAs(a));
  if (ka == Kind::String && kb == Kind::String) {
    const int c = CompareStr(a.StringRef(), b.StringRef());
    return (c > 0) - (c < 0);
  }
  if (ka == Kind::String) return CompareStringWith(a, b);
  if (kb == Kind::String) return -CompareStringWith(b, a);
  return CompareNumbers(a, b);
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty()) return b.IsEmpty() ? vrEqual : vrNotEqual;
  if (a.IsNull()) return b.IsNull() ? vrEqual : vrNotEqual;
  if (b.IsEmpty() || b.IsNull()) return vrNotEqual;
  const int c = CompareValues(a, b);
  return c == 0 ? vrEqual : c < 0 ? vrLessThan : vrGreaterThan;
}

bool VarSameValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty()) return b.IsEmpty();
  if (a.IsNull()) return b.IsNull();
  if (b.IsEmpty() || b.IsNull()) return false;
  return CompareValues(a, b) == 0;
}

bool operator==(const Variant& a, const Variant& b) { return CompareValues(a, b) == 0; }
bool operator!=(const Variant& a, const Variant& b) { return CompareValues(a, b) != 0; }
bool operator<(const Variant& a, const Variant& b) { return CompareValues(a, b) < 0; }
bool operator<=(const Variant& a, const Variant& b) { return CompareValues(a, b) <= 0; }
bool operator>(const Variant& a, const Variant& b) { return CompareValues(a, b) > 0; }
bool operator>=(const Variant& a, const Variant& b) { return CompareValues(a, b) >= 0; }

}  // namespace dvl
