// The window program's command line, read before Qt starts: pictures to
// open (as "open with" passes them), -h/--help and --version, Qt's own
// options (-platform, -style, ...), and "--" after which every word is a
// picture. Anything else starting with "-" is refused, as the batch tool
// refuses an unknown option.
#pragma once

#include <string>
#include <vector>

namespace textoril {

struct WindowCommandLine {
  enum class Action { run, help, version, usageError };
  Action action = Action::run;
  std::vector<std::string> pictures;  // as given, in the order given
  std::string error;                  // for usageError: why, in the user's language
};

WindowCommandLine parseWindowCommandLine(const std::vector<std::string>& arguments);

// What --help prints on standard output, and the line after a usage error.
std::string windowHelpText();
std::string windowUsageLine();

// The exit code of a usage error, the batch tool's.
inline constexpr int kWindowExitUsage = 2;

}  // namespace textoril
