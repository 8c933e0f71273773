/*
 * Exercises the published-property layer: the small classes below register getters, setters,
 * fields and declared defaults, and the tests then reach those properties through free functions
 * that take an object and a name or path. Text goes in through SetPropText and comes back through
 * GetPropText, typed values through calls such as SetOrdProp and GetStrProp. The registration
 * blocks are the data under test, so the expected names, order, defaults and error messages all
 * depend on them. Changing an initialiser, a declared default or a registration can therefore
 * break several tests at once.
 */
#include "platform/Rtti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/StringList.h"

namespace dvl {
namespace {

enum TMode : std::uint8_t { mdFirst, mdSecond, mdThird };
// The names must stand in the order of the values, since a value serves as the index of its name:
// 1 gives mdSecond. The count also sets the 0..2 quoted in the Layout errors.
DVL_ENUM_INFO(TMode, mdFirst, mdSecond, mdThird)

enum TXOption : std::uint8_t { xoAlpha, xoBeta, xoGamma };
// As members of a set the values are bit numbers: xoAlpha is 1, xoBeta is 2 and xoGamma is 4, so
// 0b101 means xoAlpha and xoGamma.
DVL_ENUM_INFO(TXOption, xoAlpha, xoBeta, xoGamma)
using TXOptions = TSet<TXOption>;

// A settings object reached through a getter, with plain fields.
class TFormats : public TPersistent {
  DVL_PUBLISHED_CLASS(TFormats, TPersistent)
  char DateSeparator = '/';
  std::string CurrencyString = "$";
  bool FourDigitYear = true;
};

// With nullptr in place of a setter, a field pointer is written directly, which is how
// "dataformats.dateseparator" changes the plain member.
DVL_PUBLISHED(TFormats) {
  p.Char("DateSeparator", &TFormats::DateSeparator, nullptr, '/');
  p.Str("CurrencyString", &TFormats::CurrencyString, nullptr, "$");
  p.Bool("FourDigitYear", &TFormats::FourDigitYear);  // no declared default
}

// The collection tests reach these two properties through an index, as in "Columns[1].Width".
class TColumnItem : public TCollectionItem {
  DVL_PUBLISHED_CLASS(TColumnItem, TCollectionItem)
  std::string FieldName;
  int Width = 10;
};

DVL_PUBLISHED(TColumnItem) {
  p.Str("FieldName", &TColumnItem::FieldName);
  p.Int("Width", &TColumnItem::Width, nullptr, 10);
}

class TColumnList : public TCollection {
 public:
  // The item class given here decides what Add() creates. The static_cast to TColumnItem in the
  // path test is valid only because of it, and ItemClass() can report FieldName while the list is
  // still empty.
  TColumnList() : TCollection(TCollectionItemClass::Of<TColumnItem>()) {}
};

// Carries at least one property of each kind the tests need: string, enum, set, boolean, colour,
// float, integers, nested object, collection, string list and component reference. Some go through
// accessors and some are bare fields, so both routes are covered.
class TBaseExport : public TComponent {
  DVL_PUBLISHED_CLASS(TBaseExport, TComponent)
  using TComponent::TComponent;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v) { FFileName = v; }
  TMode Layout() const { return FLayout; }
  void SetLayout(TMode v) { FLayout = v; }
  TXOptions Options() const { return FOptions; }
  void SetOptions(TXOptions v) { FOptions = v; }
  // Returns a reference to the member, so a path such as DataFormats.DateSeparator changes this
  // object and not a copy.
  TFormats& DataFormats() { return FFormats; }
  const TFormats& DataFormats() const { return FFormats; }
  TColumnList& Columns() { return FColumns; }
  TStringList& Header() { return FHeader; }
  TComponent* Source() const { return FSource.Get(); }
  void SetSource(TComponent* c) { FSource = c; }
  std::uint8_t Charset() const { return FCharset; }
  void SetCharset(std::uint8_t v) { FCharset = v; }
  int RecordCount() const { return 42; }

  bool RightToLeft = false;
  TColor Color = clWindow;
  double Margin = 0;
  std::int64_t Big = 0;

 private:
  std::string FFileName;
  TMode FLayout = mdFirst;
  TXOptions FOptions{xoAlpha};
  TFormats FFormats;
  TColumnList FColumns;
  TStringList FHeader;
  // The reference is tied to this object and goes back to null when the component it points to is
  // deleted; ComponentPropertiesByName relies on that.
  TComponentRef<TComponent> FSource{this};
  std::uint8_t FCharset = 1;
};

// The declared defaults must equal the member initialisers above, because DefaultValues expects a
// fresh object to count as default. Changing FCharset, say, means changing the 1 given here too.
DVL_PUBLISHED(TBaseExport) {
  p.Str("FileName", &TBaseExport::FileName, &TBaseExport::SetFileName);
  p.Enum("Layout", &TBaseExport::Layout, &TBaseExport::SetLayout, mdFirst);
  p.Set("Options", &TBaseExport::Options, &TBaseExport::SetOptions, TXOptions{xoAlpha});
  p.Bool("RightToLeft", &TBaseExport::RightToLeft, nullptr, false);
  p.Color("Color", &TBaseExport::Color, nullptr, clWindow);
  p.Float("Margin", &TBaseExport::Margin);
  p.Int64("Big", &TBaseExport::Big, nullptr, 0);
  // The uint8_t of the accessors sets the accepted range: 238 is stored, while 256 and 300 are
  // refused and not cut down to eight bits.
  p.Int("Charset", &TBaseExport::Charset, &TBaseExport::SetCharset, 1);
  // Having no setter makes it read-only, so SetPropText refuses it; NotStored() clears the Stored
  // flag that DefaultValues checks.
  p.Int("RecordCount", &TBaseExport::RecordCount).NotStored();
  p.Object("DataFormats", &TBaseExport::DataFormats);
  p.Collection("Columns", &TBaseExport::Columns);
  p.Strings("Header", &TBaseExport::Header);
  p.Component("Source", &TBaseExport::Source, &TBaseExport::SetSource);
}

// The constructor sets Layout to mdThird to agree with the default registered again below. Without
// that call a new object would report Layout as changed.
class TTextExport : public TBaseExport {
  DVL_PUBLISHED_CLASS(TTextExport, TBaseExport)
  explicit TTextExport(TComponent* owner = nullptr) : TBaseExport(owner) { SetLayout(mdThird); }
  char Separator = '\t';
};

DVL_PUBLISHED(TTextExport) {
  p.Char("Separator", &TTextExport::Separator, nullptr, '\t');
  // Registering an inherited name again replaces the default for this class and its descendants
  // but keeps the property's inherited position. TBaseExport itself still reports mdFirst.
  p.Enum("Layout", &TTextExport::Layout, &TTextExport::SetLayout, mdThird);  // another default
}

// A subclass that registers nothing itself.
class TPlainExport : public TTextExport {
 public:
  using TTextExport::TTextExport;
};

// Gives THolder::Data a target class narrower than TComponent, so that a plain component can be
// refused.
class TOther : public TComponent {
 public:
  using TComponent::TComponent;
};

// A typed component reference and an object whose properties all have defaults.
class THolder : public TComponent {
  DVL_PUBLISHED_CLASS(THolder, TComponent)
  using TComponent::TComponent;
  TOther* Data() const { return FData.Get(); }
  void SetData(TOther* d) { FData = d; }
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }

 private:
  TComponentRef<TOther> FData{this};
  TFont FFont;
};

DVL_PUBLISHED(THolder) {
  p.Component("Data", &THolder::Data, &THolder::SetData);
  p.Object("Font", &THolder::Font);
}

// Turns an expected failure into text that can be compared whole. When nothing is thrown the
// result is "(no error)", so a missing exception shows up as a mismatch; exceptions of other types
// pass through and fail the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EPropertyError& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(Rtti, LookupInDerivedClassesIgnoringCase) {
  // The class has no registration of its own, so each property found here comes from TTextExport
  // or TBaseExport.
  TPlainExport e;
  const TPropInfo* sep = GetPropInfo(e, "separator");
  ASSERT_NE(sep, nullptr);
  EXPECT_EQ(sep->Name, "Separator");
  EXPECT_EQ(sep->Kind, pkChar);
  ASSERT_NE(GetPropInfo(e, "FILENAME"), nullptr);  // inherited
  EXPECT_EQ(GetPropInfo(e, "Nope"), nullptr);
  EXPECT_TRUE(e.ClassInfo().InheritsFrom("TBaseExport"));

  // Inherited properties first, the re-registered one in its inherited place.
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(e)) names.push_back(p->Name);
  // TBaseExport registers 13 properties and TTextExport adds Separator, which makes 14. The second
  // registration of Layout must not add an entry.
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names[0], "FileName");
  EXPECT_EQ(names[1], "Layout");
  EXPECT_EQ(names.back(), "Separator");
  EXPECT_EQ(GetPropInfo(e, "Layout")->OrdDefault, mdThird);

  TBaseExport base;
  EXPECT_EQ(GetPropInfo(base, "Layout")->OrdDefault, mdFirst);
  EXPECT_EQ(GetPropInfo(base, "Separator"), nullptr);

  // What the grid probes ask: class properties, and the item class of a collection.
  EXPECT_TRUE(PropIsClass(e, "Columns"));
  EXPECT_TRUE(PropIsClass(e, "Source"));
  EXPECT_FALSE(PropIsClass(e, "FileName"));
  auto* cols = dynamic_cast<TCollection*>(GetObjectProp(e, "Columns"));
  ASSERT_NE(cols, nullptr);
  // Works from the class alone, as no item has been added yet.
  EXPECT_NE(GetPropInfo(cols->ItemClass().ClassInfo(), "FieldName"), nullptr);
}

TEST(Rtti, PathsThroughObjectsAndCollectionItems) {
  TTextExport e;
  // Two items give the valid indexes 0 and 1; the out-of-range message further down counts on
  // exactly two.
  e.Columns().Add();
  e.Columns().Add();
  EXPECT_EQ(GetPropText(e, "DataFormats.DateSeparator"), "/");
  SetPropText(e, "dataformats.dateseparator", "-");
  EXPECT_EQ(e.DataFormats().DateSeparator, '-');
  SetPropText(e, "Columns[1].FieldName", "Amount");
  SetPropText(e, "Columns[1].Width", "25");
  auto* col = static_cast<TColumnItem*>(e.Columns().Items(1));
  EXPECT_EQ(col->FieldName, "Amount");
  EXPECT_EQ(col->Width, 25);
  EXPECT_EQ(GetOrdProp(e, "Columns[1].Width"), 25);
  // An object has no text value of its own, so reading it gives its class name in parentheses.
  EXPECT_EQ(GetPropText(e, "DataFormats"), "(TFormats)");

  EXPECT_EQ(Message([&] { SetPropText(e, "Foo", "1"); }), "Unknown property \"Foo\" of TTextExport");
  EXPECT_EQ(Message([&] { GetPropText(e, "DataFormats.Foo"); }),
            "Unknown property \"DataFormats.Foo\" of TTextExport");
  // Only the wrong segment is replaced in the suggestion. The rest of the path, here "[1].X", is
  // carried over unchecked, although DateSeparator has no items.
  EXPECT_EQ(Message([&] { SetPropText(e, "DataFormats.DateSeprator[1].X", "-"); }),
            "Unknown property \"DataFormats.DateSeprator[1].X\" of TTextExport (did you mean "
            "DataFormats.DateSeparator[1].X?)");
  EXPECT_EQ(Message([&] { SetPropText(e, "filname", "x"); }),
            "Unknown property \"filname\" of TTextExport (did you mean FileName?)");
  // FileName is a string and has nothing below it, so the longer path is reported as unknown as a
  // whole.
  EXPECT_EQ(Message([&] { GetPropText(e, "FileName.Length"); }),
            "Unknown property \"FileName.Length\" of TTextExport");
  // Indexes start at 0, so with two items 2 is the first one out of range.
  EXPECT_EQ(Message([&] { GetPropText(e, "Columns[2].Width"); }),
            "Index 2 out of range for Columns in Columns[2].Width (2 items)");
  EXPECT_NE(Message([&] { SetPropText(e, "DataFormats", "x"); }).find("is an object"), std::string::npos);
}

TEST(Rtti, SetPropTextParsesEachKind) {
  struct Case {
    const char* path;
    const char* text;
    const char* readBack;
  };
  // The last column is what GetPropText must return, which is often not the input. Set members
  // come back in declaration order, a number for a set is read as bits (2 is [xoBeta]), tab and
  // space come back as #9 and #32, and string lists end with a line break. Colours that have a
  // name come back by name: 255 is clRed, as red is the low byte.
  const Case cases[] = {
      {"Layout", "mdSecond", "mdSecond"},
      {"Layout", "MDTHIRD", "mdThird"},
      {"Layout", "1", "mdSecond"},
      {"Layout", "Third", "mdThird"},  // without the prefix
      {"RightToLeft", "on", "True"},
      {"RightToLeft", "OFF", "False"},
      {"RightToLeft", "yes", "True"},
      {"RightToLeft", "0", "False"},
      {"RightToLeft", "true", "True"},
      {"Color", "clRed", "clRed"},
      {"Color", "clwindowtext", "clWindowText"},
      {"Color", "$00FF8000", "$00FF8000"},
      {"Color", "255", "clRed"},
      {"Color", "-16777211", "clWindow"},
      {"Options", "[xoBeta,xoGamma]", "[xoBeta,xoGamma]"},
      {"Options", "xoGamma, xoAlpha", "[xoAlpha,xoGamma]"},
      {"Options", "[]", "[]"},
      {"Options", "2", "[xoBeta]"},
      {"Separator", ";", ";"},
      {"Separator", "#9", "#9"},
      {"Separator", " ", "#32"},
      {"Charset", "$EE", "238"},
      {"Big", "-9000000000", "-9000000000"},
      {"Margin", "2.5", "2.5"},
      {"FileName", " spaced name ", " spaced name "},
      {"Header", "one\r\ntwo", "one\r\ntwo\r\n"},
  };
  for (const auto& c : cases) {
    // A new object for each row keeps one row's value from hiding a failure in the next.
    TTextExport e;
    SetPropText(e, c.path, c.text);
    EXPECT_EQ(GetPropText(e, c.path), c.readBack) << c.path << "=" << c.text;
  }
  TTextExport e;
  SetPropText(e, "Options", "[xoBeta]");
  EXPECT_EQ(e.Options(), TXOptions{xoBeta});
  // A bare line feed separates lines just as the \r\n in the table does.
  SetPropText(e, "Header", "a\nb");
  EXPECT_EQ(e.Header().Count(), 2);
}

TEST(Rtti, SetPropTextErrorsNameThePropertyAndValue) {
  struct Case {
    const char* path;
    const char* text;
    const char* message;
  };
  // The messages are compared in full, so any change of wording has to be made here as well.
  // Values just past the limit are included: Layout has members 0 to 2, so 3 fails, and TXOption
  // uses bits 0 to 2, so 8 (bit 3) fails.
  const Case cases[] = {
      {"RightToLeft", "maybe",
       "Invalid value \"maybe\" for property RightToLeft (expected on/off/true/false/yes/no/1/0)"},
      {"Layout", "mdFourth",
       "Invalid value \"mdFourth\" for property Layout (expected one of mdFirst, mdSecond, mdThird or 0..2)"},
      {"Layout", "3",
       "Invalid value \"3\" for property Layout (expected one of mdFirst, mdSecond, mdThird or 0..2)"},
      {"Options", "[xoBeta,xoOmega]",
       "Invalid value \"[xoBeta,xoOmega]\" for property Options (Unknown member xoOmega of TXOption)"},
      // A near name is suggested, in the spelling the user chose (with or without prefix).
      {"Options", "xoGama",
       "Invalid value \"xoGama\" for property Options (Unknown member xoGama of TXOption (did you mean xoGamma?))"},
      {"Layout", "mdSecnod",
       "Invalid value \"mdSecnod\" for property Layout (expected one of mdFirst, mdSecond, mdThird or 0..2; did "
       "you mean mdSecond?)"},
      {"Layout", "thrid",
       "Invalid value \"thrid\" for property Layout (expected one of mdFirst, mdSecond, mdThird or 0..2; did you "
       "mean Third?)"},
      {"Options", "8", "Invalid value \"8\" for property Options (Set value 8 has bits outside TXOption)"},
      {"Color", "clPink",
       "Invalid value \"clPink\" for property Color (expected a colour name such as clRed or a number such as "
       "$0000FF)"},
      {"Separator", "ab", "Invalid value \"ab\" for property Separator (expected one character or #code)"},
      {"Separator", "", "Invalid value \"\" for property Separator (expected one character or #code)"},
      {"Charset", "abc", "Invalid value \"abc\" for property Charset (expected an integer)"},
      {"Charset", "300", "Value 300 out of range for property Charset (0..255)"},
      {"Margin", "1,5", "Invalid value \"1,5\" for property Margin (expected a number with '.' as decimal point)"},
      {"RecordCount", "5", "Property RecordCount is read-only"},
      {"Source", "Nobody", "No component named \"Nobody\" for property Source"},
  };
  for (const auto& c : cases) {
    TTextExport e;
    EXPECT_EQ(Message([&] { SetPropText(e, c.path, c.text); }), c.message) << c.path;
  }
  // A failed parse leaves the value alone.
  TTextExport e;
  // Message() is used here only to swallow the exception; the check that follows expects the value
  // set by the constructor.
  Message([&] { SetPropText(e, "Layout", "bad"); });
  EXPECT_EQ(e.Layout(), mdThird);
}

TEST(Rtti, ComponentPropertiesByName) {
  TComponent form;
  auto* e = new TTextExport(&form);
  auto* src = new TOther(&form);
  src->SetName("Orders");
  // Both components have the form as owner, and the lower-case "orders" still finds "Orders", so
  // names are matched without regard to case.
  SetPropText(*e, "Source", "orders");
  EXPECT_EQ(e->Source(), src);
  EXPECT_EQ(GetPropText(*e, "Source"), "Orders");
  EXPECT_EQ(GetComponentProp(*e, "Source"), src);
  delete src;  // the watched reference clears
  // A null reference reads as empty text, and further down empty text sets the reference to null.
  EXPECT_EQ(GetPropText(*e, "Source"), "");

  // A component of the wrong class is refused by the typed setter.
  auto* h = new THolder(&form);
  auto* plain = new TComponent(&form);
  plain->SetName("Plain");
  // The name is found but the class is wrong, which gives a different message from the one for an
  // unknown name.
  EXPECT_EQ(Message([&] { SetPropText(*h, "Data", "Plain"); }),
            "Component \"Plain\" (TComponent) is not a TOther for property Data");
  auto* other = new TOther(&form);
  other->SetName("Other1");
  SetPropText(*h, "Data", "Other1");
  EXPECT_EQ(h->Data(), other);
  SetPropText(*h, "Data", "");
  EXPECT_EQ(h->Data(), nullptr);
}

TEST(Rtti, TypedAccessChecksKinds) {
  TTextExport e;
  SetOrdProp(e, "Layout", mdSecond);
  EXPECT_EQ(e.Layout(), mdSecond);
  SetStrProp(e, "FileName", "x.txt");
  EXPECT_EQ(GetStrProp(e, "FileName"), "x.txt");
  SetFloatProp(e, "Margin", 1.25);
  EXPECT_DOUBLE_EQ(GetFloatProp(e, "Margin"), 1.25);
  // The pointer must be the object's own list, so that changes made through it reach the object.
  EXPECT_EQ(GetStringsProp(e, "Header"), &e.Header());
  // The typed calls do not convert between kinds: an enum cannot be read as a string, nor a string
  // as an ordinal.
  EXPECT_THROW(GetStrProp(e, "Layout"), EPropertyError);
  EXPECT_THROW(GetOrdProp(e, "FileName"), EPropertyError);
  EXPECT_THROW(SetOrdProp(e, "Charset", 256), EPropertyError);
  EXPECT_EQ(GetEnumName(EnumTypeInfo<TMode>(), 1), "mdSecond");
  EXPECT_EQ(GetEnumValue(EnumTypeInfo<TMode>(), "MDTHIRD"), 2);
  EXPECT_EQ(GetEnumValue(EnumTypeInfo<TMode>(), "x"), -1);
  EXPECT_EQ(EnumName(mdFirst), "mdFirst");
}

TEST(Rtti, DefaultValues) {
  TTextExport e;
  auto isDefault = [&](const char* name) { return IsDefaultValue(e, *GetPropInfo(e, name)); };
  // FileName, Margin, Columns, Header and Source have no declared default; they pass because they
  // are empty, zero or null.
  for (const char* name : {"FileName", "Layout", "Options", "RightToLeft", "Color", "Margin", "Big", "Charset",
                           "Columns", "Header", "Source", "Separator"})
    EXPECT_TRUE(isDefault(name)) << name;
  // Without a declared default an ordinal is always written; so is an object holding one.
  EXPECT_FALSE(isDefault("RecordCount"));
  // FourDigitYear is the member without a default, which keeps the whole DataFormats object from
  // counting as default.
  EXPECT_FALSE(isDefault("DataFormats"));

  SetPropText(e, "Layout", "mdFirst");  // the base's default, not this class's
  SetPropText(e, "Options", "[]");
  SetPropText(e, "Color", "clRed");
  SetPropText(e, "Separator", ";");
  e.Columns().Add();
  e.Header().Add("x");
  for (const char* name : {"Layout", "Options", "Color", "Separator", "Columns", "Header"})
    EXPECT_FALSE(isDefault(name)) << name;

  // An object is default when all its stored properties are.
  THolder h;
  const TPropInfo& font = *GetPropInfo(h, "Font");
  EXPECT_TRUE(IsDefaultValue(h, font));
  // The change is made through a nested path, and the test then asks about the owning Font
  // property, whose answer must follow its parts.
  SetPropText(h, "Font.Style", "[fsBold]");
  EXPECT_FALSE(IsDefaultValue(h, font));
  EXPECT_FALSE(GetPropInfo(e, "RecordCount")->Stored);
}

TEST(Rtti, SetsAsText) {
  const TEnumTypeInfo& t = EnumTypeInfo<TXOption>();
  EXPECT_EQ(SetToString(t, 0b101), "[xoAlpha,xoGamma]");
  // The third argument leaves out the brackets.
  EXPECT_EQ(SetToString(t, 0b101, false), "xoAlpha,xoGamma");
  EXPECT_EQ(StringToSet(t, " [ xoGamma , xoalpha ] "), 0b101u);
  EXPECT_EQ(StringToSet(t, ""), 0u);
  // StringToSet raises EConvertError, while through SetPropText bad set text arrives as an
  // EPropertyError that names the property.
  EXPECT_THROW(StringToSet(t, "[xoAlpha"), EConvertError);
}

TEST(Rtti, EnumPrefixlessNamesMustBeUnambiguous) {
  // The prefix is the lower-case start of each name. "Two" fits abTwo alone and gives 2; "One"
  // fits both abOne and cdOne, so it gives -1, and only a full name such as "cdone" picks one of
  // them.
  TEnumTypeInfo t("TAmb", "abOne, cdOne, abTwo");
  EXPECT_EQ(t.Parse("Two"), 2);
  EXPECT_EQ(t.Parse("One"), -1);
  EXPECT_EQ(t.Parse("cdone"), 1);
  EXPECT_EQ(t.Count(), 3);
  // An index past the last member gives an empty name and does not throw.
  EXPECT_EQ(t.NameOf(3), "");
}

}  // namespace
}  // namespace dvl
