// Which handler a control event runs, by control number.
#pragma once

#include <array>
#include <functional>

#include "ui/control_ids.h"

namespace textoril {

class MainWindow;

using ControlHandler = std::function<void(MainWindow&)>;
// An empty entry means the control's events change nothing.
using ControlDispatchTable = std::array<ControlHandler, kControlCount>;

ControlDispatchTable standardDispatchTable();

}  // namespace textoril
