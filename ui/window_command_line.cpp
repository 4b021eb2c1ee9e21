/*
 * Sorts the arguments in one pass into pictures and an action, and steps over Qt's options without
 * recording them. An unknown option, or a Qt option lacking its value, ends the pass at once with
 * usageError, replacing a help or version seen earlier. The help text starts with the usage line,
 * and both are translated at each call.
 */
#include "ui/window_command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/translation.h"

namespace textoril {

namespace {

// Qt's own options; it takes them with one dash or two.
constexpr std::array<std::string_view, 14> kQtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session",  "display",            "name",          "title",  "style",           "stylesheet",  "geometry"};
constexpr std::array<std::string_view, 5> kQtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

WindowCommandLine parseWindowCommandLine(const std::vector<std::string>& arguments) {
  WindowCommandLine parsed;
  bool optionsEnded = false;
  // Starts at index 0, so the list must come without the program's name, which would count as a
  // picture.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and everything after "--" are pictures.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      parsed.pictures.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      parsed.action = WindowCommandLine::Action::help;
      continue;
    }
    if (argument == "--version") {
      // Help wins over version in either order.
      if (parsed.action != WindowCommandLine::Action::help) parsed.action = WindowCommandLine::Action::version;
      continue;
    }
    std::string_view name(argument);
    // "-style" and "--style" both become "style"; the name is never empty here, since "-" and "--"
    // were handled above.
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    const bool withValue = name.find('=') != std::string_view::npos;
    // "-style=x" carries its value in the same word, so the next word is not skipped.
    if (withValue && listed(kQtOptionsWithValue, name.substr(0, name.find('=')))) continue;
    if (listed(kQtOptionsWithValue, name)) {
      if (i + 1 < arguments.size()) {
        // The next word is the value whatever it looks like: in "-style --help" the --help is
        // skipped and shows no help.
        ++i;
        continue;
      }
      parsed.action = WindowCommandLine::Action::usageError;
      parsed.error = substitute(translate("%1 braucht einen Wert"), {argument});
      return parsed;
    }
    // Flags match only as bare names, so "-sync=1" is refused as unknown.
    if (listed(kQtFlags, name) || name.starts_with("qmljsdebugger=")) continue;
    parsed.action = WindowCommandLine::Action::usageError;
    parsed.error = substitute(translate("unbekannte Option %1"), {argument});
    return parsed;
  }
  return parsed;
}

std::string windowUsageLine() { return translate("Aufruf: textoril [OPTION] [BILD]"); }

std::string windowHelpText() {
  return windowUsageLine() + "\n" +
         translate("Öffnet das Fenster von Textoril, das aus einem Bild Text aus Zeichen macht;\n"
                   "ein genanntes Bild wird gleich geladen.\n"
                   "\n"
                   "  -h, --help     diese Hilfe\n"
                   "  --version      Versionsnummer\n"
                   "  --             alles Weitere ist ein Bild, auch wenn es mit - beginnt\n"
                   "\n"
                   "Ohne Fenster wandelt textoril-convert Bilder um (textoril-convert --help).\n");
}

}  // namespace textoril
