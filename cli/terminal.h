// What the batch tool shares with the terminal: Ctrl+C (and a termination
// request) as a flag the conversion polls, and a progress bar on standard error.
#pragma once

#include <cstdint>
#include <string>

namespace textoril {

// Installs handlers for SIGINT and SIGTERM that only record the signal; the
// conversion sees it at its next poll and stops between rows.
void installInterruptHandlers();
// The signal received, or 0. Async-signal-safe to set, cheap to read.
int interruptSignal();

// A one-line bar redrawn in place on standard error. Draws nothing unless
// enabled (standard error is a terminal); redraws only when the text changes.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  static bool standardErrorIsTerminal();

  void show(const std::string& label, int32_t percent);
  // Removes the bar so the next message starts on a clean line.
  void clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::string lastLine_;
};

}  // namespace textoril
