#include "apps/dravolin/ManPage.h"

#include <vector>

#include "apps/dravolin/HelpDocument.h"
#include "apps/dravolin/HelpTexts.h"
#include "core/Exportds.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

// Text as roff reads it: backslashes and minus signs escaped, characters beyond ASCII by
// their code point, and a line that would start with a control character made plain.
std::string Roff(std::string_view text) {
  std::string out;
  for (char32_t c : CodePoints(text)) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string hex;
      for (char32_t v = c; v != 0 || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
      out += "\\[u" + hex + "]";
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// One word of a term without its brackets: options and command words (before any argument)
// bold, literal choices ("on|off") bold, arguments to fill in italic; NAME=VALUE by parts.
std::string StyledWord(const std::string& word, bool& argumentSeen) {
  if (word.empty()) return word;
  const std::size_t eq = word.find('=');
  if (word[0] != '-' && eq != std::string::npos)
    return StyledWord(word.substr(0, eq), argumentSeen) + "=" + StyledWord(word.substr(eq + 1), argumentSeen);
  bool command = !argumentSeen;
  for (char ch : word) command = command && ch >= 'a' && ch <= 'z';
  if (word[0] == '-' || command) return "\\fB" + Roff(word) + "\\fR";
  if (word.find('|') != std::string::npos) {
    std::string styled;
    for (const std::string& choice : SplitString(word, "|"))
      styled += (styled.empty() ? "" : "|") + ("\\fB" + Roff(choice) + "\\fR");
    return styled;
  }
  argumentSeen = true;
  return "\\fI" + Roff(word) + "\\fR";
}

// A term (an option and its argument, a command and its arguments) in the page's type faces,
// brackets and commas as they are.
std::string StyledTerm(std::string_view term) {
  std::string out;
  bool argumentSeen = false;
  for (const std::string& word : SplitString(std::string(term), " ")) {
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    std::size_t b = 0, e = word.size();
    while (b < e && (word[b] == '[' || word[b] == '(')) ++b;
    while (e > b && (word[e - 1] == ']' || word[e - 1] == ')' || word[e - 1] == ',')) --e;
    out += Roff(word.substr(0, b)) + StyledWord(word.substr(b, e - b), argumentSeen) + Roff(word.substr(e));
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The words that name a command at the start of its usage: "dravolin spec show" of
// "dravolin spec show FILE.dvl".
std::string CommandWords(const std::string& usage) {
  std::string words;
  for (const std::string& w : SplitString(usage, " ")) {
    bool lower = !w.empty();
    for (char ch : w) lower = lower && ch >= 'a' && ch <= 'z';
    if (!lower) break;
    words += (words.empty() ? "" : " ") + w;
  }
  return words;
}

// A macro's argument: quoted, its own quotes written as the quote character.
std::string MacroArgument(const std::string& text) {
  const std::vector<std::string> parts = SplitString(Roff(text), "\"");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "\\(dq" : "") + parts[i];
  return "\"" + out + "\"";
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The blocks of a help text below its usage line: paragraphs, headings as sub-sections
// (or as sections with topLevel), entries as tagged paragraphs, examples as they are written.
void Body(const std::vector<THelpBlock>& blocks, bool topLevel, std::string& page) {
  bool examples = false;
  for (const THelpBlock& b : blocks) {
    switch (b.Kind) {
      case THelpBlock::hbUsage:
      case THelpBlock::hbExitStatus:
        break;
      case THelpBlock::hbHeading:
        examples = b.Text == "examples";
        page += topLevel ? ".SH " + MacroArgument(UpperCase(b.Text)) : ".SS " + MacroArgument(Capitalised(b.Text));
        page += "\n";
        break;
      case THelpBlock::hbParagraph:
        examples = false;
        page += ".PP\n" + Roff(b.Text) + "\n";
        break;
      case THelpBlock::hbEntry:
        if (examples) {
          page += ".PP\n.nf\n.RS\n";
          for (const std::string& line : b.Lines) page += Roff(line) + "\n";
          page += ".RE\n.fi\n";
        } else {
          page += ".TP\n" + StyledTerm(b.Term) + "\n";
          if (!b.Text.empty()) page += Roff(b.Text) + "\n";
        }
        break;
    }
  }
}

// "0 done, 1 the export failed (...), 2 ..." as one tagged paragraph per status.
void ExitStatus(const std::string& text, std::string& page) {
  page += ".SH \"EXIT STATUS\"\n";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    do {
      end = text.find(", ", end + 1);
    } while (end != std::string::npos && !(end + 2 < text.size() && text[end + 2] >= '0' && text[end + 2] <= '9'));
    const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t blank = item.find(' ');
    page += ".TP\n\\fB" + Roff(item.substr(0, blank)) + "\\fR\n" +
            (blank == std::string::npos ? "" : Roff(item.substr(blank + 1)) + "\n");
    start = end == std::string::npos ? text.size() : end + 2;
  }
}

}  // namespace

std::string ManPage() {
  const std::vector<THelpBlock> main = ParseHelp(MainHelp());
  const std::vector<std::string> commands = {ExportHelp(), FormatsHelp(), PropertiesHelp(), SpecHelp(),
                                             WizardHelp()};
  std::string page = ".\\\" The manual page of dravolin, made from its --help texts by dravolin --man.\n";
  page += ".TH DRAVOLIN 1 \"\" " + MacroArgument(GeneratorVer) + " \"User Commands\"\n";
  // Options and queries read better unbroken: no hyphenation, ragged right.
  page += ".nh\n.ad l\n";

  std::string summary;
  std::string exitStatus;
  for (const THelpBlock& b : main) {
    if (b.Kind == THelpBlock::hbParagraph && summary.empty()) summary = b.Text;
    if (b.Kind == THelpBlock::hbExitStatus) exitStatus = b.Text;
  }
  if (!summary.empty() && summary.back() == '.') summary.pop_back();
  if (!summary.empty()) summary = LowerCase(summary.substr(0, 1)) + summary.substr(1);
  page += ".SH NAME\ndravolin \\- " + Roff(summary) + "\n";

  page += ".SH SYNOPSIS\n";
  bool first = true;
  for (const std::string& help : commands) {
    for (const THelpBlock& b : ParseHelp(help)) {
      if (b.Kind != THelpBlock::hbUsage) continue;
      page += (first ? "" : ".br\n") + StyledTerm(b.Text) + "\n";
      first = false;
    }
  }

  page += ".SH DESCRIPTION\n";
  Body(main, true, page);
  for (const std::string& help : commands) {
    const std::vector<THelpBlock> blocks = ParseHelp(help);
    std::string title;
    for (const THelpBlock& b : blocks)
      if (b.Kind == THelpBlock::hbUsage && title.empty()) title = CommandWords(b.Text);
    page += ".SH " + MacroArgument(UpperCase(title)) + "\n";
    Body(blocks, false, page);
  }
  if (!exitStatus.empty()) ExitStatus(exitStatus, page);
  return page;
}

}  // namespace dvl::cmd
