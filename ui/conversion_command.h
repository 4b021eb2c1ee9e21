// The create-text command: measure, prepare, convert on the workers, show.
#pragma once

namespace textoril {

class MainWindow;

// Runs on the user-interface thread and returns when the conversion has
// ended, was declined or was cancelled.
void runConversion(MainWindow& window);

}  // namespace textoril
