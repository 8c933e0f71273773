// The dravolin command: exports, the lists of formats and properties, saved set-ups, and
// its own manual page and completion script.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "apps/dravolin/CommandErrors.h"
#include "apps/dravolin/Completion.h"
#include "apps/dravolin/ExportCommand.h"
#include "apps/dravolin/FormatsCommand.h"
#include "apps/dravolin/HelpDocument.h"
#include "apps/dravolin/HelpTexts.h"
#include "apps/dravolin/ManPage.h"
#include "apps/dravolin/PropertiesCommand.h"
#include "apps/dravolin/SpecShow.h"
#include "core/Exportds.h"
#include "platform/Spelling.h"
#include "writers/Dvlwriters.h"

using namespace dvl;
using namespace dvl::cmd;

namespace {

// One line on stderr, whatever the message holds (SQL texts may span lines).
void ReportError(const std::string& message) {
  std::string line;
  // Each CR or LF becomes one blank, so a CR LF pair leaves two.
  for (char ch : message) line += (ch == '\n' || ch == '\r') ? ' ' : ch;
  std::cerr << "dravolin: " << line << std::endl;
}

// Looks at all the arguments, so a request for help is found wherever it stands, even after
// arguments the command would refuse.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// The arguments of a sub-command that takes none but --help.
void NoArguments(const std::string& command, const std::vector<std::string>& args) {
  if (!args.empty()) throw EUsageError(command + " takes no arguments (got \"" + args.front() + "\")");
}

// Runs one command line and returns its exit status. Usage mistakes are thrown as EUsageError,
// which main turns into a message and exBadUsage. An empty command line and a bare "spec" return
// that status directly, with the help on stderr so that it does not mix with real output.
TExitStatus Dispatch(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << MainHelp();
    return exBadUsage;
  }
  const std::string& command = args.front();
  // The empty case has returned above, so begin() + 1 is valid; for a lone command rest is empty.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    // A topic without its own branch, such as "help wizard", gets the main help and still counts
    // as done.
    if (!rest.empty() && rest.front() == "export") std::cout << ExportHelp();
    else if (!rest.empty() && rest.front() == "formats") std::cout << FormatsHelp();
    else if (!rest.empty() && rest.front() == "properties") std::cout << PropertiesHelp();
    else if (!rest.empty() && rest.front() == "spec") std::cout << SpecHelp();
    else std::cout << MainHelp();
    return exDone;
  }
  if (command == "--version") {
    std::cout << GeneratorVer << std::endl;
    return exDone;
  }
  if (command == "--man" || command == "--bash-completion") {
    NoArguments(command, rest);
    std::cout << (command == "--man" ? ManPage() : BashCompletion());
    return exDone;
  }
  if (command == "export") {
    // Help is read from the parsed options here, not through WantsHelp, so the export parser
    // decides which arguments ask for it.
    const TExportOptions options = ParseExportArguments(rest);
    if (options.Help) {
      std::cout << ExportHelp();
      return exDone;
    }
    return RunExport(options);
  }
  if (command == "formats") {
    if (WantsHelp(rest)) {
      std::cout << FormatsHelp();
      return exDone;
    }
    NoArguments(command, rest);
    ListFormats(std::cout);
    return exDone;
  }
  if (command == "properties") {
    if (WantsHelp(rest)) {
      std::cout << PropertiesHelp();
      return exDone;
    }
    ListProperties(rest, std::cout);
    return exDone;
  }
  if (command == "spec") {
    // The empty test comes first, and the lines below repeat it: no arguments is a mistake, while
    // asking for help is a success on stdout.
    if (rest.empty() || WantsHelp(rest)) {
      (rest.empty() ? std::cerr : std::cout) << SpecHelp();
      return rest.empty() ? exBadUsage : exDone;
    }
    if (rest.front() != "show") {
      // An empty hint means that no close spelling was found; the message then shows the valid
      // form instead.
      const std::string hint = DidYouMean(rest.front(), {"show"});
      throw EUsageError("unknown spec command \"" + rest.front() + "\"" +
                        (hint.empty() ? " (spec show FILE.dvl)" : hint));
    }
    // The count includes "show" itself, so 2 means exactly one file.
    if (rest.size() != 2) throw EUsageError("spec show needs exactly one FILE.dvl");
    ShowSpecification(rest[1], std::cout);
    return exDone;
  }
  if (command == "wizard") {
    if (WantsHelp(rest)) {
      std::cout << WizardHelp();
      return exDone;
    }
    // The command is recognised, so it gets its own reason instead of the "unknown command"
    // message below, and its help still works.
    throw EUsageError("the export wizard needs the graphical layer, which this build does not contain");
  }
  // The candidates are read from the main help text, so a command or option listed there can be
  // suggested without a second list to maintain.
  std::vector<std::string> known = HelpCommandNames(MainHelp());
  known.push_back("help");
  for (const std::string& o : HelpOptionNames(MainHelp())) known.push_back(o);
  std::string hint = DidYouMean(command, known);
  if (hint.empty()) hint = " (dravolin --help lists them)";
  throw EUsageError("unknown command \"" + command + "\"" + hint);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the output that goes away makes writes fail with EPIPE instead of killing
  // the program, so that the run is cleaned up and says why it ended.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // Registration comes before Dispatch because the commands look formats up, and stands inside
    // the try so that a failure is reported like any other.
    RegisterStandardFormats();
    // The program's own name is dropped, so the first element is the command.
    return Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    // Handlers are tried in order: this one must stay ahead of the general one for usage mistakes
    // to keep their own exit status.
    ReportError(e.Message());
    return exBadUsage;
  } catch (const std::exception& e) {
    ReportError(e.what());
    return exFailed;
  } catch (...) {
    ReportError("unexpected failure");
    return exFailed;
  }
}
