// What a user finds out from the command itself: the properties --set takes, suggestions for
// misspelt names, the manual page, the bash completion, and clear words for a file that is
// not a specification and for a table the database lacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "command_runner.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Rtti.h"

using namespace dvl;
using namespace dvl::test;

namespace {

// The cells of a listing line: the text between runs of two blanks or more.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // The -1 passed to the iterator asks for the text between matches. A single blank stays inside
  // its cell, so "A B  C" gives "A B" and "C".
  static const std::regex gap("  +");
  for (std::sregex_token_iterator i(line.begin(), line.end(), gap, -1), end; i != end; ++i) cells.push_back(*i);
  return cells;
}

// What the registry says of one property of a new component.
struct TRegistered {
  const TPropInfo* Prop;
  std::string Text;  // its value as GetPropText gives it
};

// The registry's properties of an object, owned objects by dotted path.
void Registered(TPersistent& object, const std::string& prefix, std::map<std::string, TRegistered>& out) {
  // An object property gets no entry of its own, only its members do. For DataFormats the call
  // goes down with the prefix "DataFormats.", which yields paths such as
  // "DataFormats.DateSeparator", the same form that --set takes.
  for (const TPropInfo* p : GetPropList(object)) {
    if (p->Kind == pkObject)
      Registered(*p->GetObject(object), prefix + p->Name + ".", out);
    else
      out[prefix + p->Name] = {p, GetPropText(object, p->Name)};
  }
}

// Compares `dravolin properties [-f format]` with the registry of a new component of that
// format, and returns the listed default of every ordinal and float property (what --set
// must take back).
std::map<std::string, std::string> CheckListing(const std::string& format, TDravolinBaseComponent& component) {
  // The checks in here are EXPECT and not ASSERT, because a fatal assertion can only be used in a
  // function returning void.
  SCOPED_TRACE(format.empty() ? "every format" : format);
  TScratchDir dir;
  std::vector<std::string> args{"properties"};
  if (!format.empty()) args.insert(args.end(), {"-f", format});
  const TCommandResult r = RunCommand(args, dir.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::map<std::string, TRegistered> registry;
  Registered(component, "", registry);

  std::vector<std::string> lines = Lines(r.Out);
  // The header row fixes the column order that the indexes below rely on: 0 is the path, 3 the
  // default and 4 the values. With no output at all, at(0) throws and the test fails.
  EXPECT_EQ(Cells(lines.at(0)), (std::vector<std::string>{"PROPERTY", "TYPE", "OPTION", "DEFAULT", "VALUES"}));
  std::set<std::string> listed;
  std::map<std::string, std::string> defaults;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    EXPECT_EQ(cells.size(), 5u) << lines[i];
    // A row of another width cannot be indexed by column. It has already been reported, and its
    // path also stays out of listed, so the comparison of the sets at the end fails too.
    if (cells.size() != 5) continue;
    const std::string& path = cells[0];
    // The path is recorded before the lookup, so listed holds unregistered names as well.
    listed.insert(path);
    const auto found = registry.find(path);
    if (found == registry.end()) {
      ADD_FAILURE() << "listed but not registered: " << path;
      continue;
    }
    const TPropInfo& p = *found->second.Prop;
    const std::string& shown = cells[3];
    // Numbers, enumerations and the like are shown exactly as GetPropText writes them. Read-only
    // ones are compared too but kept out of the result, because the caller passes each returned
    // pair to --set.
    if (p.IsOrdinal() || p.Kind == pkFloat) {
      EXPECT_EQ(shown, found->second.Text) << path;
      if (!p.IsReadOnly()) defaults[path] = shown;
    } else if (p.Kind == pkString && path != "FileName" &&  // FileName starts in the program's folder
               found->second.Text.find_first_of("\t\r\n\\") == std::string::npos) {
      EXPECT_EQ(shown, "\"" + found->second.Text + "\"") << path;
    }
    if (p.Kind == pkEnum || p.Kind == pkSet) {
      // Each name only has to occur somewhere in the values cell, so its order and separators are
      // free.
      for (const std::string& name : p.EnumType->Names()) EXPECT_NE(cells[4].find(name), std::string::npos) << path;
    }
  }
  std::set<std::string> expected;
  for (const auto& [path, info] : registry) expected.insert(path);
  // Comparing whole sets catches both a registered property that the list leaves out and a listed
  // one that is not registered.
  EXPECT_EQ(listed, expected);
  return defaults;
}

TEST(CommandDiscover, PropertiesListsTheRegistryOfEachFormat) {
  TDravolinBaseComponent base;
  CheckListing("", base);
  int formats = 0;
  for (int i = 0; i < TableTypeCount; ++i) {
    const auto type = static_cast<TTableTypeExport>(i);
    // Table types without an export format have no name to pass to -f and are skipped.
    if (FindExportFormat(type) == nullptr) continue;
    ++formats;
    // The temporary exporter lives until the end of this statement, so the reference stays valid
    // for the whole check.
    CheckListing(FormatCommandName(type), *CreateExporter(type));
  }
  // Guards against a loop that skipped nearly everything and so proved nothing.
  EXPECT_GT(formats, 3);

  // The text format's own properties, control characters visible, the options that set them.
  TScratchDir dir;
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : Lines(RunCommand({"properties", "-f", "text"}, dir.Path()).Out))
    rows[Cells(line)[0]] = Cells(line);
  // The expected cell is four characters long: a quote, a backslash, the letter t and a quote. A
  // real tab in the listing would fail here.
  EXPECT_EQ(rows["Separator"][3], "\"\\t\"");
  EXPECT_EQ(rows["RecordSeparator"][3], "\"\\r\\n\"");
  EXPECT_EQ(rows["CharacterSet"][2], "--charset");
  EXPECT_EQ(rows["ExportStyle.Style"][2], "--style");
  EXPECT_EQ(rows["DataFormats.DateSeparator"][1], "character");
}

TEST(CommandDiscover, SetTakesEveryListedPropertyWithItsListedValue) {
  // Each ordinal property of the SQL format set through --set to the value the list shows:
  // no path and no value of the list is refused as bad usage.
  auto sql = CreateExporter(teSQL);
  const std::map<std::string, std::string> defaults = CheckListing("sql", *sql);
  // With a nearly empty map the export below would pass without testing --set.
  ASSERT_GT(defaults.size(), 20u);
  std::vector<std::string> args{"export", "-f", "sql", "-o", "x.sql"};
  // Each pair is one argument, such as "Name=value". No shell is involved, so blanks and special
  // characters in a value arrive unchanged.
  for (const auto& [path, value] : defaults) args.insert(args.end(), {"--set", path + "=" + value});
  TScratchDir dir;
  const TCommandResult r = RunCommand(args, dir.Path());
  // Only status 2, bad usage, counts as a failure here; the export itself need not succeed.
  EXPECT_NE(r.Status, 2) << r.Err;
}

TEST(CommandDiscover, MisspeltNamesGetTheNearestSuggested) {
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::vector<std::string> Contains;
    std::vector<std::string> Lacks;  // internal names that the documented words replace
  };
  // Status 2 stands for a wrong command line, status 1 for a well-formed one whose table does not
  // exist. The --colour row is the counterexample: nothing is close enough, so no suggestion may
  // appear.
  const std::vector<TCase> cases = {
      {{"exprt"}, 2, {"unknown command \"exprt\" (did you mean export?)"}, {}},
      {{"--verison"}, 2, {"did you mean --version?"}, {}},
      {{"spec", "shwo", "x.dvl"}, 2, {"did you mean show?"}, {}},
      {{"export", "--tabel", "orders"}, 2, {"unknown option --tabel (did you mean --table?)"}, {}},
      {{"export", "--rowsperfile", "3"}, 2, {"did you mean --rows-per-file?"}, {}},
      {{"export", "--colour"}, 2, {"unknown option --colour"}, {"did you mean"}},
      {{"export", "-f", "jsn"}, 2, {"unknown format \"jsn\" (did you mean json?)"}, {}},
      {{"properties", "-f", "htm"}, 2, {"did you mean html?"}, {}},
      {{"properties", "--fromat", "html"}, 2, {"did you mean --format?"}, {}},
      {{"export", "--set", "Seperator=,"}, 2, {"Unknown property \"Seperator\"", "did you mean Separator?"}, {}},
      {{"export", "--set", "DataFormats.DateSeperator=-"}, 2, {"did you mean DataFormats.DateSeparator?"}, {}},
      {{"export", "--set", "Layout=Tabular"}, 2, {"did you mean TabularForm?"}, {}},
      {{"export", "--charset", "utf9"},
       2,
       {"--charset utf9: expected one of utf-8, utf-16, ansi, oem, ebcdic (did you mean utf-8?)"},
       {"csUTF8", "csANSI_WINDOWS"}},
      {{"export", "--layout", "tabulr"}, 2, {"columnar, reversed, tabular (did you mean tabular?)"}, {"elTabularForm"}},
      {{"export", "--style", "brik"}, 2, {"normal", "marine", "did you mean brick?"}, {"esBrick"}},
      {{"export", "--option", "FieldMsk=on"}, 2, {"unknown option \"FieldMsk\" (did you mean FieldMask?)"}, {}},
      {{"export", "--columns", "Company,Cty"}, 2, {"no field \"Cty\" (did you mean City?)", "CustomerID"}, {}},
      {{"export", "--table", "custmers"},
       1,
       {"the bundled sample database has no table \"custmers\" (did you mean customers?)",
        "its tables: customers, order_items, orders, products", "--db FILE --table NAME"},
       {}},
  };
  TScratchDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
    const TCommandResult r = RunCommand(c.Args, dir.Path());
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    // The message must be the whole of stderr, on one line, with no usage text after it.
    EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
    for (const std::string& part : c.Contains) EXPECT_NE(r.Err.find(part), std::string::npos) << r.Err;
    for (const std::string& part : c.Lacks) EXPECT_EQ(r.Err.find(part), std::string::npos) << r.Err;
  }
  // The documented words are still taken, and so are the names --set uses.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--charset", "utf8"}, {"--charset", "csUTF8"}, {"--layout", "Tabular"}, {"--style", "brick"}}) {
    // Each run writes the same o.txt again, so only the status tells whether the spelling was
    // accepted.
    std::vector<std::string> full{"export", "--table", "orders", "-o", "o.txt", "--quiet"};
    full.insert(full.end(), args.begin(), args.end());
    const TCommandResult r = RunCommand(full, dir.Path());
    EXPECT_EQ(r.Status, 0) << args[1] << ": " << r.Err;
  }
}

TEST(CommandDiscover, MissingTableOfTheUsersDatabaseNamesTheFile) {
  TScratchDir dir;
  const std::string db = dir / "shop.db";
  // The copy has a name of its own, so the messages below can be told apart from those about the
  // bundled sample.
  std::filesystem::copy_file(std::string(DVL_BINARY_DIR) + "/sample.db", db);
  const TCommandResult r =
      RunCommand({"export", "--db", db, "--table", "Orders", "-o", "o.txt", "--quiet"}, dir.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;  // table names ignore case, as SQLite does
  const TCommandResult e = RunCommand({"export", "--db", db, "--table", "invoices", "-o", "o.txt"}, dir.Path());
  EXPECT_EQ(e.Status, 1);
  EXPECT_NE(e.Err.find("the database " + db + " has no table \"invoices\"; its tables: customers"), std::string::npos)
      << e.Err;
  // The tables are the sample's, but the message must speak of the user's file alone.
  EXPECT_EQ(e.Err.find("sample"), std::string::npos) << e.Err;
}

TEST(CommandDiscover, AFileThatIsNotASpecificationIsRefused) {
  TScratchDir dir;
  // Three ways to be no specification: other data, no content at all, and key=value lines without
  // a section header above them.
  WriteBytes(dir / "data.dvl", "CustomerID,Company\n1,Riverside\n");
  WriteBytes(dir / "empty.dvl", "");
  WriteBytes(dir / "nosection.dvl", "TableType=Text\nSpecification=x\n");
  for (const char* file : {"data.dvl", "empty.dvl", "nosection.dvl"}) {
    SCOPED_TRACE(file);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"spec", "show", file}, {"export", "--spec", file, "-o", "out.txt"}}) {
      const TCommandResult r = RunCommand(args, dir.Path());
      EXPECT_EQ(r.Status, 2) << r.Err;
      // The file is given by its bare name, yet the message must contain its full path.
      EXPECT_NE(r.Err.find(dir / file + " is not a specification file"), std::string::npos) << r.Err;
      EXPECT_EQ(r.Out, "");
    }
    // The refusal must come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
  // A saved one still loads.
  ASSERT_EQ(RunCommand({"export", "-o", "a.txt", "--save-spec", "good.dvl", "--quiet"}, dir.Path()).Status, 0);
  EXPECT_EQ(RunCommand({"spec", "show", "good.dvl"}, dir.Path()).Status, 0);
  EXPECT_EQ(RunCommand({"export", "--spec", "good.dvl", "-o", "b.txt", "--quiet"}, dir.Path()).Status, 0);
}

// The options that `export --help` describes (its entries "  -f, --format FORMAT  ...").
std::vector<std::string> HelpOptions(const std::string& help) {
  std::vector<std::string> options;
  // An entry starts after exactly two blanks, so the deeper indented lines of a description do not
  // match. "  -f, --format FORMAT" gives -f as group 1 and --format as group 3.
  static const std::regex entry(R"(^  (-[-a-z]+)(, (-[-a-z]+))?)");
  for (const std::string& line : Lines(help)) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    options.push_back(m[1]);
    // An option with a single spelling leaves group 3 unmatched and adds one name.
    if (m[3].matched) options.push_back(m[3]);
  }
  return options;
}

TEST(CommandDiscover, ManPageRendersAndDescribesEveryOption) {
  TScratchDir dir;
  const TCommandResult r = RunCommand({"--man"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  WriteBytes(dir / "dravolin.1", r.Out);
  // The page the build writes for installing is the same.
  EXPECT_EQ(ReadBytes(std::string(DVL_BINARY_DIR) + "/apps/dravolin/dravolin.1"), r.Out);

  // groff finds nothing to warn about (-ww: all warnings), and man renders the page.
  const std::string groff = "groff -man -Tutf8 -ww -z " + dir / "dravolin.1" + " 2> " + dir / "groff.err";
  EXPECT_EQ(std::system(groff.c_str()), 0);
  // groff can warn and still end with status 0, so its error output has to be empty as well.
  EXPECT_EQ(ReadBytes(dir / "groff.err"), "");
  // The fixed width keeps the line breaks the same on every terminal; the longer phrases looked
  // for below must not be split across lines.
  const std::string man = "MANWIDTH=100 man -l " + dir / "dravolin.1" + " > " + dir / "man.out 2> " + dir / "man.err";
  ASSERT_EQ(std::system(man.c_str()), 0) << ReadBytes(dir / "man.err");
  const std::string page = ReadBytes(dir / "man.out");
  for (const char* part :
       {"NAME\n       dravolin - exports tabular data", "SYNOPSIS\n       dravolin export [SOURCE]",
        "dravolin properties [-f FORMAT]", "DRAVOLIN PROPERTIES", "EXIT STATUS\n       0      done",
        "--charset utf-8|utf-16|ansi|oem|ebcdic", "dravolin export --spec customers.dvl -o again.csv"})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;

  const std::vector<std::string> options = HelpOptions(RunCommand({"export", "--help"}, dir.Path()).Out);
  // If the pattern in HelpOptions stopped matching, the loop below would have nothing to check and
  // would pass.
  EXPECT_GT(options.size(), 25u);
  // An entry is the option at an indent of seven blanks, alone or after another spelling, as in
  // "-f, --format". The character required after it keeps --table from being satisfied by a longer
  // name that begins the same way.
  for (const std::string& o : options)
    EXPECT_TRUE(std::regex_search(page, std::regex("\n {7}(-[-a-z]+, )?" + o + "[ ,\n]"))) << o << " has no entry";
}

TEST(CommandDiscover, BashCompletionIsValidAndCompletes) {
  TScratchDir dir;
  const TCommandResult r = RunCommand({"--bash-completion"}, dir.Path());
  ASSERT_EQ(r.Status, 0) << r.Err;
  WriteBytes(dir / "dravolin.bash", r.Out);
  EXPECT_EQ(ReadBytes(std::string(DVL_BINARY_DIR) + "/apps/dravolin/dravolin.bash"), r.Out);
  // With -n bash only parses the script and runs none of it.
  EXPECT_EQ(std::system(("bash -n " + dir / "dravolin.bash").c_str()), 0);

  // Each case: the words of the command line, the last one being completed, and the words
  // offered. compopt works only inside a real completion, so the test stands in for it.
  struct TCase {
    std::vector<std::string> Words;
    std::string Offered;
  };
  // The words with a separate "=" follow bash, which splits the line at that sign before a
  // completion function sees it. An empty Offered means that nothing may be suggested, as for a
  // value or an SQL text that the user has to write.
  const std::vector<TCase> cases = {
      {{"ex"}, "export"},
      {{"pro"}, "properties"},
      {{"--ver"}, "--version"},
      {{"export", "--ta"}, "--table"},
      {{"export", "--q"}, "--qualifier --quiet"},
      {{"export", "-f", "js"}, "json"},
      {{"export", "--format", "=", "ht"}, "html"},
      {{"export", "--charset", "u"}, "utf-8 utf-16"},
      {{"export", "--layout", ""}, "columnar reversed tabular"},
      {{"export", "--style", "ma"}, "maple marine"},
      {{"export", "--set", "DataFormats.DateS"}, "DataFormats.DateSeparator="},
      {{"export", "--set", "DNTem"}, "DNTemplate="},  // a property of one format only
      {{"export", "--set", "DataFormats.DateSeparator", "=", ""}, ""},
      {{"export", "--sql", "SEL"}, ""},
      {{"export", "--table", "orders", "--ti"}, "--title"},
      {{"properties", "-f", "x"}, "xls xml xlsx"},
      {{"properties", "-"}, "-f --format --help"},
      {{"spec", "s"}, "show"},
      {{"help", "f"}, "formats"},
  };
  // All cases run in one shell that loads the completion once, so COMPREPLY is emptied before each
  // call to keep the offers of one case out of the next.
  std::string script = "compopt() { :; }\nsource " + dir / "dravolin.bash" + "\n";
  for (const TCase& c : cases) {
    std::string words = "dravolin";
    // The quotes keep an empty last word as a word of its own: "export", "--layout", "" becomes
    // dravolin 'export' '--layout' ''. A word in the table must not contain a single quote.
    for (const std::string& w : c.Words) words += " '" + w + "'";
    // The program name is word 0, so the number of the other words is also the index of the last
    // one, 3 in the example above. Each case prints exactly one line with its offers joined by
    // blanks, an empty line when there are none.
    script += "COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(c.Words.size()) +
              "; COMPREPLY=(); _dravolin; echo \"${COMPREPLY[*]}\"\n";
  }
  WriteBytes(dir / "complete.sh", script);
  ASSERT_EQ(std::system(("bash " + dir / "complete.sh" + " > " + dir / "offered 2> " + dir / "errors").c_str()), 0);
  EXPECT_EQ(ReadBytes(dir / "errors"), "");
  const std::vector<std::string> offered = Lines(ReadBytes(dir / "offered"));
  // Results are matched to cases by position, so a missing or extra line has to stop the test
  // before the indexing below.
  ASSERT_EQ(offered.size(), cases.size()) << ReadBytes(dir / "offered");
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(offered[i], cases[i].Offered) << cases[i].Words.back();
}

TEST(CommandDiscover, InstallPutsTheCommandWithItsPageCompletionAndSample) {
  TScratchDir dir;
  // The prefix lies inside the scratch folder, so nothing is installed on the system and the
  // destructor removes it all. Both output streams go to the log, which is shown if the step
  // fails.
  const std::string install = "cmake --install " + std::string(DVL_BINARY_DIR) + " --prefix " + dir / "usr" + " > " +
                              dir / "install.log 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << ReadBytes(dir / "install.log");
  for (const char* file : {"usr/bin/dravolin", "usr/share/man/man1/dravolin.1",
                           "usr/share/bash-completion/completions/dravolin", "usr/share/dravolin/sample.db"})
    EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
  // The installed command finds its sample database.
  const std::string run = "cd " + dir.Path() + " && usr/bin/dravolin export --table orders -o orders.txt --quiet";
  // A shell starts the installed copy by its relative path, since RunCommand would start the one
  // at CommandPath(). No --db is given, so the orders table has to come from the sample database.
  EXPECT_EQ(std::system(run.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "orders.txt"));
}

}  // namespace
