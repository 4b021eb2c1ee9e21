// Centring that counts the window manager's frame. The frame's size is known
// only once a window has been framed (after it was first shown), so the
// places worked out from the bare sizes at creation are corrected once then:
// the main window centred on the screen with its frame, the progress window
// centred with its frame over the place the framed main window took.
#pragma once

class QWidget;

namespace textoril {

// Call once both windows exist and before the main window is shown.
void installFramePlacement(QWidget& mainWindow, QWidget& progressWindow);

}  // namespace textoril
