/*
 * Installs two translators for a language other than the source one: Qt's catalogue for its
 * dialogs, then the window's own. Only the window's catalogue decides the result there; a missing
 * Qt catalogue is passed over. These languages need the application object to exist already.
 */
#include "ui/window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "fonttext/message_language.h"
#include "ui/dialogs.h"

namespace textoril {

bool installWindowTranslations(const std::string& language) {
  if (language == kSourceLanguage) return installGermanDialogTexts();
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  const QString name = QString::fromStdString(language);
  // Qt's dialogs are English of themselves; other languages use Qt's catalogue.
  auto* qtTexts = new QTranslator(application);
  if (qtTexts->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Installing does not hand over ownership; the translator stays alive as the application's
    // child, and one that failed to load is deleted instead.
    QCoreApplication::installTranslator(qtTexts);
  } else {
    delete qtTexts;
  }
  const std::string file = "textoril_" + language + ".qm";
  const QString folder = QString::fromStdString(translationFolder("textoril/translations", file));
  auto* windowTexts = new QTranslator(application);
  if (!windowTexts->load(QString::fromStdString(file), folder)) {
    delete windowTexts;
    return false;
  }
  return QCoreApplication::installTranslator(windowTexts);
}

}  // namespace textoril
