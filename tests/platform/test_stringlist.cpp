/*
 * Drives TStringList through its text, name/value, delimited, search, sorting, editing,
 * notification and encoding calls, and compares the resulting lines with literal expectations.
 * Fill sets a list up and Lines copies it out, so one comparison covers both content and order.
 * Many tests carry state forward: an index expected late in a test depends on the adds, deletes
 * and settings before it, so steps cannot be reordered freely. Table-driven cases make a new list
 * for each row, which keeps settings from leaking between rows. The encoding tests compare exact
 * bytes, then load them again to check which encoding was recognised.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/Codepage.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

using namespace dvl;

namespace {

std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list.Get(i));
  return v;
}

// Clears first, so a list can be refilled and its indices start at 0 again.
void Fill(TStrings& list, std::initializer_list<const char*> items) {
  list.Clear();
  for (const char* s : items) list.Add(s);
}

using V = std::vector<std::string>;

}  // namespace

// The break is written after the last line too, and an empty line adds just its break. That makes
// {"a", "", "b"} three breaks rather than two.
TEST(StringListText, JoinsWithCrLfAfterEveryLine) {
  TStringList l;
  EXPECT_EQ(l.Text(), "");
  Fill(l, {"a", "", "b"});
  EXPECT_EQ(l.Text(), "a\r\n\r\nb\r\n");
  l.SetLineBreak("|");
  EXPECT_EQ(l.Text(), "a||b|");
}

TEST(StringListText, SplitsAtCrLfLfOrCr) {
  struct Case {
    const char* text;
    V lines;
  };
  // A break ends a line rather than opening a new one, so "a\r\nb" and "a\r\nb\r\n" both give two
  // lines, while "\n" alone gives one empty line. CR LF is taken as a pair where possible: in
  // "a\r\r\nb" the first CR ends "a" and the following CR LF ends an empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {" x \t", {" x \t"}},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control characters, so CR and LF can be told apart in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Lines(l), c.lines);
  }
  TStringList custom;
  // A custom break replaces the usual ones: CR LF becomes ordinary text inside "b\r\nc". The
  // closing "||" still adds no empty line.
  custom.SetLineBreak("||");
  custom.SetText("a||b\r\nc||");
  EXPECT_EQ(Lines(custom), (V{"a", "b\r\nc"}));
}

TEST(StringListValues, NamesAndValues) {
  TStringList l;
  Fill(l, {"Title=Orders", "plain line", "Sep==", "Path=a=b"});
  EXPECT_EQ(l.Names(0), "Title");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.ValueFromIndex(1), "");
  EXPECT_EQ(l.Values("title"), "Orders");  // names ignore case
  EXPECT_EQ(l.Values("Sep"), "=");
  EXPECT_EQ(l.Values("Path"), "a=b");       // split at the first separator
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.IndexOfName("PATH"), 3);
  // A line without a separator has no name, so even its whole text is not found.
  EXPECT_EQ(l.IndexOfName("plain line"), -1);

  l.SetValues("TITLE", "Customers");  // replaces, with the name as given
  EXPECT_EQ(l[0], "TITLE=Customers");
  // An unknown name is appended; four lines exist, so the new one gets index 4.
  l.SetValues("New", "1");
  EXPECT_EQ(l[4], "New=1");
  l.SetValues("Sep", "");  // an empty value deletes the line
  EXPECT_EQ(Lines(l), (V{"TITLE=Customers", "plain line", "Path=a=b", "New=1"}));
  // Deleting "Sep" moved "Path" from index 3 to 2. The name is kept and everything after the first
  // separator goes, so "Path=a=b" becomes "Path=c".
  l.SetValueFromIndex(2, "c");
  EXPECT_EQ(l[2], "Path=c");
  l.AddPair("k", "v");
  EXPECT_EQ(l[4], "k=v");

  // The separator is applied when a name is looked up. "k=v" contains no ':' and therefore has no
  // name any more, although the line is still in the list.
  l.SetNameValueSeparator(':');
  l.Add("Host:example");
  EXPECT_EQ(l.Values("host"), "example");
  EXPECT_EQ(l.Values("k"), "");
}

TEST(StringListDelimited, Writing) {
  struct Case {
    V items;
    const char* comma;
  };
  // An item is quoted when it holds a blank, a tab, the delimiter or a quote, and inner quotes are
  // doubled; letters such as ü need none. A lone empty item is written as a quoted empty string,
  // because plain empty text already stands for an empty list. Beside other items an empty one is
  // simply nothing after the comma.
  const Case cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "say \"hi\"", ""}, "\"a b\",\"c,d\",\"say \"\"hi\"\"\","},
      {{""}, "\"\""},
      {{}, ""},
      {{"tab\there", "Grüße"}, "\"tab\there\",Grüße"},
  };
  for (const Case& c : cases) {
    TStringList l;
    for (const std::string& s : c.items) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.comma);
  }
  TStringList l;
  Fill(l, {"a b", "c;d", "it's"});
  l.SetDelimiter(';');
  l.SetQuoteChar('\'');
  EXPECT_EQ(l.DelimitedText(), "'a b';'c;d';'it''s'");
  // Strict mode stops blanks from forcing quotes, so "a b" is written bare. The delimiter in "c;d"
  // and the quote character in "it's" still force them.
  l.SetStrictDelimiter(true);
  EXPECT_EQ(l.DelimitedText(), "a b;'c;d';'it''s'");
  EXPECT_EQ(l.CommaText(), "\"a b\",c;d,it's");  // CommaText ignores the list's settings
}

TEST(StringListDelimited, Reading) {
  struct Case {
    const char* text;
    bool strict;
    V items;
  };
  // Without strict mode a blank also ends an item, blanks around a comma add no empty items, and
  // text right after a closing quote starts a new item: "a"b gives a and b. An unclosed quote runs
  // to the end of the text, commas included. Strict mode splits at the delimiter alone and keeps
  // blanks. In both modes a trailing comma yields a final empty item.
  const Case cases[] = {
      {"a,b,c", false, {"a", "b", "c"}},
      {"  a , b c,\"d \"\"q\"\" e\",,", false, {"a", "b", "c", "d \"q\" e", "", ""}},  // blanks separate too
      {"\"unclosed, rest", false, {"unclosed, rest"}},
      {"\"a\"b,c", false, {"a", "b", "c"}},
      {"a, b c,", true, {"a", " b c", ""}},
      {"\"x,y\",z", true, {"x,y", "z"}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList l;
    l.SetStrictDelimiter(c.strict);
    l.SetDelimitedText(c.text);
    EXPECT_EQ(Lines(l), c.items);
  }
  TStringList l;
  // Comma text is read with a comma whatever the list's delimiter is, so "2;3" stays whole, and
  // the delimiter is ';' again afterwards.
  l.SetDelimiter(';');
  l.SetCommaText("1,2;3");
  EXPECT_EQ(Lines(l), (V{"1", "2;3"}));
  EXPECT_EQ(l.Delimiter(), ';');
}

TEST(StringListSearch, IndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList l;
  // Folding covers letters outside ASCII (Ä and ä), and the whole line must match: neither a
  // shorter nor a longer text is found.
  Fill(l, {"Alpha", "ÄRGER", "beta"});
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  EXPECT_EQ(l.IndexOf("ärger"), 1);
  EXPECT_EQ(l.IndexOf("Beta"), 2);
  EXPECT_EQ(l.IndexOf("alph"), -1);
  EXPECT_EQ(l.IndexOf("alphaX"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ALPHA"), -1);
  EXPECT_EQ(l.IndexOf("Alpha"), 0);
}

TEST(StringListSorted, OrderDuplicatesAndFind) {
  TStringList l;
  Fill(l, {"b", "C", "a", "B"});
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (V{"a", "b", "B", "C"}));  // equal ignoring case: kept in order
  int index = -1;
  EXPECT_TRUE(l.Find("c", index));
  EXPECT_EQ(index, 3);
  // On a miss, Find gives the place where the text would be inserted: "bb" belongs between "B" at
  // 2 and "C" at 3. That is the same 3 as for the hit on "c", so only the return value tells them
  // apart.
  EXPECT_FALSE(l.Find("bb", index));
  EXPECT_EQ(index, 3);

  EXPECT_EQ(l.Add("A"), 0);  // dupIgnore: the existing index, nothing added
  EXPECT_EQ(l.Count(), 4);
  l.SetDuplicates(dupError);
  EXPECT_THROW(l.Add("c"), EStringListError);
  l.SetDuplicates(dupAccept);
  // An accepted duplicate goes behind the line it equals: "A" lands at 1, after "a".
  EXPECT_EQ(l.Add("A"), 1);
  EXPECT_EQ(l.Add("d"), 5);
  EXPECT_EQ(Lines(l), (V{"a", "A", "b", "B", "C", "d"}));

  // Calls that choose a position themselves are refused while the list is sorted, since they could
  // break its order. The unary plus turns each lambda into a plain function pointer; without it
  // the four would have different types and could not share one braced list.
  for (auto op : {+[](TStringList& s) { s.Insert(0, "x"); }, +[](TStringList& s) { s.Put(0, "x"); },
                  +[](TStringList& s) { s.Exchange(0, 1); }, +[](TStringList& s) { s.Move(0, 1); }})
    EXPECT_THROW(op(l), EStringListError);

  l.SetCaseSensitive(true);  // re-sorts: lower case before upper case
  EXPECT_EQ(Lines(l), (V{"a", "A", "b", "B", "C", "d"}));
  EXPECT_EQ(l.IndexOf("B"), 3);
  EXPECT_EQ(l.IndexOf("c"), -1);
  // The list above was already in the expected order, so this one starts with upper case first and
  // shows that the sort itself puts "a" before "A".
  TStringList u;
  Fill(u, {"B", "b", "A", "a"});
  u.SetCaseSensitive(true);
  u.Sort();
  EXPECT_EQ(Lines(u), (V{"a", "A", "b", "B"}));
}

TEST(StringListEditing, ObjectsFollowTheirLines) {
  TStringList l;
  // The objects are the numbers 100 to 103 dressed as pointers; they are only compared, never
  // dereferenced.
  for (std::intptr_t i = 0; i < 4; ++i) l.AddObject("item" + std::to_string(i), reinterpret_cast<void*>(i + 100));
  // By item number the order goes 0123, then 3120 after the exchange, 3210 after the move and 210
  // after the delete.
  l.Exchange(0, 3);
  l.Move(1, 2);
  l.Delete(0);
  EXPECT_EQ(Lines(l), (V{"item2", "item1", "item0"}));
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(l.Objects(0)), 102);
  EXPECT_EQ(l.IndexOfObject(reinterpret_cast<void*>(101)), 1);
  l.Put(2, "zero");
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(l.Objects(2)), 100);  // keeps its object

  // The callback gets two indices into the list, not two strings. Sizes are cast to int before
  // subtracting so that a shorter line gives a negative result.
  l.CustomSort([](const TStringList& s, int a, int b) {
    return static_cast<int>(s[a].size()) - static_cast<int>(s[b].size());
  });
  EXPECT_EQ(Lines(l), (V{"zero", "item2", "item1"}));  // equal lengths keep their order

  // Assign replaces the old line and the settings as well: ':' arrives from the source, and the
  // ';' set here gives way to the source's ','.
  TStringList copy;
  copy.Add("gone");
  copy.SetDelimiter(';');
  l.SetNameValueSeparator(':');
  copy.Assign(l);
  EXPECT_EQ(Lines(copy), Lines(l));
  EXPECT_EQ(copy.Objects(1), l.Objects(1));
  EXPECT_EQ(copy.NameValueSeparator(), ':');
  EXPECT_EQ(copy.Delimiter(), ',');
  EXPECT_TRUE(copy.Equals(l));
  // Adding a list to itself must stop at the original three lines; a loop that kept rereading the
  // growing count would never end.
  copy.AddStrings(copy);
  EXPECT_EQ(copy.Count(), 6);

  try {
    l.Delete(5);
    ADD_FAILURE() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  EXPECT_THROW(l.Get(-1), EStringListError);
  // Insert accepts an index equal to the count, which appends. With three lines, 3 is valid and 4
  // is not.
  EXPECT_THROW(l.Insert(4, "x"), EStringListError);
  EXPECT_NO_THROW(l.Insert(3, "at the end"));
}

TEST(StringListEvents, UpdatesBracketNotifications) {
  TStringList l;
  int changing = 0, changed = 0;
  l.OnChanging = [&](TStringList&) { ++changing; };
  l.OnChange = [&](TStringList& sender) {
    EXPECT_EQ(&sender, &l);
    ++changed;
  };
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  // Nested updates count as one: two changes inside raise a single pair of events, and OnChange
  // waits for the outermost EndUpdate.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("c");
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(changed, 2);
  l.EndUpdate();
  EXPECT_EQ(changing, 3);
  EXPECT_EQ(changed, 3);
  l.SetText("x\r\ny\r\nz");
  EXPECT_EQ(changed, 4);
}

TEST(StringListEncoding, SaveLoadRoundTrips) {
  SetAnsiCodePage(1252);
  struct Case {
    TTextEncoding enc;
    std::string bytes;  // of the saved list {"Grüße €", "x"}
  };
  // Literals are split, as in "\xDF" "e", because a hex escape would otherwise swallow the
  // following e. The UTF-16 text contains NUL bytes and needs its length given: a 2-byte mark plus
  // 12 units of 2 bytes makes 26.
  const Case cases[] = {
      {encANSI, "Gr\xFC\xDF" "e \x80\r\nx\r\n"},
      {encUTF8, "\xEF\xBB\xBFGrüße €\r\nx\r\n"},
      {encUTF8NoBOM, "Grüße €\r\nx\r\n"},
      {encUnicode, std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0 \0\xAC\x20\r\0\n\0x\0\r\0\n\0", 26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.enc));
    TStringList l;
    Fill(l, {"Grüße €", "x"});
    TStringStream s;
    l.SaveToStream(s, c.enc);
    EXPECT_EQ(s.DataString(), c.bytes);
    // Loading: the mark decides; without one the given encoding is used.
    TStringList back;
    s.SetPosition(0);
    // For encUTF8 and encUnicode the fallback encANSI is wrong on purpose, which proves that the
    // mark wins. The unmarked UTF-8 is loaded as encUTF8, yet the list reports encUTF8NoBOM.
    back.LoadFromStream(s, c.enc == encUTF8NoBOM ? encUTF8 : encANSI);
    EXPECT_EQ(Lines(back), Lines(l));
    EXPECT_EQ(back.Encoding(), c.enc);
  }
}

TEST(StringListEncoding, SniffingAndRepair) {
  struct Case {
    std::string bytes;
    TTextEncoding fallback;
    V lines;
  };
  const Case cases[] = {
      {std::string("\xFE\xFF\0a\0\xE9\0\n", 8), encANSI, {"aé"}},                  // UTF-16BE mark
      {"a\xFF" "b\r\n", encUTF8, {"a\xEF\xBF\xBD" "b"}},                            // broken UTF-8
      {"\xEF\xBB\xBF" "a\xC3", encANSI, {"a\xEF\xBF\xBD"}},                         // marked, broken at the end
      {"caf\xE9", encANSI, {"café"}},
      {std::string("h\0i\0", 4), encUnicode, {"hi"}},                               // UTF-16LE without a mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TStringStream s(c.bytes);
    TStringList l;
    l.LoadFromStream(s, c.fallback);
    EXPECT_EQ(Lines(l), c.lines);
  }
  // Loading starts at the stream's position.
  TStringStream s("skip|one\r\ntwo");
  // "skip|" is five bytes long, so reading starts at the "o" of "one".
  s.SetPosition(5);
  TStringList l;
  l.LoadFromStream(s);
  EXPECT_EQ(Lines(l), (V{"one", "two"}));

  EXPECT_EQ(EncodeText("日本", encANSI, true), "??");  // not in code page 1252
  // Without the mark the output is ten units of two bytes, 20 in all, with no FF FE in front.
  l.SetWriteBOM(false);
  TStringStream out;
  l.SaveToStream(out, encUnicode);
  EXPECT_EQ(out.DataString(), std::string("o\0n\0e\0\r\0\n\0t\0w\0o\0\r\0\n\0", 20));
}

TEST(StringListEncoding, Files) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array, and
  // the path is built only afterwards.
  char tmpl[] = "/tmp/dvl_strings_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/spec.dvl";
  TStringList l;
  Fill(l, {"[Export]", "Title=Überschrift"});
  l.SaveToFile(path, encUnicode);
  TStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(Lines(back), Lines(l));
  EXPECT_EQ(back.Encoding(), encUnicode);
  back.Add("more");
  back.SaveToFile(path);  // in the encoding it was loaded in
  TStringList again;
  again.LoadFromFile(path);
  EXPECT_EQ(again.Count(), 3);
  EXPECT_EQ(again.Encoding(), encUnicode);
  EXPECT_THROW(again.LoadFromFile(std::string(tmpl) + "/none.dvl"), EFOpenError);
  std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}
