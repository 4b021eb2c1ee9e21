/*
 * Registers the compiled-in resources and assembles icons from them by path. initAssetResources
 * has to run first, since ":/" paths resolve only in registered resources.
 */
#include "assets/assets.h"

#include <QDir>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initIconResources() {
  Q_INIT_RESOURCE(icons);
  Q_INIT_RESOURCE(program_icon);
}

namespace textoril {

void initAssetResources() { initIconResources(); }

QIcon buttonIcon(const QString& resourcePath) {
  QIcon icon(resourcePath);
  QString doubled = resourcePath;
  if (doubled.endsWith(QLatin1String(".png"))) {
    doubled.insert(doubled.size() - 4, QLatin1String("@2x"));
    icon.addFile(doubled);
  }
  return icon;
}

QIcon programIcon() {
  QIcon icon;
  const QDir folder(QStringLiteral(":/program"));
  for (const QString& name : folder.entryList({QStringLiteral("textoril-*.png")}, QDir::Files)) {
    icon.addFile(folder.filePath(name));
  }
  return icon;
}

}  // namespace textoril
