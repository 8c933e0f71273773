// The --help texts read back as documents: the manual page, the completion script and the
// suggestions for misspelt options are made from them, so that they name what --help names.
//
// A help text is made of lines of these kinds:
//   "usage: dravolin ..."          the synopsis of the command
//   "heading:" at the margin       the heading of the entries below it
//   "  TERM  text"                 an entry: a term (an option and its argument, a command),
//                                  two blanks or more, and its text, which may go on in lines
//                                  indented further; a term too wide for its column stands
//                                  alone and its text follows on the next lines
//   other lines at the margin      paragraphs; a blank line ends one
//   "exit status: ..."             the exit statuses
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dvl::cmd {

struct THelpBlock {
  enum TKind { hbUsage, hbHeading, hbParagraph, hbEntry, hbExitStatus };
  TKind Kind = hbParagraph;
  std::string Term;  // an entry's term
  std::string Text;  // the text; lines that go on are joined with a blank
  std::vector<std::string> Lines;  // an entry's lines as written, without the first indent
};

std::vector<THelpBlock> ParseHelp(std::string_view help);

// The option names in an entry's term: "-f, --format FORMAT" gives -f and --format.
std::vector<std::string> TermOptions(std::string_view term);
// The argument of an option entry's term: "FORMAT" of "-f, --format FORMAT"; "" for a flag.
std::string TermArgument(std::string_view term);

// The option names that the entries of a help text describe, in their order.
std::vector<std::string> HelpOptionNames(std::string_view help);
// The commands that the entries of a help text describe: the first word of each entry that
// is not an option ("export" of "export [SOURCE] ...").
std::vector<std::string> HelpCommandNames(std::string_view help);

}  // namespace dvl::cmd
