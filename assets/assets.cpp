#include "assets/assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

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

}  // namespace textoril
