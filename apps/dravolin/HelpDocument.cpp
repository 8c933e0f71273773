/*
 * Sorts the lines of a help text by their indent and builds blocks from them in a single pass.
 * ParseHelp does the sorting; HelpOptionNames and HelpCommandNames run it afresh on each call and
 * keep only the entries, told apart by whether the term starts with an option. TermOptions and
 * TermArgument then split one term into its option words and the rest. Nothing is kept between
 * calls.
 */
#include "apps/dravolin/HelpDocument.h"

#include "platform/Text.h"

namespace dvl::cmd {

namespace {

std::size_t Indent(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void Join(std::string& text, std::string_view more) {
  if (more.empty()) return;
  if (!text.empty()) text += ' ';
  text += more;
}

// The words of a term, each without the brackets and the comma around it.
std::vector<std::string> TermWords(std::string_view term) {
  std::vector<std::string> words;
  for (const std::string& w : SplitString(std::string(term), " ")) {
    std::size_t b = 0, e = w.size();
    while (b < e && (w[b] == '[' || w[b] == '(')) ++b;
    while (e > b && (w[e - 1] == ']' || w[e - 1] == ')' || w[e - 1] == ',')) --e;
    // A word made only of brackets, or the empty word between two blanks, has nothing left here
    // and is dropped.
    if (e > b) words.push_back(w.substr(b, e - b));
  }
  return words;
}

// A lone "-" is no option: in the help texts it stands for standard input or output.
bool IsOptionWord(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

}  // namespace

std::vector<THelpBlock> ParseHelp(std::string_view help) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitString(std::string(help), "\n")) lines.push_back(line);
  std::vector<THelpBlock> blocks;
  // The block that an indented or a following margin line continues, if any.
  THelpBlock* open = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = Indent(line);
    if (indent == line.size()) {  // a blank line ends paragraphs and entries
      open = nullptr;
      continue;
    }
    const std::string_view rest = std::string_view(line).substr(indent);
    if (indent == 0) {
      if (StartsWith(rest, "usage: ")) {
        blocks.push_back({THelpBlock::hbUsage, "", std::string(rest.substr(7)), {}});
        open = nullptr;
      } else if (StartsWith(rest, "exit status: ")) {
        blocks.push_back({THelpBlock::hbExitStatus, "", std::string(rest.substr(13)), {}});
        open = nullptr;
      } else if (rest.back() == ':' && i + 1 < lines.size() && Indent(lines[i + 1]) == 2) {
        // A final colon is not enough: the next line must be indented by exactly two. In the
        // export help a line ends in "not zero. csv:" but the next one is at the margin, so it
        // stays part of its paragraph.
        blocks.push_back({THelpBlock::hbHeading, "", std::string(rest.substr(0, rest.size() - 1)), {}});
        open = nullptr;
      } else if (open != nullptr && open->Kind == THelpBlock::hbParagraph) {
        Join(open->Text, rest);
      } else {
        // A margin line right after an entry also lands here, because only an open paragraph takes
        // margin lines.
        blocks.push_back({THelpBlock::hbParagraph, "", std::string(rest), {}});
        // The pointer leads into the vector, and a later push_back may move the blocks. So each
        // push is followed by setting it anew or clearing it.
        open = &blocks.back();
      }
    } else if (indent == 2) {
      // Single blanks belong to the term: "-f, --format FORMAT    the format's name" is cut after
      // FORMAT. Without a gap the whole line is the term, and Text stays empty until deeper lines
      // fill it.
      const std::size_t gap = rest.find("  ");
      THelpBlock entry{THelpBlock::hbEntry, std::string(rest.substr(0, gap)), "", {std::string(rest)}};
      if (gap != std::string_view::npos) entry.Text = Trim(rest.substr(gap));
      blocks.push_back(std::move(entry));
      open = &blocks.back();
    } else if (open != nullptr) {
      Join(open->Text, rest);
      if (open->Kind == THelpBlock::hbEntry) open->Lines.push_back(line.substr(2));
    } else {
      blocks.push_back({THelpBlock::hbParagraph, "", std::string(rest), {}});
      open = &blocks.back();
    }
  }
  return blocks;
}

std::vector<std::string> TermOptions(std::string_view term) {
  std::vector<std::string> names;
  for (const std::string& w : TermWords(term))
    if (IsOptionWord(w)) names.push_back(w);
  return names;
}

std::string TermArgument(std::string_view term) {
  std::string argument;
  for (const std::string& w : TermWords(term))
    if (!IsOptionWord(w)) Join(argument, w);
  return argument;
}

std::vector<std::string> HelpOptionNames(std::string_view help) {
  std::vector<std::string> names;
  for (const THelpBlock& b : ParseHelp(help)) {
    // In the main help the entry "export [SOURCE] [-f FORMAT] ..." starts with a command, so its
    // -f is not taken for an option of the main command.
    if (b.Kind != THelpBlock::hbEntry || !IsOptionWord(b.Term)) continue;
    for (const std::string& n : TermOptions(b.Term)) names.push_back(n);
  }
  return names;
}

std::vector<std::string> HelpCommandNames(std::string_view help) {
  std::vector<std::string> names;
  for (const THelpBlock& b : ParseHelp(help))
    if (b.Kind == THelpBlock::hbEntry && !IsOptionWord(b.Term)) names.push_back(b.Term.substr(0, b.Term.find(' ')));
  return names;
}

}  // namespace dvl::cmd
