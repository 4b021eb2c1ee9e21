#include "ui/save_command.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <new>

#include "ui/command_handlers.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

namespace textoril {

namespace {

constexpr std::array<SaveFileType, 3> kSaveFileTypes{{
    {ResultFormat::text, "Textdatei", "txt"},
    {ResultFormat::htmlPage, "HTML-Seite", "html"},
    {ResultFormat::png, "PNG-Bild", "png"},
}};

// The temporary file is renamed over the target only once every byte is
// written; on any failure the target stays as it was.
bool writeWhole(const QString& path, const std::string& bytes, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

std::span<const SaveFileType> saveFileTypes() { return kSaveFileTypes; }

QStringList saveFileFilters() {
  QStringList filters;
  for (const SaveFileType& type : kSaveFileTypes) {
    filters << QStringLiteral("%1 (*.%2)").arg(QString::fromUtf8(type.description), QString::fromLatin1(type.suffix));
  }
  return filters;
}

void saveResultCommand(MainWindow& window) {
  ProgramState& state = window.state();
  if (state.resultText.empty()) return;

  // Beside the picture, named after it, as a text file unless chosen otherwise.
  const InitialFileChoice start = initialFileChoice(state.picturePath);
  const QString baseName = start.name.isEmpty() ? QString() : QFileInfo(start.name).completeBaseName();
  const QString name = baseName.isEmpty() ? QString() : baseName + QStringLiteral(".") + kSaveFileTypes[0].suffix;
  const Dialogs::SaveChoice choice =
      window.dialogs().saveFileName(&window, kSaveDialogTitle, saveFileFilters(), 0, start.folder, name);
  if (choice.path.isEmpty()) return;
  const SaveFileType& type = kSaveFileTypes[static_cast<size_t>(
      std::clamp(choice.filterIndex, 0, static_cast<int>(kSaveFileTypes.size()) - 1))];

  QString error;
  bool written = false;
  if (!state.resultFace) {
    error = QStringLiteral("keine Schriftart");
  } else {
    try {
      // The page is titled after the picture, as the batch tool titles it.
      const QByteArray title = state.resultPictureName.toUtf8();
      const ResultFile file = resultFile(type.format, state.resultText, *state.resultFace, state.glyphWidthTable,
                                         std::string_view(title.constData(), static_cast<size_t>(title.size())));
      if (file.ok) {
        written = writeWhole(choice.path, file.bytes, error);
      } else {
        error = QString::fromStdString(file.error);
      }
    } catch (const std::bad_alloc&) {
      error = QStringLiteral("nicht genug Speicher");
    }
  }
  if (!written) {
    window.dialogs().showError(&window, kErrorTitle, kSaveFailedText.arg(QDir::toNativeSeparators(choice.path), error));
  }
}

}  // namespace textoril
