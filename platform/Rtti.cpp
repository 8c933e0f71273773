/*
 * Reads and writes an object's properties by name at run time, as typed values or as text, from
 * the property tables its class registers. A class table starts as a copy of its parent's and is
 * then changed by the class's own entries. The access functions that take a path first walk it to
 * an owning object and a property entry, check the entry's kind, then call the accessor stored in
 * it. The text functions add a conversion for each kind on top, and the enumeration and set
 * parsers supply both values and spelling hints. Failures in a path or value surface as
 * EPropertyError, while the set parser on its own raises EConvertError.
 */
#include "platform/Rtti.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/Format.h"
#include "platform/Graphics.h"
#include "platform/Spelling.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace dvl {

namespace {

// NameOf returns a reference, so the empty answer has to be an object that outlives the call.
const std::string kEmpty;

// Control characters count as blanks too. The casts to unsigned char matter where char is signed:
// a UTF-8 byte such as 0xC3 would otherwise be negative, compare below the space and be cut off.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// "elColumnar" -> "Columnar"; names without a lower-case prefix stay as they are.
std::string_view WithoutPrefix(std::string_view name) {
  // A name made only of lower-case letters runs to the end and is returned whole, so the result is
  // never empty for a name that has characters: "none" stays "none", "Red" stays "Red".
  std::size_t i = 0;
  while (i < name.size() && IsLower(name[i])) ++i;
  return i > 0 && i < name.size() ? name.substr(i) : name;
}

// The names of an enumeration's values as they may be written: with and without prefix.
std::vector<std::string> SpellingsOf(const TEnumTypeInfo& type) {
  std::vector<std::string> names = type.Names();
  // Walks the type's own list, not the copy, because the copy grows inside the loop. A name
  // without a prefix simply appears twice.
  for (const std::string& n : type.Names()) names.emplace_back(WithoutPrefix(n));
  return names;
}

}  // namespace

// ---- Enumerations and sets ----------------------------------------------------------------

TEnumTypeInfo::TEnumTypeInfo(std::string_view typeName, std::string_view commaSeparatedNames)
    : FName(typeName) {
  std::string_view rest = commaSeparatedNames;
  // DVL_ENUM_INFO passes the macro arguments as one string, so "elA, elB" arrives with a blank
  // after the comma; trimming gives "elA" and "elB". Ordinals are positions in this list, and
  // empty items take no position.
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = TrimBlanks(rest.substr(0, comma));
    if (!item.empty()) FNames.emplace_back(item);
    // Must leave before the next line: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last item for ever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

TEnumTypeInfo::TEnumTypeInfo(std::string typeName, std::vector<std::string> names)
    : FName(std::move(typeName)), FNames(std::move(names)) {}

// The reference points into this type's list, or to a shared empty string for an ordinal outside
// it, so it stays valid as long as the type does.
const std::string& TEnumTypeInfo::NameOf(int ordinal) const {
  if (ordinal < 0 || ordinal >= Count()) return kEmpty;
  return FNames[static_cast<std::size_t>(ordinal)];
}

int TEnumTypeInfo::ValueOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FNames[static_cast<std::size_t>(i)], name)) return i;
  return -1;
}

// Tries the readings from strictest to loosest: full name, name without prefix, then ordinal. A
// full name therefore wins even when it also equals the shortened form of another value.
int TEnumTypeInfo::Parse(std::string_view text) const {
  text = TrimBlanks(text);
  if (text.empty()) return -1;
  int v = ValueOf(text);
  if (v >= 0) return v;
  int found = -1;
  for (int i = 0; i < Count(); ++i) {
    if (SameText(WithoutPrefix(FNames[static_cast<std::size_t>(i)]), text)) {
      // Two values share the shortened name, as axLeft and bxLeft do for "Left". Refusing is
      // better than taking whichever was declared first; the caller can still pass the full name.
      if (found >= 0) return -1;  // ambiguous
      found = i;
    }
  }
  if (found >= 0) return found;
  int ordinal = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ordinal);
  // The whole text must be digits, so "2x" fails because parsing stops before the end. With three
  // names "2" gives 2, while "3" and "-1" parse but lie outside the type.
  if (ec == std::errc() && end == text.data() + text.size() && ordinal >= 0 && ordinal < Count())
    return ordinal;
  return -1;
}

const std::string& GetEnumName(const TEnumTypeInfo& type, int ordinal) { return type.NameOf(ordinal); }

int GetEnumValue(const TEnumTypeInfo& type, std::string_view name) { return type.ValueOf(name); }

std::string SetToString(const TEnumTypeInfo& elementType, std::uint64_t bits, bool brackets) {
  std::string s;
  // Stops at 64 because shifting a 64-bit value by its full width is undefined. Bits beyond the
  // last name are left out of the text. With names a, b, c the value 5 (binary 101) gives "[a,c]".
  for (int i = 0; i < elementType.Count() && i < 64; ++i) {
    if ((bits >> i) & 1u) {
      if (!s.empty()) s += ',';
      s += elementType.NameOf(i);
    }
  }
  return brackets ? "[" + s + "]" : s;
}

// A bare number is a bit mask, but a number among bracketed members is an ordinal: "5" sets bits 0
// and 2, while "[5]" sets bit 5 alone. Empty text and "[]" both give the empty set, and a member
// named twice sets its bit once.
std::uint64_t StringToSet(const TEnumTypeInfo& elementType, std::string_view text) {
  text = TrimBlanks(text);
  std::int64_t number = 0;
  if (!text.empty() && text.front() != '[' && TryStrToInt64(text, number)) {
    // The mask of valid bits: three names give (1 << 3) - 1 = 7, so the number 8 is refused. The
    // case of 64 or more names is separate because a shift by 64 is undefined.
    std::uint64_t all = elementType.Count() >= 64 ? ~std::uint64_t{0}
                                                  : (std::uint64_t{1} << elementType.Count()) - 1;
    if (number < 0 || (static_cast<std::uint64_t>(number) & ~all) != 0)
      throw EConvertError("Set value " + std::string(text) + " has bits outside " + elementType.Name());
    return static_cast<std::uint64_t>(number);
  }
  if (!text.empty() && text.front() == '[') {
    // A lone "[" also ends here, since its last character is not "]". That guarantees at least two
    // characters for the substr below, whose length would otherwise wrap.
    if (text.back() != ']') throw EConvertError("Missing ']' in set value " + std::string(text));
    text = text.substr(1, text.size() - 2);
  }
  std::uint64_t bits = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || static_cast<unsigned char>(text[i]) <= ' ')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') ++i;
    // Holds only when the separators ran to the end of the text, as in "a,b, "; the outer loop
    // then ends by itself.
    if (start == i) continue;
    std::string_view member = text.substr(start, i - start);
    int v = elementType.Parse(member);
    if (v < 0)
      throw EConvertError("Unknown member " + std::string(member) + " of " + elementType.Name() +
                          DidYouMean(member, SpellingsOf(elementType)));
    bits |= std::uint64_t{1} << v;
  }
  return bits;
}

// ---- Property and class information -------------------------------------------------------

bool TPropInfo::IsOrdinal() const {
  switch (Kind) {
    case pkInteger: case pkInt64: case pkBoolean: case pkChar: case pkEnum: case pkSet: case pkColor:
      return true;
    default:
      return false;
  }
}

// These are the kinds whose accessors hand out a pointer instead of a value. Components count
// although they are references to other objects, not owned ones.
bool TPropInfo::IsClass() const {
  return Kind == pkObject || Kind == pkCollection || Kind == pkStrings || Kind == pkComponent;
}

// A property is read-only when its kind's setter was left empty at registration. The default
// branch covers the ordinal kinds, which all store through SetOrd.
bool TPropInfo::IsReadOnly() const {
  switch (Kind) {
    case pkString: return !SetStr;
    case pkFloat: return !SetFloat;
    case pkComponent: return !SetComponent;
    case pkObject: case pkCollection: case pkStrings: return false;  // set through Assign
    default: return !SetOrd;
  }
}

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent,
                       std::vector<std::unique_ptr<TPropInfo>> ownProps)
    : FName(std::move(name)), FParent(parent), FOwn(std::move(ownProps)) {
  // Copies the parent's pointers, not its entries, so the parent must outlive this object. The
  // DVL_PUBLISHED macro ensures that by keeping each table in a function-local static.
  if (FParent != nullptr) FAll = FParent->FAll;
  for (const auto& p : FOwn) {
    // A known name is replaced in place, so the order of the parent's properties survives. Parent
    // entries Title, Width with own entries width, Height give Title, width, Height. Entries added
    // earlier in this loop are searched too, so a name registered twice in one class keeps its
    // last entry. FAll points at entries held by unique_ptr in FOwn, so moving the class
    // information does not invalidate it.
    auto same = std::find_if(FAll.begin(), FAll.end(),
                             [&](const TPropInfo* q) { return SameText(q->Name, p->Name); });
    if (same != FAll.end())
      *same = p.get();
    else
      FAll.push_back(p.get());
  }
}

const TPropInfo* TClassInfo::Find(std::string_view name) const {
  for (const TPropInfo* p : FAll)
    if (SameText(p->Name, name)) return p;
  return nullptr;
}

bool TClassInfo::InheritsFrom(std::string_view className) const {
  // Starts at the class itself, so a class counts as inheriting from its own name.
  for (const TClassInfo* c = this; c != nullptr; c = c->FParent)
    if (SameText(c->FName, className)) return true;
  return false;
}

const TClassInfo& TPersistent::StaticClassInfo() {
  // The end of the parent chain that StaticClassInfo follows. Being a local static, it is built on
  // first use, so a derived class can ask for it during static initialization in whatever order
  // the source files run.
  static const TClassInfo info("TPersistent", nullptr, {});
  return info;
}

const TPropInfo* GetPropInfo(const TPersistent& obj, std::string_view name) {
  // ClassInfo is virtual, so the lookup uses the table of the object's actual class even through a
  // base reference.
  return obj.ClassInfo().Find(name);
}

const TPropInfo* GetPropInfo(const TClassInfo& cls, std::string_view name) { return cls.Find(name); }

std::vector<const TPropInfo*> GetPropList(const TPersistent& obj) { return obj.ClassInfo().Props(); }

bool IsPublishedProp(const TPersistent& obj, std::string_view name) {
  return GetPropInfo(obj, name) != nullptr;
}

bool PropIsClass(const TPersistent& obj, std::string_view name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  return p != nullptr && p->IsClass();
}

// ---- Paths --------------------------------------------------------------------------------

namespace {

// Reports the whole path and the root's class, even when a nested name failed. Being noreturn, it
// lets callers use a pointer after the null check without another branch.
[[noreturn]] void RaiseUnknown(const TPersistent& root, std::string_view path, const std::string& hint = {}) {
  throw EPropertyError("Unknown property \"" + std::string(path) + "\" of " + root.ClassName() + hint);
}

// " (did you mean ...?)" with the whole path, when a property of obj is spelt like the name
// that starts at offset in path.
std::string PathHint(const TPersistent& obj, std::string_view path, std::size_t offset, std::string_view name) {
  // For "DataFormats.DateSeperator" the offset is 12, and the text before it is kept in front of
  // the corrected name. What follows the name is kept as well, so an index and later names
  // survive: "Colums[2].Title" suggests "Columns[2].Title". The name must be the untrimmed piece
  // of the path, or offset plus size would miss the place where the rest begins.
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(obj)) names.push_back(p->Name);
  const std::string closest = ClosestName(TrimBlanks(name), names);
  if (closest.empty()) return {};
  return " (did you mean " + std::string(path.substr(0, offset)) + closest +
         std::string(path.substr(offset + name.size())) + "?)";
}

[[noreturn]] void RaiseInvalid(std::string_view path, std::string_view text, std::string_view expected) {
  throw EPropertyError("Invalid value \"" + std::string(text) + "\" for property " + std::string(path) +
                       " (" + std::string(expected) + ")");
}

[[noreturn]] void RaiseKind(std::string_view path, std::string_view what) {
  throw EPropertyError("Property " + std::string(path) + " is not " + std::string(what));
}

[[noreturn]] void RaiseReadOnly(std::string_view path) {
  throw EPropertyError("Property " + std::string(path) + " is read-only");
}

}  // namespace

// Takes one segment per turn: "Columns[2].Title.Caption" visits Columns item 2, then its Title,
// and returns Title's object with the entry for Caption. The returned object is the holder of the
// last property, not its value, so the caller applies the accessor itself.
TPropTarget ResolvePropPath(TPersistent& root, std::string_view path) {
  TPersistent* obj = &root;
  std::string_view rest = path;
  while (true) {
    std::size_t dot = rest.find('.');
    std::string_view segment = rest.substr(0, dot);
    // An optional collection index: Columns[2].
    std::optional<int> index;
    std::size_t bracket = segment.find('[');
    if (bracket != std::string_view::npos) {
      std::string_view idx = segment.substr(bracket + 1);
      // Also catches a dot inside the brackets: the segment was cut at the dot, so "Columns[1.5]"
      // leaves "1" without a closing bracket.
      if (idx.empty() || idx.back() != ']') RaiseUnknown(root, path);
      idx.remove_suffix(1);
      int i = 0;
      auto [end, ec] = std::from_chars(idx.data(), idx.data() + idx.size(), i);
      // Empty brackets fail here, because parsing no digits is an error.
      if (ec != std::errc() || end != idx.data() + idx.size()) RaiseUnknown(root, path);
      index = i;
      segment = segment.substr(0, bracket);
    }
    const TPropInfo* prop = GetPropInfo(*obj, TrimBlanks(segment));
    // What has not been consumed is still in rest, so the difference of the two sizes is where
    // this segment starts in the path.
    if (prop == nullptr) RaiseUnknown(root, path, PathHint(*obj, path, path.size() - rest.size(), segment));
    bool last = dot == std::string_view::npos;
    // A final name without an index may be of any kind. Past this point the property has to lead
    // to another object.
    if (last && !index) return {obj, prop};
    // Only object and collection entries have GetObject, so a path cannot pass through a string
    // list or a component reference.
    if (!prop->GetObject) RaiseUnknown(root, path);
    TPersistent* next = prop->GetObject(*obj);
    if (index) {
      auto* coll = dynamic_cast<TCollection*>(next);
      if (coll == nullptr) RaiseUnknown(root, path);
      // The index is zero-based. A negative one parses as a number above and is rejected here.
      if (*index < 0 || *index >= coll->Count())
        throw EPropertyError("Index " + std::to_string(*index) + " out of range for " +
                             std::string(segment) + " in " + std::string(path) + " (" +
                             std::to_string(coll->Count()) + " items)");
      next = coll->Items(*index);
    }
    // An item has no property entry of its own to return, so a path must go on to one of its
    // properties, as in "Columns[0].Title".
    if (last) RaiseKind(path, "a simple value");  // "Columns[0]" alone
    obj = next;
    rest.remove_prefix(dot + 1);
  }
}

namespace {

// The target holds a non-const object pointer; the callers in this file use it only with getters,
// which keeps their const parameter honest.
TPropTarget Resolve(const TPersistent& obj, std::string_view path) {
  // Reading never changes the object; the path walk needs the non-const getters.
  return ResolvePropPath(const_cast<TPersistent&>(obj), path);
}

void CheckOrdinal(const TPropTarget& t, std::string_view path) {
  if (!t.Prop->IsOrdinal()) RaiseKind(path, "an ordinal property");
}

void StoreOrd(const TPropTarget& t, std::string_view path, std::int64_t v) {
  if (!t.Prop->SetOrd) RaiseReadOnly(path);
  // For integers the bounds come from the C++ type of the property. Without this check the
  // setter's cast would wrap: 40000 for a 16-bit property would become -25536.
  if (v < t.Prop->MinValue || v > t.Prop->MaxValue)
    throw EPropertyError("Value " + std::to_string(v) + " out of range for property " + std::string(path) +
                         " (" + std::to_string(t.Prop->MinValue) + ".." + std::to_string(t.Prop->MaxValue) + ")");
  t.Prop->SetOrd(*t.Object, v);
}

}  // namespace

std::int64_t GetOrdProp(const TPersistent& obj, std::string_view path) {
  TPropTarget t = Resolve(obj, path);
  CheckOrdinal(t, path);
  return t.Prop->GetOrd(*t.Object);
}

void SetOrdProp(TPersistent& obj, std::string_view path, std::int64_t value) {
  TPropTarget t = ResolvePropPath(obj, path);
  CheckOrdinal(t, path);
  StoreOrd(t, path, value);
}

std::string GetStrProp(const TPersistent& obj, std::string_view path) {
  TPropTarget t = Resolve(obj, path);
  if (t.Prop->Kind != pkString) RaiseKind(path, "a string property");
  return t.Prop->GetStr(*t.Object);
}

void SetStrProp(TPersistent& obj, std::string_view path, const std::string& value) {
  TPropTarget t = ResolvePropPath(obj, path);
  if (t.Prop->Kind != pkString) RaiseKind(path, "a string property");
  // The read-only check has to come before the call, because calling an empty std::function throws
  // std::bad_function_call instead of an error that names the property.
  if (!t.Prop->SetStr) RaiseReadOnly(path);
  t.Prop->SetStr(*t.Object, value);
}

double GetFloatProp(const TPersistent& obj, std::string_view path) {
  TPropTarget t = Resolve(obj, path);
  if (t.Prop->Kind != pkFloat) RaiseKind(path, "a float property");
  return t.Prop->GetFloat(*t.Object);
}

void SetFloatProp(TPersistent& obj, std::string_view path, double value) {
  TPropTarget t = ResolvePropPath(obj, path);
  if (t.Prop->Kind != pkFloat) RaiseKind(path, "a float property");
  if (!t.Prop->SetFloat) RaiseReadOnly(path);
  t.Prop->SetFloat(*t.Object, value);
}

// Only the kind is treated softly: another kind gives nullptr, but an unknown name or bad index
// still raises from the path walk.
TPersistent* GetObjectProp(TPersistent& obj, std::string_view path) {
  TPropTarget t = ResolvePropPath(obj, path);
  return t.Prop->GetObject ? t.Prop->GetObject(*t.Object) : nullptr;
}

TStrings* GetStringsProp(TPersistent& obj, std::string_view path) {
  TPropTarget t = ResolvePropPath(obj, path);
  return t.Prop->GetStrings ? t.Prop->GetStrings(*t.Object) : nullptr;
}

// The result may be nullptr, which means that no component is assigned.
TComponent* GetComponentProp(const TPersistent& obj, std::string_view path) {
  TPropTarget t = Resolve(obj, path);
  if (t.Prop->Kind != pkComponent) RaiseKind(path, "a component property");
  return t.Prop->GetComponent(*t.Object);
}

// Passing nullptr clears the reference. The stored setter checks the component's class and raises
// before the object is touched.
void SetComponentProp(TPersistent& obj, std::string_view path, TComponent* value) {
  TPropTarget t = ResolvePropPath(obj, path);
  if (t.Prop->Kind != pkComponent) RaiseKind(path, "a component property");
  if (!t.Prop->SetComponent) RaiseReadOnly(path);
  t.Prop->SetComponent(*t.Object, value);
}

// ---- Text form ----------------------------------------------------------------------------

namespace {

// to_chars without a precision writes the shortest digits that read back to the same double, and
// ignores the locale, so 0.1 is "0.1" everywhere. 64 characters exceed the longest such form.
std::string FloatText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string CharText(std::int64_t code) {
  // Blank is written as "#32" and tab as "#9", since neither would be visible in the text. Codes
  // from 127 up are written as numbers too, because a single such byte is not valid UTF-8.
  if (code > ' ' && code < 127) return std::string(1, static_cast<char>(code));
  return "#" + std::to_string(code);
}

// Leaves value untouched when no word matches.
bool ParseBool(std::string_view text, bool& value) {
  static constexpr std::string_view yes[] = {"on", "true", "yes", "1"};
  static constexpr std::string_view no[] = {"off", "false", "no", "0"};
  text = TrimBlanks(text);
  for (auto w : yes)
    if (SameText(text, w)) { value = true; return true; }
  for (auto w : no)
    if (SameText(text, w)) { value = false; return true; }
  return false;
}

// One character, or "#code" (decimal) for any byte.
bool ParseChar(std::string_view text, std::int64_t& code) {
  // Comes before the "#" form and without trimming, so that a blank and "#" itself can be given
  // directly. "9" is the digit character with code 57, while "#9" is a tab.
  if (text.size() == 1) {
    code = static_cast<unsigned char>(text[0]);
    return true;
  }
  if (text.size() > 1 && text[0] == '#') {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && v >= 0 && v <= 255) {
      code = v;
      return true;
    }
  }
  return false;
}

// Builds text such as "expected one of elA, elB or 0..1; did you mean elA?", listing exactly the
// full names but hinting from the shortened ones too.
std::string EnumChoices(const TEnumTypeInfo& type, std::string_view text) {
  std::string s = "expected one of ";
  for (int i = 0; i < type.Count(); ++i) {
    if (i > 0) s += ", ";
    s += type.NameOf(i);
  }
  s += " or 0.." + std::to_string(type.MaxValue());
  const std::string closest = ClosestName(TrimBlanks(text), SpellingsOf(type));
  return closest.empty() ? s : s + "; did you mean " + closest + "?";
}

}  // namespace

std::string GetPropText(const TPersistent& obj, std::string_view path) {
  TPropTarget t = Resolve(obj, path);
  const TPropInfo& p = *t.Prop;
  switch (p.Kind) {
    case pkString: return p.GetStr(*t.Object);
    case pkInteger:
    case pkInt64: return std::to_string(p.GetOrd(*t.Object));
    case pkFloat: return FloatText(p.GetFloat(*t.Object));
    case pkBoolean: return p.GetOrd(*t.Object) != 0 ? "True" : "False";
    case pkChar: return CharText(p.GetOrd(*t.Object));
    case pkEnum: {
      std::int64_t v = p.GetOrd(*t.Object);
      const std::string& name = p.EnumType->NameOf(static_cast<int>(v));
      // An ordinal without a name is shown as its number, so the stored value stays visible.
      return name.empty() ? std::to_string(v) : name;
    }
    case pkSet: return SetToString(*p.EnumType, static_cast<std::uint64_t>(p.GetOrd(*t.Object)));
    case pkColor: return ColorToString(static_cast<TColor>(p.GetOrd(*t.Object)));
    case pkStrings: return p.GetStrings(*t.Object)->Text();
    case pkComponent: {
      TComponent* c = p.GetComponent(*t.Object);
      // An unnamed component and a missing one both give empty text.
      return c != nullptr ? c->Name() : std::string();
    }
    case pkObject:
    // A label for display only; SetPropText refuses these kinds.
    case pkCollection: return "(" + p.PropClassName + ")";
  }
  return {};
}

// Parses and checks before calling a setter, so text that is refused leaves the property as it
// was.
void SetPropText(TPersistent& obj, std::string_view path, std::string_view text) {
  TPropTarget t = ResolvePropPath(obj, path);
  const TPropInfo& p = *t.Prop;
  std::string_view trimmed = TrimBlanks(text);
  switch (p.Kind) {
    case pkString:
      if (!p.SetStr) RaiseReadOnly(path);
      // Takes the text untrimmed, because blanks at either end may be part of the value.
      p.SetStr(*t.Object, std::string(text));
      return;
    case pkInteger:
    case pkInt64: {
      std::int64_t v = 0;
      if (!TryStrToInt64(trimmed, v)) RaiseInvalid(path, text, "expected an integer");
      StoreOrd(t, path, v);
      return;
    }
    case pkFloat: {
      double v = 0;
      auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), v);
      // "1,5" is refused because parsing stops at the comma. The finiteness test is needed because
      // from_chars also accepts "inf" and "nan".
      if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size() ||
          !std::isfinite(v))
        RaiseInvalid(path, text, "expected a number with '.' as decimal point");
      if (!p.SetFloat) RaiseReadOnly(path);
      p.SetFloat(*t.Object, v);
      return;
    }
    case pkBoolean: {
      bool v = false;
      if (!ParseBool(text, v)) RaiseInvalid(path, text, "expected on/off/true/false/yes/no/1/0");
      StoreOrd(t, path, v ? 1 : 0);
      return;
    }
    case pkChar: {
      std::int64_t code = 0;
      // Passes the raw text, since trimming would turn a blank separator into nothing.
      if (!ParseChar(text, code)) RaiseInvalid(path, text, "expected one character or #code");
      StoreOrd(t, path, code);
      return;
    }
    case pkEnum: {
      int v = p.EnumType->Parse(text);
      if (v < 0) RaiseInvalid(path, text, EnumChoices(*p.EnumType, text));
      StoreOrd(t, path, v);
      return;
    }
    case pkSet: {
      std::uint64_t bits = 0;
      try {
        bits = StringToSet(*p.EnumType, text);
      } catch (const EConvertError& e) {
        // The set parser knows the bad member but not the property, so its message is wrapped in
        // one that carries the path.
        RaiseInvalid(path, text, e.Message());
      }
      StoreOrd(t, path, static_cast<std::int64_t>(bits));
      return;
    }
    case pkColor: {
      TColor c = 0;
      try {
        c = StringToColor(trimmed);
      } catch (const EConvertError&) {
        RaiseInvalid(path, text, "expected a colour name such as clRed or a number such as $0000FF");
      }
      StoreOrd(t, path, c);
      return;
    }
    case pkStrings:
      // Needs no setter: the list belongs to the object and is filled in place through the getter.
      p.GetStrings(*t.Object)->SetText(text);
      return;
    case pkComponent: {
      if (!p.SetComponent) RaiseReadOnly(path);
      TComponent* found = nullptr;
      // Blank text skips the search and leaves found at nullptr, which clears the reference.
      if (!trimmed.empty()) {
        // Components are found beside the object: among its owner's components, then its own.
        auto* comp = dynamic_cast<TComponent*>(t.Object);
        // The owner's components are searched first, so a sibling wins over an owned component of
        // the same name.
        if (comp != nullptr && comp->Owner() != nullptr) found = comp->Owner()->FindComponent(trimmed);
        if (found == nullptr && comp != nullptr) found = comp->FindComponent(trimmed);
        if (found == nullptr)
          throw EPropertyError("No component named \"" + std::string(trimmed) + "\" for property " +
                               std::string(path));
      }
      p.SetComponent(*t.Object, found);
      return;
    }
    case pkObject:
    case pkCollection:
      throw EPropertyError("Property " + std::string(path) +
                           " is an object: set its properties (" + std::string(path) + ".Name=value)");
  }
}

// Getters for lists and objects take a non-const object, hence the casts; nothing is changed
// through them.
bool IsDefaultValue(const TPersistent& obj, const TPropInfo& prop) {
  switch (prop.Kind) {
    case pkString: return prop.GetStr(obj) == prop.StrDefault;
    // An exact comparison on purpose of equality: a value that differs only in its last bit counts
    // as changed.
    case pkFloat: return prop.GetFloat(obj) == prop.FloatDefault;
    case pkStrings: return prop.GetStrings(const_cast<TPersistent&>(obj))->Count() == 0;
    case pkComponent: return prop.GetComponent(obj) == nullptr;
    case pkCollection: {
      auto* c = dynamic_cast<TCollection*>(prop.GetObject(const_cast<TPersistent&>(obj)));
      return c == nullptr || c->Count() == 0;
    }
    case pkObject: {
      const TPersistent* sub = prop.GetObject(const_cast<TPersistent&>(obj));
      // Recurses into the sub-object using its actual class. Properties marked NotStored are
      // skipped, so a change in one of them alone still leaves the object counted as default.
      for (const TPropInfo* q : GetPropList(*sub))
        if (q->Stored && !IsDefaultValue(*sub, *q)) return false;
      return true;
    }
    // Without a declared default the getter is not even called and the answer is false.
    default: return prop.HasDefault && prop.GetOrd(obj) == prop.OrdDefault;
  }
}

}  // namespace dvl
