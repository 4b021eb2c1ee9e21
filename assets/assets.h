// The seven button icons, compiled into the program as Qt resources under
// ":/icons/", each as NAME.png and, drawn at twice the size, NAME@2x.png.
// The program's icon lives under ":/program/". Call initAssetResources once after the application object exists.
#pragma once

#include <QIcon>
#include <QString>

namespace textoril {

void initAssetResources();

// A button icon from its 1x resource path (":/icons/arrow.png") with its 2x
// drawing beside it, so a screen with a scale factor of 2 gets sharp pixels.
QIcon buttonIcon(const QString& resourcePath);

// The program's own icon at every size it is drawn in.
QIcon programIcon();

}  // namespace textoril
