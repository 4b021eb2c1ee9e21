// The window under an English locale: every text a widget shows, names for a
// screen reader or offers as a tooltip is the English catalogue's, no German
// text of the code is left; Qt's own buttons speak the same language.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include "common/status.h"
#include "fonttext/message_language.h"
#include "tests/ui/test_window.h"
#include "ui/command_handlers.h"
#include "ui/dialogs.h"
#include "ui/picture_drop.h"
#include "ui/progress_window.h"
#include "ui/save_command.h"
#include "ui/window_language.h"

namespace textoril {
namespace {

// The German texts of the code whose English text differs.
QSet<QString> germanTexts() {
  // An unreadable catalogue ends the test run here, as an empty set would leave only the umlaut
  // search to find German.
  QFile file(QStringLiteral(TEXTORIL_WINDOW_TS));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", TEXTORIL_WINDOW_TS);
  QXmlStreamReader xml(&file);
  QSet<QString> texts;
  QString source;
  while (!xml.atEnd()) {
    // readElementText() leaves the reader on the closing tag, so a source is kept until the
    // translation that follows it in the same message is compared with it.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("source")) source = xml.readElementText();
    if (xml.name() == QLatin1String("translation")) {
      const QString translation = xml.readElementText();
      // A text spelled alike in both languages is left out, or its correct English form would be
      // reported as German. An empty translation differs from its source, so that source counts as
      // German.
      if (translation != source) texts.insert(source);
    }
  }
  return texts;
}

// Every text of WIDGET and what it holds that a user can read or hear.
QStringList shownTexts(QWidget* widget) {
  QStringList texts;
  // findChildren() searches all levels but leaves out the widget itself, hence the prepend.
  // Visibility is not asked for, so hidden widgets are read too.
  QList<QWidget*> widgets = widget->findChildren<QWidget*>();
  widgets.prepend(widget);
  for (QWidget* each : widgets) {
    texts << each->windowTitle() << each->toolTip() << each->accessibleName() << each->accessibleDescription()
          << each->statusTip() << each->whatsThis();
    if (auto* button = qobject_cast<QAbstractButton*>(each)) texts << button->text();
    if (auto* label = qobject_cast<QLabel*>(each)) texts << label->text();
    if (auto* group = qobject_cast<QGroupBox*>(each)) texts << group->title();
    if (auto* combo = qobject_cast<QComboBox*>(each)) {
      // All entries are read, not just the current one.
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    for (QAction* action : each->actions()) texts << action->text() << action->toolTip();
  }
  // Most widgets leave some of these texts empty. Without them, an empty list means that nothing
  // readable was found, which the look dialog test relies on.
  texts.removeAll(QString());
  return texts;
}

QStringList germanAmong(const QStringList& texts) {
  // The catalogue is parsed at the first call and kept for later ones.
  static const QSet<QString> german = germanTexts();
  static const QRegularExpression umlauts(QStringLiteral("[äöüÄÖÜß]"));
  QStringList found;
  for (const QString& text : texts) {
    // The catalogue match needs the whole text: a German phrase inside a longer text is found only
    // by an umlaut or ß.
    if (german.contains(text) || umlauts.match(text).hasMatch()) found << text;
  }
  return found;
}

}  // namespace

class WindowLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the tests, so the language is set before any window is built.
  // The first check keeps the later comparisons from passing against an empty set.
  void initTestCase() {
    QVERIFY(!germanTexts().isEmpty());
    QVERIFY(installWindowTranslations("en"));
    useMessageLanguage("en");
  }

  void mainAndProgressWindowSpeakEnglish() {
    TestWindow test;
    QVERIFY(QTest::qWaitForWindowExposed(test.window.get()));
    QCOMPARE(germanAmong(shownTexts(test.window.get())), QStringList());
    QCOMPARE(germanAmong(shownTexts(&test.window->progressWindow())), QStringList());
    QCOMPARE(test.window->windowTitle(), QStringLiteral("Textoril \u2013 pictures become text"));
  }

  void theLookDialogsSpeakEnglish_data() {
    QTest::addColumn<bool>("page");
    QTest::newRow("HTML page") << true;
    QTest::newRow("PNG picture") << false;
  }
  void theLookDialogsSpeakEnglish() {
    QFETCH(bool, page);
    QStringList seen;
    // chooseSaveLook() blocks while its dialog is open, so the timer is set beforehand and fires
    // in the dialog's own event loop. It reads the texts first, then rejects the dialog so that
    // the call returns.
    QTimer::singleShot(0, [&seen] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      seen = shownTexts(dialog);
      qobject_cast<QDialog*>(dialog)->reject();
    });
    QtDialogs dialogs;
    QWidget owner;
    dialogs.chooseSaveLook(&owner, page, SaveLook{});
    // An empty list would pass the German check below without a single text having been read.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(germanAmong(seen), QStringList());
    // A German button text of Qt's own that has no umlaut and is not in the catalogue would slip
    // through germanAmong(), so the English word is asked for directly.
    QVERIFY(seen.contains(QStringLiteral("Cancel")));
  }

  // The messages kept as constants and the library layers' causes, as the window shows them.
  void messagesSpeakEnglish() {
    QCOMPARE(QString(kPictureLoadFailed), QStringLiteral("The picture cannot be loaded!"));
    QCOMPARE(QString(kErrorTitle), QStringLiteral("Error"));
    const QStringList kept{kPictureDialogTitle, kPictureFilter, kFontLoadFailed, kDropOnlyOneFile,
                           kSaveFailedText,     kPageLookTitle, kPngLookTitle};
    QCOMPARE(germanAmong(kept), QStringList());
    QCOMPARE(QString::fromStdString(Status::FromErrno(ENOSPC, "/tmp/x").message()),
             QStringLiteral("/tmp/x: disk full"));
  }
};

}  // namespace textoril

QTEST_MAIN(textoril::WindowLanguageTest)
#include "window_language_test.moc"
