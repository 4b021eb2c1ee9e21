#include "cli/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace textoril {

namespace {

std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

extern "C" void recordSignal(int signal) { receivedSignal.store(signal, std::memory_order_relaxed); }

constexpr int kBarWidth = 30;

void writeToStandardError(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written <= 0) return;  // a progress bar is not worth a failure
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

void installInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a write blocked on a pipe nobody reads returns, so the
  // program can stop. Reads of regular files are not interrupted by signals.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return receivedSignal.load(std::memory_order_relaxed); }

bool ProgressBar::standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ProgressBar::show(const std::string& label, int32_t percent) {
  if (!enabled_) return;
  percent = std::clamp<int32_t>(percent, 0, 100);
  const int filled = percent * kBarWidth / 100;
  std::string line = "\r" + label + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + std::to_string(percent) + "%";
  if (line == lastLine_) return;
  // Erase to the end of the line: the label may be shorter than the last one.
  writeToStandardError(line + "\x1b[K");
  lastLine_ = std::move(line);
  shown_ = true;
}

void ProgressBar::clear() {
  if (!enabled_ || !shown_) return;
  writeToStandardError("\r\x1b[K");
  lastLine_.clear();
  shown_ = false;
}

}  // namespace textoril
