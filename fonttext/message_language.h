// The language a user's messages are written in, chosen once at start-up for
// both front ends: German (the texts in the code) for German locales, else the
// first language of the user's list that has a catalogue, else English.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace textoril {

inline constexpr std::string_view kSourceLanguage = "de";
inline constexpr std::string_view kFallbackLanguage = "en";

// Reads the environment as gettext does: LANGUAGE (a colon-separated list of
// preferences) unless the locale is C or POSIX, then LC_ALL, LC_MESSAGES,
// LANG. AVAILABLE lists the languages that have a catalogue ("en", ...).
// Answers "de", one of AVAILABLE, or "en".
std::string chooseMessageLanguage(const std::function<const char*(const char*)>& environment,
                                  const std::vector<std::string>& available);

// The languages this build has catalogues for (po/*.po).
std::vector<std::string> availableMessageLanguages();

// The user's language from this process's environment.
std::string userMessageLanguage();

// Makes translate() answer in LANGUAGE from here on: the message catalogue is
// looked up beside the installed program (PREFIX/share/locale) or, when run
// from the build tree, in the build's own. Call once, before any thread starts.
void useMessageLanguage(const std::string& language);

// Where the built translations of one kind lie (FOLDER "locale" for the
// message catalogues, "textoril/translations" for the window's): beside the
// program (PREFIX/share/FOLDER) when PROBE, a file of ours, is found there;
// else in the build tree.
std::string translationFolder(std::string_view folder, std::string_view probe);

}  // namespace textoril
