#include "ui/save_command.h"

#include "ui/ui_text.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>

#include "engine/conversion_pipeline.h"
#include "fonttext/conversion_recipe.h"
#include "fonttext/output_file.h"

#include "ui/background_step.h"
#include "ui/command_handlers.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

namespace textoril {

namespace {

constexpr std::array<SaveFileType, 3> kSaveFileTypes{{
    {ResultFormat::text, QT_TRANSLATE_NOOP("UiText", "Textdatei"), "txt"},
    {ResultFormat::htmlPage, QT_TRANSLATE_NOOP("UiText", "HTML-Seite"), "html"},
    {ResultFormat::png, QT_TRANSLATE_NOOP("UiText", "PNG-Bild"), "png"},
}};

// Written as the batch tool writes its outputs: a regular file is replaced
// whole or not at all, a device or FIFO written in place. The window waits
// for no reader and survives one that goes away.
bool writeWhole(const QString& path, const std::string& bytes, QString& error) {
  OutputOptions options;
  options.waitForReader = false;
  options.reportBrokenPipe = true;
  const QByteArray name = QFile::encodeName(path);
  const Status written = writeOutputFile(std::string(name.constData(), static_cast<size_t>(name.size())), bytes, options);
  if (!written.ok()) error = QString::fromStdString(written.message());
  return written.ok();
}

// The text, table and grid a file is made from: the window's result, or one
// made anew from the result's picture where the look changes the text.
struct SaveSource {
  const std::string* text = nullptr;
  const GlyphWidthTable* table = nullptr;
  const PixelGrid* grid = nullptr;
  std::string ownText;
  std::optional<ConversionPipeline> ownPipeline;
};

// The result's picture converted as the batch tool converts it for this look
// (the carried font's table, the tones turned round). False, with `error`
// set, when the picture is gone or the memory runs out; false with
// `cancelled` when the user cancelled it (it runs off the event loop).
bool convertAnew(MainWindow& window, const GlyphRecipe& glyphs, SaveSource& source, QString& error,
                 bool& cancelled) {
  ProgramState& state = window.state();
  if (state.resultPictureNumber != state.pictureNumber || state.sourceImage.empty()) {
    error = kSavePictureGoneText;
    return false;
  }
  const ImageView picture = state.sourceImage.view();
  ConversionPipeline& pipeline = source.ownPipeline.emplace(state.workerCount);
  // Off the event loop, with the progress window and its cancel after a moment.
  bool converted = false;
  std::atomic<bool> cancel{false};
  const auto cancelConnection = QObject::connect(&window, &MainWindow::controlEventRaised, &window,
                                                 [&cancel](int controlNumber) {
                                                   if (controlNumber == static_cast<int>(ControlId::CancelButton)) {
                                                     cancel.store(true);
                                                   }
                                                 });
  runOffTheEventLoop(window, [&] {
    try {
      const ConversionPlan plan = pipeline.plan(conversionRecipe(glyphs, state.resultControls, picture.width),
                                                PictureSize{picture.width, picture.height});
      converted = pipeline.prepare(picture, plan).ok() && pipeline.captureGrid(true).ok() &&
                  pipeline.runToEnd(source.ownText, [&cancel](int32_t) { return !cancel.load(); },
                                    std::chrono::milliseconds(20))
                      .ok();
    } catch (const std::bad_alloc&) {
    }
  });
  QObject::disconnect(cancelConnection);
  if (cancel.load()) {
    cancelled = true;
    return false;
  }
  if (!converted) {
    error = UiText::tr("nicht genug Speicher");
    return false;
  }
  source.text = &source.ownText;
  source.table = &glyphs.table;
  source.grid = &pipeline.grid();
  return true;
}

}  // namespace

std::span<const SaveFileType> saveFileTypes() { return kSaveFileTypes; }

SaveTarget saveTargetOf(const QString& typedPath, int chosenType) {
  SaveTarget target{typedPath, static_cast<size_t>(std::clamp(chosenType, 0, static_cast<int>(kSaveFileTypes.size()) - 1))};
  // As the dialog adds its default extension: only to a name without any dot
  // that names nothing yet (a folder, or a file, pipe or link the user picked,
  // is taken as named).
  const QFileInfo typed(typedPath);
  const QString name = typed.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) {
    if (!typed.exists() && !typed.isSymLink()) {
      target.path += QLatin1Char('.') + QString::fromLatin1(kSaveFileTypes[target.type].suffix);
    }
    return target;
  }
  const QString extension = name.mid(dot + 1).toLower();
  for (size_t i = 0; i < kSaveFileTypes.size(); ++i) {
    const QString suffix = QString::fromLatin1(kSaveFileTypes[i].suffix);
    // "htm" is the older spelling of a page's extension.
    if (extension == suffix || (kSaveFileTypes[i].format == ResultFormat::htmlPage && extension == QLatin1String("htm"))) {
      target.type = i;
      return target;
    }
  }
  return target;
}

QStringList saveFileFilters() {
  QStringList filters;
  for (const SaveFileType& type : kSaveFileTypes) {
    filters << QStringLiteral("%1 (*.%2)").arg(QCoreApplication::translate("UiText", type.description), QString::fromLatin1(type.suffix));
  }
  return filters;
}

void saveResultCommand(MainWindow& window) {
  ProgramState& state = window.state();
  if (!state.conversionCompleted) return;

  // Beside the picture, named after it, as a text file unless chosen otherwise.
  const InitialFileChoice start = initialFileChoice(state.picturePath);
  const QString baseName = start.name.isEmpty() ? QString() : QFileInfo(start.name).completeBaseName();
  const QString name = baseName.isEmpty() ? QString() : baseName + QStringLiteral(".") + kSaveFileTypes[0].suffix;
  const Dialogs::SaveChoice choice =
      window.dialogs().saveFileName(&window, kSaveDialogTitle, saveFileFilters(), 0, start.folder, name);
  if (choice.path.isEmpty()) return;
  const SaveTarget target = saveTargetOf(choice.path, choice.filterIndex);
  const SaveFileType& type = kSaveFileTypes[target.type];

  // A page or PNG may look otherwise than the preview; the last look is offered again.
  SaveLook look;
  if (type.format != ResultFormat::text) {
    const std::optional<SaveLook> chosen =
        window.dialogs().chooseSaveLook(&window, type.format == ResultFormat::htmlPage, state.saveLook);
    if (!chosen) return;
    state.saveLook = *chosen;
    look = *chosen;
  }

  QString error;
  bool cancelled = false;  // the conversion anew was cancelled: nothing written, nothing to say
  bool written = false;
  if (!state.resultFace) {
    error = UiText::tr("keine Schriftart");
  } else {
    try {
      PageChoice page;
      page.carryFont = type.format == ResultFormat::htmlPage && look.carryFont;
      page.darkBackground = type.format != ResultFormat::text && look.darkBackground;
      const GlyphRecipe glyphs = glyphRecipe(&*state.resultFace, state.resultControls, page);
      if (!glyphs.notice.empty()) {
        window.dialogs().showNotice(&window, kSaveNoticeTitle, QString::fromStdString(glyphs.notice));
      }
      SaveSource source;
      source.text = &state.resultText;
      source.table = &state.glyphWidthTable;
      source.grid = &state.pipeline->grid();
      // Colours come from the result's grid; the window keeps none after its run, and a run
      // that did not complete has replaced it.
      const bool gridNeeded = look.colour && !state.gridIsResults;
      if (!(glyphs.fontCarried || glyphs.darkBackground || gridNeeded) || convertAnew(window, glyphs, source, error, cancelled)) {
        const PageLook pageLook = pageLookOf(glyphs, look.colour ? source.grid : nullptr);
        // The page is titled after the picture, as the batch tool titles it.
        const QByteArray title = state.resultPictureName.toUtf8();
        const ResultFile file =
            resultFile(type.format, *source.text, *state.resultFace, *source.table,
                       std::string_view(title.constData(), static_cast<size_t>(title.size())), pageLook);
        if (!file.notice.empty()) {
          window.dialogs().showNotice(&window, kSaveNoticeTitle, QString::fromStdString(file.notice));
        }
        if (file.status.ok()) {
          written = writeWhole(target.path, file.bytes, error);
        } else {
          error = QString::fromStdString(file.status.message());
        }
      }
    } catch (const std::bad_alloc&) {
      error = UiText::tr("nicht genug Speicher");
    }
  }
  if (!written && !cancelled) {
    window.dialogs().showError(&window, kErrorTitle, kSaveFailedText.arg(QDir::toNativeSeparators(target.path), error));
  }
}

}  // namespace textoril
