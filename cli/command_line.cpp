/*
 * Turns the program's arguments into a checked set of conversion options, or into one line saying
 * why they are refused. Parsing first sorts the arguments into pictures and options, each option
 * looked up in a static table that says whether it takes a value. A preset is then written into
 * the options, the given options are applied over it in their order, and the combinations are
 * checked on the final state. The first problem found ends the parse. The naming rule for output
 * files is also used here to detect two pictures that would land in one file, and the help text
 * takes its numbers from the same constants the range checks use.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>

#include "common/translation.h"
#include "engine/image_preparation.h"
#include "engine/size_arithmetic.h"

namespace textoril {

namespace {

// The size comparison must come first: this form of std::equal takes no end for `b` and would read
// past it if `b` were shorter.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts are needed because std::tolower is undefined for negative values, which a
           // plain char above 127 can be. The comparison goes byte by byte, so a UTF-8 letter of
           // several bytes is not folded as one character.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Digits only: no sign, no blanks, no fraction, so "5x", "-3" and "1e2" are refused.
std::optional<int32_t> wholeNumber(std::string_view text) {
  // The empty text needs its own test, because all_of is true for an empty range.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int32_t value = 0;
  // With digits alone left, what can still fail is the size: "2147483647" is accepted,
  // "2147483648" is out of range for int32_t and gives no number. Leading zeros are harmless,
  // "007" is 7.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Index of `word` among `words`, case ignored.
std::optional<int32_t> choiceIndex(std::string_view word, std::initializer_list<std::string_view> words) {
  // The position is the result, so the order of `words` is part of the call: "NBSP" among space,
  // nbsp, underscore gives 1.
  int32_t index = 0;
  for (std::string_view candidate : words) {
    if (equalsIgnoringCase(word, candidate)) return index;
    ++index;
  }
  return std::nullopt;
}

// The result points into kPresets itself, so nobody has to free it; null means that no preset has
// this name.
const Preset* findPreset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (equalsIgnoringCase(name, preset.name)) return &preset;
  }
  return nullptr;
}

// One id per meaning, not per spelling: -o and --output share one, as do -h and --help. Later
// checks can therefore ask for the id and need not know how the option was written.
enum class OptionId {
  font, points, bold, italic, size, autoSize, brightness, charset, blank, noTrim, preset, workers, utf8,
  output, outputDir, glyphWidths, help, version, ramp, html, width, png, noEmbed, color, background,
};

// `takesValue` decides whether the parser consumes the following argument, so a wrong entry would
// also shift the reading of everything behind it.
struct OptionInfo {
  OptionId id;
  bool takesValue;
};

// Built on the first call and kept. The keys are views of string literals, which outlive the map.
// Lookup is exact, so "--Font" is unknown, although the words given as values are compared without
// regard to case. A new option needs an id, a row here and a case in applyOption.
const std::map<std::string_view, OptionInfo>& optionTable() {
  static const std::map<std::string_view, OptionInfo> table = {
      {"--font", {OptionId::font, true}},
      {"--points", {OptionId::points, true}},
      {"--bold", {OptionId::bold, false}},
      {"--italic", {OptionId::italic, false}},
      {"--size", {OptionId::size, true}},
      {"--auto-size", {OptionId::autoSize, false}},
      {"--brightness", {OptionId::brightness, true}},
      {"--charset", {OptionId::charset, true}},
      {"--blank", {OptionId::blank, true}},
      {"--no-trim", {OptionId::noTrim, false}},
      {"--ramp", {OptionId::ramp, true}},
      {"--preset", {OptionId::preset, true}},
      {"--workers", {OptionId::workers, true}},
      {"--utf8", {OptionId::utf8, false}},
      {"-o", {OptionId::output, true}},
      {"--output", {OptionId::output, true}},
      {"--output-dir", {OptionId::outputDir, true}},
      {"--glyph-widths", {OptionId::glyphWidths, false}},
      {"--html", {OptionId::html, false}},
      {"--width", {OptionId::width, true}},
      {"--png", {OptionId::png, true}},
      {"--no-embed", {OptionId::noEmbed, false}},
      {"--color", {OptionId::color, false}},
      {"--background", {OptionId::background, true}},
      {"-h", {OptionId::help, false}},
      {"--help", {OptionId::help, false}},
      {"--version", {OptionId::version, false}},
  };
  return table;
}

// An option as it was given. The name keeps the user's spelling so that an error about -o says -o
// and not --output; the value stays empty for options that take none.
struct GivenOption {
  std::string name;
  OptionInfo info;
  std::string value;
};

// Sets one option; returns the error line, or an empty text when it fits.
std::string applyOption(const GivenOption& given, ConvertOptions& options) {
  const std::string& value = given.value;
  // Both limits are included, and the target is written only after the number has passed.
  // `--workers 0` is refused against 1 to 256 and leaves the field as it was.
  auto ranged = [&](int32_t low, int32_t high, int32_t& target) -> std::string {
    const std::optional<int32_t> number = wholeNumber(value);
    if (!number || *number < low || *number > high) {
      return substitute(translate("%1 erwartet eine ganze Zahl von %2 bis %3, nicht \"%4\""),
                        {given.name, std::to_string(low), std::to_string(high), value});
    }
    target = *number;
    return {};
  };
  // The words in the order of the enum's values.
  auto chosen = [&]<typename Choice>(std::initializer_list<std::string_view> words, Choice& target) -> std::string {
    const std::optional<int32_t> index = choiceIndex(value, words);
    if (!index) {
      // Joins the permitted words for the message, for example "space|nbsp|underscore", so the
      // error text follows the list that was searched.
      std::string allowed;
      for (std::string_view word : words) {
        if (!allowed.empty()) allowed += '|';
        allowed += word;
      }
      return substitute(translate("%1 erwartet %2, nicht \"%3\""), {given.name, allowed, value});
    }
    // The cast relies on the list having the order of the enum: "nbsp" is at index 1 and becomes
    // the value 1. Reordering either side alone would silently select something else.
    target = static_cast<Choice>(*index);
    return {};
  };

  switch (given.info.id) {
    case OptionId::font:
      // An empty value can arrive as `--font=` or as an empty argument, both of which the parser
      // passes on.
      if (value.empty()) return translate("--font erwartet einen Schriftnamen");
      options.faceName = value;
      return {};
    case OptionId::points:
      return ranged(kMinPoints, kMaxPoints, options.pointSize);
    case OptionId::bold:
      options.bold = true;
      return {};
    case OptionId::italic:
      options.italic = true;
      return {};
    case OptionId::size:
      // Naming a position switches the automatic size off, so of --size and --auto-size the later
      // one decides. --auto-size leaves the stored position alone.
      options.controls.autoSize = false;
      return ranged(kMinSizePosition, kMaxSizePosition, options.controls.sizePosition);
    case OptionId::autoSize:
      options.controls.autoSize = true;
      return {};
    case OptionId::brightness:
      return ranged(kMinBrightnessPosition, kMaxBrightnessPosition, options.controls.brightnessPosition);
    case OptionId::charset:
      return chosen({"letters", "symbols", "font"}, options.controls.charsetChoice);
    case OptionId::blank:
      return chosen({"space", "nbsp", "underscore"}, options.controls.blankChoice);
    case OptionId::ramp:
      return chosen({"fixed", "font", "shape"}, options.controls.toneMode);
    case OptionId::noTrim:
      options.controls.trim = false;
      return {};
    case OptionId::preset:
      return {};  // applied before everything else
    case OptionId::workers:
      // The lower limit is 1, so the field's default 0, which leaves the number to the processor
      // count, can be had just by omitting the option.
      return ranged(1, kMaxWorkers, options.workers);
    case OptionId::utf8:
      options.utf8 = true;
      return {};
    case OptionId::output:
      if (value.empty()) return substitute(translate("%1 erwartet einen Dateinamen"), {given.name});
      options.outputFile = value;
      return {};
    case OptionId::outputDir:
      if (value.empty()) return translate("--output-dir erwartet einen Ordner");
      options.outputDir = value;
      return {};
    case OptionId::glyphWidths:
      options.glyphWidths = true;
      return {};
    case OptionId::html:
      options.html = true;
      return {};
    case OptionId::width:
      return ranged(1, kMaxWorkImageSide, options.controls.columns);
    case OptionId::png:
      if (value.empty()) return translate("--png erwartet einen Dateinamen");
      options.pngFile = value;
      return {};
    case OptionId::noEmbed:
      options.embedFont = false;
      return {};
    case OptionId::color:
      options.color = true;
      return {};
    case OptionId::background: {
      // The target here is a plain number because the option ends in a bool: "white" is index 0,
      // "black" index 1. A refused word leaves 0, and the error is returned all the same.
      int32_t black = 0;
      std::string error = chosen({"white", "black"}, black);
      options.darkBackground = black == 1;
      return error;
    }
    case OptionId::help:
      options.help = true;
      return {};
    case OptionId::version:
      options.version = true;
      return {};
  }
  // Every id returns from its case above; this return covers the path behind the switch that the
  // language still allows.
  return {};
}

// The options of a failed result are just the defaults, so a caller has to look at the status
// before using them.
ParsedCommandLine failure(std::string error) {
  ParsedCommandLine result;
  result.status = Status::Error(Status::Code::invalidArgument, std::move(error));
  return result;
}

}  // namespace

// Works in three passes: collect, apply, check. Nothing is applied while collecting, because a
// preset may stand behind the options that must override it.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  std::vector<GivenOption> given;
  std::vector<std::string> pictures;
  // One pointer is enough: a later --preset replaces an earlier one, and the two are not combined.
  const Preset* preset = nullptr;

  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The length test catches the lone "-" and also an empty argument, which therefore counts as a
    // picture name.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      pictures.push_back(argument);  // also a lone "-": standard input
      continue;
    }
    // Only the first "--" is swallowed. After it the test above takes everything, so a second "--"
    // is a picture of that name.
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = argument;
    std::optional<std::string> inlineValue;
    // Only long options are split, and at the first "=": `--font=a=b` gives the value "a=b", while
    // `-o=x` is looked up whole and is unknown. The optional keeps `--font=`, an empty value,
    // apart from `--font`, which still needs one.
    if (const size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      inlineValue = argument.substr(equals + 1);
    }
    const auto found = optionTable().find(name);
    if (found == optionTable().end()) return failure(substitute(translate("unbekannte Option %1"), {name}));
    GivenOption option{name, found->second, {}};
    if (option.info.takesValue) {
      if (inlineValue) {
        option.value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, and the increment keeps the loop from
        // reading it again. `--size -3` thus ends in the range message for --size, not in an
        // unknown option "-3".
        option.value = arguments[++i];
      } else {
        return failure(substitute(translate("%1 braucht einen Wert"), {name}));
      }
    } else if (inlineValue) {
      // Even `--bold=` is refused: the "=" alone counts as giving a value.
      return failure(substitute(translate("%1 nimmt keinen Wert"), {name}));
    }
    if (option.info.id == OptionId::preset) {
      // Looked up at once, so an unknown name fails even if a valid --preset follows.
      preset = findPreset(option.value);
      if (preset == nullptr) return failure(substitute(translate("--preset erwartet schuelervz|best, nicht \"%1\""), {option.value}));
    }
    given.push_back(std::move(option));
  }

  // Asks what was typed, not what the options hold. Afterwards a default or a preset's value could
  // not be told from the user's own choice.
  const auto givenAny = [&](std::initializer_list<OptionId> ids) {
    return std::any_of(given.begin(), given.end(), [&](const GivenOption& option) {
      return std::find(ids.begin(), ids.end(), option.info.id) != ids.end();
    });
  };
  // Has to look at the given options for that reason: a size that comes from a preset does not
  // conflict with --width, a typed --size does.
  if (givenAny({OptionId::width}) && givenAny({OptionId::size, OptionId::autoSize})) {
    return failure(translate("--width schließt --size und --auto-size aus"));
  }

  ParsedCommandLine result;
  ConvertOptions& options = result.options;
  // Must run before the loop below, or the preset would overwrite what the user asked for. It is
  // handed the controls, the face name and the point size; the other options are out of its reach.
  if (preset != nullptr) applyPreset(*preset, options.controls, options.faceName, options.pointSize);
  // In command-line order, so a repeated option takes its last value: `--points 10 --points 12`
  // gives 12 if both are in range. Each occurrence is still checked, and a bad earlier one is an
  // error.
  for (const GivenOption& option : given) {
    if (std::string error = applyOption(option, options); !error.empty()) return failure(std::move(error));
  }
  options.pictures = std::move(pictures);
  // The font's repertoire has no fixed order of characters: without --ramp it
  // takes the font ramp, and asking for the fixed one is refused.
  const auto lastRamp = std::find_if(given.rbegin(), given.rend(),
                                     [](const GivenOption& option) { return option.info.id == OptionId::ramp; });
  // All three parts are needed, since the tone mode may be fixed merely by default. `--charset
  // font` alone passes, with `--ramp fixed` it is refused, and `--ramp fixed --ramp shape` passes
  // because shape was applied last.
  if (options.controls.charsetChoice == Charset::fontRepertoire && lastRamp != given.rend() &&
      options.controls.toneMode == ToneMode::fixedRamp) {
    return failure(translate("--ramp fixed gilt nicht mit --charset font: die Schrift hat keine feste Zeichenfolge"));
  }

  // These modes need no picture and write no picture's output, so the checks below would only get
  // in their way. Bad values were refused before this point: `--help --points x` is still an
  // error.
  if (options.help || options.version || options.glyphWidths) return result;
  if (options.pictures.empty()) return failure(translate("kein Bild angegeben"));
  if (!options.outputFile.empty() && !options.outputDir.empty()) {
    return failure(translate("-o und --output-dir schließen einander aus"));
  }
  if (!options.outputFile.empty() && options.pictures.size() > 1) {
    return failure(translate("-o nimmt genau ein Bild; für mehrere Bilder --output-dir"));
  }
  // Plain text has no place for colours. The check stands behind the loop so that --color may come
  // before or after the option it needs.
  if (options.color && !options.html && options.pngFile.empty()) {
    return failure(translate("--color wirkt nur mit --html oder --png"));
  }
  if (!options.pngFile.empty() && options.pictures.size() > 1) {
    return failure(translate("--png nimmt genau ein Bild"));
  }
  // Compares the exact name: "-" twice is refused because the stream is used up after one reading,
  // while "./-" is an ordinary file.
  if (std::count(options.pictures.begin(), options.pictures.end(), kStandardInputName) > 1) {
    return failure(translate("die Standardeingabe (-) lässt sich nur einmal lesen"));
  }
  if (!options.outputDir.empty()) {
    // Two pictures must not write the same file, or the second silently replaces the first.
    std::map<std::string, const std::string*> names;
    // Maps each output name to the picture that claimed it first. The pointers stay valid because
    // the list of pictures does not change during the loop.
    for (const std::string& picture : options.pictures) {
      // On a clash emplace keeps the older entry, so the message can name both pictures. With
      // "a/x.png" and "b/x.jpg" the second finds "x.txt" taken by the first; the same path given
      // twice is refused too.
      const auto [at, isNew] = names.emplace(outputNameFor(picture, options.html ? ".html" : ".txt"), &picture);
      if (!isNew) {
        return failure(substitute(translate("\"%1\" und \"%2\" ergäben beide %3"), {*at->second, picture, at->first}));
      }
    }
  }
  return result;
}

std::string outputNameFor(const std::string& picturePath, const std::string& extension) {
  // Tested before any trimming, as "-" is no file name. A file "stdin.png" yields the same name,
  // which the duplicate check in parseCommandLine reports.
  if (picturePath == kStandardInputName) return "stdin" + extension;
  const size_t slash = picturePath.find_last_of('/');
  std::string name = slash == std::string::npos ? picturePath : picturePath.substr(slash + 1);
  // A leading dot names a hidden file, it starts no extension.
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  // Only the last extension has gone: "x.tar.gz" becomes "x.tar.txt". "README" has none and
  // becomes "README.txt", and ".hidden" keeps its whole name as ".hidden.txt".
  return name + extension;
}

std::string helpText() {
  using std::to_string;
  // Freshly constructed controls hold the start-up values, so the defaults shown below follow the
  // struct and need no second copy here.
  const ConversionControls initial;
  // The size in whole percent: the default position's square is exact.
  const std::string initialSizePercent = to_string(static_cast<int32_t>(sizePercent(initial.sizePosition)));
  // The cast drops any fraction, so both limits appear as whole percents, rounded down.
  const std::string smallestPercent = to_string(static_cast<int32_t>(sizePercent(kMinSizePosition)));
  const std::string largestPercent = to_string(static_cast<int32_t>(sizePercent(kMaxSizePosition)));
  // One translatable piece per part of the help, each with its own values.
  std::string text = translate(
      "Aufruf: textoril-convert [OPTIONEN] BILD...\n"
      "\n"
      "Wandelt Bilder (BMP, PNG, JPEG, TIFF, TGA, WebP, GIF, HEIC, AVIF, JPEG XL) in\n"
      "Zeichenbilder um, wie das Fenster von Textoril mit denselben Einstellungen: 8-Bit-Text\n"
      "in Windows-1252 mit \\r\\n am Zeilenende. Fotos werden nach ihrer Ausrichtung (EXIF)\n"
      "gedreht, bevor die Größe bestimmt wird.\n"
      "Ein Bild namens - wird von der Standardeingabe gelesen (das Format am Inhalt erkannt).\n"
      "\n"
      "Ausgabe:\n"
      "  (ohne)                 alle Zeichenbilder nacheinander auf die Standardausgabe\n"
      "  -o, --output DATEI     das Zeichenbild des einen Bildes in DATEI\n"
      "  --output-dir ORDNER    je Bild ORDNER/NAME.txt (der Ordner wird angelegt);\n"
      "                         für die Standardeingabe stdin.txt\n"
      "  --utf8                 dieselben Zeichen als UTF-8 statt Windows-1252\n"
      "  --html                 je Bild eine vollständige HTML-Seite (NAME.html), immer in UTF-8,\n"
      "                         mit Schrift, Größe und Zeilenhöhe der Messung; die Seite trägt eine\n"
      "                         Teilschrift mit genau ihren Zeichen (WOFF2), damit sie überall gleich\n"
      "                         breit ist; der Text wird dann mit deren Breiten gemessen\n"
      "  --no-embed             die Seite nennt die Schrift nur, ohne sie mitzunehmen\n"
      "                         (so auch, wenn die Schrift das Einbetten verbietet)\n"
      "  --png DATEI            das Zeichenbild zusätzlich so gezeichnet wie in der Vorschau\n"
      "                         (schwarz auf weiß) als PNG in DATEI; nur mit genau einem Bild\n"
      "  --color                mit --html oder --png: jedes Zeichen in der mittleren Farbe\n"
      "                         der Bildstelle, für die es steht\n"
      "  --background white|black\n"
      "                         Hintergrund von Seite und PNG (Standard white); auf black\n"
      "                         helle Zeichen und die Helligkeitsstufen umgekehrt, auch im Text\n"
      "\n");
  // The numbered places are filled from the list in its order: %1 the face name, %2 its size, %3
  // and %4 the limits for --points. A translation may move the places but must keep their numbers.
  text += substitute(translate("Schrift (Standard \"%1\", %2 Punkt):\n"
                               "  --font NAME            Schriftart\n"
                               "  --points N             Größe in Punkt, %3 bis %4\n"
                               "  --bold, --italic       fett, kursiv\n"
                               "\n"),
                     {kDefaultFaceName, to_string(kDefaultPointSize), to_string(kMinPoints), to_string(kMaxPoints)});
  // Nine values for nine places, so adding one in the middle renumbers those behind it. %3 and %4
  // are the same default, once as slider position and once in percent.
  text += substitute(
      translate("Einstellungen wie im Fenster:\n"
                "  --size POSITION        Größe, Schieberegler %1 bis %2 (Standard %3 = %4 %)\n"
                "  --auto-size            Größe je Bild automatisch (etwa 32 Pixel breit)\n"
                "  --width SPALTEN        das Bild auf genau SPALTEN Bildspalten verkleinern (innerhalb\n"
                "                         %5 % bis %6 %); schließt --size und --auto-size aus\n"
                "  --brightness POSITION  Helligkeit, Schieberegler %7 bis %8 (Standard %9)\n"),
      {to_string(kMinSizePosition), to_string(kMaxSizePosition), to_string(initial.sizePosition), initialSizePercent,
       smallestPercent, largestPercent, to_string(kMinBrightnessPosition), to_string(kMaxBrightnessPosition),
       to_string(initial.brightnessPosition)});
  // This piece has no numbered places and is only translated. Its word lists repeat those in
  // applyOption by hand, so a new choice has to be added in both.
  text += translate(
      "  --charset letters|symbols|font\n"
      "                         nur Buchstaben und Zahlen, auch Sonderzeichen (Standard), oder\n"
      "                         alle Zeichen der Schrift (als UTF-8; ohne --ramp nach Tinte)\n"
      "  --blank space|nbsp|underscore\n"
      "                         Leerzeichen (Standard), geschütztes Leerzeichen, Unterstrich\n"
      "  --no-trim              Leerzeichen am Zeilenende stehen lassen\n"
      "  --ramp fixed|font|shape\n"
      "                         Zeichenfolge der Helligkeitsstufen: fest wie im Fenster (Standard)\n"
      "                         oder nach der Tinte der Schrift gemessen, mit Zellen so schmal\n"
      "                         wie ihre Zeichen; shape zeichnet die Formen nach: jede Zeile\n"
      "                         Zeichen für Zeichen so gesetzt, dass ihr Bild dem Bild folgt\n"
      "                         (Blockgröße wie bei font)\n"
      "  --preset schuelervz|best\n"
      "                         Voreinstellung samt Schrift; wirkt vor allen anderen Optionen\n"
      "\n"
      "Sonstiges:\n"
      "  --workers N            Anzahl der Rechen-Threads (Standard: Anzahl der Prozessoren)\n"
      "  --glyph-widths         die gemessene Zeichenbreiten-Tabelle der Schrift ausgeben\n"
      "                         (Vorschübe in Pixeln, exakt als Dezimalzahl;\n"
      "                         mit --ramp font oder shape danach die Stufen: Zeichen,\n"
      "                         Tintenanteil, Breite)\n"
      "  -h, --help             diese Hilfe\n"
      "  --version              Versionsnummer\n"
      "\n"
      "Ist die Schriftart nicht installiert, wird mit der Ersatzschrift weitergemacht und das\n"
      "auf der Standardfehlerausgabe gemeldet.\n"
      "\n"
      "Rückgabewert: 0 alles umgewandelt, 1 ein Bild oder eine Ausgabe ging nicht,\n"
      "2 falscher Aufruf, 130 mit Strg+C abgebrochen.\n");
  return text;
}

}  // namespace textoril
