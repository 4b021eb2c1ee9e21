// textoril-convert: converts picture files into character pictures with the
// window's engine, loaders and font measurement, without Qt.
// Exit codes: 0 all converted, 1 a picture or an output failed, 2 a usage
// error, 128 + signal when interrupted.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_targets.h"
#include "cli/picture_plans.h"
#include "cli/picture_read_ahead.h"
#include "cli/row_ring_plan.h"
#include "cli/sanitizer_build.h"
#include "cli/terminal.h"
#include "engine/conversion_controls.h"
#include "engine/conversion_pipeline.h"
#include "engine/image_preparation.h"
#include "engine/shape_kernels.h"
#include "fonttext/charset_coverage.h"
#include "fonttext/conversion_recipe.h"
#include "fonttext/font_answer_cache.h"
#include "fonttext/font_resolution.h"
#include "fonttext/result_file.h"
#include "fonttext/text_palette.h"
#include "fonttext/windows1252.h"
#include "fonttext/measuring_face.h"
#include "fonttext/output_file.h"
#include "fonttext/processor_count.h"
#include "imageio/picture_loader.h"
#include "common/translation.h"
#include "fonttext/message_language.h"
#include "imageio/stream_copy.h"

#ifndef TEXTORIL_VERSION
#define TEXTORIL_VERSION "unknown"
#endif

namespace textoril {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One line on standard error per failure, in the program's own words.
void printError(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// A bad command line: the reason, named by the program as usual, then how to call it.
void printUsageError(const std::string& reason) {
  const std::string text = "textoril-convert: " + reason + "\n" + translate(kUsageLine) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool interrupted() { return interruptSignal() != 0; }

std::string shortestFloat(float value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// An advance in pixels, written out exactly: whole pixels as plain integers,
// fractions with as many decimals as they need (a unit is a power-of-two
// fraction of a pixel, so every advance has a finite decimal form).
std::string pixelsText(int32_t units) {
  static_assert((kAdvanceUnitsPerPixel & (kAdvanceUnitsPerPixel - 1)) == 0, "a power of two");
  const int64_t magnitude = units < 0 ? -static_cast<int64_t>(units) : units;
  std::string text;
  if (units < 0) text.push_back('-');
  text.append(std::to_string(magnitude / kAdvanceUnitsPerPixel));
  int64_t fraction = magnitude % kAdvanceUnitsPerPixel;
  if (fraction != 0) text += '.';
  while (fraction != 0) {
    fraction *= 10;
    text += static_cast<char>('0' + fraction / kAdvanceUnitsPerPixel);
    fraction %= kAdvanceUnitsPerPixel;
  }
  return text;
}

// The table, then with a measured ramp its levels densest first, the blank
// last: "ramp CODE INK ADVANCE", INK the share of its cell the glyph inks.
// In the font's repertoire (UTF-8) one line per character instead of per
// code: "U+XXXX CHARACTER ADVANCE INK", and the ramp's CODE is "U+XXXX".
int printGlyphWidths(const GlyphWidthTable& table, const BuiltInkRamp* ramp,
                     const std::vector<RepertoireCharacter>& repertoire) {
  const CharPalette* palette = table.palette.get();
  const auto codeText = [palette](int32_t code) {
    if (palette == nullptr || code < 0 || code > 255) return std::to_string(code);
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(palette->codePoints[static_cast<size_t>(code)]));
    return std::string(name);
  };
  std::string text = "unit 1/" + std::to_string(kAdvanceUnitsPerPixel) + " px\n";
  if (palette == nullptr) {
    for (int code = 0; code < 256; ++code) {
      text += std::to_string(code) + " " + pixelsText(table.advanceWidth[static_cast<size_t>(code)]) + "\n";
    }
  }
  for (const RepertoireCharacter& character : repertoire) {
    char line[48];
    std::snprintf(line, sizeof line, "U+%04X ", static_cast<unsigned>(character.codePoint));
    text += line;
    appendUtf8(text, character.codePoint);
    text += ' ';
    text += pixelsText(character.advance);
    std::snprintf(line, sizeof line, " %.4f\n", character.inkShare);
    text += line;
  }
  text += "maxAdvance " + pixelsText(table.maxAdvance) + "\n";
  text += "lineHeight " + std::to_string(table.lineHeight) + "\n";
  text += "cellAspect " + shortestFloat(table.cellAspect) + "\n";
  if (ramp != nullptr) {
    for (const MeasuredInk& level : ramp->levels) {
      const int32_t advance = level.code >= 0 && level.code < 256 ? table.advanceWidth[static_cast<size_t>(level.code)] : 0;
      char share[32];
      std::snprintf(share, sizeof share, "%.4f", level.share);
      text += "ramp " + codeText(level.code) + " " + share + " " + pixelsText(advance) + "\n";
    }
  }
  return writeAllTo(STDOUT_FILENO, text, {}).ok() ? 0 : kExitFailure;
}

// Short against a run of a small picture, long enough not to wake for nothing;
// a worker that ends wakes the wait at once.
constexpr auto kRunPollInterval = std::chrono::milliseconds(20);

// What every picture of a run shares.
struct BatchRun {
  const ConvertOptions& options;
  const GlyphRecipe& glyphs;
  ConversionPipeline& pipeline;
  PictureReadAhead& reader;
  const std::function<void(const std::string&)>& startLoad;
  PicturePlans& plans;
  ProgressBar& progress;
};

// The plan of a picture of this size. Only coloured pages and PNGs read the
// grid after the run; without them shape lines stream from the picture's rows.
// May throw std::bad_alloc.
ConversionPlan planPicture(const BatchRun& run, PictureSize picture) {
  return run.pipeline.plan(conversionRecipe(run.glyphs, run.options.controls, picture.width), picture,
                           run.options.color);
}

// What the load of a picture said. Rows that never came are a picture that
// could not be read, whatever the load said.
Status loadStatus(const LoadedPicture& taken, const Status& conversion) {
  if (!taken.status.ok()) return taken.status;
  if (conversion.is(Status::Code::corrupt)) return conversion;
  return Status::Ok();
}

// The window's create-text steps for the picture the read-ahead loads now,
// with the plan its loader had made: shape lines laid out as the rows come,
// or prepared while the rest of it is decoded (so most of the resize hides
// behind the decoder), the grid captured, the next load started, the
// workers run.
Status convertPicture(BatchRun& run, const std::string* nextPath, const std::string& label, std::string& text) {
  const std::function<bool()> stop = interrupted;
  const std::optional<Picture*> made = run.reader.picture(stop);
  if (!made || interrupted()) return Status::Cancelled();
  Status converted = Status::Error(Status::Code::corrupt, {});  // no picture was made
  std::optional<ConversionPlan> plan;
  bool showProgress = false;
  const auto poll = [&](int32_t percent) {
    if (showProgress) run.progress.show(label, percent);
    return !interrupted();
  };
  if (*made != nullptr) {
    Picture& picture = **made;
    const PictureSize size{picture.width(), picture.height()};
    try {
      plan = run.plans.take(size);
      if (!plan) plan = planPicture(run, size);
      converted = Status::Ok();
    } catch (const std::bad_alloc&) {
      converted = Status::OutOfMemory();
    }
    if (plan) {
      // Only work that takes a while gets a bar: what the window would ask about first.
      showProgress = needsConfirmation(plan->prepared.size.width, plan->prepared.size.height);
      // A one-shot conversion: the rows it is done with go back as it goes.
      DecodedRowsGate gate(run.reader.progress(), stop, &picture);
      converted = plan->streamsShapes
                      ? run.pipeline.streamShapes(picture.view(), *plan, gate, text, poll, kRunPollInterval)
                      : run.pipeline.prepare(picture.view(), *plan, &gate);
    }
    run.progress.clear();
  }
  std::optional<LoadedPicture> taken = run.reader.take(stop);
  if (!taken || interrupted()) return Status::Cancelled();
  taken->picture.release();
  const Status read = loadStatus(*taken, converted);
  const bool streamed = plan && plan->streamsShapes;
  // The run reads only the grid: at most one copy of the picture is held while the next one loads.
  if (read.ok() && converted.ok() && !streamed) converted = run.pipeline.captureGrid(true);
  if (nextPath != nullptr) run.startLoad(*nextPath);
  if (!read.ok()) return read;
  if (!converted.ok() || streamed) return converted;
  Status outcome = run.pipeline.runToEnd(text, poll, kRunPollInterval);
  run.progress.clear();
  return outcome;
}

// A picture that was not converted, in the user's words: the memory it
// lacked, or why it could not be loaded.
std::string pictureFailure(const std::string& path, const Status& status) {
  if (status.is(Status::Code::outOfMemory)) return substitute(translate("Zu wenig Speicher für das Bild: %1"), {path});
  std::string line = substitute(translate("Das Bild kann nicht geladen werden: %1"), {path});
  if (!status.message().empty()) line += ": " + status.message();
  return line;
}

// Where each picture is read from: the file itself, or for "-" the private
// copy of standard input (an empty path, which fails to load, when it could
// not be read).
std::vector<std::string> pictureSources(const ConvertOptions& options, std::unique_ptr<StreamCopy>& standardInput) {
  std::vector<std::string> sources = options.pictures;
  for (std::string& source : sources) {
    if (source != kStandardInputName) continue;
    std::string error;
    standardInput = StreamCopy::read(STDIN_FILENO, error, interrupted);
    if (!standardInput && !error.empty()) printError(substitute(translate("Die Standardeingabe kann nicht gelesen werden (%1)"), {error}));
    source = standardInput ? standardInput->path() : std::string();
  }
  return sources;
}

// What the chosen font resolved to, said on standard error when it stands in
// for a family that is not installed.
std::optional<MeasuringFace> openFont(const ConvertOptions& options, FontAnswerCache& keptAnswers) {
  MeasuringFaceRequest request;
  request.faceName = options.faceName;
  request.pointSize = options.pointSize;
  request.bold = options.bold;
  request.italic = options.italic;
  request.dpiY = kStandardLogicalDpi;
  request.keptAnswers = &keptAnswers;
  std::optional<MeasuringFace> font = openMeasuringFace(request);
  if (font && !font->familyFound) {
    printError(substitute(translate("Die Schriftart \u201E%1\u201C ist nicht installiert; verwendet wird \u201E%2\u201C."),
                          {options.faceName, font->family}));
  }
  return font;
}

// The page, or the text as UTF-8, for one picture (REQUIRES: --html or --utf8).
std::string convertedOutput(const ConvertOptions& options, const MeasuringFace& font, const GlyphWidthTable& table,
                            const PageLook& look, const std::string& text, const std::string& picturePath) {
  if (options.html) {
    const std::string title =
        picturePath == kStandardInputName ? "stdin" : std::filesystem::path(picturePath).filename().string();
    ResultFile page = resultFile(ResultFormat::htmlPage, text, font, table, title, look);
    if (!page.notice.empty()) printError(page.notice);
    return std::move(page.bytes);
  }
  return textAsUtf8(text, table.palette.get());
}

// The character picture drawn into --png's file, at the advances the text was made with.
Status writePng(const ConvertOptions& options, const GlyphWidthTable& table, const MeasuringFace& font,
                const PageLook& look, const std::string& text) {
  const ResultFile file = resultFile(ResultFormat::png, text, font, table, {}, look);
  OutputOptions output;
  output.stop = interrupted;
  Status written = file.status.ok() ? writeOutputFile(options.pngFile, file.bytes, output) : file.status;
  if (!written.ok() && !written.is(Status::Code::cancelled)) {
    printError(substitute(translate("Das PNG kann nicht geschrieben werden: %1 (%2)"), {options.pngFile, written.message()}));
  }
  return written;
}

bool makeOutputFolder(const ConvertOptions& options) {
  if (options.outputDir.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(options.outputDir, error);
  if (error) {
    printError(substitute(translate("Der Ordner kann nicht angelegt werden: %1 (%2)"),
                          {options.outputDir, Status::FromErrno(error.value(), {}).message()}));
    return false;
  }
  return true;
}

// The text, page or UTF-8 text of one converted picture.
Status writeOutput(const ConvertOptions& options, const MeasuringFace& font, const GlyphWidthTable& table,
                   const PageLook& look, const std::string& text, const std::string& path) {
  const std::function<bool()> stop = interrupted;
  // The 8-bit text is written as it is, without a copy.
  std::string converted;
  // The font's repertoire is written as UTF-8 only.
  const bool utf8 = options.utf8 || table.palette != nullptr;
  if (options.html || utf8) {
    try {
      converted = convertedOutput(options, font, table, look, text, path);
    } catch (const std::bad_alloc&) {
      std::string().swap(converted);
      printError(substitute(translate("Zu wenig Speicher für das Bild: %1"), {path}));
      return Status::OutOfMemory();
    }
  }
  const std::string_view bytes = options.html || utf8 ? std::string_view(converted) : std::string_view(text);
  const std::string target = textOutputFor(options, path);
  OutputOptions output;
  output.stop = stop;
  Status written = target.empty() ? writeAllTo(STDOUT_FILENO, bytes, stop) : writeOutputFile(target, bytes, output);
  if (!written.ok() && !written.is(Status::Code::cancelled)) {
    printError(substitute(translate("Die Ausgabe kann nicht geschrieben werden: %1 (%2)"),
                          {target.empty() ? std::string(translate("Standardausgabe")) : target, written.message()}));
  }
  return written;
}

// Every picture in turn, the next one loading while this one converts.
// Returns the exit code so far (0 or kExitFailure); ends early when interrupted.
int convertEach(BatchRun& run, const std::vector<std::string>& sources, const MeasuringFace& font) {
  const ConvertOptions& options = run.options;
  const GlyphRecipe& glyphs = run.glyphs;
  int exitCode = 0;
  std::string text;
  for (size_t i = 0; i < options.pictures.size(); ++i) {
    const std::string& path = options.pictures[i];
    const std::string* nextPath = i + 1 < sources.size() ? &sources[i + 1] : nullptr;
    const Status converted = convertPicture(run, nextPath, std::filesystem::path(path).filename().string(), text);
    if (converted.is(Status::Code::cancelled)) break;
    if (!converted.ok()) {
      printError(pictureFailure(path, converted));
      exitCode = kExitFailure;
      continue;
    }
    // With --color the colours of the grid the text was made from.
    const PageLook look = pageLookOf(glyphs, options.color ? &run.pipeline.grid() : nullptr);
    if (!options.pngFile.empty()) {
      const Status png = writePng(options, glyphs.table, font, look, text);
      if (png.is(Status::Code::cancelled) || (!png.ok() && interrupted())) break;
      if (!png.ok()) exitCode = kExitFailure;
    }
    const Status written = writeOutput(options, font, glyphs.table, look, text, path);
    if (written.is(Status::Code::cancelled)) break;
    if (!written.ok()) {
      exitCode = kExitFailure;
      // Standard output or the one file: nothing more to write to (a page
      // that could not be made is this picture's alone).
      if (options.outputDir.empty() && !written.is(Status::Code::outOfMemory)) break;
    }
  }
  return exitCode;
}

// The end of a run: interrupted, or everything written.
int finishRun(int exitCode, const PictureReadAhead& reader) {
  if (interrupted()) {
    printError(translate("Abgebrochen."));
    // A load still going may wait on a slow file for long; none of its work
    // is wanted, and no file of ours is open, so end without waiting for it.
    if (reader.busy()) std::_Exit(128 + interruptSignal());
    return 128 + interruptSignal();
  }
#ifndef TEXTORIL_SANITIZED
  // Everything is written and closed: tearing down the heap would only cost
  // time. The sanitizer builds end normally so their leak check runs.
  if (exitCode == 0 && !reader.busy()) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
#endif
  return exitCode;
}

// While the font's repertoire is measured, the first picture is decoded into
// a ring large enough for whatever cells its ramp takes, and for the rows
// decoded meanwhile, so the decoder need not wait for it. The recipe's own
// plan then answers for the pictures after.
void answerRingEarly(RowRingPlan& ringPlan, const ConvertOptions& options, const MeasuringFace& font,
                     const PageChoice& page, int32_t workers) {
  const std::optional<CellBound> cells = cellBoundBeforeRecipe(font, options.controls, page);
  if (!cells) return;
  ringPlan.answerEarly([cells = *cells, controls = options.controls, workers](int32_t width, int32_t height) {
    const std::optional<int32_t> span =
        widestResizeRowSpan(PictureSize{width, height}, conversionSettings(controls, width).scaleFactor,
                            cells.narrowestCell, cells.lineHeight, workers);
    return span ? std::optional<int32_t>(DecodedRowsGate::earlyRingRowsFor(*span, width)) : std::nullopt;
  });
}

int convertAll(const ConvertOptions& options, FontAnswerCache& keptAnswers) {
  const bool converting = !options.glyphWidths;
  // Nothing is read or written while an output would destroy an input or another output.
  if (converting) {
    if (const Status apart = checkOutputsApart(options); !apart.ok()) {
      printUsageError(apart.message());
      return kExitUsage;
    }
  }
  std::unique_ptr<StreamCopy> standardInput;
  const std::vector<std::string> sources = converting ? pictureSources(options, standardInput) : options.pictures;
  if (interrupted()) {
    printError(translate("Abgebrochen."));
    return 128 + interruptSignal();
  }
  // A picture read once, as it is decoded, keeps only the rows the resize
  // still needs; how many, the loader learns once the font is measured.
  RowRingPlan ringPlan;
  PictureReadAhead reader;
  const std::function<void(const std::string&)> startLoad = [&](const std::string& path) {
    reader.start(path, [&ringPlan](int32_t width, int32_t height) { return ringPlan.ringRowsFor(width, height); });
  };
  if (converting) startLoad(sources.front());
  // Whatever way this function ends, a load still going ends first, while
  // everything it may use is still there; a loader waiting for the ring's
  // rule gets none.
  struct LoadWaiter {
    PictureReadAhead& reader;
    RowRingPlan& ringPlan;
    ~LoadWaiter() {
      ringPlan.decide({});
      reader.finish();
    }
  } loadWaiter{reader, ringPlan};

  // The first picture is read while the font is measured.
  const std::optional<MeasuringFace> font = openFont(options, keptAnswers);
  if (!font) {
    printError(substitute(translate("Die Schriftart kann nicht geladen werden: %1"), {options.faceName}));
    return kExitFailure;
  }
  // Pages that carry their font are converted with its portable table.
  PageChoice page;
  page.carryFont = options.html && options.embedFont;
  page.darkBackground = options.darkBackground;
  ConversionPipeline pipeline(options.workers > 0 ? options.workers : usableProcessorCount());
  if (converting) answerRingEarly(ringPlan, options, *font, page, pipeline.workerCount());
  const GlyphRecipe glyphs = glyphRecipe(&*font, options.controls, page);
  if (!glyphs.notice.empty()) printError(glyphs.notice);
  if (const std::string lacking = missingCharactersNotice(*font, options.controls.charsetChoice); !lacking.empty()) {
    printError(lacking);
  }
  if (!converting) {
    return printGlyphWidths(glyphs.table, glyphs.measuredRamp ? &*glyphs.measuredRamp : nullptr,
                            glyphs.paletteCharacters);
  }
  PicturePlans plans;
  ProgressBar progress(ProgressBar::standardErrorIsTerminal());
  BatchRun run{options, glyphs, pipeline, reader, startLoad, plans, progress};
  // Each picture's plan is made once its size is known, on the loader's
  // thread; its row span is what the ring must keep.
  ringPlan.decide([&run](int32_t width, int32_t height) {
    try {
      ConversionPlan plan = planPicture(run, PictureSize{width, height});
      const int32_t span = plan.rowSpan;
      run.plans.put(std::move(plan));
      return span > 0 ? DecodedRowsGate::ringRowsFor(span) : 0;
    } catch (const std::bad_alloc&) {  // every row kept; the conversion says it lacks memory
      return 0;
    }
  });
  // The rule uses the recipe, the pipeline and the plans: loads end before they go.
  const LoadWaiter loadsEndFirst{reader, ringPlan};
  if (!makeOutputFolder(options)) return kExitFailure;
  return finishRun(convertEach(run, sources, *font), reader);
}

}  // namespace
}  // namespace textoril

int main(int argc, char** argv) {
  using namespace textoril;
  // Messages in the user's language; the output's bytes never depend on it.
  useMessageLanguage(userMessageLanguage());
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.status.ok()) {
    printUsageError(parsed.status.message());
    return kExitUsage;
  }
  const ConvertOptions& options = parsed.options;
  if (options.help) {
    const std::string text = helpText();
    return writeAllTo(STDOUT_FILENO, text, {}).ok() ? 0 : kExitFailure;
  }
  if (options.version) {
    // The copy of the shape kernels this processor runs (or TEXTORIL_SHAPE_KERNELS chose).
    const std::string text = std::string("textoril-convert ") + TEXTORIL_VERSION + " (Formen: " +
                             std::string(shapeKernelCopyName(defaultShapeKernels().copy)) + ")\n";
    return writeAllTo(STDOUT_FILENO, text, {}).ok() ? 0 : kExitFailure;
  }

  installInterruptHandlers();
  // A run is short: fontconfig's start-up would cost more than the picture, so
  // its answers are kept between runs while nothing they depend on changes.
  FontAnswerCache keptAnswers(defaultFontAnswerFile(), TEXTORIL_VERSION);
  // Memory that runs out anywhere else ends the run with a message, not an abort.
  try {
    return convertAll(options, keptAnswers);
  } catch (const std::bad_alloc&) {
    printError(translate("Zu wenig Speicher."));
    return kExitFailure;
  }
}
