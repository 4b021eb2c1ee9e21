// One batch run: the measuring font and its glyph width table,
// made once, then each picture prepared and run on the workers exactly as the
// window's create-text command does with the same settings.
// Needs a QGuiApplication (any platform; offscreen is enough).
#pragma once

#include <QFont>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "engine/conversion_run.h"
#include "engine/engine.h"
#include "engine/image_preparation.h"
#include "engine/source_row_gate.h"
#include "imageio/picture.h"

namespace textoril {

enum class BatchOutcome {
  completed,
  cancelled,    // the poll asked to stop; no text
  outOfMemory,  // the prepared picture, its pixel grid or the text could not be had
  sourceIncomplete,  // the picture's rows were still being read and never all came
};

class BatchConverter {
 public:
  // Called about every few milliseconds while the workers run, with worker 0's
  // progress; returning false cancels the run between rows.
  using Poll = std::function<bool(int32_t progressPercent)>;

  // `starter` starts the worker threads (tests hold them back).
  explicit BatchConverter(int32_t workerCount, ThreadStarter starter = startWorkerThread);
  BatchConverter(const BatchConverter&) = delete;
  BatchConverter& operator=(const BatchConverter&) = delete;

  // Loads the font as the window's font chooser would (pixel height from the
  // screen's resolution) and measures its glyph width table. False when the
  // font cannot be made.
  bool loadFont(const ConvertOptions& options);
  const GlyphWidthTable& glyphWidthTable() const { return table_; }
  const QFont& font() const { return *font_; }

  // The size slider position for this picture: --size, or the automatic size
  // rule clamped to the slider's range.
  static int32_t sizePositionFor(const ConvertOptions& options, const Picture& picture);
  static int32_t sizePositionFor(const ConvertOptions& options, int32_t pictureWidth);

  // The window's settings snapshot: brightness and lists as the controls give them.
  static ConversionSettings settingsFor(const ConvertOptions& options, int32_t sizePosition);

  // Makes the pixel grid of `picture` as the window's create-text command
  // does, then releases the picture (its memory is not needed any more).
  // REQUIRES: loadFont succeeded; picture not empty.
  BatchOutcome prepare(Picture& picture, const ConvertOptions& options);

  // The same in two steps, for a picture that may still be being read: the
  // resized copy first (`gate` lets each source row in once final; the
  // picture is left to its owner, who releases it before the grid is made),
  // then the pixel grid. REQUIRES: loadFont succeeded; for captureGrid, a
  // resize that completed.
  BatchOutcome resize(const ImageView& source, SourceRowGate* gate, const ConvertOptions& options);
  BatchOutcome captureGrid();
  int32_t preparedWidth() const { return grid_.width; }
  int32_t preparedHeight() const { return grid_.height; }

  // Converts the prepared grid into `resultText`: the window's ResultText bytes.
  BatchOutcome run(std::string& resultText, const Poll& poll);

 private:
  int32_t workerCount_;
  std::optional<QFont> font_;
  GlyphWidthTable table_;
  ConversionSettings settings_;
  WorkImage workImage_;
  PixelGrid grid_;
  ConversionRun run_;
};

}  // namespace textoril
