// The modal dialogs the commands open, behind one narrow interface so the
// commands can be driven without a person answering them.
#pragma once

#include "ui/ui_text.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace textoril {

// How a saved HTML page or PNG looks beyond the text, as the save asks for it.
struct SaveLook {
  bool colour = false;          // each glyph in the mean colour of its part of the picture
  bool darkBackground = false;  // light glyphs on black, the tones turned round
  bool carryFont = true;        // a page carries a subset of its font (pages only)
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Open-file dialog for one file. `filter` alternates description and
  // ";"-separated patterns, cut at "|". `folder` may be empty (no initial
  // folder), so may `name`. `recent` (full paths, newest first) is offered
  // as a list to pick from. Returns the chosen path, empty when cancelled.
  virtual QString openFileName(QWidget* owner, const QString& title, const QString& filter,
                               const QString& folder, const QString& name, const QStringList& recent) = 0;
  // Save-file dialog offering `filters` (Qt name filters, "Textdatei (*.txt)"),
  // the one at `filterIndex` chosen, in `folder` with `name` typed; asks
  // before a file is replaced. Returns the path and the index of the filter
  // chosen (the file type); an empty path when cancelled.
  struct SaveChoice {
    QString path;
    int filterIndex = 0;
  };
  virtual SaveChoice saveFileName(QWidget* owner, const QString& title, const QStringList& filters, int filterIndex,
                                  const QString& folder, const QString& name) = 0;
  // The look of a saved page (`page`: the font choice is offered too) or PNG,
  // preselected with `preselected`. Nothing when cancelled.
  virtual std::optional<SaveLook> chooseSaveLook(QWidget* owner, bool page, const SaveLook& preselected) = 0;
  // Font chooser preselected with `preselected`; no effects offered. Returns
  // the chosen font (size in points, fraction included) or nothing when cancelled.
  virtual std::optional<QFont> chooseFont(QWidget* owner, const QFont& preselected) = 0;
  // Message box with an error icon and an OK button.
  virtual void showError(QWidget* owner, const QString& title, const QString& text) = 0;
  // Message box with an information icon and an OK button.
  virtual void showNotice(QWidget* owner, const QString& title, const QString& text) = 0;
  // Message box with a warning icon and the buttons Yes and No; true for Yes.
  virtual bool askYesNo(QWidget* owner, const QString& title, const QString& text) = 0;
};

// The real dialogs. Only one runs at a time: a request made while one is
// open is answered as cancelled (or, for a message, not shown).
class QtDialogs final : public Dialogs {
 public:
  // The recent pictures sit in a list under the file type; picking one
  // goes to its folder and types its name, Open loads it.
  QString openFileName(QWidget* owner, const QString& title, const QString& filter,
                       const QString& folder, const QString& name, const QStringList& recent) override;
  // The name gets the chosen type's extension when it has none.
  SaveChoice saveFileName(QWidget* owner, const QString& title, const QStringList& filters, int filterIndex,
                          const QString& folder, const QString& name) override;
  std::optional<SaveLook> chooseSaveLook(QWidget* owner, bool page, const SaveLook& preselected) override;
  std::optional<QFont> chooseFont(QWidget* owner, const QFont& preselected) override;
  void showError(QWidget* owner, const QString& title, const QString& text) override;
  void showNotice(QWidget* owner, const QString& title, const QString& text) override;
  // Answered No when another dialog is open.
  bool askYesNo(QWidget* owner, const QString& title, const QString& text) override;

 private:
  bool open_ = false;
};

// The load dialog's list of the pictures opened last.
inline const TranslatedText kRecentPicturesLabel{QT_TRANSLATE_NOOP("UiText", "Zuletzt geöffnet:")};
inline const TranslatedText kRecentPicturesName{QT_TRANSLATE_NOOP("UiText", "Zuletzt geöffnete Bilder")};

// The save-look dialog's texts; each control is named for assistive
// technology by its label (the list by "Hintergrund").
inline const TranslatedText kPageLookTitle{QT_TRANSLATE_NOOP("UiText", "Optionen der HTML-Seite")};
inline const TranslatedText kPngLookTitle{QT_TRANSLATE_NOOP("UiText", "Optionen des PNG-Bilds")};
inline const TranslatedText kColourCheckText{QT_TRANSLATE_NOOP("UiText", "In Farbe")};
inline const TranslatedText kColourCheckTip{QT_TRANSLATE_NOOP("UiText", "Jedes Zeichen in der mittleren Farbe der Bildstelle, für die es steht")};
inline const TranslatedText kBackgroundLabelText{QT_TRANSLATE_NOOP("UiText", "Hintergrund:")};
inline const TranslatedText kBackgroundName{QT_TRANSLATE_NOOP("UiText", "Hintergrund")};
inline const TranslatedText kBackgroundTip{QT_TRANSLATE_NOOP("UiText", "Auf Schwarz sind die Zeichen hell und die Helligkeitsstufen umgekehrt")};
inline const TranslatedText kWhiteBackgroundText{QT_TRANSLATE_NOOP("UiText", "Weiß")};
inline const TranslatedText kBlackBackgroundText{QT_TRANSLATE_NOOP("UiText", "Schwarz")};
inline const TranslatedText kCarryFontCheckText{QT_TRANSLATE_NOOP("UiText", "Schrift in die Seite einbetten")};
inline const TranslatedText kCarryFontCheckTip{QT_TRANSLATE_NOOP("UiText", "Die Seite trägt eine Teilschrift mit genau ihren Zeichen und sieht so auf jedem Rechner gleich aus")};

// The dialogs' own texts (buttons, labels) in German like the rest of the
// program. Returns false when the translation is not installed; the dialogs
// then keep Qt's English.
bool installGermanDialogTexts();

// "Alle Bilder (...)|*.bmp;*.jpg" as name filters for Qt's file dialog. Each
// pattern is offered in lower and upper case as well, since file names here
// are case-sensitive ("IMG_0001.JPG").
QStringList qtNameFilters(const QString& filter);

}  // namespace textoril
