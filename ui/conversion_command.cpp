#include "ui/conversion_command.h"

#include "ui/main_window.h"

namespace textoril {

void runConversion(MainWindow& window) { static_cast<void>(window); }

}  // namespace textoril
