// A user's message put together by one call from one pattern, so the whole
// sentence can be translated as it is: "%1" .. "%9" stand for the arguments
// in order of their numbers, "%%" for a percent sign.
// Header-only and free of anything else of the project, so every folder may include it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace textoril {

inline std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string text;
  text.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      text += c;
      continue;
    }
    const char next = pattern[i + 1];
    if (next == '%') {
      text += '%';
      ++i;
    } else if (next >= '1' && next <= '9' && static_cast<size_t>(next - '1') < arguments.size()) {
      text += *(arguments.begin() + (next - '1'));
      ++i;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace textoril
