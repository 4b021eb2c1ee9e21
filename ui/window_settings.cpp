/*
 * Carries the window's state between QSettings and WindowSettings and maintains the recent
 * pictures. Reading repairs what it finds, while writing stores the list as given, so its order
 * and limit come from withRecentPicture.
 */
#include "ui/window_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace textoril {

namespace {

const QString kSizeKey = QStringLiteral("window/size");
const QString kMaximisedKey = QStringLiteral("window/maximised");
const QString kRecentKey = QStringLiteral("recent/pictures");

}  // namespace

WindowSettings readWindowSettings(const QSettings& settings) {
  WindowSettings kept;
  const QSize size = settings.value(kSizeKey).toSize();
  // A missing or unreadable value gives an invalid size, which leaves the default in place.
  if (size.isValid() && !size.isEmpty()) kept.size = size;
  kept.maximised = settings.value(kMaximisedKey, false).toBool();
  for (const QString& path : settings.value(kRecentKey).toStringList()) {
    if (!path.isEmpty() && !kept.recentPictures.contains(path)) kept.recentPictures.append(path);
  }
  // A file edited by hand may list more than the program keeps.
  while (kept.recentPictures.size() > kMaxRecentPictures) kept.recentPictures.removeLast();
  return kept;
}

void writeWindowSettings(QSettings& settings, const WindowSettings& kept) {
  // An empty size is not written, so the one stored earlier survives.
  if (kept.size.isValid() && !kept.size.isEmpty()) settings.setValue(kSizeKey, kept.size);
  settings.setValue(kMaximisedKey, kept.maximised);
  settings.setValue(kRecentKey, kept.recentPictures);
  settings.sync();
}

QStringList withRecentPicture(const QStringList& recent, const QString& path) {
  QStringList list = recent;
  // Removing first turns a known path into a move: b added to [a, b, c] gives [b, a, c], and a
  // full list loses nothing.
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kMaxRecentPictures) list.removeLast();
  return list;
}

QStringList existingPictures(const QStringList& recent) {
  QStringList existing;
  for (const QString& path : recent) {
    if (QFileInfo(path).isFile()) existing.append(path);
  }
  return existing;
}

}  // namespace textoril
