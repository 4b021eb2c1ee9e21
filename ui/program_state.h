// Program-wide state of the window program: made at start-up, lives until the
// program ends, touched only on the user-interface thread.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>

#include "engine/conversion_controls.h"
#include "engine/conversion_pipeline.h"
#include "engine/engine.h"
#include "fonttext/measuring_face.h"
#include "fonttext/measuring_font.h"
#include "imageio/picture.h"
#include "ui/dialogs.h"

namespace textoril {

struct ProgramState {
  int workerCount = 1;              // read once at start-up, at least 1
  FontChoice fontChoice;            // preselects the font chooser; presets change it
  std::optional<QFont> measuringFont;  // empty only when even the fallback failed
  // The measuring font as the desktop's browsers lay it out: the glyph width
  // table comes from it and the preview draws its glyphs. Opened anew with
  // the measuring font and at each conversion; empty without a font.
  std::optional<MeasuringFace> measuringFace;
  QString lastPicturePath;          // result of the last file dialog; empty when cancelled
  QString picturePath;              // where sourceImage was read from
  // The pictures loaded last, newest first (kept between runs; the load
  // dialog offers those still there).
  QStringList recentPictures;
  std::string resultText;           // Windows-1252, "\r\n" after every line
  // What resultText was made with, for a save: the controls (a page or PNG
  // whose look changes the text converts the picture anew with them), the
  // face (glyphWidthTable is the table) and the picture's file name.
  ConversionControls resultControls;
  std::optional<MeasuringFace> resultFace;
  QString resultPictureName;
  // Counts the pictures loaded; the result's is the one sourceImage held when
  // it was made. A save that must convert anew needs that picture still there.
  int pictureNumber = 0;
  int resultPictureNumber = -1;
  // The last look chosen for a saved page or PNG; the next save starts there.
  SaveLook saveLook;
  Picture sourceImage;
  GlyphWidthTable glyphWidthTable;
  // The prepared copy, the pixel grid (replaced only by a confirmed
  // conversion) and workerCount worker slots, made once.
  std::unique_ptr<ConversionPipeline> pipeline;
  // Once true there is a result: the preview shows resultText, and copy and
  // save act on it (one story, whatever runs are declined or cancelled).
  bool conversionCompleted = false;
  // The font file and charset whose missing characters were last said, so
  // the notice comes once, not before every text.
  std::string missingCharactersSaidFor;
  // The pipeline's grid is the result's picture (a run that did not complete
  // has replaced it: a coloured save then converts the picture anew).
  bool gridIsResults = false;
  // Called on the worker thread before a load or a preparation starts
  // there (a test holds the step with it); empty in the program.
  std::function<void()> beforeBackgroundStep;
  // The last load's thread; one given up on ends on its own, and the next
  // load waits for it there. Last, so it is joined before the rest goes.
  std::jthread loaderThread;
};

// Start-up steps before any window exists, in order: processor count, empty
// texts and the default font, width table and worker slots, the
// measuring font (its result is not needed: a missing font is measured as the
// surface's default).
void prepareProgramState(ProgramState& state);

}  // namespace textoril
