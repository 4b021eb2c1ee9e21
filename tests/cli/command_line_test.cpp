// The batch tool's command line: every option reaches its setting, presets
// act first wherever they stand, and every bad command line is refused
// before anything is converted or written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace textoril {
namespace {

using Arguments = std::vector<std::string>;

// The command line holds one picture and no option, so each value checked here is a default.
// PresetActsBeforeEveryOtherOptionWhereverItStands relies on two of them again: size position 50
// and brightness position 100 must survive a preset.
TEST(CommandLine, DefaultsAreTheWindowsStartUpSettings) {
  const ParsedCommandLine parsed = parseCommandLine({"a.png"});
  // ASSERT ends the test here when parsing failed, so the settings below are compared only for an
  // accepted command line.
  ASSERT_TRUE(parsed.status.ok()) << parsed.status.message();
  const ConvertOptions& o = parsed.options;
  EXPECT_EQ(o.faceName, "Tahoma");
  EXPECT_EQ(o.pointSize, 8);
  // Six switches share one expectation: a single one that is on makes the whole expression true
  // and fails it, without the message telling which.
  EXPECT_FALSE(o.bold || o.italic || o.controls.autoSize || o.utf8 || o.glyphWidths || o.controls.toneMode != ToneMode::fixedRamp);
  EXPECT_EQ(o.controls.sizePosition, 50);
  EXPECT_EQ(o.controls.brightnessPosition, 100);
  EXPECT_EQ(o.controls.charsetChoice, Charset::withSymbols);
  EXPECT_EQ(o.controls.blankChoice, Blank::space);
  EXPECT_TRUE(o.controls.trim);
  // 0 means that no count was given: "--workers 0" is itself refused in the table of bad command
  // lines, so a user cannot ask for it.
  EXPECT_EQ(o.workers, 0);
  EXPECT_TRUE(o.outputFile.empty() && o.outputDir.empty());
  EXPECT_EQ(o.pictures, Arguments{"a.png"});
}

// One row of the option table. `arguments` leaves out the picture, which the loop appends, and
// `name` serves only to identify the row in a failure message.
struct OptionCase {
  const char* name;
  Arguments arguments;
  // Each lambda has its own type, and std::function lets them share one field. Their `auto&`
  // parameter is deduced as a const ConvertOptions, so a check cannot alter the result.
  std::function<bool(const ConvertOptions&)> holds;
};

TEST(CommandLine, EachOptionReachesItsSetting) {
  // The rows cover both spellings of a value ("--font X" and "--font=X"), the ends of ranges (size
  // 10 and 100, brightness 1 and 200) and repeated options, where the last one wins. "blank-space"
  // sets underscore first because space is the default: alone, the row would also hold if the
  // option did nothing. Rows with --color also name --html or --png, since without either the line
  // is refused.
  const OptionCase cases[] = {
      {"font", {"--font", "DejaVu Sans"}, [](auto& o) { return o.faceName == "DejaVu Sans"; }},
      {"font-inline", {"--font=Liberation Mono"}, [](auto& o) { return o.faceName == "Liberation Mono"; }},
      {"points", {"--points", "12"}, [](auto& o) { return o.pointSize == 12; }},
      {"bold-italic", {"--bold", "--italic"}, [](auto& o) { return o.bold && o.italic; }},
      {"size-lowest", {"--size", "10"}, [](auto& o) { return o.controls.sizePosition == 10 && !o.controls.autoSize; }},
      {"size-highest", {"--size=100"}, [](auto& o) { return o.controls.sizePosition == 100; }},
      {"auto-size", {"--auto-size"}, [](auto& o) { return o.controls.autoSize; }},
      {"size-after-auto", {"--auto-size", "--size", "70"}, [](auto& o) { return !o.controls.autoSize && o.controls.sizePosition == 70; }},
      {"brightness-ends", {"--brightness", "1"}, [](auto& o) { return o.controls.brightnessPosition == 1; }},
      {"brightness-top", {"--brightness", "200"}, [](auto& o) { return o.controls.brightnessPosition == 200; }},
      {"charset-letters", {"--charset", "letters"}, [](auto& o) { return o.controls.charsetChoice == Charset::lettersAndDigits; }},
      {"charset-symbols", {"--charset", "SYMBOLS"}, [](auto& o) { return o.controls.charsetChoice == Charset::withSymbols; }},
      {"blank-nbsp", {"--blank", "nbsp"}, [](auto& o) { return o.controls.blankChoice == Blank::noBreakSpace; }},
      {"blank-underscore", {"--blank", "underscore"}, [](auto& o) { return o.controls.blankChoice == Blank::underscore; }},
      {"blank-space", {"--blank", "underscore", "--blank", "space"}, [](auto& o) { return o.controls.blankChoice == Blank::space; }},
      {"no-trim", {"--no-trim"}, [](auto& o) { return !o.controls.trim; }},
      {"ramp-font", {"--ramp", "font"}, [](auto& o) { return o.controls.toneMode == ToneMode::fontInk; }},
      {"ramp-fixed-last", {"--ramp=font", "--ramp", "fixed"}, [](auto& o) { return o.controls.toneMode == ToneMode::fixedRamp; }},
      {"ramp-shape-after-font", {"--ramp=font", "--ramp", "shape"}, [](auto& o) { return o.controls.toneMode == ToneMode::shapes; }},
      {"workers", {"--workers", "3"}, [](auto& o) { return o.workers == 3; }},
      {"utf8", {"--utf8"}, [](auto& o) { return o.utf8; }},
      {"output-short", {"-o", "x.txt"}, [](auto& o) { return o.outputFile == "x.txt"; }},
      {"output-long", {"--output=x.txt"}, [](auto& o) { return o.outputFile == "x.txt"; }},
      {"output-dir", {"--output-dir", "out"}, [](auto& o) { return o.outputDir == "out"; }},
      {"html", {"--html"}, [](auto& o) { return o.html; }},
      {"png", {"--png", "shown.png"}, [](auto& o) { return o.pngFile == "shown.png"; }},
      {"page-carries-its-font", {"--html"}, [](auto& o) { return o.embedFont && !o.color && !o.darkBackground; }},
      {"no-embed", {"--html", "--no-embed"}, [](auto& o) { return !o.embedFont; }},
      {"color-page", {"--html", "--color"}, [](auto& o) { return o.color; }},
      {"color-png", {"--png", "x.png", "--color"}, [](auto& o) { return o.color; }},
      {"background-black", {"--background", "Black"}, [](auto& o) { return o.darkBackground; }},
      {"background-white-last", {"--background=black", "--background", "white"}, [](auto& o) { return !o.darkBackground; }},
      {"width", {"--width=80"}, [](auto& o) { return o.controls.columns == 80; }},
      {"width-largest", {"--width", "32767"}, [](auto& o) { return o.controls.columns == 32767; }},
  };
  for (const OptionCase& c : cases) {
    // The table is const, so the picture goes onto a copy. It is needed because a command line
    // without a picture is refused unless it asks for a mode such as --help.
    Arguments arguments = c.arguments;
    arguments.push_back("picture.png");
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    // A refused row ends the whole test, while a wrong setting in the next check lets the
    // remaining rows run.
    ASSERT_TRUE(parsed.status.ok()) << c.name << ": " << parsed.status.message();
    EXPECT_TRUE(c.holds(parsed.options)) << c.name;
    // The picture stands last, so a switch that wrongly took the next word as its value would
    // leave this list empty.
    EXPECT_EQ(parsed.options.pictures, Arguments{"picture.png"}) << c.name;
  }
}

TEST(CommandLine, PresetActsBeforeEveryOtherOptionWhereverItStands) {
  // The window's buttons: SchuelerVZ = letters, underscore, trimmed, Tahoma 8;
  // best = symbols, no-break space, trimmed, Arial 10.
  const ParsedCommandLine schueler = parseCommandLine({"--no-trim", "--font", "X", "--preset", "schuelervz", "a.png"});
  ASSERT_TRUE(schueler.status.ok()) << schueler.status.message();
  // No option on this line names the charset or the blank, so both come from the preset; the
  // start-up values would be withSymbols and space.
  EXPECT_EQ(schueler.options.controls.charsetChoice, Charset::lettersAndDigits);
  EXPECT_EQ(schueler.options.controls.blankChoice, Blank::underscore);
  EXPECT_FALSE(schueler.options.controls.trim);  // the later --no-trim wins although written first
  // "--font X" is written before the preset. Applied in written order, the preset's Tahoma would
  // replace it.
  EXPECT_EQ(schueler.options.faceName, "X");
  EXPECT_EQ(schueler.options.pointSize, 8);

  // Here the preset comes first and uses the "=" spelling. Only the charset is overridden, and the
  // preset's other values must stay.
  const ParsedCommandLine best = parseCommandLine({"--preset=best", "--charset", "letters", "a.png"});
  ASSERT_TRUE(best.status.ok()) << best.status.message();
  EXPECT_EQ(best.options.controls.charsetChoice, Charset::lettersAndDigits);
  EXPECT_EQ(best.options.controls.blankChoice, Blank::noBreakSpace);
  EXPECT_TRUE(best.options.controls.trim);
  // Arial 10 differs from the start-up Tahoma 8, so these two checks show that the preset was
  // applied.
  EXPECT_EQ(best.options.faceName, "Arial");
  EXPECT_EQ(best.options.pointSize, 10);
  // The sliders are not part of a preset.
  EXPECT_EQ(best.options.controls.sizePosition, 50);
  EXPECT_EQ(best.options.controls.brightnessPosition, 100);
}

TEST(CommandLine, PicturesKeepTheirOrderAndDoubleDashEndsOptions) {
  // "20" is taken as the value of --size and "--" itself is dropped, which leaves four pictures.
  // Without the "--", the final "--size" would be an option lacking its value, which is refused.
  const ParsedCommandLine parsed = parseCommandLine({"b.png", "--size", "20", "a.png", "--", "-dash.png", "--size"});
  ASSERT_TRUE(parsed.status.ok()) << parsed.status.message();
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(parsed.options.pictures, (Arguments{"b.png", "a.png", "-dash.png", "--size"}));
  // A lone "-" is standard input, also among other pictures.
  EXPECT_EQ(parseCommandLine({"a.png", "-", "--no-trim"}).options.pictures, (Arguments{"a.png", "-"}));
  // The second "--size" is a picture name here and must not disturb the 20 set earlier.
  EXPECT_EQ(parsed.options.controls.sizePosition, 20);
}

TEST(CommandLine, ModesWithoutPicturesNeedNone) {
  for (const char* mode : {"--help", "-h", "--version", "--glyph-widths"}) {
    const ParsedCommandLine parsed = parseCommandLine({mode});
    EXPECT_TRUE(parsed.status.ok()) << mode << ": " << parsed.status.message();
  }
  // --glyph-widths can be combined with settings, so a caller can ask for the widths that belong
  // to a given preset or font.
  EXPECT_TRUE(parseCommandLine({"--preset", "best", "--glyph-widths"}).options.glyphWidths);
}

TEST(CommandLine, BadCommandLinesAreRefusedWithAReason) {
  struct BadCase {
    Arguments arguments;
    // Either the offending option, the accepted range or choices, or the clashing output name. The
    // messages are in German, so a change of wording there can break these rows.
    const char* mentions;  // part of the error line
  };
  // Numbers are tried just outside their range (size 9 and 101, workers 0 and 257), in forms other
  // than plain digits ("+50", "1e2", empty) and too long for an integer. In "--ramp a.png" the
  // picture is taken as the ramp's value and refused as an unknown choice. With --output-dir the
  // names must differ: one/x.png and two/x.jpg would both become out/x.txt, and "-" would collide
  // with a/stdin.png at stdin.txt.
  const BadCase cases[] = {
      {{"--size", "9", "a.png"}, "--size"},
      {{"--size", "101", "a.png"}, "10 bis 100"},
      {{"--size", "50.5", "a.png"}, "50.5"},
      {{"--size", "-50", "a.png"}, "--size"},
      {{"--size", "+50", "a.png"}, "--size"},
      {{"--size", "", "a.png"}, "--size"},
      {{"--size", "99999999999999999999", "a.png"}, "--size"},
      {{"--brightness", "0", "a.png"}, "1 bis 200"},
      {{"--brightness", "201", "a.png"}, "--brightness"},
      {{"--points", "0", "a.png"}, "--points"},
      {{"--points", "1e2", "a.png"}, "--points"},
      {{"--workers", "0", "a.png"}, "--workers"},
      {{"--workers", "257", "a.png"}, "--workers"},
      {{"--charset", "digits", "a.png"}, "letters|symbols"},
      {{"--blank", "tab", "a.png"}, "space|nbsp|underscore"},
      {{"--ramp", "measured", "a.png"}, "fixed|font|shape"},
      {{"--ramp", "a.png"}, "fixed|font|shape"},
      {{"--background", "grey", "a.png"}, "white|black"},
      {{"--color", "a.png"}, "--color"},
      {{"--color", "--utf8", "a.png"}, "--html oder --png"},
      {{"--preset", "fancy", "a.png"}, "schuelervz|best"},
      {{"--font", "", "a.png"}, "--font"},
      {{"--colour", "a.png"}, "--colour"},
      {{"-x", "a.png"}, "-x"},
      {{"--bold=yes", "a.png"}, "--bold"},
      {{"a.png", "--size"}, "--size"},
      {{}, "kein Bild"},
      {{"--size", "20"}, "kein Bild"},
      {{"-o", "x.txt", "a.png", "b.png"}, "-o"},
      {{"-o", "x.txt", "--output-dir", "out", "a.png"}, "--output-dir"},
      {{"--output-dir", "out", "one/x.png", "two/x.jpg"}, "x.txt"},
      {{"--html", "--output-dir", "out", "one/x.png", "two/x.jpg"}, "x.html"},
      {{"--output-dir", "out", "-", "a/stdin.png"}, "stdin.txt"},
      {{"-", "-"}, "Standardeingabe"},
      {{"--png", "x.png", "a.png", "b.png"}, "--png"},
      {{"--png", "", "a.png"}, "--png"},
      {{"--width", "0", "a.png"}, "--width"},
      {{"--width", "32768", "a.png"}, "--width"},
      // --width excludes the other two size options in either order.
      {{"--width", "40", "--size", "20", "a.png"}, "--width"},
      {{"--auto-size", "--width", "40", "a.png"}, "--auto-size"},
  };
  for (const BadCase& c : cases) {
    std::string shown;
    // Brackets make empty arguments visible: "--size" with an empty value shows as
    // [--size][][a.png].
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    EXPECT_FALSE(parsed.status.ok()) << shown;
    EXPECT_NE(parsed.status.message().find(c.mentions), std::string::npos) << shown << " gave: " << parsed.status.message();
    // The reason must fit on one line, so a message containing a line feed fails even if its text
    // is right.
    EXPECT_EQ(parsed.status.message().find('\n'), std::string::npos) << shown;
  }
}

TEST(CommandLine, OutputNamesReplaceTheLastExtension) {
  // The directory is dropped and only the last extension goes: "dir/holiday.photo.png" gives
  // "holiday.photo.txt". A dot in a directory name or at the start of the file name does not begin
  // an extension. A bare "-" is standard input and becomes "stdin.txt", while "./-" is a file
  // called "-" and becomes "-.txt".
  const std::pair<const char*, const char*> cases[] = {
      {"photo.jpg", "photo.txt"},
      {"dir/holiday.photo.png", "holiday.photo.txt"},
      {"/abs/path.d/picture", "picture.txt"},
      {".hidden", ".hidden.txt"},
      {"a/b/.hidden.tga", ".hidden.txt"},
      {"Straße.BMP", "Straße.txt"},
      {"-", "stdin.txt"},
      {"./-", "-.txt"},
  };
  for (auto [picture, expected] : cases) EXPECT_EQ(outputNameFor(picture), expected) << picture;
  // The second argument brings its own dot and replaces the ".txt" used when it is left out;
  // standard input follows the same rule.
  EXPECT_EQ(outputNameFor("dir/photo.jpg", ".html"), "photo.html");
  EXPECT_EQ(outputNameFor("-", ".html"), "stdin.html");
}

}  // namespace
}  // namespace textoril
