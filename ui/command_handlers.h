// The commands of the main window's buttons and sliders (all but create-text).
// Each runs to its end on the user-interface thread.
#pragma once

#include <string>

#include "ui/ui_text.h"

#include <QString>

namespace textoril {

class MainWindow;

void loadPictureCommand(MainWindow& window);
// What the load command does once its dialog has named `path` (also a
// dropped file): the path is kept for the next dialog, the old picture is
// released, the new one read; a failure is reported and leaves no picture.
void loadPictureFromPath(MainWindow& window, const QString& path);
void chooseFontCommand(MainWindow& window);
void copyResultCommand(MainWindow& window);
void schuelerVZPresetCommand(MainWindow& window);
void bestResultPresetCommand(MainWindow& window);
void sizeLabelCommand(MainWindow& window);
void autoSizeCommand(MainWindow& window);
void brightnessLabelCommand(MainWindow& window);
void brightnessResetCommand(MainWindow& window);

inline const TranslatedText kPictureDialogTitle{QT_TRANSLATE_NOOP("UiText", "Bild laden...")};
inline const TranslatedText kPictureFilter{QT_TRANSLATE_NOOP("UiText", "Alle Bilder (bmp, jpg, png, tiff, tga, webp, gif, heic, avif, jxl)|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.tga;*.webp;*.gif;*.heic;*.heif;*.avif;*.jxl")};
inline const TranslatedText kErrorTitle{QT_TRANSLATE_NOOP("UiText", "Fehler")};
inline const TranslatedText kPictureLoadFailed{QT_TRANSLATE_NOOP("UiText", "Das Bild kann nicht geladen werden!")};
inline const TranslatedText kFontLoadFailed{QT_TRANSLATE_NOOP("UiText", "Die Schriftart kann nicht geladen werden!\r\n'Tahoma' wird genutzt!")};
// The load failure with its reason (from the picture loader) on a line of
// its own, begun with a capital as a line of its own is.
inline QString pictureLoadFailedText(const std::string& reason) {
  const QString failed = kPictureLoadFailed;
  if (reason.empty()) return failed;
  QString line = QString::fromStdString(reason);
  line[0] = line[0].toUpper();
  return failed + QStringLiteral("\r\n") + line;
}

// Where the file dialog starts: the folder is the text before the last "/"
// of the last path ("/" itself for a file in the root), the name the text
// after it. A name that is empty or holds a control character or one of
// " * / : < > ? \ | is not offered.
struct InitialFileChoice {
  QString folder;
  QString name;
};
InitialFileChoice initialFileChoice(const QString& lastPath);

}  // namespace textoril
