#include "assets/assets.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace textoril {

void initAssetResources() { initIconResources(); }

}  // namespace textoril
