// The batch tool's command line: options with the window's defaults, the
// presets, and the checks that turn a bad command line into a usage error.
// Pure C++; nothing here touches Qt, files or the terminal.
#pragma once

#include "common/translation.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "engine/conversion_controls.h"
#include "fonttext/presets.h"

namespace textoril {

inline constexpr int32_t kMaxWorkers = 256;

// The picture name that stands for standard input.
inline constexpr const char* kStandardInputName = "-";

struct ConvertOptions {
  // Font: the window's start-up font, regular.
  std::string faceName = kDefaultFaceName;
  int32_t pointSize = kDefaultPointSize;
  bool bold = false;
  bool italic = false;
  // The window's controls, at their start-up positions and selections;
  // --ramp is the tone mode.
  ConversionControls controls;
  // Running and writing.
  int32_t workers = 0;  // 0: the processors this process may use
  bool utf8 = false;
  bool html = false;       // a complete UTF-8 page per picture instead of the text
  bool embedFont = true;   // --no-embed: the page names its font without carrying it
  bool color = false;      // --color: each glyph of the page or PNG in its picture's colour
  bool darkBackground = false;  // --background black: light glyphs on black, tones turned round
  std::string pngFile;     // --png: the one picture's character picture drawn here
  std::string outputFile;  // -o: the one picture's text goes here
  std::string outputDir;   // --output-dir: NAME.txt (NAME.html) per picture
  // Modes that convert nothing.
  bool glyphWidths = false;
  bool help = false;
  bool version = false;

  std::vector<std::string> pictures;
};

struct ParsedCommandLine {
  Status status;  // invalidArgument with one line, without the program name, when the command line is wrong
  ConvertOptions options;
};

// Reads argv[1..]: "--name VALUE" or "--name=VALUE", "-o FILE", "--" before
// pictures that begin with "-". A preset is applied before every other option
// wherever it stands; a later option overrides it. Numbers must be whole
// decimal numbers within their range.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The file name for a picture in --output-dir: its file name with the last
// extension replaced by `extension` ("a/b.photo.jpg" -> "b.photo.txt");
// standard input is "stdin".
std::string outputNameFor(const std::string& picturePath, const std::string& extension = ".txt");

// The --help text and the one-line hint printed after a usage error.
std::string helpText();
inline constexpr const char* kUsageLine = TEXTORIL_TEXT("Aufruf: textoril-convert [OPTIONEN] BILD...  (--help zeigt alle Optionen)");

}  // namespace textoril
