// What the window keeps between runs: its size (and whether it was
// maximised) and the pictures opened last. Read once at start-up and written
// when the program ends, in the user's settings file.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class QSettings;

namespace textoril {

inline constexpr int kMaxRecentPictures = 10;

struct WindowSettings {
  QSize size;  // the client size out of the maximised state; empty: never kept
  bool maximised = false;
  QStringList recentPictures;  // newest first, at most kMaxRecentPictures
};

WindowSettings readWindowSettings(const QSettings& settings);
void writeWindowSettings(QSettings& settings, const WindowSettings& kept);

// `recent` with `path` put first: no path twice, the oldest dropped beyond
// kMaxRecentPictures.
QStringList withRecentPicture(const QStringList& recent, const QString& path);
// The entries of `recent` that still name a file (a picture moved or deleted
// since is left out).
QStringList existingPictures(const QStringList& recent);

}  // namespace textoril
