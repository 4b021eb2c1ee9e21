#include "fonttext/message_language.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/translation.h"

#ifndef TEXTORIL_MESSAGE_LANGUAGES
#define TEXTORIL_MESSAGE_LANGUAGES "en"
#endif
#ifndef TEXTORIL_BUILD_SHARE_DIR
#define TEXTORIL_BUILD_SHARE_DIR ""
#endif

namespace textoril {
namespace {

// "de_AT.UTF-8@euro" -> "de"; "" for C, POSIX and empty entries.
std::string languageOf(std::string_view locale) {
  const size_t end = locale.find_first_of("_.@");
  std::string language(locale.substr(0, end));
  if (language == "C" || language == "POSIX") return {};
  return language;
}

bool isAvailable(const std::string& language, const std::vector<std::string>& available) {
  for (const std::string& each : available) {
    if (each == language) return true;
  }
  return false;
}

}  // namespace

std::string chooseMessageLanguage(const std::function<const char*(const char*)>& environment,
                                  const std::vector<std::string>& available) {
  auto value = [&](const char* name) -> std::string_view {
    const char* text = environment(name);
    return text == nullptr ? std::string_view() : std::string_view(text);
  };
  std::string_view locale = value("LC_ALL");
  if (locale.empty()) locale = value("LC_MESSAGES");
  if (locale.empty()) locale = value("LANG");
  const std::string localeLanguage = languageOf(locale);

  // gettext reads LANGUAGE only where the locale is not C.
  if (!localeLanguage.empty()) {
    std::string_view list = value("LANGUAGE");
    while (!list.empty()) {
      const size_t colon = list.find(':');
      const std::string language = languageOf(list.substr(0, colon));
      if (language == kSourceLanguage) return std::string(kSourceLanguage);
      if (isAvailable(language, available)) return language;
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  if (localeLanguage == kSourceLanguage) return std::string(kSourceLanguage);
  if (isAvailable(localeLanguage, available)) return localeLanguage;
  return std::string(kFallbackLanguage);
}

std::vector<std::string> availableMessageLanguages() {
  std::vector<std::string> languages;
  std::string_view list = TEXTORIL_MESSAGE_LANGUAGES;
  while (!list.empty()) {
    const size_t space = list.find(' ');
    if (space != 0) languages.emplace_back(list.substr(0, space));
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
  }
  return languages;
}

std::string userMessageLanguage() {
  return chooseMessageLanguage([](const char* name) { return std::getenv(name); }, availableMessageLanguages());
}

std::string translationFolder(std::string_view folder, std::string_view probe) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = program.parent_path().parent_path() / "share" / folder;
    if (std::filesystem::exists(installed / probe, error)) return installed.string();
  }
  return (std::filesystem::path(TEXTORIL_BUILD_SHARE_DIR) / folder).string();
}

void useMessageLanguage(const std::string& language) {
  // The catalogue is found through LANGUAGE, which gettext ignores in the C
  // locale; C.UTF-8 keeps the C conventions and lets it be read.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  setenv("LANGUAGE", language.c_str(), 1);
  const std::string catalogue = std::string(kFallbackLanguage) + "/LC_MESSAGES/" + kMessageDomain + ".mo";
  bindtextdomain(kMessageDomain, translationFolder("locale", catalogue).c_str());
  bind_textdomain_codeset(kMessageDomain, "UTF-8");
}

}  // namespace textoril
