/*
 * Builds the bash script as one string from the parsed help texts, the format names and the
 * properties of writers created for the purpose. Words quotes a list for the shell, Reply wraps it
 * in a compgen call, and ValueBranches turns each help entry with an argument into a case branch;
 * BashCompletion sets these into a fixed frame. The placeholders FORMAT, PROPERTY=VALUE and FILE
 * in the help texts select the kind of completion, so rewording them there changes the script.
 */
#include "apps/dravolin/Completion.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "apps/dravolin/FormatsCommand.h"
#include "apps/dravolin/HelpDocument.h"
#include "apps/dravolin/HelpTexts.h"
#include "apps/dravolin/PropertiesCommand.h"
#include "apps/dravolin/SettingsMapping.h"
#include "core/Dvlformats.h"
#include "core/Exportds.h"
#include "platform/Text.h"

namespace dvl::cmd {

namespace {

// Words for compgen -W inside single quotes; the words the lists hold have no quote.
std::string Words(const std::vector<std::string>& words) {
  // Turns csv and json into 'csv json', quotes included. A word holding a single quote is dropped,
  // because it would end the quoted string early in the script.
  std::string list;
  for (const std::string& w : words)
    if (w.find('\'') == std::string::npos) list += (list.empty() ? "" : " ") + w;
  return "'" + list + "'";
}

// The argument goes into the script unescaped, so it must already be quoted for the shell: the
// result of Words, or a quoted variable such as "$formats" that bash expands when completing.
std::string Reply(const std::string& words) { return "COMPREPLY=( $(compgen -W " + words + " -- \"$cur\") )"; }

// The commands of the main help, and "help".
std::vector<std::string> Commands() {
  std::vector<std::string> words = HelpCommandNames(MainHelp());
  words.push_back("help");
  return words;
}

// The properties that --set takes in any format, each followed by '='.
std::vector<std::string> SettableProperties() {
  // Writers share many property paths; the set keeps each once and in sorted order.
  std::set<std::string> paths;
  auto add = [&paths](TDravolinBaseComponent& component) {
    for (const TPropertyLine& line : PropertyLines(component))
      if (line.Settable) paths.insert(line.Path + "=");
  };
  add(*DescribedComponent(""));
  for (int i = 0; i < TableTypeCount; ++i)
    if (const TDVLExportFormat* format = FindExportFormat(static_cast<TTableTypeExport>(i))) add(*format->Create());
  return {paths.begin(), paths.end()};
}

// The case branches for the options of a help text that take a value: the values of an
// enumeration option (--charset, --style), the format names for FORMAT, the properties for
// --set; file names (the shell's own completion) for a FILE; nothing for values to be written.
std::string ValueBranches(const std::string& help) {
  // Each branch ends in return 0, which leaves _dravolin before the option names after the case
  // are offered. Flags get no branch and fall through to them.
  std::string branches;
  for (const THelpBlock& b : ParseHelp(help)) {
    if (b.Kind != THelpBlock::hbEntry || b.Term[0] != '-') continue;
    const std::string argument = TermArgument(b.Term);
    if (argument.empty()) continue;
    // Spellings of one option share a branch: -f and --format become the pattern -f|--format.
    std::string pattern;
    for (const std::string& n : TermOptions(b.Term)) pattern += (pattern.empty() ? "" : "|") + n;
    const TSettingOption* setting = FindSettingOption(TermOptions(b.Term).front());
    const std::vector<std::string> choices = setting != nullptr ? OptionChoices(*setting) : std::vector<std::string>{};
    std::string action;
    // Known choices win over the placeholder. A bare return 0 leaves COMPREPLY empty, so "complete
    // -o default" falls back to file names; "compopt +o default" switches that off. The nospace
    // option keeps the cursor right after the '=' of a property.
    if (!choices.empty())
      action = Reply(Words(choices)) + "; return 0";
    else if (argument == "FORMAT")
      action = Reply("\"$formats\"") + "; return 0";
    else if (argument == "PROPERTY=VALUE")
      action = Reply("\"$properties\"") + "; compopt -o nospace; return 0";
    else if (argument.find("FILE") != std::string::npos)
      action = "return 0";
    else
      action = "compopt +o default; return 0";
    branches += "        " + pattern + ") " + action + " ;;\n";
  }
  return branches;
}

}  // namespace

std::string BashCompletion() {
  std::vector<std::string> first = Commands();
  for (const std::string& o : HelpOptionNames(MainHelp())) first.push_back(o);
  std::vector<std::string> propertiesOptions = HelpOptionNames(PropertiesHelp());
  propertiesOptions.push_back("--help");
  // Reached when no branch matched: text after '=' then gets no suggestions, instead of a list of
  // options that could not stand there.
  const std::string optionsOrNothing =
      "      [[ -n $afterEquals ]] && { compopt +o default; return 0; }\n"
      "      ";
  // For "--format=js" bash passes the words "--format", "=" and "js": cur is "js", prev is "=",
  // and the option is found two words back. With the cursor right after '=', cur itself is "=", so
  // it is emptied and prev is the option. The return for the first word comes before this, so
  // COMP_CWORD-2 is not negative.
  return "# bash completion for dravolin, made from its --help texts by dravolin --bash-completion\n"
         "_dravolin() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local formats=" + Words(FormatNames()) + "\n"
         "  local properties=" + Words(SettableProperties()) + "\n"
         "  if (( COMP_CWORD == 1 )); then\n"
         "    " + Reply(Words(first)) + "\n"
         "    return 0\n"
         "  fi\n"
         "  # bash splits \"--format=json\" at '=': the option is the word before it\n"
         "  local option=$prev afterEquals=\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur= afterEquals=1\n"
         "  elif [[ $prev == = ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD-2]} afterEquals=1\n"
         "  fi\n"
         "  case ${COMP_WORDS[1]} in\n"
         "    export)\n"
         "      case $option in\n" + ValueBranches(ExportHelp()) +
         "      esac\n" + optionsOrNothing + Reply(Words(HelpOptionNames(ExportHelp()))) + " ;;\n"
         "    properties)\n"
         "      case $option in\n" + ValueBranches(PropertiesHelp()) +
         "      esac\n" + optionsOrNothing + Reply(Words(propertiesOptions)) + " ;;\n"
         "    spec)\n"
         "      (( COMP_CWORD == 2 )) && " + Reply("'show --help'") + " ;;\n"
         "    help)\n"
         "      (( COMP_CWORD == 2 )) && " + Reply(Words(Commands())) + " ;;\n"
         "    *)\n"
         "      " + Reply("'--help'") + " ;;\n"
         "  esac\n"
         "  return 0\n"
         "}\n"
         "complete -o default -F _dravolin dravolin\n";
}

}  // namespace dvl::cmd
