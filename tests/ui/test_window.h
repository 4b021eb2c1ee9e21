// The main window with its program state, shown on the offscreen platform,
// with dialogs answered by the test.
#pragma once

#include <QTest>

#include <memory>
#include <utility>

#include "tests/ui/scripted_dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

namespace textoril {

struct TestWindow {
  ProgramState state;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> window;

  explicit TestWindow(ControlDispatchTable dispatch = standardDispatchTable(), bool shown = true) {
    prepareProgramState(state);
    window = std::make_unique<MainWindow>(state, dialogs, std::move(dispatch));
    if (shown) window->show();
  }
  void click(ControlId id) { QTest::mouseClick(window->control(id), Qt::LeftButton); }
  bool enabled(ControlId id) const { return window->control(id)->isEnabled(); }
};

}  // namespace textoril
