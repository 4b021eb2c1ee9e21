// The batch tool's command line: options with the window's defaults, the
// presets, and the checks that turn a bad command line into a usage error.
// Pure C++; nothing here touches Qt, files or the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fonttext/presets.h"

namespace textoril {

inline constexpr int32_t kMinSizePosition = 10;
inline constexpr int32_t kMaxSizePosition = 100;
inline constexpr int32_t kMinBrightnessPosition = 1;
inline constexpr int32_t kMaxBrightnessPosition = 200;
inline constexpr int32_t kMinPoints = 1;
inline constexpr int32_t kMaxPoints = 1000;
inline constexpr int32_t kMaxWorkers = 256;

// One of the window's two preset buttons: the lists, the check box and the font.
struct Preset {
  const char* name;  // as given to --preset
  OptionPreset options;
};

// The window's presets, in the order of their buttons.
const std::vector<Preset>& presets();

struct ConvertOptions {
  // Font: the window's start-up font, "Tahoma" 8 regular.
  std::string faceName = "Tahoma";
  int32_t pointSize = 8;
  bool bold = false;
  bool italic = false;
  // Controls, at their start-up positions and selections.
  int32_t sizePosition = 50;
  bool autoSize = false;  // the automatic size rule, per picture, instead of sizePosition
  int32_t brightnessPosition = 100;
  int32_t charsetChoice = 1;  // 0 letters and digits, 1 also symbols
  int32_t blankChoice = 0;    // 0 space, 1 no-break space, 2 underscore
  int32_t trim = 1;
  // Running and writing.
  int32_t workers = 0;  // 0: the processors this process may use
  bool utf8 = false;
  std::string outputFile;  // -o: the one picture's text goes here
  std::string outputDir;   // --output-dir: NAME.txt per picture
  // Modes that convert nothing.
  bool glyphWidths = false;
  bool help = false;
  bool version = false;

  std::vector<std::string> pictures;
};

struct ParsedCommandLine {
  bool ok = false;
  std::string error;  // one line, without the program name, when !ok
  ConvertOptions options;
};

// Reads argv[1..]: "--name VALUE" or "--name=VALUE", "-o FILE", "--" before
// pictures that begin with "-". A preset is applied before every other option
// wherever it stands; a later option overrides it. Numbers must be whole
// decimal numbers within their range.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text file name for a picture in --output-dir: its file name with the
// last extension replaced by ".txt" ("a/b.photo.jpg" -> "b.photo.txt").
std::string outputNameFor(const std::string& picturePath);

// The --help text and the one-line hint printed after a usage error.
std::string helpText();
inline constexpr const char* kUsageLine = "Aufruf: textoril-convert [OPTIONEN] BILD...  (--help zeigt alle Optionen)";

}  // namespace textoril
