// "Speichern unter…": the result written to a file the user names, in the
// file type the save dialog's type list chooses. The bytes are the batch
// tool's for the same options; the file is written whole or not at all.
#pragma once

#include "ui/ui_text.h"

#include <QString>
#include <QStringList>

#include <span>

#include "fonttext/result_file.h"

namespace textoril {

class MainWindow;

// One entry of the save dialog's type list; the list's order is the table's.
struct SaveFileType {
  ResultFormat format;
  const char* description;  // German, as the dialog shows it; translated where shown
  const char* suffix;       // without the dot
};
std::span<const SaveFileType> saveFileTypes();

// The dialog's name filters, "Textdatei (*.txt)", one per file type.
QStringList saveFileFilters();

// What a name typed in the save dialog asks for, with the type list at
// `chosenType`: an extension that names one of the types, in any case
// ("BILD.HTML", "bild.htm"), chooses that type; a name without one gets the
// chosen type's extension; any other extension ("bild.dat") keeps the chosen
// type and the name as typed.
struct SaveTarget {
  QString path;
  size_t type = 0;  // index into saveFileTypes()
};
SaveTarget saveTargetOf(const QString& typedPath, int chosenType);

// Runs on the user-interface thread. Does nothing without a result. A page
// or PNG first asks for its look (colour, background, for a page whether it
// carries its font); where the look changes the text (a carried font, a dark
// background) the result's picture is converted anew with the same recipe,
// so the file is still the batch tool's. A file
// that cannot be made or written shows an error box and leaves any file of
// that name as it was; the program's state does not change either way.
void saveResultCommand(MainWindow& window);

inline const TranslatedText kSaveDialogTitle{QT_TRANSLATE_NOOP("UiText", "Speichern unter")};
inline const TranslatedText kSaveNoticeTitle{QT_TRANSLATE_NOOP("UiText", "Hinweis")};
inline const TranslatedText kSavePictureGoneText{QT_TRANSLATE_NOOP("UiText", "das Bild dieses Textes ist nicht mehr geladen; bitte den Text neu erzeugen")};
inline const TranslatedText kSaveFailedText{QT_TRANSLATE_NOOP("UiText", "Die Datei kann nicht gespeichert werden:\r\n%1\r\n(%2)")};

}  // namespace textoril
