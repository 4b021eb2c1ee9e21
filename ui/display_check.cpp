/*
 * Copies the environment and the command line into a plain struct first, so that hasDisplay judges
 * only its argument and never reads the process state.
 */
#include "ui/display_check.h"

#include <cstdlib>
#include <cstring>

#include "common/translation.h"

namespace textoril {

const char* const kNoDisplayMessage =
    TEXTORIL_TEXT("Textoril: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt).");

namespace {

// An unset variable comes back as null, which std::string cannot be built from; it ends up the
// same as an empty one.
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

DisplayEnvironment currentDisplayEnvironment(int argc, char** argv) {
  DisplayEnvironment environment;
  environment.x11Display = environmentValue("DISPLAY");
  environment.waylandDisplay = environmentValue("WAYLAND_DISPLAY");
  environment.platformName = environmentValue("QT_QPA_PLATFORM");
  for (int i = 1; i < argc; ++i) {
    // Qt takes "-platform" and "--platform" alike.
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      environment.platformArgument = true;
    }
  }
  return environment;
}

// One source is enough: QT_QPA_PLATFORM=offscreen alone gives true, DISPLAY set to an empty string
// alone gives false.
bool hasDisplay(const DisplayEnvironment& environment) {
  return !environment.x11Display.empty() || !environment.waylandDisplay.empty() ||
         !environment.platformName.empty() || environment.platformArgument;
}

}  // namespace textoril
