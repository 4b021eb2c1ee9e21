#include "ui/dialogs.h"

#include "ui/ui_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QCoreApplication>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include <algorithm>
#include <vector>

#include "fonttext/regular_style.h"

namespace textoril {

namespace {

class OpenFlag {
 public:
  explicit OpenFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~OpenFlag() { flag_ = false; }
  OpenFlag(const OpenFlag&) = delete;
  OpenFlag& operator=(const OpenFlag&) = delete;

 private:
  bool& flag_;
};

// Qt's chooser shows underline and strike-out in a group of check boxes;
// the program offers no effects. The sample group beside it shares its row
// of the layout and would shrink with it: it keeps at least the height the
// two had.
void hideEffects(QFontDialog& dialog) {
  QGroupBox* effects = nullptr;
  QGroupBox* sample = nullptr;
  for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
    (group->findChildren<QCheckBox*>().isEmpty() ? sample : effects) = group;
  }
  if (effects == nullptr) return;
  if (sample != nullptr) {
    sample->setMinimumHeight(std::max(sample->sizeHint().height(), effects->sizeHint().height()));
  }
  effects->hide();
}

// The chooser's own three lists, in the order Qt builds them: families,
// styles, sizes. Only the dialog's direct children count: the writing-system
// list's popup is a list view too, made once a screen reader reads it or the
// list is opened, and must not shift the others.
struct FontChooserLists {
  QListView* families = nullptr;
  QListView* styles = nullptr;
};
FontChooserLists fontChooserLists(QFontDialog& dialog) {
  QList<QListView*> lists;
  for (QListView* list : dialog.findChildren<QListView*>(Qt::FindDirectChildrenOnly)) {
    if (list->inherits("QFontListView")) lists.append(list);
  }
  if (lists.size() != 3) return {};
  return {lists[0], lists[1]};
}

// Selects the family's upright, normal-weight, normal-width style in the
// style list, whatever the style the list fell on (Qt keeps the last style's
// name, or takes the first listed: "Oblique" for DejaVu Sans).
void selectRegularStyle(QListView* list, const QString& family) {
  if (list == nullptr || list->model() == nullptr) return;
  QString regular = QString::fromStdString(pickRegularStyle(familyStyles(family.toStdString())));
  if (regular.isEmpty()) {
    // fontconfig knows nothing of the family: Qt's own word on slant and weight.
    std::vector<StyleCandidate> candidates;
    for (const QString& style : QFontDatabase::styles(family)) {
      const QFont font = QFontDatabase::font(family, style, 10);
      candidates.push_back({style.toStdString(), font.weight() >= QFont::Bold ? kBoldWeight : kRegularWeight,
                            font.style() == QFont::StyleNormal ? kRomanSlant : kItalicSlant, kNormalWidth});
    }
    regular = QString::fromStdString(pickRegularStyle(candidates));
  }
  QAbstractItemModel* model = list->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (index.data().toString().compare(regular, Qt::CaseInsensitive) != 0) continue;
    if (list->currentIndex() != index) list->setCurrentIndex(index);
    list->scrollTo(index);
    return;
  }
}

// Qt's chooser links its captions only to some of its fields, and its lists
// say nothing to a screen reader: each field and list under a caption
// ("Schriftart", "Schriftstil", "Größe") is named by it. Qt lays them out in
// a grid, caption above field above list.
void nameFontChooserFields(QFontDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr) return;
  for (int column = 0; column < grid->columnCount(); ++column) {
    QLayoutItem* top = grid->itemAtPosition(0, column);
    auto* caption = top != nullptr ? qobject_cast<QLabel*>(top->widget()) : nullptr;
    if (caption == nullptr) continue;
    const QString name = QString(caption->text()).remove(QLatin1Char('&'));
    for (int row : {1, 2}) {
      QLayoutItem* item = grid->itemAtPosition(row, column);
      if (item != nullptr && item->widget() != nullptr && item->widget()->accessibleName().isEmpty()) {
        item->widget()->setAccessibleName(name);
      }
    }
  }
}

// The style is preselected as regular when the chooser opens and each time
// another family is picked, however it is picked (mouse, keys, type-ahead):
// every way moves the family list's current row.
void keepStyleRegularOnFamilyChange(QFontDialog& dialog) {
  const FontChooserLists lists = fontChooserLists(dialog);
  if (lists.families == nullptr || lists.families->selectionModel() == nullptr) return;
  selectRegularStyle(lists.styles, dialog.currentFont().family());
  // Runs after the list's own handler, which has filled the style list anew.
  QObject::connect(lists.families->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
                   [styles = QPointer<QListView>(lists.styles)](const QModelIndex& current) {
                     if (current.isValid()) selectRegularStyle(styles, current.data().toString());
                   });
}

// Qt's label shows "\r" as a glyph of its own; a line break is "\n" there.
QString messageText(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// Qt's dialog returns a typed name in a folder that does not exist as well;
// this one refuses it, says so and stays open. A name that does not exist in
// an existing folder is still returned.
class ExistingFolderFileDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty()) {
      const QFileInfo file(chosen.first());
      if (!file.exists() && !QFileInfo(file.absolutePath()).isDir()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        UiText::tr("Der Ordner \"%1\" existiert nicht.").arg(QDir::toNativeSeparators(file.absolutePath())),
                        QMessageBox::Ok, this);
        box.exec();
        return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

bool installGermanDialogTexts() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  auto* translator = new QTranslator(application);
  if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QStringList qtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
        if (!patterns.contains(variant)) patterns.append(variant);
      }
    }
    filters.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return filters;
}

namespace {

// A row under the file type: the recent pictures, the first entry empty so
// that nothing is picked until the user picks it.
void addRecentPictures(QFileDialog& dialog, const QStringList& recent) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr || recent.isEmpty()) return;
  auto* label = new QLabel(kRecentPicturesLabel, &dialog);
  auto* list = new QComboBox(&dialog);
  list->setAccessibleName(kRecentPicturesName);
  list->addItem(QString());
  for (const QString& path : recent) {
    list->addItem(QFileInfo(path).fileName() + QStringLiteral(" – ") + QDir::toNativeSeparators(QFileInfo(path).path()),
                  path);
  }
  list->setMinimumContentsLength(30);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  label->setBuddy(list);
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0);
  grid->addWidget(list, row, 1, 1, grid->columnCount() - 1);
  QObject::connect(list, &QComboBox::activated, &dialog, [&dialog, list](int index) {
    const QString path = list->itemData(index).toString();
    if (path.isEmpty()) return;
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(QFileInfo(path).fileName());
  });
}

}  // namespace

QString QtDialogs::openFileName(QWidget* owner, const QString& title, const QString& filter,
                                const QString& folder, const QString& name, const QStringList& recent) {
  if (open_) return {};
  OpenFlag flag(open_);
  ExistingFolderFileDialog dialog(owner, title, folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The description already names the types; the pattern list stays hidden.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name that does not exist is returned too
  const QStringList filters = qtNameFilters(filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
  if (!name.isEmpty()) dialog.selectFile(name);
  addRecentPictures(dialog, recent);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

namespace {

// "HTML-Seite (*.html *.htm)" -> "html": the first pattern's extension.
QString suffixOfFilter(const QString& filter) {
  const qsizetype star = filter.indexOf(QStringLiteral("*."));
  if (star < 0) return {};
  qsizetype end = star + 2;
  while (end < filter.size() && filter[end].isLetterOrNumber()) ++end;
  return filter.mid(star + 2, end - star - 2);
}

}  // namespace

Dialogs::SaveChoice QtDialogs::saveFileName(QWidget* owner, const QString& title, const QStringList& filters,
                                            int filterIndex, const QString& folder, const QString& name) {
  if (open_) return {};
  OpenFlag flag(open_);
  ExistingFolderFileDialog dialog(owner, title, folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  const int chosenIndex = std::clamp(filterIndex, 0, static_cast<int>(std::max<qsizetype>(filters.size(), 1)) - 1);
  if (!filters.isEmpty()) {
    dialog.selectNameFilter(filters[chosenIndex]);
    dialog.setDefaultSuffix(suffixOfFilter(filters[chosenIndex]));
  }
  // The typed name follows the file type: its extension changes with it.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    const QString suffix = suffixOfFilter(filter);
    dialog.setDefaultSuffix(suffix);
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || suffix.isEmpty()) return;
    const QFileInfo file(chosen.first());
    if (file.isDir()) return;
    // The whole path, so a folder typed with the name is kept.
    dialog.selectFile(file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QLatin1Char('.') + suffix);
  });
  if (!name.isEmpty()) dialog.selectFile(name);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  return SaveChoice{chosen.first(), std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())))};
}

std::optional<QFont> QtDialogs::chooseFont(QWidget* owner, const QFont& preselected) {
  if (open_) return std::nullopt;
  OpenFlag flag(open_);
  // The list holds installed families only: a name the font system stands in
  // for ("Arial") is shown as the family that stands in (Liberation Sans).
  QFont shown = preselected;
  if (!QFontDatabase::families().contains(shown.family(), Qt::CaseInsensitive)) {
    shown.setFamily(QFontInfo(preselected).family());
  }
  QFontDialog dialog(shown, owner);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(UiText::tr("Schriftart"));
  hideEffects(dialog);
  nameFontChooserFields(dialog);
  keepStyleRegularOnFamilyChange(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QFont chosen = dialog.selectedFont();
  chosen.setUnderline(false);
  chosen.setStrikeOut(false);
  return chosen;
}

void QtDialogs::showError(QWidget* owner, const QString& title, const QString& text) {
  if (open_) return;
  OpenFlag flag(open_);
  QMessageBox box(QMessageBox::Critical, title, messageText(text), QMessageBox::Ok, owner);
  box.exec();
}

void QtDialogs::showNotice(QWidget* owner, const QString& title, const QString& text) {
  if (open_) return;
  OpenFlag flag(open_);
  QMessageBox box(QMessageBox::Information, title, messageText(text), QMessageBox::Ok, owner);
  box.exec();
}

std::optional<SaveLook> QtDialogs::chooseSaveLook(QWidget* owner, bool page, const SaveLook& preselected) {
  if (open_) return std::nullopt;
  OpenFlag flag(open_);
  QDialog dialog(owner);
  dialog.setWindowTitle(page ? kPageLookTitle : kPngLookTitle);
  auto* layout = new QVBoxLayout(&dialog);

  auto* colour = new QCheckBox(kColourCheckText, &dialog);
  colour->setObjectName(QStringLiteral("colourCheck"));
  colour->setToolTip(kColourCheckTip);
  colour->setAccessibleName(kColourCheckText);
  colour->setChecked(preselected.colour);
  layout->addWidget(colour);

  auto* form = new QFormLayout;
  auto* background = new QComboBox(&dialog);
  background->setObjectName(QStringLiteral("backgroundCombo"));
  background->addItems({kWhiteBackgroundText, kBlackBackgroundText});
  background->setCurrentIndex(preselected.darkBackground ? 1 : 0);
  background->setToolTip(kBackgroundTip);
  background->setAccessibleName(kBackgroundName);
  form->addRow(kBackgroundLabelText, background);  // the label is the list's buddy
  layout->addLayout(form);

  QCheckBox* carryFont = nullptr;
  if (page) {
    carryFont = new QCheckBox(kCarryFontCheckText, &dialog);
    carryFont->setObjectName(QStringLiteral("carryFontCheck"));
    carryFont->setToolTip(kCarryFontCheckTip);
    carryFont->setAccessibleName(kCarryFontCheckText);
    carryFont->setChecked(preselected.carryFont);
    layout->addWidget(carryFont);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(UiText::tr("Speichern"));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiText::tr("Abbrechen"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  SaveLook look = preselected;
  look.colour = colour->isChecked();
  look.darkBackground = background->currentIndex() == 1;
  if (carryFont != nullptr) look.carryFont = carryFont->isChecked();
  return look;
}

bool QtDialogs::askYesNo(QWidget* owner, const QString& title, const QString& text) {
  if (open_) return false;
  OpenFlag flag(open_);
  QMessageBox box(QMessageBox::Warning, title, messageText(text), QMessageBox::Yes | QMessageBox::No, owner);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace textoril
