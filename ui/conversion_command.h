// The create-text command: measure, prepare, convert on the workers, show.
#pragma once

namespace textoril {

class MainWindow;

// Runs on the user-interface thread and returns when the conversion has
// ended, was declined or was cancelled. Everything it works on hangs off the
// window: state() (SourceImage, GlyphWidthTable, workerCount, worker slots,
// MeasuringFont, ResultText), the controls, progressWindow() and dialogs().
// While it runs, control events still arrive through controlEventRaised (the
// cancel button is number 17) but start no handler, and the window won't close.
void runConversion(MainWindow& window);

}  // namespace textoril
