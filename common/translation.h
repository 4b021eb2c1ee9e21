// Every text a user reads passes translate(): the German text written in the
// code is the message itself (what German users read), and the catalogue of
// the user's language (po/LANG.po, built into LANG/LC_MESSAGES/textoril.mo)
// gives the others. The front ends choose the language once at start-up
// (fonttext/message_language.h).
// Header-only and free of anything else of the project, so every folder may include it.
#pragma once

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for the catalogue where it is defined; it is translated where shown.
#define TEXTORIL_TEXT(text) text

namespace textoril {

inline constexpr const char* kMessageDomain = "textoril";

inline const char* translate(const char* german) { return dgettext(kMessageDomain, german); }

// PATTERN with each %1 .. %9 replaced by the argument of that number, so a
// translation may put the values where its own sentence needs them.
inline std::string substitute(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string text;
  text.reserve(pattern.size() + 16 * arguments.size());
  for (size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      const size_t index = static_cast<size_t>(pattern[at + 1] - '1');
      if (index < arguments.size()) {
        text += *(arguments.begin() + index);
        ++at;
        continue;
      }
    }
    text += c;
  }
  return text;
}

}  // namespace textoril
