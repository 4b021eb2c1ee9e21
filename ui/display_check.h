// Whether the window program has a display to open, decided before Qt is
// started: without one Qt would abort with its own English message.
#pragma once

#include <string>

namespace textoril {

struct DisplayEnvironment {
  std::string x11Display;       // DISPLAY
  std::string waylandDisplay;   // WAYLAND_DISPLAY
  std::string platformName;     // QT_QPA_PLATFORM
  bool platformArgument = false;  // "-platform NAME" on the command line
};

DisplayEnvironment currentDisplayEnvironment(int argc, char** argv);

// An X or Wayland display is named, or a platform was chosen explicitly (Qt
// then reports on its own whether that platform starts).
bool hasDisplay(const DisplayEnvironment& environment);

// The one line printed, followed by a line feed, when there is none.
extern const char* const kNoDisplayMessage;

}  // namespace textoril
