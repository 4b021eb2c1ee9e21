// The seven button icons, compiled into the program as Qt resources under
// ":/icons/". Call once after the application object exists.
#pragma once

namespace textoril {

void initAssetResources();

}  // namespace textoril
