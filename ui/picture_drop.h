// A picture file dropped onto the main window (from a file manager: a
// text/uri-list with one local file) is loaded as the load command loads the
// file its dialog names. Several files, a folder or a remote address are
// refused with a short message; nothing is taken while the window is disabled
// (a conversion runs) or another command is still running.
#pragma once

#include "ui/ui_text.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace textoril {

class MainWindow;

// Where a list of pictures comes from; the refusal of several says it in the
// words of that way.
enum class PictureSource { dropped, commandLine };

// What a dropped list of addresses asks for: the local path of one picture
// file, or the reason it is refused.
struct DroppedPicture {
  QString path;     // set when the drop can be loaded
  QString refusal;  // set when it cannot
};
DroppedPicture judgeDrop(const QList<QUrl>& urls, PictureSource source = PictureSource::dropped);

// Loads the one picture the addresses name, as a drop does (the same refusals),
// through the window's handler guard.
void openPictures(MainWindow& window, const QList<QUrl>& urls, PictureSource source = PictureSource::dropped);

// The files named on the command line (as the desktop's "open with" passes
// them: paths relative to the working folder, or file addresses), as addresses.
QList<QUrl> picturesFromArguments(const QStringList& arguments);

inline const TranslatedText kDropOnlyOneFile{QT_TRANSLATE_NOOP("UiText", "Bitte nur ein Bild auf einmal ablegen.")};
inline const TranslatedText kOpenOnlyOneFile{QT_TRANSLATE_NOOP("UiText", "Bitte nur ein Bild auf einmal öffnen.")};
inline const TranslatedText kDropNoFolder{QT_TRANSLATE_NOOP("UiText", "Ein Ordner kann nicht geladen werden, nur ein Bild.")};
inline const TranslatedText kDropOnlyLocal{QT_TRANSLATE_NOOP("UiText", "Nur Bilder auf diesem Rechner können geladen werden.")};

// Watches the main window's drag and drop events; owned by the window.
class PictureDropTarget final : public QObject {
  Q_OBJECT

 public:
  explicit PictureDropTarget(MainWindow& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool takesDrops() const;
  void handleDrop(const QList<QUrl>& urls);

  MainWindow& window_;
};

}  // namespace textoril
