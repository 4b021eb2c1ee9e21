// The real dialogs, answered from a timer the way a person would answer them.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <QImage>

#include "tests/ui/accessible_names.h"
#include "ui/command_handlers.h"
#include "ui/control_dispatch.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/dialogs.h"
#include "ui/save_command.h"

using namespace textoril;

namespace {

// Runs `answer` on the modal dialog of type T once it is open.
template <typename T>
void whenOpen(std::function<void(T*)> answer) {
  // The zero timer is queued before the caller opens its dialog and fires inside that dialog's own
  // event loop, so whenOpen has to come before the blocking call, never after it. The answer is
  // copied into the lambda because whenOpen has long returned by then; locals the answer captures
  // by reference stay alive because the caller is still blocked in the dialog.
  QTimer::singleShot(0, [answer] {
    T* dialog = nullptr;
    // The macro keeps processing events and retrying for up to 5 s, since the timer may fire
    // before the dialog is up. The cast gives null while a dialog of another type is on top, so a
    // nested call for a QMessageBox waits until the box covers the file dialog. On a timeout the
    // macro leaves the lambda, so the answer is never handed a null dialog.
    QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr, 5000);
    answer(dialog);
  });
}

// Gives the names the dialog shows at this moment, which may be fewer than the folder holds while
// the model is still filling. The list is found by the object name used in Qt's own file dialog;
// without such a view or its model the result is empty.
QStringList listedNames(QFileDialog* dialog) {
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  if (view == nullptr || view->model() == nullptr) return names;
  // The file model is a tree and the view shows one folder of it, so the rows have to be counted
  // and read below the view's root index, not below the model's top.
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row) {
    names << view->model()->index(row, 0, root).data().toString();
  }
  // Plain string sorting goes by character code, so capitals come first: "IMG_0001.JPG" before
  // "a.bmp", and "k.heif" before "scan.Tiff". Expected lists must be written in that order,
  // whatever order the dialog shows.
  names.sort();
  return names;
}

// Creates an empty file, closed again when the QFile goes out of scope. Empty is enough where a
// test needs a name to be listed or picked and never decodes the picture.
void touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}


// Reads every name and value of the tree as a screen reader does (which
// makes Qt build lazily made parts, a list's popup among them).
void readAloud(QAccessibleInterface* node, int depth = 0) {
  // Children may come back null, and the depth limit ends the recursion in a very deep tree: the
  // root is depth 0, and nodes down to depth 12 are still read.
  if (node == nullptr || depth > 12) return;
  (void)node->text(QAccessible::Name);
  (void)node->text(QAccessible::Value);
  for (int i = 0; i < node->childCount(); ++i) readAloud(node->child(i), depth + 1);
}

}  // namespace

// Qt Test runs the private slots, once for each row where a slot has a matching _data function.
// The usual pattern is to queue an answer with whenOpen, make the call that blocks in the dialog,
// and compare afterwards what the answer recorded in locals. Checks on the result have to follow
// the blocking call, since the answer runs in the middle of it.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests, which compare German button texts such as "Öffnen" and
  // "Abbrechen"; if the texts can't be installed, Qt Test doesn't go on to the test functions.
  void initTestCase() { QVERIFY(installGermanDialogTexts()); }

  void fileDialogOffersEveryPictureNameAndStartsAtTheLastFile() {
    QTemporaryDir dir;
    // Sixteen files, of which notes.txt and movie.mp4 must be filtered out, leaving the 14 waited
    // for below. Extensions such as "JPG", "Tiff" and "HEIC" check that the filter ignores case.
    for (const char* name : {"a.bmp", "IMG_0001.JPG", "scan.Tiff", "b.jpeg", "c.png", "d.tif", "e.tga", "notes.txt",
                             "f.gif", "g.PNG", "h.webp", "IMG_0002.HEIC", "i.avif", "j.jxl", "k.heif", "movie.mp4"}) {
      touch(dir.filePath(QString::fromLatin1(name)));
    }
    QtDialogs dialogs;
    QString title, shownFilter, startFolder, startName, openText;
    QStringList listed;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      title = dialog->windowTitle();
      // The button box, "fileTypeCombo" and "fileNameEdit" are children of Qt's own file dialog. A
      // native platform dialog would have none of them, and these lookups would yield null.
      openText = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->text();
      shownFilter = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
      startFolder = dialog->directory().absolutePath();
      startName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      // Qt's file model reads the folder in the background, so the list can be empty or partial
      // just after opening. Waiting for the full count comes first, then the names are taken for
      // the comparison.
      QTRY_COMPARE_WITH_TIMEOUT(listedNames(dialog).size(), 14, 5000);
      listed = listedNames(dialog);
      // Cancelling ends the blocking openFileName call, which must then answer with an empty
      // string although "c.png" was preselected.
      dialog->reject();
    });
    const QString chosen = dialogs.openFileName(nullptr, kPictureDialogTitle, kPictureFilter, dir.path(),
                                                QStringLiteral("c.png"), {});
    QVERIFY(chosen.isEmpty());
    QCOMPARE(title, QStringLiteral("Bild laden..."));
    // Button texts carry an ampersand that marks the shortcut letter. It is removed so that the
    // comparison doesn't depend on which letter was chosen.
    QCOMPARE(openText.remove(QLatin1Char('&')), QStringLiteral("Öffnen"));
    QCOMPARE(shownFilter, QStringLiteral("Alle Bilder (bmp, jpg, png, tiff, tga, webp, gif, heic, avif, jxl)"));
    QCOMPARE(startFolder, QDir(dir.path()).absolutePath());
    QCOMPARE(startName, QStringLiteral("c.png"));
    QCOMPARE(listed, QStringList({"IMG_0001.JPG", "IMG_0002.HEIC", "a.bmp", "b.jpeg", "c.png", "d.tif", "e.tga", "f.gif",
                                  "g.PNG", "h.webp", "i.avif", "j.jxl", "k.heif", "scan.Tiff"}));
  }

  // The recent pictures sit in a list under the file type, nothing picked
  // at first; picking one goes to its folder and types its name, and Open
  // returns it, wherever the dialog started.
  void fileDialogOffersTheRecentPictures() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ferien")));
    const QString recent = dir.filePath(QStringLiteral("ferien/strand.png"));
    const QString older = dir.filePath(QStringLiteral("alt.png"));
    touch(recent);
    touch(older);
    QtDialogs dialogs;
    QStringList items;
    int firstShown = -1;
    QString typed;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      QComboBox* list = nullptr;
      for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        // The dialog has other combo boxes, the file type among them, so the recent list is
        // recognised by its accessible name. This also proves that the name is set.
        if (combo->accessibleName() == kRecentPicturesName) list = combo;
      }
      QVERIFY(list != nullptr);
      for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
      firstShown = list->currentIndex();
      list->setFocus();
      // A key press makes the combo box report a choice by the user, which setCurrentIndex alone
      // would not do. From index 0, the empty entry, one press reaches index 1, strand.png.
      QTest::keyClick(list, Qt::Key_Down);  // as a user picks the first picture
      typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      // Return in the name field accepts the dialog with the name just filled in. The answer must
      // end the dialog in some way, or openFileName would never return.
      QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    });
    // The dialog starts in the parent folder while the picture lies in "ferien", so the right file
    // can come back only if picking it also changed the folder.
    const QString chosen =
        dialogs.openFileName(nullptr, kPictureDialogTitle, kPictureFilter, dir.path(), QString(), {recent, older});
    // Two recent pictures give three entries, because the empty one in front stands for "nothing
    // picked". Each text is compared by its beginning only, as more may follow the file name.
    QCOMPARE(items.size(), 3);
    QVERIFY(items[0].isEmpty());
    QVERIFY(items[1].startsWith(QStringLiteral("strand.png")));
    QVERIFY(items[2].startsWith(QStringLiteral("alt.png")));
    QCOMPARE(firstShown, 0);
    QCOMPARE(typed, QStringLiteral("strand.png"));
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    QCOMPARE(QFileInfo(chosen).canonicalFilePath(), QFileInfo(recent).canonicalFilePath());
  }

  // The save dialog in German, starting with the given type and name; another
  // type changes the name's extension (keeping a typed folder), and its
  // index comes back with the path.
  void saveDialogTypeChoosesTheExtension() {
    QTemporaryDir dir;
    // The subfolder has to exist, because the name typed below points into it and the dialog is to
    // accept that path.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("unter")));
    const QStringList filters = saveFileFilters();
    QtDialogs dialogs;
    QString saveText, startName, startType, afterTypeChange;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      saveText = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->text();
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      startName = edit->text();
      startType = types->currentText();
      // The typed name has a folder but no extension, so the type change has to add one without
      // touching the folder: "unter/Bild" becomes "unter/Bild.png".
      edit->setText(dir.filePath(QStringLiteral("unter/Bild")));
      QTest::keyClick(types, Qt::Key_Down);  // as a user picks the next type
      afterTypeChange = edit->text();
      QTest::keyClick(edit, Qt::Key_Return);
    });
    // The 1 selects the second filter, the HTML page. One Down press moves to index 2, the PNG
    // picture, and that is the index expected back in the choice.
    const Dialogs::SaveChoice choice =
        dialogs.saveFileName(nullptr, kSaveDialogTitle, filters, 1, dir.path(), QStringLiteral("Bild.html"));
    QCOMPARE(saveText.remove(QLatin1Char('&')), QStringLiteral("Speichern"));
    QCOMPARE(startName, QStringLiteral("Bild.html"));
    QCOMPARE(startType, QStringLiteral("HTML-Seite (*.html)"));
    QVERIFY2(afterTypeChange.endsWith(QStringLiteral("Bild.png")), qPrintable(afterTypeChange));
    QCOMPARE(choice.path, dir.filePath(QStringLiteral("unter/Bild.png")));
    QCOMPARE(choice.filterIndex, 2);
  }

  // In the real window and the real dialog: the extension typed into the
  // name field chooses the type whatever the type list says.
  void saveDialogFollowsTheTypedExtension_data() {
    // Each row gives the index set in the type list, the file name typed against it, and the first
    // bytes the saved file must have. The bytes show which format was really written, which the
    // name alone could not.
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("starts");
    // The hex escape ends at "P", which is no hex digit, so this is the byte 0x89 followed by
    // "PNG", the start of the PNG signature.
    QTest::newRow("Textdatei, bild.png") << 0 << "bild.png" << QByteArray("\x89PNG");
    QTest::newRow("PNG-Bild, bild.html") << 2 << "bild.html" << QByteArray("<!DOCTYPE html>");
    QTest::newRow("Textdatei, BILD.HTML") << 0 << "BILD.HTML" << QByteArray("<!DOCTYPE html>");
  }

  // Goes the whole way from a picture on disk to the saved file. Loading by path avoids an open
  // dialog, so the file dialog answered below can only be the one for saving.
  void saveDialogFollowsTheTypedExtension() {
    QFETCH(int, listed);
    QFETCH(QString, typed);
    QFETCH(QByteArray, starts);
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(dir.filePath(QStringLiteral("quelle.bmp")), "BMP"));
    // The state and the dialogs are declared before the window, so they are destroyed after it and
    // outlive every use the window makes of them.
    ProgramState state;
    prepareProgramState(state);
    QtDialogs dialogs;
    MainWindow window(state, dialogs, standardDispatchTable());
    window.show();
    loadPictureFromPath(window, dir.filePath(QStringLiteral("quelle.bmp")));
    QTest::mouseClick(window.control(ControlId::CreateTextButton), Qt::LeftButton);
    // Makes sure there is a result before the save is tried, so that a failure in the conversion
    // shows here and not as a missing dialog later.
    QVERIFY(!state.resultText.empty());
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      // The look of a page or PNG is asked next, in a dialog of its own.
      QTimer::singleShot(0, [] {
        QDialog* look = nullptr;
        // A QFileDialog is a QDialog too, so the cast alone would also match the file dialog while
        // it is still open. The second condition keeps waiting until the dialog on top is a
        // different one.
        QTRY_VERIFY_WITH_TIMEOUT((look = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr &&
                                     qobject_cast<QFileDialog*>(look) == nullptr,
                                 5000);
        look->accept();
      });
      // The type is set before the name is entered, since changing the type afterwards could
      // replace the very extension the test wants to keep.
      dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->setCurrentIndex(listed);
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setText(dir.filePath(typed));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    // Triggering the action blocks until both the file dialog and the look dialog have been
    // answered, so the file can be checked on the next line.
    window.saveAction()->trigger();
    // The exact list also catches a second extension: a "bild.png.txt" or an additional file would
    // break the comparison. Only the typed name and the source picture may be there.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({typed, QStringLiteral("quelle.bmp")}));
    QFile saved(dir.filePath(typed));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith(starts));
  }

  // The look of a saved page or PNG: German, every control named for
  // assistive technology, preselected as asked, the choices read back; the
  // PNG's dialog offers no font to carry; Abbrechen answers nothing.
  void saveLookDialogIsGermanNamedAndReadBack() {
    QtDialogs dialogs;
    QString pageTitle, okText, cancelText;
    QStringList names, backgrounds;
    bool carriedAtStart = false;
    whenOpen<QDialog>([&](QDialog* dialog) {
      pageTitle = dialog->windowTitle();
      auto* colour = dialog->findChild<QCheckBox*>(QStringLiteral("colourCheck"));
      auto* background = dialog->findChild<QComboBox*>(QStringLiteral("backgroundCombo"));
      auto* carry = dialog->findChild<QCheckBox*>(QStringLiteral("carryFontCheck"));
      // Checked before use, because findChild gives null for a missing control; the check leaves
      // the answer instead of going on with a null pointer.
      QVERIFY(colour && background && carry);
      // A drop-down is read as its item; on X11 its name comes from the label beside it.
      for (QWidget* control : std::initializer_list<QWidget*>{colour, carry}) {
        names << QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
      }
      names << background->accessibleName();
      // The drop-down contributes two names, its own "Hintergrund" and that of the label tied to
      // it, "Hintergrund:". With the two check boxes this makes the four names expected below, in
      // this order.
      for (const auto& [label, relation] :
           QAccessible::queryAccessibleInterface(background)->relations(QAccessible::Label)) {
        names << label->text(QAccessible::Name);
      }
      for (int i = 0; i < background->count(); ++i) backgrounds << background->itemText(i);
      carriedAtStart = carry->isChecked();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      okText = buttons->button(QDialogButtonBox::Ok)->text();
      cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
      // A click toggles, so the results depend on the starting values. Colour ends up on because
      // it started off, and the font is no longer carried because its box started checked, which
      // carriedAtStart records.
      colour->click();
      background->setCurrentIndex(1);
      carry->click();
      buttons->button(QDialogButtonBox::Ok)->click();
    });
    const std::optional<SaveLook> page = dialogs.chooseSaveLook(nullptr, true, SaveLook{});
    QCOMPARE(pageTitle, QStringLiteral("Optionen der HTML-Seite"));
    QCOMPARE(names, QStringList({"In Farbe", "Schrift in die Seite einbetten", "Hintergrund", "Hintergrund:"}));
    QCOMPARE(backgrounds, QStringList({QStringLiteral("Wei\u00df"), QStringLiteral("Schwarz")}));
    QCOMPARE(okText, QStringLiteral("Speichern"));
    QCOMPARE(cancelText, QStringLiteral("Abbrechen"));
    QVERIFY(carriedAtStart);
    QVERIFY(page.has_value());
    QVERIFY(page->colour);
    QVERIFY(page->darkBackground);
    QVERIFY(!page->carryFont);

    // Both start with values the test rejects, true and -1, so it can't pass unless the answer
    // really ran and read the dialog.
    bool offersFont = true;
    int backgroundAtStart = -1;
    whenOpen<QDialog>([&](QDialog* dialog) {
      offersFont = dialog->findChild<QCheckBox*>(QStringLiteral("carryFontCheck")) != nullptr;
      backgroundAtStart = dialog->findChild<QComboBox*>(QStringLiteral("backgroundCombo"))->currentIndex();
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    SaveLook dark;
    dark.darkBackground = true;
    // The dark background is preselected, so index 1, "Schwarz", is expected at the start.
    // Cancelling must still give no look at all, not the preselected one.
    QVERIFY(!dialogs.chooseSaveLook(nullptr, false, dark).has_value());
    QVERIFY(!offersFont);
    QCOMPARE(backgroundAtStart, 1);
  }

  // Every control of every dialog the window opens has a name a screen
  // reader speaks (its own, or its label's).
  void everyDialogControlHasASpokenName_data() {
    QTest::addColumn<QString>("dialog");
    // Seven rows, one for each name the test body tells apart; the last two share its final
    // branch. A new name needs a branch of its own there, or it would open the PNG look dialog.
    for (const char* name : {"font", "open", "save", "error", "question", "page-look", "png-look"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }

  void everyDialogControlHasASpokenName() {
    QFETCH(QString, dialog);
    QtDialogs dialogs;
    // Starts with an entry, so the test fails with "not opened" if no dialog came up and the list
    // was never replaced.
    QStringList unnamed{QStringLiteral("not opened")};
    // whenOpen isn't used because the dialog type differs from row to row. All of them derive from
    // QDialog, which is what makes the static_cast below valid, and rejecting works for each of
    // them.
    QTimer::singleShot(0, [&] {
      QWidget* shown = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((shown = QApplication::activeModalWidget()) != nullptr, 5000);
      // Lets events still pending from the opening be handled first, so that the names are read
      // from the finished dialog.
      QApplication::processEvents();
      unnamed = unnamedControls(shown);
      static_cast<QDialog*>(shown)->reject();
    });
    QTemporaryDir dir;
    if (dialog == QLatin1String("font")) {
      dialogs.chooseFont(nullptr, QFont(QStringLiteral("Tahoma"), 8));
    } else if (dialog == QLatin1String("open")) {
      dialogs.openFileName(nullptr, kPictureDialogTitle, kPictureFilter, dir.path(), QString(),
                           {dir.filePath(QStringLiteral("bild.png"))});
    } else if (dialog == QLatin1String("save")) {
      dialogs.saveFileName(nullptr, kSaveDialogTitle, saveFileFilters(), 0, dir.path(), QStringLiteral("bild.txt"));
    } else if (dialog == QLatin1String("error")) {
      dialogs.showError(nullptr, kErrorTitle, kPictureLoadFailed);
    } else if (dialog == QLatin1String("question")) {
      dialogs.askYesNo(nullptr, QStringLiteral("Wichtig"), QStringLiteral("Trotzdem fortfahren?"));
    } else {
      // Two rows end here: "page-look" makes the comparison true and opens the page's options,
      // "png-look" makes it false and opens the PNG's.
      dialogs.chooseSaveLook(nullptr, dialog == QLatin1String("page-look"), SaveLook{});
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
  }

  void fileDialogReturnsATypedNameThatDoesNotExist() {
    QTemporaryDir dir;
    // The working folder is kept to show two things: the typed bare name is resolved against the
    // dialog's folder, not against this one, and using the dialog leaves it unchanged.
    const QString workingFolder = QDir::currentPath();
    QtDialogs dialogs;
    whenOpen<QFileDialog>([](QFileDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setText(QStringLiteral("gibt es nicht.png"));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    const QString chosen = dialogs.openFileName(nullptr, kPictureDialogTitle, kPictureFilter, dir.path(), QString(), {});
    // The folder exists and only the file is missing, so the dialog hands the name back and
    // reporting the missing file is left to the caller. A missing folder is refused in the dialog
    // itself, as the next test shows.
    QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("gibt es nicht.png")));
    QCOMPARE(QDir::currentPath(), workingFolder);
  }

  void fileDialogRefusesANameInAFolderThatDoesNotExist() {
    QTemporaryDir dir;
    // A picture loaded through the dialog first; the refused name must leave it loaded.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString picture = dir.filePath(QStringLiteral("bild.bmp"));
    QVERIFY(image.save(picture, "BMP"));
    ProgramState state;
    prepareProgramState(state);
    QtDialogs dialogs;
    MainWindow window(state, dialogs, standardDispatchTable());
    window.show();
    auto typeAndAccept = [](QFileDialog* dialog, const QString& path) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setText(path);
      QTest::keyClick(edit, Qt::Key_Return);
    };
    whenOpen<QFileDialog>([&](QFileDialog* dialog) { typeAndAccept(dialog, picture); });
    // The click returns only after the dialog was answered and the picture handled, so the width
    // of 4 from the 4 x 3 picture can be checked at once.
    QTest::mouseClick(window.control(ControlId::LoadImageButton), Qt::LeftButton);
    QCOMPARE(state.sourceImage.width(), 4);
    QVERIFY(window.control(ControlId::CreateTextButton)->isEnabled());

    // The next dialog starts without a preselected file, so the typed path alone counts.
    state.lastPicturePath.clear();
    // The folder "fehlt" is never created, so the path fails at its folder and not merely at the
    // file name.
    const QString missing = dir.filePath(QStringLiteral("fehlt/bild.png"));
    bool stayedOpen = false;
    QString warning;
    // The answer for the message box is queued before the path is entered, because the box opens
    // while Return is being handled. That key press comes back only once the box is closed, so
    // queuing it later would be too late.
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
      // The refusal is said in a message box over the dialog, which stays open.
      whenOpen<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        box->accept();
      });
      typeAndAccept(dialog, missing);
      // Read after the box has gone: the file dialog must be visible and the active modal window
      // again. It then has to be rejected explicitly, since the refused name left it running.
      stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
      dialog->reject();
    });
    QTest::mouseClick(window.control(ControlId::LoadImageButton), Qt::LeftButton);
    QVERIFY(stayedOpen);
    QVERIFY2(warning.contains(QStringLiteral("existiert nicht")), qPrintable(warning));
    // Nothing changed: the picture is still loaded and the buttons enabled.
    QCOMPARE(state.sourceImage.width(), 4);
    QVERIFY(window.control(ControlId::CreateTextButton)->isEnabled());
    QVERIFY(window.control(ControlId::AutoSizeButton)->isEnabled());
  }

  void messageBoxShowsAnErrorWithOk() {
    QtDialogs dialogs;
    // Starts as NoIcon so that the later comparison with Critical depends on the answer having
    // run.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    int buttons = 0;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
      icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    dialogs.showError(nullptr, kErrorTitle, kFontLoadFailed);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(title, QStringLiteral("Fehler"));
    QCOMPARE(text, QStringLiteral("Die Schriftart kann nicht geladen werden!\n'Tahoma' wird genutzt!"));
    QCOMPARE(buttons, 1);
  }

  void questionBoxAsksWithYesAndNo() {
    QtDialogs dialogs;
    // The text goes in with a carriage return and line feed and must be shown with a plain line
    // feed, as the comparison below expects.
    const QString text = QStringLiteral("Erste Zeile.\r\nZweite Zeile?");
    // One round for each button: Yes must give true and No false. The box opens and closes within
    // the round, so capturing press by reference is fine.
    for (QMessageBox::StandardButton press : {QMessageBox::Yes, QMessageBox::No}) {
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      QString shown;
      QMessageBox::StandardButtons buttons;
      whenOpen<QMessageBox>([&](QMessageBox* box) {
        icon = box->icon();
        shown = box->text();
        buttons = box->standardButtons();
        QTest::mouseClick(box->button(press), Qt::LeftButton);
      });
      const bool answer = dialogs.askYesNo(nullptr, QStringLiteral("Wichtig"), text);
      QCOMPARE(answer, press == QMessageBox::Yes);
      QCOMPARE(icon, QMessageBox::Warning);
      QCOMPARE(shown, QStringLiteral("Erste Zeile.\nZweite Zeile?"));
      QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    }
  }

  void fontChooserIsPreselectedAndOffersNoEffects() {
    QtDialogs dialogs;
    QFont preselected(QStringLiteral("Tahoma"));
    preselected.setPointSize(8);
    QFont shown;
    bool effectsVisible = true;
    whenOpen<QFontDialog>([&](QFontDialog* dialog) {
      shown = dialog->currentFont();
      // Cleared only once the dialog is open, then set again by any check box that would show with
      // it. The initial true therefore stays, and fails the test, if the dialog never opened.
      effectsVisible = false;
      for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) effectsVisible |= box->isVisibleTo(dialog);
      // Pick the bold style in the style list as a person would.
      for (QListView* list : dialog->findChildren<QListView*>()) {
        // Every list is searched, and one without a row called exactly "Bold" is skipped, so the
        // style list needn't be known by its position.
        const QModelIndexList hits =
            list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Bold"), 1,
                                 Qt::MatchExactly);
        if (hits.isEmpty()) continue;
        // The row is scrolled into view first, because a click at the centre of a row outside the
        // viewport would not reach it.
        list->scrollTo(hits.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(hits.first()).center());
      }
      QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    const std::optional<QFont> chosen = dialogs.chooseFont(nullptr, preselected);
    // The font in shown was read before "Bold" was clicked, so it must still be the plain
    // preselected one, whereas the chosen font must be bold.
    QCOMPARE(shown.family(), QStringLiteral("Tahoma"));
    QCOMPARE(shown.pointSize(), 8);
    QVERIFY(!shown.bold());
    QVERIFY(!effectsVisible);
    QVERIFY(chosen.has_value());
    QCOMPARE(chosen->family(), QStringLiteral("Tahoma"));
    QVERIFY(chosen->bold());
    QVERIFY(!chosen->underline() && !chosen->strikeOut());

    whenOpen<QFontDialog>([](QFontDialog* dialog) { dialog->reject(); });
    QVERIFY(!dialogs.chooseFont(nullptr, preselected).has_value());
  }

  // The style starts as the family's upright, normal-weight, normal-width
  // face, also where it is not called "Regular" and not listed first, and
  // again whenever another family is picked; OK without touching the style
  // gives an upright font. The sample keeps its room when the dialog is as
  // small as its layout allows.
  void fontChooserPreselectsTheRegularStyle_data() {
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QString>("firstStyle");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("pickedStyle");
    // The style names are those of the installed fonts, so the upright face may be "Book", "Roman"
    // or "Light" just as well as "Regular". A bracketed suffix belongs to the family name and has
    // to be written out, as this test looks for exact names.
    QTest::newRow("Book before Oblique, then Condensed Italic") << "DejaVu Sans" << "Book" << "DejaVu Serif" << "Book";
    QTest::newRow("foundry families") << "Nimbus Sans [urw]" << "Regular" << "URW Bookman [urw]" << "Light";
    QTest::newRow("Tahoma, then a monospace") << "Tahoma" << "Regular" << "DejaVu Sans Mono" << "Book";
    QTest::newRow("after Oblique Roman") << "URW Gothic [urw]" << "Book" << "C059 [urw]" << "Roman";
  }

  void fontChooserPreselectsTheRegularStyle() {
    QFETCH(QString, preselected);
    QFETCH(QString, firstStyle);
    QFETCH(QString, picked);
    QFETCH(QString, pickedStyle);
    QtDialogs dialogs;
    QFont font(preselected);
    font.setPointSize(8);
    QString shownStyle, styleAfterPick;
    int sampleHeight = 0, sampleHint = 0, editHeight = 0, lineHeight = 0;
    whenOpen<QFontDialog>([&](QFontDialog* dialog) {
      const QList<QListView*> lists = dialog->findChildren<QListView*>();
      // The lists come in the order family, style, size. The test relies on it: index 0 is used
      // for families and index 1 for styles, so a different number of lists would make the
      // positions meaningless.
      QCOMPARE(lists.size(), 3);
      shownStyle = lists[1]->currentIndex().data().toString();

      // Shrinks the dialog to the smallest size its layout allows; the events are then processed
      // so that the heights below are measured after the new layout has been applied.
      dialog->resize(dialog->minimumSizeHint());
      QApplication::processEvents();
      for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
        // Hidden group boxes are passed over, so the measurements come from the visible one
        // holding the sample's line edit.
        if (!group->isVisible()) continue;
        auto* edit = group->findChild<QLineEdit*>();
        QVERIFY(edit != nullptr);
        sampleHeight = group->height();
        sampleHint = group->sizeHint().height();
        editHeight = edit->height();
        lineHeight = QFontMetrics(edit->font()).height();
      }

      QAbstractItemModel* families = lists[0]->model();
      const QModelIndexList hits =
          families->match(families->index(0, 0), Qt::DisplayRole, picked, 1, Qt::MatchExactly);
      QCOMPARE(hits.size(), 1);
      lists[0]->scrollTo(hits.first());
      QTest::mouseClick(lists[0]->viewport(), Qt::LeftButton, {}, lists[0]->visualRect(hits.first()).center());
      // Read directly after the click on the family, with no click in the style list, so it shows
      // what the dialog selected by itself.
      styleAfterPick = lists[1]->currentIndex().data().toString();
      QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    const std::optional<QFont> chosen = dialogs.chooseFont(nullptr, font);
    QCOMPARE(shownStyle, firstStyle);
    QCOMPARE(styleAfterPick, pickedStyle);
    QVERIFY(chosen.has_value());
    QCOMPARE(chosen->family(), picked);
    QVERIFY(!chosen->italic());
    QCOMPARE(chosen->style(), QFont::StyleNormal);
    QVERIFY(!chosen->bold());
    // Two checks of the smallest layout: the group must keep at least its preferred height, and
    // the sample's field must hold a full line of its own font. On a failure the message gives
    // both numbers.
    QVERIFY2(sampleHeight >= sampleHint, qPrintable(QStringLiteral("%1 < %2").arg(sampleHeight).arg(sampleHint)));
    QVERIFY2(editHeight >= lineHeight, qPrintable(QStringLiteral("%1 < %2").arg(editHeight).arg(lineHeight)));
  }

  // Every way a family is picked goes back to its upright, regular style, in
  // sequences A, B, C (each from the slanted style Qt itself would carry
  // over), also once a screen reader has read the dialog; after OK the
  // window measures and shows that upright font. Steps: "click" with the
  // mouse, "type" the name into the list (type-ahead), "arrow" down to it,
  // "edit" click into the family field and type there.
  void fontChooserReturnsToTheRegularStyleOnEveryPath_data() {
    // A step is written "how:family", and styles holds one expected entry for each step in the
    // same order. readFirst decides whether the accessibility tree is walked before the first
    // step.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("styles");
    QTest::addColumn<bool>("readFirst");
    QTest::newRow("clicks from Tahoma, read aloud")
        << QStringList{"click:DejaVu Sans", "click:Liberation Mono", "click:DejaVu Sans Condensed"}
        << QStringList{"Book", "Regular", "Book"} << true;
    QTest::newRow("clicks, not read") << QStringList{"click:Liberation Serif", "click:DejaVu Sans"}
                                      << QStringList{"Regular", "Book"} << false;
    // "URW Bookman" stands here without its bracketed suffix, since the steps look for the
    // beginning of a family name; its expected style is "Light", the one this family has for
    // normal use.
    QTest::newRow("type-ahead, read aloud")
        << QStringList{"type:Liberation Sans", "type:URW Bookman", "type:Nimbus Roman", "type:P052"}
        << QStringList{"Regular", "Light", "Regular", "Roman"} << true;
    QTest::newRow("arrow keys") << QStringList{"click:DejaVu Sans", "arrow:DejaVu Sans Condensed", "arrow:DejaVu Sans Mono"}
                                << QStringList{"Book", "Book", "Book"} << true;
    QTest::newRow("family field") << QStringList{"edit:Liberation Mono", "edit:DejaVu Serif"}
                                  << QStringList{"Regular", "Book"} << true;
    QTest::newRow("mixed") << QStringList{"type:Liberation Sans", "click:DejaVu Sans", "edit:Nimbus Roman"}
                           << QStringList{"Regular", "Book", "Regular"} << true;
  }

  void fontChooserReturnsToTheRegularStyleOnEveryPath() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, styles);
    QFETCH(bool, readFirst);
    ProgramState state;
    prepareProgramState(state);
    QtDialogs dialogs;
    MainWindow window(state, dialogs, standardDispatchTable());
    window.show();
    // Waits until the window is really on screen, before the click further down opens the font
    // dialog from it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList shown;
    QString lastFamily;
    whenOpen<QFontDialog>([&](QFontDialog* dialog) {
      if (readFirst) readAloud(QAccessible::queryAccessibleInterface(dialog));
      QList<QListView*> lists;
      // Reading the dialog aloud can create further lists, such as a combo box popup. Taking
      // direct children only, and only those of Qt's private class QFontListView, checked by name,
      // leaves the three real lists in place.
      for (QListView* list : dialog->findChildren<QListView*>(Qt::FindDirectChildrenOnly)) {
        if (list->inherits("QFontListView")) lists << list;
      }
      QCOMPARE(lists.size(), 3);
      QListView* families = lists[0];
      QAbstractItemModel* model = families->model();
      // A failed step ends the steps; the dialog is closed in any case.
      auto pick = [&] {
      for (const QString& step : steps) {
        // Splits at the first colon: "click:DejaVu Sans" gives the action "click" and the family
        // "DejaVu Sans".
        const QString how = step.section(QLatin1Char(':'), 0, 0);
        const QString family = step.section(QLatin1Char(':'), 1);
        // Matching by the beginning finds "URW Bookman [urw]" for "URW Bookman". The first hit is
        // taken, so "DejaVu Sans" relies on standing before "DejaVu Sans Condensed" in the list.
        const QModelIndexList hits = model->match(model->index(0, 0), Qt::DisplayRole, family, 1, Qt::MatchStartsWith);
        QVERIFY2(!hits.isEmpty(), qPrintable(family));
        if (how == QLatin1String("click")) {
          families->scrollTo(hits.first());
          QTest::mouseClick(families->viewport(), Qt::LeftButton, {}, families->visualRect(hits.first()).center());
        } else if (how == QLatin1String("arrow")) {
          families->setFocus();
          // The direction follows from the rows: a target further down needs Down, otherwise Up.
          // The loop stops at the target and makes no more presses than there are families, so it
          // ends even if the selection doesn't move.
          const Qt::Key key = families->currentIndex().row() < hits.first().row() ? Qt::Key_Down : Qt::Key_Up;
          for (int i = 0; i < model->rowCount() && families->currentIndex() != hits.first(); ++i) {
            QTest::keyClick(dialog->focusWidget(), key);
          }
        } else {
          if (how == QLatin1String("edit")) {
            // The first line edit directly in the dialog is taken as the family field; value(0)
            // gives null instead of failing when there is none, which the next line checks.
            auto* edit = dialog->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).value(0);
            QVERIFY(edit != nullptr);
            QTest::mouseClick(edit, Qt::LeftButton);
          } else {
            families->setFocus();
          }
          // A pause longer than the type-ahead's, so the name starts a new search.
          QTest::qWait(QApplication::keyboardInputInterval() + 100);
          // Keys go where the dialog's focus is: the family field hands it to the list.
          QTest::keyClicks(dialog->focusWidget(), family);
        }
        // Confirms that the step reached the intended family before its style is judged. The
        // bracketed suffix is cut off first, so "URW Bookman [urw]" compares as "URW Bookman".
        QCOMPARE(families->currentIndex().data().toString().section(QLatin1String(" ["), 0, 0), family);
        // Keeps the full name with its suffix, because the window's font choice is compared with
        // exactly this text at the end.
        lastFamily = families->currentIndex().data().toString();
        const QFont current = dialog->currentFont();
        shown << lists[1]->currentIndex().data().toString();
        // The font itself is checked as well as the style's name: it must be upright and lighter
        // than DemiBold, which lets both normal and light faces through.
        QVERIFY2(current.style() == QFont::StyleNormal && current.weight() < QFont::DemiBold,
                 qPrintable(family + QLatin1String(": ") + current.toString()));
      }
      };
      // A failed check inside pick returns from pick alone, so OK is still pressed and the click
      // that opened the dialog can return.
      pick();
      QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(window.control(ControlId::ChooseFontButton), Qt::LeftButton);
    // A step that failed leaves shown shorter than styles, so the comparison also proves that all
    // steps were carried out.
    QCOMPARE(shown, styles);
    QCOMPARE(state.fontChoice.faceName, lastFamily);
    QVERIFY(state.measuringFont.has_value());
    QVERIFY(!state.measuringFont->italic() && !state.measuringFont->bold());
    // What the conversion measures with: the upright file of the family.
    QVERIFY(state.measuringFace.has_value());
    QVERIFY(!state.measuringFace->italic && !state.measuringFace->bold);
    // The file name is examined too, so that a slanted file would be noticed even if the face's
    // flags called it upright.
    const QString file = QString::fromStdString(state.measuringFace->file);
    QVERIFY2(!file.contains(QLatin1String("Oblique")) && !file.contains(QLatin1String("Italic")), qPrintable(file));
  }

  void fontChooserShowsTheStandInForAMissingFamily() {
    QtDialogs dialogs;
    QFont preselected(QStringLiteral("Arial"));
    preselected.setPointSize(10);
    QFont shown;
    whenOpen<QFontDialog>([&](QFontDialog* dialog) {
      shown = dialog->currentFont();
      dialog->accept();
    });
    const std::optional<QFont> chosen = dialogs.chooseFont(nullptr, preselected);
    QCOMPARE(shown.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(shown.pointSize(), 10);
    QVERIFY(chosen.has_value());
    QCOMPARE(chosen->family(), QStringLiteral("Liberation Sans"));
  }

  void noSecondDialogWhileOneIsOpen() {
    QtDialogs dialogs;
    // The three nested results start as the opposite of a refusal: a non-empty path, a font that
    // is present, and true. Each must be overwritten by a call that returned without asking.
    QString nestedPath = QStringLiteral("unset");
    std::optional<QFont> nestedFont = QFont();
    bool nestedYes = true;
    bool firstBoxStillModal = false;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
      // These calls run while the first box is still open and have no answer queued, so a dialog
      // opened by one of them would block here with nobody to close it.
      nestedPath = dialogs.openFileName(nullptr, kPictureDialogTitle, kPictureFilter, QString(), QString(), {});
      nestedFont = dialogs.chooseFont(nullptr, QFont());
      nestedYes = dialogs.askYesNo(nullptr, QStringLiteral("Wichtig"), QStringLiteral("?"));
      // Queued before the nested showError on purpose. If that call opened a second box, the timer
      // would fire in its event loop and find the wrong window on top; otherwise it fires during
      // the short wait below, with the first box still active.
      QTimer::singleShot(0, [&] { firstBoxStillModal = QApplication::activeModalWidget() == box; });
      dialogs.showError(nullptr, kErrorTitle, kPictureLoadFailed);  // returns at once
      QTest::qWait(20);
      box->accept();
    });
    dialogs.showError(nullptr, kErrorTitle, kPictureLoadFailed);
    QVERIFY(nestedPath.isEmpty());
    QVERIFY(!nestedFont.has_value());
    QVERIFY(!nestedYes);
    QVERIFY(firstBoxStillModal);
    // No window may remain once the calls have returned, so the dialogs have to be destroyed and
    // not just hidden.
    QCOMPARE(QApplication::topLevelWidgets().count(), 0);
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
