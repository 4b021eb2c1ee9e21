// ramp_quality: how closely the character pictures follow their pictures,
// with the fixed ramps, with the ramp measured from the font's ink and with
// the shape layout (in the font ramp's block), at the same block width. Each text is drawn as it is shown (black on white), and
// it and the picture's grey are box-filtered to the same small grid and
// compared by SSIM and correlation (bench/quality/quality_score.h).
//
//   ramp_quality [--block-width PX] [--grid N] [--charset letters|symbols|font] [--no-shape]
//                [--shape-weights TONE,SHAPE[,SHAPESIGMA[,TONEPOWER]]]
//                [--blank space|nbsp|underscore] [--font "FACE:POINTS"]... [PICTURE...]
//   ramp_quality --text FILE [--grid N] [--font "FACE:POINTS"]... PICTURE
//
// The second form scores a finished text (8-bit, any line ends) against its
// picture in each font, e.g. another tool's output in a monospaced font.
//
// Without pictures it scores four photo-like pictures made in code. Fonts
// default to Tahoma 8, Arial 10 and DejaVu Sans 9 (points at 96 dpi); the
// fonts are resolved, measured and drawn as the desktop's browser does it
// (fonttext/font_face.h), for both ramps.
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/quality/face_glyph_source.h"
#include "bench/quality/quality_score.h"
#include "bench/quality/test_pictures.h"
#include "bench/quality/text_drawing.h"
#include "engine/conversion_run.h"
#include "engine/image_preparation.h"
#include "engine/ink_ramp_builder.h"
#include "engine/narrow_cells.h"
#include "fonttext/ink_share.h"
#include "imageio/picture.h"
#include "imageio/picture_loader.h"
#include "fonttext/font_face.h"
#include "fonttext/font_ramp.h"
#include "fonttext/font_repertoire.h"
#include "fonttext/measuring_face.h"
#include "fonttext/shape_glyphs.h"

namespace {

using namespace textoril;
using namespace textoril::quality;

// Points to pixels as the window's screen and the page see them.
constexpr double kDotsPerInch = 96.0;

// One --font value, split at its last colon into the face name and the size in points.
struct FontArgument {
  std::string face;
  int points = 0;
};

// The defaults hold for any option not given, except that an empty font list is filled by parse
// and an empty picture list by main.
struct Options {
  int32_t blockWidth = 640;
  int32_t gridWidth = kDefaultGridWidth;
  Charset charsetChoice = Charset::withSymbols;
  Blank blankChoice = Blank::space;
  std::vector<FontArgument> fonts;
  std::vector<std::string> pictures;
  std::string textFile;  // score this text instead of converting
  ShapeWeights shapeWeights;
  bool shapeWeightsGiven = false;  // else each charset's own weights
  bool shape = true;  // also the shape layout
};

// The view does not own its pixels: they belong to the vectors of made or loaded pictures in main,
// which have to outlive it.
struct SourcePicture {
  std::string name;
  ImageView view;
};

// Reads the arguments in one pass and checks the combination at the end. Any unknown option, bad
// word or number out of range gives no result, and main then prints the usage.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that comes last without its value matches none of the value branches, reaches the
    // test for a leading dash and is refused.
    const bool hasValue = i + 1 < argc;
    if (arg == "--block-width" && hasValue) {
      options.blockWidth = std::atoi(argv[++i]);
    } else if (arg == "--text" && hasValue) {
      options.textFile = argv[++i];
    } else if (arg == "--shape-weights" && hasValue) {
      options.shapeWeightsGiven = true;
      // TONE,SHAPE[,SHAPESIGMA[,TONEPOWER]]: for choosing the shape layout's error.
      if (std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &options.shapeWeights.tone, &options.shapeWeights.shape,
                      &options.shapeWeights.shapeSigma, &options.shapeWeights.tonePower) < 2) {
        // sscanf returns how many numbers it read, and the first two are required. "1,0.5" sets
        // tone and shape and leaves the other two weights at their defaults; "1" alone is refused.
        return std::nullopt;
      }
    } else if (arg == "--no-shape") {
      options.shape = false;
    } else if (arg == "--grid" && hasValue) {
      // Text that is no number becomes 0 here and is refused by the range check after the loop.
      options.gridWidth = std::atoi(argv[++i]);
    } else if (arg == "--charset" && hasValue) {
      const std::string v = argv[++i];
      if (v != "letters" && v != "symbols" && v != "font") return std::nullopt;
      options.charsetChoice = v == "letters" ? Charset::lettersAndDigits
                              : v == "font"  ? Charset::fontRepertoire
                                             : Charset::withSymbols;
    } else if (arg == "--blank" && hasValue) {
      const std::string v = argv[++i];
      if (v == "space") options.blankChoice = Blank::space;
      else if (v == "nbsp") options.blankChoice = Blank::noBreakSpace;
      else if (v == "underscore") options.blankChoice = Blank::underscore;
      else return std::nullopt;
    } else if (arg == "--font" && hasValue) {
      const std::string v = argv[++i];
      // The last colon is the separator, so a face name may itself contain one: "A:B:10" gives the
      // face "A:B" at 10 points.
      const size_t colon = v.rfind(':');
      if (colon == std::string::npos) return std::nullopt;
      options.fonts.push_back({v.substr(0, colon), std::atoi(v.c_str() + colon + 1)});
    } else if (!arg.empty() && arg[0] == '-') {
      return std::nullopt;
    } else {
      options.pictures.push_back(arg);
    }
  }
  // The defaults apply only when no font was named; a single --font replaces all three.
  if (options.fonts.empty()) options.fonts = {{"Tahoma", 8}, {"Arial", 10}, {"DejaVu Sans", 9}};
  if (options.blockWidth < 1 || options.gridWidth < 1) return std::nullopt;
  // A finished text is scored against pictures[0], so exactly one picture must be named; the
  // pictures made in code cannot stand in for it.
  if (!options.textFile.empty() && options.pictures.size() != 1) return std::nullopt;
  return options;
}

// The two blanks would be invisible in the printed ramp, so they are written as words; other codes
// are written as their single byte.
std::string printable(int32_t code) {
  if (code == 32) return "space";
  if (code == 160) return "nbsp";
  return std::string(1, static_cast<char>(code));
}

// Stays all zero when a step of the conversion fails, and the callers print and add up such a
// result like any other.
struct ModeResult {
  QualityScore score;
  int32_t columns = 0;
  int32_t rows = 0;
};

// Converts the picture at the block width and scores the drawn text.
ModeResult convertAndScore(const SourcePicture& picture, const GlyphWidthTable& table,
                           const ConversionSettings& base, const GlyphSource& glyphs, const Options& options) {
  // As many cells as fit the block width: every pixel column costs maxAdvance.
  const int64_t maxAdvance = std::max<int64_t>(1, table.maxAdvance);
  // Both sides are in advance units, so fractional widths count: a block of 640 px holds 58 cells
  // of 11 px and 85 cells of 7.5 px. A cell wider than the block still gives one column, and the
  // 64-bit product leaves room for large widths.
  const auto columns =
      static_cast<int32_t>(std::max<int64_t>(1, int64_t{options.blockWidth} * kAdvanceUnitsPerPixel / maxAdvance));
  ConversionSettings settings = base;
  // The scale is the columns wanted per picture pixel: 58 columns from a picture 1000 px wide give
  // 0.058. It stops at 1, so a picture only 40 px wide is not enlarged to fill 58 columns.
  settings.scaleFactor = std::min(1.0f, static_cast<float>(static_cast<double>(columns) / picture.view.width));
  WorkImage work;
  PixelGrid grid;
  ModeResult result;
  // The cell counts are worked out once here and serve the shape layout's block size, the width of
  // the drawing and the printed columns and rows.
  const PictureSize cells =
      computeTargetSize(picture.view.width, picture.view.height, settings.scaleFactor, table.cellAspect);
  // The shape layout compares glyph shapes and needs the picture in block pixels, so its work
  // image is sized from the cells and the glyph set. The ramp modes prepare theirs from the scale
  // factor and the cell aspect.
  const Status prepared =
      settings.shapeGlyphs
          ? prepareWorkImageAtSize(picture.view, shapeBlockSize(cells, *settings.shapeGlyphs), work)
          : prepareWorkImage(picture.view, settings.scaleFactor, table.cellAspect, work);
  if (prepared != Status::Code::ok || !capturePixelGrid(work, grid)) return result;
  ConversionRun run(1);
  std::string text;
  if (run.convert(grid, table, settings, text) != Status::Code::ok) return result;
  // Rounded up to whole pixels so that the last cell fits: 57 cells of 7.5 px take 427.5 px and
  // get 428.
  const auto drawnWidth =
      static_cast<int32_t>((int64_t{cells.width} * maxAdvance + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel);
  const GreyImage drawn = drawText(text, glyphs, drawnWidth);
  // The score compares with the full source picture, not with the reduced work image, so detail
  // lost in the conversion counts against the text.
  result.score = scoreDrawnText(drawn, pictureGrey(picture.view), options.gridWidth);
  result.columns = cells.width;
  result.rows = cells.height;
  return result;
}

// The font's repertoire: its font ramp and its shape layout (it has no fixed
// ramp), each with its own palette table, drawn through that palette.
void scoreRepertoire(const FontFace& face, const GlyphWidthTable& table, const std::string& fontName,
                     const std::vector<SourcePicture>& pictures, const ConversionSettings& base, const Options& options) {
  // Both times are measured from this one start, so the second figure printed includes the first.
  const auto started = std::chrono::steady_clock::now();
  const std::vector<RepertoireCharacter> repertoire = fontRepertoire(face);
  const RepertoireChoice font = chooseFromRepertoire(face, repertoire, table, options.blankChoice, ToneMode::fontInk);
  const double rampMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Left empty under --no-shape; the report then shows 0 candidates and the loop below runs the
  // font ramp only.
  RepertoireChoice shape;
  if (options.shape) shape = chooseFromRepertoire(face, repertoire, table, options.blankChoice, ToneMode::shapes);
  const double allMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "%s: repertoire of %zu characters, ramp in %.1f ms, with the shape candidates (%zu) %.1f ms; "
               "cell %.2f px; ramp:", fontName.c_str(), repertoire.size(), rampMs,
               shape.shapeGlyphs ? shape.shapeGlyphs->candidates.size() : size_t{0}, allMs,
               double(font.table.maxAdvance) / kAdvanceUnitsPerPixel);
  for (const MeasuredInk& level : font.ramp.levels) {
    // A level's code is a slot of the palette, so it is looked up there to print the real
    // character; a code of 0 or below is printed as U+0000.
    std::fprintf(stderr, " U+%04X %.3f", level.code > 0 ? unsigned(font.table.palette->codePoints[size_t(level.code)]) : 0u,
                 level.share);
  }
  std::fprintf(stderr, "\n");
  ConversionSettings withRamp = base;
  withRamp.inkRamp = font.ramp.ramp;
  ConversionSettings withShapes = base;
  if (shape.shapeGlyphs) {
    // The weights are changed on a copy, which leaves the chosen set as it was. Without
    // --shape-weights the copy keeps the weights it came with.
    auto shapes = std::make_shared<ShapeGlyphSet>(*shape.shapeGlyphs);
    if (options.shapeWeightsGiven) shapes->weights = options.shapeWeights;
    withShapes.shapeGlyphs = shapes;
  }
  // Each source must go with the table its text was converted with, as the same byte can mean
  // different characters in the two palettes. Both keep references, so the two choices have to
  // live until the loop is done.
  const PaletteGlyphSource fontGlyphs(face, font.table);
  const PaletteGlyphSource shapeGlyphs(face, shape.table);
  // The first index is the mode, 0 for the font ramp and 1 for the shape layout; the second is 0
  // for SSIM and 1 for correlation.
  double sums[2][2] = {};
  for (const SourcePicture& picture : pictures) {
    for (int m = 0; m < (options.shape ? 2 : 1); ++m) {
      const ModeResult r = m == 0 ? convertAndScore(picture, font.table, withRamp, fontGlyphs, options)
                                  : convertAndScore(picture, shape.table, withShapes, shapeGlyphs, options);
      const GlyphWidthTable& used = m == 0 ? font.table : shape.table;
      std::printf("%-14s %-18s %-6s %5d %5d %4.1f %7.4f %7.4f\n", picture.name.c_str(), fontName.c_str(),
                  m == 0 ? "font" : "shape", r.columns, r.rows, double(used.maxAdvance) / kAdvanceUnitsPerPixel,
                  r.score.ssim, r.score.correlation);
      sums[m][0] += r.score.ssim;
      sums[m][1] += r.score.correlation;
    }
  }
  const double n = static_cast<double>(pictures.size());
  std::printf("%-14s %-18s mean   font ssim %.4f corr %.4f (the font's repertoire)\n", "", fontName.c_str(),
              sums[0][0] / n, sums[0][1] / n);
  if (options.shape) {
    // The ratios divide sums, not means, because the picture count cancels out: SSIM sums of 2.4
    // for shape and 1.6 for font print x1.50.
    std::printf("%-14s %-18s mean   shape ssim %.4f corr %.4f | x%.2f / x%.2f of font\n", "", fontName.c_str(),
                sums[1][0] / n, sums[1][1] / n, sums[1][0] / sums[0][0], sums[1][1] / sums[0][1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is made, so it has to be set before that.
  // The offscreen platform lets the tool run without a display, and a value already set by the
  // user is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Arguments are checked before Qt starts, so a usage error ends with code 2 at once; pictures,
  // texts and fonts that cannot be read end with code 1.
  const std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: ramp_quality [--block-width PX] [--grid N] [--charset letters|symbols|font]\n"
                 "                    [--blank space|nbsp|underscore] [--font \"FACE:POINTS\"]... [PICTURE...]\n"
                 "       ramp_quality --text FILE [--grid N] [--font \"FACE:POINTS\"]... PICTURE\n");
    return 2;
  }
  const Options& options = *parsed;
  // Qt is told of the program name only, so it does not look through this tool's options. It keeps
  // a reference to the count, which therefore has to be a variable that lives as long as the
  // application.
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);

  // The first two vectors own the pictures and the third only views them, so neither owner may be
  // changed once the views are taken.
  std::vector<TestPicture> made;
  std::vector<Picture> loaded;
  std::vector<SourcePicture> pictures;
  if (options.pictures.empty()) {
    made = makeTestPictures();
    for (const TestPicture& p : made) pictures.push_back({p.name, p.view()});
  } else {
    // Views of earlier pictures are taken while later ones are still being added; the reserved
    // room keeps the vector from moving its elements in between.
    loaded.reserve(options.pictures.size());
    for (const std::string& path : options.pictures) {
      loaded.emplace_back();
      if (!loadPicture(path, loaded.back())) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
      }
      const Picture& p = loaded.back();
      // A path without a slash works too: find_last_of gives npos, adding 1 wraps it to 0 and the
      // whole path is the name.
      const std::string name = path.substr(path.find_last_of('/') + 1);
      pictures.push_back({name, p.view()});
    }
  }

  std::string finishedText;
  if (!options.textFile.empty()) {
    // Binary mode keeps the bytes and line ends of the text as they are in the file.
    std::ifstream in(options.textFile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", options.textFile.c_str());
      return 1;
    }
    finishedText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The settings common to all modes. Each mode copies them and adds its own ramp or glyph set;
  // the fixed ramp uses them unchanged.
  ConversionSettings base;
  base.charsetChoice = options.charsetChoice;
  base.blankChoice = options.blankChoice;
  base.trim = true;
  std::printf("block width %d px, grid %d samples across, charset %s\n", options.blockWidth, options.gridWidth,
              options.charsetChoice == Charset::lettersAndDigits ? "letters"
              : options.charsetChoice == Charset::fontRepertoire ? "font"
                                                                  : "symbols");
  std::printf("%-14s %-18s %-6s %5s %5s %4s %7s %7s\n", "picture", "font", "ramp", "cols", "rows", "max", "ssim", "corr");

  for (const FontArgument& request : options.fonts) {
    // Points become pixels at 96 dots per inch, 72 points to the inch, so 8 points are about 10.67
    // px.
    const std::optional<MeasuringFace> opened =
        openMeasuringFace(MeasuringFaceRequest{request.face, request.points, false, false, kDotsPerInch});
    if (!opened) {
      std::fprintf(stderr, "cannot load font %s %d\n", request.face.c_str(), request.points);
      return 1;
    }
    const FontFace& face = *opened->face;
    const GlyphWidthTable& table = opened->table;
    // One source serves all pictures and modes of this font, so a glyph is drawn once and then
    // reused. Its advances come from the face, whichever table the conversion used.
    const FaceGlyphSource glyphs(face);
    const std::string fontName = request.face + " " + std::to_string(request.points);
    // A finished text needs no conversion: it is drawn and scored once per font, and the columns
    // and rows stay blank in its line.
    if (!options.textFile.empty()) {
      const QualityScore score =
          scoreDrawnText(drawText(finishedText, glyphs), pictureGrey(pictures[0].view), options.gridWidth);
      std::printf("%-14s %-18s %-6s %5s %5s %4.1f %7.4f %7.4f\n", pictures[0].name.c_str(), fontName.c_str(), "text",
                  "", "", double(table.maxAdvance) / kAdvanceUnitsPerPixel, score.ssim, score.correlation);
      continue;
    }

    // The repertoire has no fixed ramp to compare with, so it is scored by its own function and
    // the three modes below are skipped.
    if (options.charsetChoice == Charset::fontRepertoire) {
      scoreRepertoire(face, table, fontName, pictures, base, options);
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    // The timing covers measuring the ink, building the ramp and narrowing the cells, but not
    // opening the face, which was done above.
    const FontRamp fontRamp = buildFontRamp(face, table, options.charsetChoice, options.blankChoice);
    const double measureMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const BuiltInkRamp& built = fontRamp.built;
    const GlyphWidthTable& narrow = fontRamp.narrowTable;

    std::fprintf(stderr, "%s (%s %d px): lineHeight %d, maxAdvance %.2f -> %.2f px, ink measured and ramp built in %.1f ms; ramp:",
                 fontName.c_str(), opened->family.c_str(), opened->pixelSize, table.lineHeight,
                 double(table.maxAdvance) / kAdvanceUnitsPerPixel, double(narrow.maxAdvance) / kAdvanceUnitsPerPixel,
                 measureMs);
    for (const MeasuredInk& level : built.levels) {
      // Each level is printed as its ink share and its width in pixels. A negative code has no
      // entry in the width table and shows 0.00 instead of being used as an index.
      std::fprintf(stderr, " %s %.3f/%.2f", printable(level.code).c_str(), level.share,
                   level.code >= 0 ? double(table.advanceWidth[static_cast<size_t>(level.code)]) / kAdvanceUnitsPerPixel : 0.0);
    }
    std::fprintf(stderr, "\n");

    ConversionSettings withRamp = base;
    withRamp.inkRamp = built.ramp;
    ConversionSettings withShapes = base;
    if (options.shape) {
      // A copy of the set is made because its weights are assigned before it goes into the
      // settings.
      auto shapes = std::make_shared<ShapeGlyphSet>(
          *buildShapeGlyphSet(face, narrow, options.charsetChoice, options.blankChoice));
      shapes->weights = options.shapeWeights;
      withShapes.shapeGlyphs = shapes;
    }
    // Keyed by the mode's name; the first number adds up SSIM and the second correlation over all
    // pictures of this font.
    std::map<std::string, std::pair<double, double>> sums;
    for (const SourcePicture& picture : pictures) {
      for (const char* mode : {"fixed", "font", "shape"}) {
        const std::string name = mode;
        if (name == "shape" && !options.shape) continue;
        // The fixed ramp keeps the font's full cell width, while the two measured modes use the
        // narrowed one. At a block of 640 px, going from 11 px to 8 px cells raises the columns
        // from 58 to 80, which is part of what the comparison shows.
        const GlyphWidthTable& used = name == "fixed" ? table : narrow;
        const ModeResult r = convertAndScore(picture, used, name == "fixed" ? base : name == "font" ? withRamp : withShapes,
                                             glyphs, options);
        std::printf("%-14s %-18s %-6s %5d %5d %4.1f %7.4f %7.4f\n", picture.name.c_str(), fontName.c_str(), mode,
                    r.columns, r.rows, double(used.maxAdvance) / kAdvanceUnitsPerPixel,
                    r.score.ssim, r.score.correlation);
        sums[name].first += r.score.ssim;
        sums[name].second += r.score.correlation;
      }
    }
    const double n = static_cast<double>(pictures.size());
    // References into a map stay valid while other keys are looked up or added, so the later
    // access to the shape sums does not disturb these two.
    const auto& fixed = sums["fixed"];
    const auto& measured = sums["font"];
    // The last two figures are the font ramp's gain over the fixed one in percent: SSIM sums of
    // 2.0 and 2.2 print +10.0 %. The count cancels out here as well.
    std::printf("%-14s %-18s mean   fixed ssim %.4f corr %.4f | font ssim %.4f corr %.4f | %+.1f %% / %+.1f %%\n",
                "", fontName.c_str(), fixed.first / n, fixed.second / n, measured.first / n, measured.second / n,
                100.0 * (measured.first / fixed.first - 1.0), 100.0 * (measured.second / fixed.second - 1.0));
    if (options.shape) {
      const auto& shaped = sums["shape"];
      // The shape layout is set against the font ramp, not the fixed one, since these two share
      // the same narrow table and block width.
      std::printf("%-14s %-18s mean   shape ssim %.4f corr %.4f | x%.2f / x%.2f of font\n", "", fontName.c_str(),
                  shaped.first / n, shaped.second / n, shaped.first / measured.first,
                  shaped.second / measured.second);
    }
  }
  return 0;
}
