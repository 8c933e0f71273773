// The examples of the format pages in docs/ run as the pages show them.
//
// An example is marked by a line "<!-- example: NAME -->" and consists of the fenced blocks that
// follow it: input files (the info string names the file: "csv people.csv"; "sql NAME.db" runs
// the block's SQL into a new SQLite database of that name), one "sh" block holding one
// "dravolin export ..." command line, and the first block after it, which is the exact output
// file named by the command's -o. The page shows text with LF line ends; flags in the output
// block's info string say what the bytes have beyond that: "crlf" (every line ends in CR LF),
// "bom" (a UTF-8 byte-order mark first), "noeol" (no line end after the last line). A file that
// is no text (control characters, bytes that are not UTF-8) is shown as a "hex" block: per line
// an offset, 16 bytes in hexadecimal and the printable ones between bars.
//
// With DVL_DOCS_BLESS=1 in the environment the output blocks (and their flags) are rewritten
// from what the command wrote, so that pages follow a change of behaviour in one run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/apps/command_runner.h"

namespace fs = std::filesystem;
using dvl::test::ReadBytes;
using dvl::test::RunCommand;
using dvl::test::TScratchDir;
using dvl::test::WriteBytes;

namespace {

const fs::path kDocs = fs::path(DVL_SOURCE_DIR) / "docs";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---------------------------------------------------------------------------- command lines

// The words of a command line as a POSIX shell splits simple quoting: blanks separate words,
// '...' is literal, "..." keeps all but \" \\ (and refuses $ and `), a backslash outside quotes
// takes the next character as it is. Anything a shell would do more with (pipes, redirection,
// variables, globs, several commands) is refused, so that a page never shows a line that means
// something else in a real shell than here.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) throw std::runtime_error("a ' is not closed");
      word.append(line.substr(i + 1, end - i - 1));
      inWord = true;
      i = end;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= line.size()) throw std::runtime_error("a \" is not closed");
        const char d = line[i];
        if (d == '"') break;
        if (d == '$' || d == '`') throw std::runtime_error(std::string("\"") + d + "\" inside double quotes would expand");
        if (d == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else if (c == '\\') {
      if (i + 1 >= line.size()) throw std::runtime_error("the line ends in a backslash");
      word += line[++i];
      inWord = true;
    } else if (std::string_view("|&;<>()$`*?[]{}~!").find(c) != std::string_view::npos || (c == '#' && !inWord)) {
      throw std::runtime_error(std::string("unquoted \"") + c + "\" is shell syntax the example cannot use");
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The file the command writes: the value of -o FILE, --output FILE or --output=FILE.
std::string OutputFileOf(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) return args[i + 1];
    if (args[i].rfind("--output=", 0) == 0) return args[i].substr(9);
  }
  return {};
}

// ---------------------------------------------------------------------------- pages

struct TFence {
  std::size_t Open = 0, Close = 0;  // line indexes of the fence lines
  std::string Fence;                // the backticks of the opening line
  std::vector<std::string> Words;   // the info string's words: language, then file name or flags
  std::vector<std::string> Lines;   // the content
  bool Has(std::string_view flag) const {
    for (std::size_t i = 1; i < Words.size(); ++i)
      if (Words[i] == flag) return true;
    return false;
  }
};

struct TExample {
  fs::path Page;
  std::string Name;
  std::size_t Line = 0;  // of the marker, 0-based
  std::vector<TFence> Inputs;
  TFence Command, Output;
  std::string Where() const { return "docs/" + Page.filename().string() + ":" + std::to_string(Line + 1) + " (" + Name + ")"; }
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool IsFenceLine(const std::string& line) { return line.rfind("```", 0) == 0; }

// The fenced block that opens at line i (a line of three or more backticks and an info string).
TFence ReadFence(const std::vector<std::string>& lines, std::size_t i) {
  TFence f;
  f.Open = i;
  const std::size_t ticks = lines[i].find_first_not_of('`');
  f.Fence = lines[i].substr(0, ticks);
  f.Words = Words(ticks == std::string::npos ? std::string_view() : std::string_view(lines[i]).substr(ticks));
  for (std::size_t j = i + 1; j < lines.size(); ++j) {
    if (lines[j].rfind(f.Fence, 0) == 0 && lines[j].find_first_not_of('`') == std::string::npos) {
      f.Close = j;
      return f;
    }
    f.Lines.push_back(lines[j]);
  }
  throw std::runtime_error("the block opened at line " + std::to_string(i + 1) + " is not closed");
}

// Every example of a page. A marker is followed by its input blocks, the "sh" block and the
// output block; text between them is prose and is skipped.
std::vector<TExample> ReadExamples(const fs::path& page) {
  const std::vector<std::string> lines = SplitLines(ReadBytes(page.string()));
  std::vector<TExample> examples;
  const std::string marker = "<!-- example: ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsFenceLine(lines[i])) {
      i = ReadFence(lines, i).Close;
      continue;
    }
    if (lines[i].rfind(marker, 0) != 0) continue;
    TExample e;
    e.Page = page;
    e.Line = i;
    const std::size_t end = lines[i].find(" -->");
    if (end == std::string::npos) throw std::runtime_error("line " + std::to_string(i + 1) + ": the marker does not end in \" -->\"");
    e.Name = lines[i].substr(marker.size(), end - marker.size());
    bool haveCommand = false;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      if (lines[j].rfind(marker, 0) == 0 || lines[j].rfind("#", 0) == 0) break;
      if (!IsFenceLine(lines[j])) continue;
      TFence f = ReadFence(lines, j);
      j = f.Close;
      if (haveCommand) {
        e.Output = std::move(f);
        break;
      }
      if (!f.Words.empty() && f.Words[0] == "sh") {
        e.Command = std::move(f);
        haveCommand = true;
      } else {
        e.Inputs.push_back(std::move(f));
      }
    }
    if (!haveCommand || e.Output.Close == 0)
      throw std::runtime_error(e.Where() + ": an example needs an \"sh\" block and the output block after it");
    examples.push_back(std::move(e));
    i = j;
  }
  return examples;
}

std::vector<fs::path> Pages() {
  std::vector<fs::path> pages;
  for (const fs::directory_entry& entry : fs::directory_iterator(kDocs))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  return pages;
}

// ---------------------------------------------------------------------------- outputs

// A "hex" block: lines of an offset, 16 bytes in hexadecimal (a blank more after the eighth)
// and the printable ones between bars. The offset and the bytes are what count.
constexpr std::size_t kHexStart = 9;   // after the offset and a blank
constexpr std::size_t kHexWidth = 49;  // 16 times " hh", and the blank in the middle

std::string HexBlockBytes(const TFence& f) {
  std::string bytes;
  for (const std::string& line : f.Lines) {
    std::size_t offset = 0;
    try {
      offset = std::stoul(line.substr(0, 8), nullptr, 16);
    } catch (const std::exception&) {
      throw std::runtime_error("a line of a hex block starts with its offset: " + line);
    }
    if (offset != bytes.size()) throw std::runtime_error("a hex block's line is not at offset " + std::to_string(bytes.size()) + ": " + line);
    for (const std::string& token : Words(line.size() > kHexStart ? line.substr(kHexStart, kHexWidth) : std::string())) {
      if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
          !std::isxdigit(static_cast<unsigned char>(token[1])))
        throw std::runtime_error("a hex block holds \"" + token + "\", which is no byte: " + line);
      bytes += static_cast<char>(std::stoi(token, nullptr, 16));
    }
  }
  return bytes;
}

// The bytes an output block stands for.
std::string ExpectedBytes(const TFence& f) {
  if (f.Has("hex")) return HexBlockBytes(f);
  std::string text;
  for (std::size_t i = 0; i < f.Lines.size(); ++i) {
    text += f.Lines[i];
    if (i + 1 < f.Lines.size() || !f.Has("noeol")) text += f.Has("crlf") ? "\r\n" : "\n";
  }
  return (f.Has("bom") ? std::string(kBom) : std::string()) + text;
}

// Bytes as a page can show them: the lines and the flags, or the reason they cannot be shown.
struct TShown {
  std::vector<std::string> Lines;
  std::vector<std::string> Flags;
  std::string Problem;
};

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Bytes that are no text (a binary file) as a hex block.
TShown ShowHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  TShown shown;
  shown.Flags.push_back("hex");
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string line;
    for (int shift = 28; shift >= 0; shift -= 4) line += kHex[(at >> shift) & 15];
    line += ' ';
    std::string printable;
    for (std::size_t k = 0; k < 16; ++k) {
      if (k == 8) line += ' ';
      if (at + k >= bytes.size()) {
        line += "   ";
        continue;
      }
      const auto c = static_cast<unsigned char>(bytes[at + k]);
      line += ' ';
      line += kHex[c >> 4];
      line += kHex[c & 15];
      printable += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    shown.Lines.push_back(line + "  |" + printable + "|");
  }
  return shown;
}

// Text holds no control characters but tab and line ends, and is UTF-8.
bool IsText(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
  }
  return IsUtf8(bytes);
}

TShown Show(std::string bytes, bool Hex = false) {
  if (Hex || !IsText(bytes)) return ShowHex(bytes);
  TShown shown;
  if (bytes.rfind(kBom, 0) == 0) {
    bytes.erase(0, kBom.size());
    shown.Flags.push_back("bom");
  }
  if (!IsUtf8(bytes)) {
    shown.Problem = "it is not UTF-8 text";
    return shown;
  }
  const bool crlf = bytes.find("\r\n") != std::string::npos;
  if (crlf) {
    std::string lf;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
        shown.Problem = "it mixes CR LF and LF line ends";
        return shown;
      }
      lf += bytes[i];
    }
    bytes = lf;
    shown.Flags.push_back("crlf");
  }
  if (bytes.find('\r') != std::string::npos) {
    shown.Problem = "it holds a CR that ends no line";
    return shown;
  }
  if (bytes.empty()) return shown;
  if (bytes.back() == '\n') bytes.pop_back();
  else shown.Flags.push_back("noeol");
  // Every piece between line ends is a line, empty ones included.
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('\n', start);
    shown.Lines.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& line : shown.Lines)
    if (IsFenceLine(line)) shown.Problem = "a line starts with ```, which would end the block";
  return shown;
}

// The bytes with every byte that is not printable ASCII as \xNN, for a failure message.
std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') out += "\\n\n";
    else if (c >= 0x20 && c < 0x7F) out += ch;
    else out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
  }
  return out;
}

// The output block as the page would show the bytes (for the failure message and for bless).
std::string ShownBlock(const TExample& e, const TShown& shown) {
  std::string block = e.Output.Fence + (e.Output.Words.empty() ? std::string() : e.Output.Words[0]);
  for (const std::string& flag : shown.Flags) block += " " + flag;
  block += "\n";
  for (const std::string& line : shown.Lines) block += line + "\n";
  return block + e.Output.Fence + "\n";
}

// ---------------------------------------------------------------------------- running

void MakeDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path);
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("the SQL of " + path + " fails: " + message);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Runs the example in a folder of its own and returns the bytes of its output file.
std::string RunExample(const TExample& e) {
  TScratchDir dir;
  for (const TFence& input : e.Inputs) {
    if (input.Words.size() != 2) throw std::runtime_error("an input block names its file: ```csv people.csv");
    const std::string& name = input.Words[1];
    if (name.find('/') != std::string::npos) throw std::runtime_error("the input " + name + " must be a bare file name");
    if (input.Words[0] == "sql" && fs::path(name).extension() == ".db")
      MakeDatabase(dir / name, Joined(input.Lines));
    else
      WriteBytes(dir / name, Joined(input.Lines));
  }
  if (e.Command.Lines.size() != 1) throw std::runtime_error("the sh block holds one command line");
  std::vector<std::string> args = SplitCommandLine(e.Command.Lines[0]);
  if (args.size() < 2 || args[0] != "dravolin" || args[1] != "export")
    throw std::runtime_error("the command line starts with \"dravolin export\"");
  args.erase(args.begin());
  const std::string output = OutputFileOf(args);
  if (output.empty() || output == "-") throw std::runtime_error("the command names its output file with -o FILE");
  const dvl::test::TCommandResult r = RunCommand(args, dir.Path());
  if (r.Status != 0)
    throw std::runtime_error("the command exits with " + std::to_string(r.Status) + ":\n" + r.Err);
  if (!fs::exists(dir / output)) throw std::runtime_error("the command wrote no " + output);
  return ReadBytes(dir / output);
}

// The output block of an example replaced by the shown bytes, in the page's lines.
void Replace(std::vector<std::string>& lines, const TExample& e, const TShown& shown) {
  std::vector<std::string> block = SplitLines(ShownBlock(e, shown));
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(e.Output.Open),
              lines.begin() + static_cast<std::ptrdiff_t>(e.Output.Close) + 1);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(e.Output.Open), block.begin(), block.end());
}

// ---------------------------------------------------------------------------- tests

TEST(DocsExamples, CommandLinesSplitAsAShellSplitsThem) {
  struct TCase {
    const char* Line;
    std::vector<std::string> Words;
  };
  const TCase cases[] = {
      {"dravolin export -o a.csv", {"dravolin", "export", "-o", "a.csv"}},
      {"a  'b c'\t\"d e\"", {"a", "b c", "d e"}},
      {"--separator '' --qualifier '\"'", {"--separator", "", "--qualifier", "\""}},
      {"--set \"SQLQuote='\" x", {"--set", "SQLQuote='", "x"}},
      {"\"a\\\"b\\\\c\\n\"", {"a\"b\\c\\n"}},  // only \" and \\ are escapes in double quotes
      {"--separator \\t a'b'\"c\"", {"--separator", "t", "abc"}},
      {"--dn 'uid={id},dc=example'", {"--dn", "uid={id},dc=example"}},
      {"x=#1 a#b", {"x=#1", "a#b"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Words) << c.Line;
  for (const char* refused : {"a | b", "a > f", "a; b", "echo $HOME", "a *.csv", "'open", "\"open", "a \"$x\"",
                              "a \\", "# comment", "a {b,c}"})
    EXPECT_THROW(SplitCommandLine(refused), std::runtime_error) << refused;
}

TEST(DocsExamples, OutputsShowAsTheirBytes) {
  // What a page shows and what it stands for agree in both directions.
  for (const std::string& bytes :
       {std::string("a\nb\n"), std::string("a\r\nb\r\n"), std::string("\xEF\xBB\xBF[\r\n]"), std::string("x"),
        std::string("\r\n\r\n"), std::string("caf\xC3\xA9\n")}) {
    const TShown shown = Show(bytes);
    ASSERT_TRUE(shown.Problem.empty()) << Escaped(bytes);
    TFence f;
    f.Words = {"text"};
    f.Words.insert(f.Words.end(), shown.Flags.begin(), shown.Flags.end());
    f.Lines = shown.Lines;
    EXPECT_EQ(ExpectedBytes(f), bytes) << Escaped(bytes);
  }
  for (const std::string& bytes : {std::string("a\r\nb\n"), std::string("a\rb\n"), std::string("```\n")})
    EXPECT_FALSE(Show(bytes).Problem.empty()) << Escaped(bytes);
  // Bytes that are no text show as a hex block, 16 to a line.
  const std::string binary = std::string("\x03\x7c\x00\xff\xc3", 5) + "0123456789ABCDEFG\n";
  for (const bool asked : {false, true}) {
    const TShown shown = Show(asked ? std::string("plain text\n") : binary, asked);
    ASSERT_EQ(shown.Flags, std::vector<std::string>{"hex"});
    TFence f;
    f.Words = {"dbf", "hex"};
    f.Lines = shown.Lines;
    EXPECT_EQ(ExpectedBytes(f), asked ? "plain text\n" : binary);
  }
  EXPECT_EQ(Show(binary).Lines[0], "00000000  03 7c 00 ff c3 30 31 32  33 34 35 36 37 38 39 41  |.|...0123456789A|");
  EXPECT_EQ(Show(binary).Lines[1], "00000010  42 43 44 45 46 47 0a                              |BCDEFG.|");
  TFence edited;
  edited.Words = {"dbf", "hex"};
  edited.Lines = {"00000010  41"};
  EXPECT_THROW(ExpectedBytes(edited), std::runtime_error);
}

TEST(DocsExamples, EveryPageIsListedAndHasAnExample) {
  const std::string index = ReadBytes((kDocs / "README.md").string());
  // Every page the index links to is there.
  for (std::size_t at = index.find(".md)"); at != std::string::npos; at = index.find(".md)", at + 1)) {
    const std::size_t open = index.rfind('(', at);
    const std::string link = index.substr(open + 1, at + 3 - open - 1);
    EXPECT_TRUE(fs::exists(kDocs / link)) << "docs/README.md links " << link << ", which is not there";
  }
  std::set<std::string> names;
  for (const fs::path& page : Pages()) {
    if (page.filename() == "README.md") continue;
    EXPECT_NE(index.find("(" + page.filename().string() + ")"), std::string::npos)
        << "docs/README.md links no " << page.filename();
    const std::vector<TExample> examples = ReadExamples(page);
    EXPECT_FALSE(examples.empty()) << page.filename() << " has no example";
    for (const TExample& e : examples) EXPECT_TRUE(names.insert(e.Name).second) << e.Where() << ": the name is taken";
  }
}

TEST(DocsExamples, EveryExampleWritesWhatItsPageShows) {
  // The pages show what the command writes under the C locale, so that dates, numbers and
  // Boolean texts do not follow the machine's settings, and at a fixed time (2024-03-05
  // 14:05:09 UTC) for the formats that write the time of the run into the file.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  ::setenv("SOURCE_DATE_EPOCH", "1709647509", 1);
  const char* blessVariable = std::getenv("DVL_DOCS_BLESS");
  const bool bless = blessVariable != nullptr && std::string_view(blessVariable) == "1";
  int count = 0;
  for (const fs::path& page : Pages()) {
    std::vector<TExample> examples = ReadExamples(page);
    std::vector<std::string> lines = SplitLines(ReadBytes(page.string()));
    bool changed = false;
    // From the last example to the first, so that a rewritten block moves no later one.
    for (auto e = examples.rbegin(); e != examples.rend(); ++e) {
      ++count;
      std::string actual;
      try {
        actual = RunExample(*e);
      } catch (const std::exception& x) {
        ADD_FAILURE() << e->Where() << ": " << x.what();
        continue;
      }
      if (actual == ExpectedBytes(e->Output)) continue;
      const TShown shown = Show(actual, e->Output.Has("hex"));
      if (!shown.Problem.empty()) {
        ADD_FAILURE() << e->Where() << ": the output cannot be shown on a page (" << shown.Problem
                      << "); the command wrote:\n" << Escaped(actual);
      } else if (bless) {
        Replace(lines, *e, shown);
        changed = true;
        std::cout << "blessed " << e->Where() << "\n";
      } else {
        ADD_FAILURE() << e->Where() << ": the command wrote other bytes than the page shows "
                      << "(DVL_DOCS_BLESS=1 rewrites the page from them):\n" << ShownBlock(*e, shown);
      }
    }
    if (changed) {
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      WriteBytes(page.string(), text);
    }
  }
  EXPECT_GT(count, 0) << "no examples in " << kDocs;
}

}  // namespace
