// A window framed with a title bar and nothing else: no window menu, no
// close, minimise or maximise box, by whatever window manager runs.
#pragma once

class QWidget;

namespace textoril {

// On X11, tells the window manager (through the Motif hints every common one
// reads) that `window` may only be moved and is decorated with its border
// and title; Qt's own flags can say "title only" but leave every function
// allowed, so window managers still offer minimise, maximise and close.
// Call while the window is being shown; elsewhere it does nothing.
void keepTitleBarOnly(QWidget& window);

}  // namespace textoril
