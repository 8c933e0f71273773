// Published properties: each class registers its properties by name with a kind and
// a declared default, so that code can read and set a property of an object whose
// class it does not know (grids probed by property name, `--set Name=Value`, settings
// writers that skip defaults).
//
// Registering, in the class body and in its source file:
//
//   class TMyExport : public TBase {
//     DVL_PUBLISHED_CLASS(TMyExport, TBase)   // leaves the access at public
//     ...
//   };
//
//   DVL_PUBLISHED(TMyExport) {
//     p.Str("FileName", &TMyExport::FileName, &TMyExport::SetFileName);
//     p.Enum("Layout", &TMyExport::Layout, &TMyExport::SetLayout, elColumnar);
//     p.Bool("RightToLeft", &TMyExport::RightToLeft, &TMyExport::SetRightToLeft, false);
//     p.Set("Options", &TMyExport::Options, &TMyExport::SetOptions, TDVOptions{soShowMessage});
//     p.Object("DataFormats", &TMyExport::DataFormats);
//     p.Int("RowsPerFile", &TMyExport::RowsPerFile, &TMyExport::SetRowsPerFile, 0).NotStored();
//   }
//
// Getters are member functions (or lambdas taking const T&) returning the value;
// setters member functions (or lambdas taking T& and the value). A data member
// pointer given alone serves as both. Without a setter the property is read-only.
// Properties of the base classes are inherited; registering a name again replaces the
// inherited entry (for example with another default). Names are looked up ignoring case.
//
// Enumerations declare their names once, after the enum:
//
//   enum TDVLLayout : std::uint8_t { elColumnar, elReversedColumnar, elTabularForm };
//   DVL_ENUM_INFO(TDVLLayout, elColumnar, elReversedColumnar, elTabularForm)
//
// The values must run from 0 in the order given.
#pragma once

#include <concepts>
#include <cstdint>
#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/Exceptions.h"

namespace dvl {

class TStrings;

// The names of an enumeration's values, in ordinal order.
class TEnumTypeInfo {
 public:
  // names: the identifiers separated by commas (as the enum declaration lists them).
  TEnumTypeInfo(std::string_view typeName, std::string_view commaSeparatedNames);
  TEnumTypeInfo(std::string typeName, std::vector<std::string> names);

  const std::string& Name() const { return FName; }
  int Count() const { return static_cast<int>(FNames.size()); }
  int MaxValue() const { return Count() - 1; }
  // "" for an ordinal outside the type.
  const std::string& NameOf(int ordinal) const;
  // The ordinal of the name (ignoring case), -1 when there is none.
  int ValueOf(std::string_view name) const;
  // As ValueOf, but also accepts the name without its lower-case prefix ("Columnar"
  // for elColumnar) when that is unambiguous, and an ordinal written as a number.
  int Parse(std::string_view text) const;
  const std::vector<std::string>& Names() const { return FNames; }

 private:
  std::string FName;
  std::vector<std::string> FNames;
};

#define DVL_ENUM_INFO(E, ...)                                              \
  [[maybe_unused]] inline const ::dvl::TEnumTypeInfo& DvlEnumTypeInfo(E*) { \
    static const ::dvl::TEnumTypeInfo info(#E, #__VA_ARGS__);             \
    return info;                                                           \
  }

// The type information of an enumeration declared with DVL_ENUM_INFO.
template <typename E>
const TEnumTypeInfo& EnumTypeInfo() {
  return DvlEnumTypeInfo(static_cast<E*>(nullptr));
}

// Host-style access by ordinal and name.
const std::string& GetEnumName(const TEnumTypeInfo& type, int ordinal);
int GetEnumValue(const TEnumTypeInfo& type, std::string_view name);
template <typename E>
const std::string& EnumName(E value) {
  return EnumTypeInfo<E>().NameOf(static_cast<int>(value));
}

// Sets as text: "[soFieldMask,soColLines]"; parsing accepts the members with or
// without brackets, separated by ',' or blanks, or the bit mask as a number. Raises
// EConvertError naming an unknown member.
std::string SetToString(const TEnumTypeInfo& elementType, std::uint64_t bits, bool brackets = true);
std::uint64_t StringToSet(const TEnumTypeInfo& elementType, std::string_view text);

enum TPropKind : std::uint8_t {
  pkString,
  pkInteger,     // 32-bit
  pkInt64,
  pkFloat,
  pkBoolean,
  pkChar,        // a single character setting (a separator)
  pkEnum,
  pkSet,         // set of an enumeration
  pkColor,       // TColor
  pkObject,      // an owned TPersistent reached through a getter
  pkCollection,  // an owned TCollection
  pkStrings,     // an owned TStrings
  pkComponent    // a reference to another component
};

// One published property. The accessors that its kind uses are set: ordinal kinds
// (integer, Int64, Boolean, char, enumeration, set, colour) GetOrd/SetOrd, float
// GetFloat/SetFloat, string GetStr/SetStr, object and collection GetObject, string
// lists GetStrings, component references GetComponent/SetComponent.
struct TPropInfo {
  std::string Name;
  TPropKind Kind = pkString;
  const TEnumTypeInfo* EnumType = nullptr;        // enumeration, or a set's elements
  const TClassInfo& (*PropClass)() = nullptr;     // object, collection: the declared class
  std::string PropClassName;                      // object, collection, component
  bool Stored = true;                             // written by settings writers
  bool HasDefault = false;                        // ordinal kinds: declared default
  std::int64_t MinValue = INT64_MIN;              // integers: the range of the C++ type
  std::int64_t MaxValue = INT64_MAX;
  std::int64_t OrdDefault = 0;
  double FloatDefault = 0;
  std::string StrDefault;

  std::function<std::int64_t(const TPersistent&)> GetOrd;
  std::function<void(TPersistent&, std::int64_t)> SetOrd;
  std::function<double(const TPersistent&)> GetFloat;
  std::function<void(TPersistent&, double)> SetFloat;
  std::function<std::string(const TPersistent&)> GetStr;
  std::function<void(TPersistent&, const std::string&)> SetStr;
  std::function<TPersistent*(TPersistent&)> GetObject;
  std::function<TStrings*(TPersistent&)> GetStrings;
  std::function<TComponent*(const TPersistent&)> GetComponent;
  // Raises EPropertyError when the component is not of the property's class.
  std::function<void(TPersistent&, TComponent*)> SetComponent;

  bool IsOrdinal() const;
  // Object, collection, string list or component: the host's "class property".
  bool IsClass() const;
  bool IsReadOnly() const;

  TPropInfo& NotStored() { Stored = false; return *this; }
};

// The published properties of one class and, through its parent, of its ancestors.
class TClassInfo {
 public:
  TClassInfo(std::string name, const TClassInfo* parent,
             std::vector<std::unique_ptr<TPropInfo>> ownProps);
  TClassInfo(TClassInfo&&) = default;

  const std::string& Name() const { return FName; }
  const TClassInfo* Parent() const { return FParent; }
  // Inherited properties first, in registration order; a re-registered name keeps
  // the inherited place.
  const std::vector<const TPropInfo*>& Props() const { return FAll; }
  // Ignoring case; nullptr when absent.
  const TPropInfo* Find(std::string_view name) const;
  // This class or an ancestor has that name (ignoring case).
  bool InheritsFrom(std::string_view className) const;

 private:
  std::string FName;
  const TClassInfo* FParent;
  std::vector<std::unique_ptr<TPropInfo>> FOwn;
  std::vector<const TPropInfo*> FAll;
};

// Lookup. GetPropInfo takes a single name (no path) and returns nullptr when absent.
const TPropInfo* GetPropInfo(const TPersistent& obj, std::string_view name);
const TPropInfo* GetPropInfo(const TClassInfo& cls, std::string_view name);
std::vector<const TPropInfo*> GetPropList(const TPersistent& obj);
bool IsPublishedProp(const TPersistent& obj, std::string_view name);
// The property exists and its kind is a class (object, collection, list, component).
bool PropIsClass(const TPersistent& obj, std::string_view name);

// The object that holds the last property of a path and that property. A path is
// names joined by '.', each but the last an object property or a collection item
// ("DataFormats.DateSeparator", "Columns[2].Title.Caption"). Raises EPropertyError
// for an unknown name or a bad index.
struct TPropTarget {
  TPersistent* Object = nullptr;
  const TPropInfo* Prop = nullptr;
};
TPropTarget ResolvePropPath(TPersistent& root, std::string_view path);

// Typed access by name (or path). A missing property or one of another kind raises
// EPropertyError.
std::int64_t GetOrdProp(const TPersistent& obj, std::string_view path);
void SetOrdProp(TPersistent& obj, std::string_view path, std::int64_t value);
std::string GetStrProp(const TPersistent& obj, std::string_view path);
void SetStrProp(TPersistent& obj, std::string_view path, const std::string& value);
double GetFloatProp(const TPersistent& obj, std::string_view path);
void SetFloatProp(TPersistent& obj, std::string_view path, double value);
// Object and collection properties; nullptr for other kinds.
TPersistent* GetObjectProp(TPersistent& obj, std::string_view path);
TStrings* GetStringsProp(TPersistent& obj, std::string_view path);
TComponent* GetComponentProp(const TPersistent& obj, std::string_view path);
void SetComponentProp(TPersistent& obj, std::string_view path, TComponent* value);

// The value as text: strings as they are, integers in decimal, floats in the shortest
// form that reads back ('.' as decimal point), Booleans "True"/"False", enumerations
// by name, sets "[a,b]", colours as ColorToString, characters as themselves ("#9" for
// control characters), string lists as their Text, components by Name ("" for none),
// objects and collections as "(TClassName)".
std::string GetPropText(const TPersistent& obj, std::string_view path);
// Parses text by the property's kind: enumerations by name or ordinal, Booleans as
// on/off/true/false/yes/no/1/0, colours by name or number, sets as above, characters
// as one character or "#code", numbers in decimal or $hex, string lists as lines,
// components by the name of a component of the object's owner. Raises EPropertyError
// naming the property and the bad value.
void SetPropText(TPersistent& obj, std::string_view path, std::string_view text);

// True when the value equals the declared default: ordinal kinds with a default,
// strings and floats compared with theirs, empty lists and collections, no component,
// objects whose every property is default. Ordinal properties without a declared
// default are never default (always written).
bool IsDefaultValue(const TPersistent& obj, const TPropInfo& prop);

namespace detail {

template <typename G, typename T>
using GetterValue = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;

template <typename T, typename S, typename V>
void InvokeSetter(const S& set, T& obj, V&& value) {
  if constexpr (std::is_member_object_pointer_v<S>)
    obj.*set = std::forward<V>(value);
  else
    std::invoke(set, obj, std::forward<V>(value));
}

template <typename T>
std::string ClassNameOfType() {
  return ClassNameOf(typeid(T));
}

}  // namespace detail

// Collects the properties of class T inside DVL_PUBLISHED.
template <typename T>
class TPublishedBuilder {
 public:
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Str(std::string_view name, G get, S set = nullptr, std::string def = {}) {
    auto& p = NewProp(name, pkString);
    p.StrDefault = std::move(def);
    p.GetStr = [get](const TPersistent& o) { return std::string(std::invoke(get, Self(o))); };
    if (auto setter = SetterFor(get, set))
      p.SetStr = [setter](TPersistent& o, const std::string& v) { setter(Self(o), v); };
    return p;
  }

  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Int(std::string_view name, G get, S set = nullptr,
                 std::optional<std::int64_t> def = std::nullopt) {
    return Ordinal(name, pkInteger, get, set, def);
  }
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Int64(std::string_view name, G get, S set = nullptr,
                   std::optional<std::int64_t> def = std::nullopt) {
    return Ordinal(name, pkInt64, get, set, def);
  }
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Bool(std::string_view name, G get, S set = nullptr,
                  std::optional<bool> def = std::nullopt) {
    return Ordinal(name, pkBoolean, get, set, ToOrd(def));
  }
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Char(std::string_view name, G get, S set = nullptr,
                  std::optional<char> def = std::nullopt) {
    std::optional<std::int64_t> d;
    if (def) d = static_cast<unsigned char>(*def);
    return Ordinal(name, pkChar, get, set, d);
  }
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Color(std::string_view name, G get, S set = nullptr,
                   std::optional<std::int32_t> def = std::nullopt) {
    return Ordinal(name, pkColor, get, set, ToOrd(def));
  }
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Enum(std::string_view name, G get, S set = nullptr,
                  std::optional<detail::GetterValue<G, T>> def = std::nullopt) {
    using E = detail::GetterValue<G, T>;
    static_assert(std::is_enum_v<E>, "Enum properties need an enumeration getter");
    auto& p = Ordinal(name, pkEnum, get, set, ToOrd(def));
    p.EnumType = &EnumTypeInfo<E>();
    return p;
  }
  // V is a TSet<E> (or any type with ElementType, ToBits and FromBits).
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Set(std::string_view name, G get, S set = nullptr,
                 std::optional<detail::GetterValue<G, T>> def = std::nullopt) {
    using V = detail::GetterValue<G, T>;
    auto& p = NewProp(name, pkSet);
    p.EnumType = &EnumTypeInfo<typename V::ElementType>();
    if (def) {
      p.HasDefault = true;
      p.OrdDefault = static_cast<std::int64_t>(def->ToBits());
    }
    p.GetOrd = [get](const TPersistent& o) {
      return static_cast<std::int64_t>(std::invoke(get, Self(o)).ToBits());
    };
    if (auto setter = SetterFor(get, set))
      p.SetOrd = [setter](TPersistent& o, std::int64_t v) {
        setter(Self(o), V::FromBits(static_cast<std::uint64_t>(v)));
      };
    return p;
  }
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Float(std::string_view name, G get, S set = nullptr, double def = 0) {
    using V = detail::GetterValue<G, T>;
    auto& p = NewProp(name, pkFloat);
    p.FloatDefault = def;
    p.GetFloat = [get](const TPersistent& o) { return static_cast<double>(std::invoke(get, Self(o))); };
    if (auto setter = SetterFor(get, set))
      p.SetFloat = [setter](TPersistent& o, double v) { setter(Self(o), static_cast<V>(v)); };
    return p;
  }

  // An owned object; setting it as a whole is Assign on the returned object.
  template <typename U>
  TPropInfo& Object(std::string_view name, U& (T::*get)()) {
    return ObjectImpl<U>(name, pkObject, [get](T& o) -> U& { return (o.*get)(); });
  }
  template <typename G>
  TPropInfo& Object(std::string_view name, G get) {
    using U = std::remove_reference_t<std::invoke_result_t<G, T&>>;
    return ObjectImpl<U>(name, pkObject, [get](T& o) -> U& { return std::invoke(get, o); });
  }
  template <typename U>
  TPropInfo& Collection(std::string_view name, U& (T::*get)()) {
    static_assert(std::is_base_of_v<TCollection, U>);
    return ObjectImpl<U>(name, pkCollection, [get](T& o) -> U& { return (o.*get)(); });
  }
  template <typename G>
  TPropInfo& Collection(std::string_view name, G get) {
    using U = std::remove_reference_t<std::invoke_result_t<G, T&>>;
    static_assert(std::is_base_of_v<TCollection, U>);
    return ObjectImpl<U>(name, pkCollection, [get](T& o) -> U& { return std::invoke(get, o); });
  }
  // An owned string list (TStrings); as text it is the list's Text.
  template <typename U>
  TPropInfo& Strings(std::string_view name, U& (T::*get)()) {
    return StringsImpl<U>(name, [get](T& o) -> U& { return (o.*get)(); });
  }
  template <typename G>
  TPropInfo& Strings(std::string_view name, G get) {
    using U = std::remove_reference_t<std::invoke_result_t<G, T&>>;
    return StringsImpl<U>(name, [get](T& o) -> U& { return std::invoke(get, o); });
  }
  // A reference to a component of class U (getter returns U*, setter takes U*).
  template <typename G, typename S = std::nullptr_t>
  TPropInfo& Component(std::string_view name, G get, S set = nullptr) {
    using UPtr = detail::GetterValue<G, T>;
    using U = std::remove_pointer_t<UPtr>;
    static_assert(std::is_base_of_v<TComponent, U>, "Component properties hold TComponent pointers");
    auto& p = NewProp(name, pkComponent);
    p.PropClassName = detail::ClassNameOfType<U>();
    p.GetComponent = [get](const TPersistent& o) -> TComponent* {
      return static_cast<TComponent*>(std::invoke(get, Self(o)));
    };
    if (auto setter = SetterFor(get, set)) {
      std::string propName = p.Name, className = p.PropClassName;
      p.SetComponent = [setter, propName, className](TPersistent& o, TComponent* c) {
        U* typed = nullptr;
        if (c != nullptr) {
          typed = dynamic_cast<U*>(c);
          if (typed == nullptr)
            throw EPropertyError("Component \"" + c->Name() + "\" (" + c->ClassName() +
                                 ") is not a " + className + " for property " + propName);
        }
        setter(Self(o), typed);
      };
    }
    return p;
  }

  // Used by DVL_PUBLISHED: runs the registration and returns the class information.
  static TClassInfo Build(const char* className, const TClassInfo& parent) {
    TPublishedBuilder b;
    T::RegisterPublished(b);
    return TClassInfo(className, &parent, std::move(b.FProps));
  }

 private:
  static const T& Self(const TPersistent& o) { return static_cast<const T&>(o); }
  static T& Self(TPersistent& o) { return static_cast<T&>(o); }

  template <typename V>
  static std::optional<std::int64_t> ToOrd(const std::optional<V>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
  }

  TPropInfo& NewProp(std::string_view name, TPropKind kind) {
    auto p = std::make_unique<TPropInfo>();
    p->Name = std::string(name);
    p->Kind = kind;
    FProps.push_back(std::move(p));
    return *FProps.back();
  }

  // A callable (T&, value) from the setter; a data member pointer given as getter
  // without a setter serves as both; otherwise an empty function (read-only).
  template <typename G, typename S>
  static auto SetterFor(G get, S set) {
    using V = detail::GetterValue<G, T>;
    std::function<void(T&, const V&)> f;
    if constexpr (!std::is_null_pointer_v<S>)
      f = [set](T& o, const V& v) { detail::InvokeSetter(set, o, v); };
    else if constexpr (std::is_member_object_pointer_v<G>)
      f = [get](T& o, const V& v) { o.*get = v; };
    return f;
  }

  template <typename G, typename S>
  TPropInfo& Ordinal(std::string_view name, TPropKind kind, G get, S set,
                     std::optional<std::int64_t> def) {
    using V = detail::GetterValue<G, T>;
    auto& p = NewProp(name, kind);
    if (def) {
      p.HasDefault = true;
      p.OrdDefault = *def;
    }
    if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
                  (sizeof(V) < 8 || std::is_signed_v<V>)) {
      p.MinValue = static_cast<std::int64_t>(std::numeric_limits<V>::min());
      p.MaxValue = static_cast<std::int64_t>(std::numeric_limits<V>::max());
    }
    p.GetOrd = [get](const TPersistent& o) {
      if constexpr (std::is_same_v<V, char>)
        return static_cast<std::int64_t>(static_cast<unsigned char>(std::invoke(get, Self(o))));
      else
        return static_cast<std::int64_t>(std::invoke(get, Self(o)));
    };
    if (auto setter = SetterFor(get, set))
      p.SetOrd = [setter](TPersistent& o, std::int64_t v) { setter(Self(o), static_cast<V>(v)); };
    return p;
  }

  template <typename U, typename F>
  TPropInfo& ObjectImpl(std::string_view name, TPropKind kind, F get) {
    static_assert(std::is_base_of_v<TPersistent, U>, "Object properties hold TPersistent objects");
    auto& p = NewProp(name, kind);
    p.PropClass = &U::StaticClassInfo;
    p.PropClassName = detail::ClassNameOfType<U>();
    p.GetObject = [get](TPersistent& o) -> TPersistent* { return &get(Self(o)); };
    return p;
  }

  template <typename U, typename F>
  TPropInfo& StringsImpl(std::string_view name, F get) {
    static_assert(std::is_base_of_v<TStrings, U>, "String list properties hold TStrings");
    auto& p = NewProp(name, pkStrings);
    p.PropClassName = detail::ClassNameOfType<U>();
    p.GetStrings = [get](TPersistent& o) -> TStrings* { return &get(Self(o)); };
    return p;
  }

  std::vector<std::unique_ptr<TPropInfo>> FProps;
};

#define DVL_PUBLISHED_CLASS(Class, ParentClass)                                        \
 public:                                                                               \
  static const ::dvl::TClassInfo& StaticClassInfo();                                   \
  const ::dvl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }    \
                                                                                       \
 private:                                                                              \
  using DvlPublishedParent = ParentClass;                                              \
  friend class ::dvl::TPublishedBuilder<Class>;                                        \
  static void RegisterPublished(::dvl::TPublishedBuilder<Class>& p);                   \
                                                                                       \
 public:

#define DVL_PUBLISHED(Class)                                                           \
  const ::dvl::TClassInfo& Class::StaticClassInfo() {                                  \
    static_assert(std::is_base_of_v<DvlPublishedParent, Class>);                       \
    static const ::dvl::TClassInfo info = ::dvl::TPublishedBuilder<Class>::Build(      \
        #Class, DvlPublishedParent::StaticClassInfo());                                \
    return info;                                                                       \
  }                                                                                    \
  void Class::RegisterPublished([[maybe_unused]] ::dvl::TPublishedBuilder<Class>& p)

}  // namespace dvl
