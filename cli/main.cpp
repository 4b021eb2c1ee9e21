// textoril-convert: converts picture files into character pictures with the
// window's engine, loaders and font measurement, on Qt's offscreen platform.
// Exit codes: 0 all converted, 1 a picture or an output failed, 2 a usage
// error, 128 + signal when interrupted.
#include <QGuiApplication>
#include <QString>

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/batch_converter.h"
#include "cli/command_line.h"
#include "cli/output.h"
#include "cli/sanitizer_build.h"
#include "cli/terminal.h"
#include "engine/image_preparation.h"
#include "engine/source_row_gate.h"
#include "imageio/load_progress.h"
#include "imageio/picture_loader.h"
#include "ui/processor_count.h"

#ifndef TEXTORIL_VERSION
#define TEXTORIL_VERSION "unknown"
#endif

namespace textoril {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One line on standard error per failure, in the program's own words.
void printError(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// A bad command line: the reason, named by the program as usual, then how to call it.
void printUsageError(const std::string& reason) {
  const std::string text = "textoril-convert: " + reason + "\n" + kUsageLine + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool interrupted() { return interruptSignal() != 0; }

std::string shortestFloat(float value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

int printGlyphWidths(const GlyphWidthTable& table) {
  std::string text;
  for (int code = 0; code < 256; ++code) {
    text += std::to_string(code) + " " + std::to_string(table.advanceWidth[static_cast<size_t>(code)]) + "\n";
  }
  text += "maxAdvance " + std::to_string(table.maxAdvance) + "\n";
  text += "lineHeight " + std::to_string(table.lineHeight) + "\n";
  text += "cellAspect " + shortestFloat(table.cellAspect) + "\n";
  return writeAll(STDOUT_FILENO, text, {}).ok ? 0 : kExitFailure;
}

// Qt's own warnings (no runtime folder, font substitutions) are not for the
// user of a batch tool; its fatal errors still end the program.
void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

struct LoadedPicture {
  Picture picture;
  bool ok = false;
};

// Lets the resize read the rows of a picture still being decoded as they are
// finished. It polls rather than blocks, so Ctrl+C ends a wait on a slow file.
class DecodedRowsGate final : public SourceRowGate {
 public:
  explicit DecodedRowsGate(const LoadProgress& progress) : progress_(progress) {}

  bool waitForRows(int32_t count) override {
    for (;;) {
      const int32_t ready = progress_.rowsReady();
      if (ready >= count) return true;
      if (ready == LoadProgress::kFailed || interrupted()) return false;
      std::this_thread::sleep_for(kRowPollInterval);
    }
  }

  // Short against the resize of the rows that arrive in the meantime.
  static constexpr auto kRowPollInterval = std::chrono::microseconds(200);

 private:
  const LoadProgress& progress_;
};

// Loads pictures one ahead on a thread of its own, so that decoding the next
// file overlaps the font set-up or the conversion of the current one. One
// load at a time, as the decoders require. While a load runs, its picture can
// already be read row by row as the decoder finishes them.
class PictureLoader {
 public:
  // REQUIRES: !busy(): the load started before has been taken.
  void start(const std::string& path) {
    job_ = std::make_shared<Job>();
    try {
      std::thread([job = job_, path] { job->run(path); }).detach();
    } catch (const std::system_error&) {
      job_->run(path);  // no thread to be had: load now
    }
  }

  // Waits until the picture started last has been made (its rows then follow
  // as progress() tells) and answers it, or nullptr when its load failed.
  // Nothing when `stop` answers true first. The picture must not be changed
  // and may be read only as far as progress() allows, until it is taken.
  // REQUIRES: busy().
  std::optional<const Picture*> picture(const std::function<bool()>& stop) const {
    for (;;) {
      const int32_t state = job_->progress.rowsReady();
      if (state >= 0) return &job_->picture;
      if (state == LoadProgress::kFailed) return nullptr;
      if (stop()) return std::nullopt;
      std::this_thread::sleep_for(DecodedRowsGate::kRowPollInterval);
    }
  }
  // REQUIRES: busy().
  const LoadProgress& progress() const { return job_->progress; }

  // Waits for the picture started last; nothing when `stop` answers true
  // first (the load itself cannot be stopped, so a stop does not wait for it).
  std::optional<LoadedPicture> take(const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(job_->mutex);
    while (!job_->done) {
      if (stop()) return std::nullopt;
      job_->finished.wait_for(lock, kStopPollInterval);
    }
    std::optional<LoadedPicture> result(LoadedPicture{std::move(job_->picture), job_->ok});
    job_.reset();
    return result;
  }

  // A load was started and not taken.
  bool busy() const { return job_ != nullptr; }

 private:
  static constexpr auto kStopPollInterval = std::chrono::milliseconds(10);

  struct Job {
    LoadProgress progress;
    Picture picture;  // written by the load alone until done
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;

    void run(const std::string& path) {
      bool loaded = false;
      try {
        loaded = loadPicture(path, picture, &progress);
      } catch (const std::bad_alloc&) {  // no memory on this thread: the picture cannot be read
        picture.release();
        progress.publish(LoadProgress::kFailed);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        ok = loaded;
        done = true;
      }
      finished.notify_all();
    }
  };

  std::shared_ptr<Job> job_;
};

// Bitmap and icon files are read with Qt's image reader, which wants the
// application object made first: files that begin with "BM" or with two zero
// bytes (as icons and cursors do). Any doubt answers true; the loader decides
// the format in any case.
bool readThroughQt(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;
  unsigned char start[2] = {0, 0};
  const size_t got = std::fread(start, 1, sizeof start, file);
  std::fclose(file);
  return got < 2 || (start[0] == 'B' && start[1] == 'M') || (start[0] == 0 && start[1] == 0);
}

std::string outputTarget(const ConvertOptions& options, const std::string& picturePath) {
  if (!options.outputFile.empty()) return options.outputFile;
  if (!options.outputDir.empty()) return (std::filesystem::path(options.outputDir) / outputNameFor(picturePath)).string();
  return {};  // standard output
}

// Qt reads its own options (-platform, -style, ...) from the arguments; it
// gets only the program name, so no picture name is taken for one of them.
int convertAll(const ConvertOptions& options, char* programName) {
  qInstallMessageHandler(dropQtMessage);
  const bool converting = !options.glyphWidths;
  const std::function<bool()> stop = interrupted;
  PictureLoader loader;
  // The first picture is read while Qt starts, unless Qt reads it itself.
  if (converting) {
    registerPictureDecoders();
    if (!readThroughQt(options.pictures.front())) loader.start(options.pictures.front());
  }
  int qtArgumentCount = 1;
  char* qtArguments[] = {programName, nullptr};
  QGuiApplication application(qtArgumentCount, qtArguments);
  if (converting && !loader.busy()) loader.start(options.pictures.front());
  // Whatever way this function ends, a load still going ends first, while Qt
  // and everything else it may use are still there.
  struct LoadWaiter {
    PictureLoader& loader;
    ~LoadWaiter() {
      if (loader.busy()) loader.take([] { return false; });
    }
  } loadWaiter{loader};

  const int32_t workers = options.workers > 0 ? options.workers : usableProcessorCount();
  BatchConverter converter(workers);
  if (!converter.loadFont(options)) {
    printError("Die Schriftart kann nicht geladen werden: " + options.faceName);
    return kExitFailure;
  }
  if (!converting) return printGlyphWidths(converter.glyphWidthTable());

  if (!options.outputDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.outputDir, error);
    if (error) {
      printError("Der Ordner kann nicht angelegt werden: " + options.outputDir + " (" + error.message() + ")");
      return kExitFailure;
    }
  }

  ProgressBar progress(ProgressBar::standardErrorIsTerminal());
  int exitCode = 0;
  std::string text;

  for (size_t i = 0; i < options.pictures.size(); ++i) {
    const std::string& path = options.pictures[i];
    // The resize takes the rows while the rest of the picture is still being
    // decoded, so most of its time hides behind the decoder's.
    const std::optional<const Picture*> made = loader.picture(stop);
    if (!made || interrupted()) break;
    BatchOutcome outcome = BatchOutcome::completed;
    if (*made != nullptr) {
      const Picture& picture = **made;
      const ImageView source{picture.data(), picture.width(), picture.height(), picture.stride(),
                             picture.bitsPerPixel()};
      DecodedRowsGate gate(loader.progress());
      outcome = converter.resize(source, &gate, options);
    }
    std::optional<LoadedPicture> taken = loader.take(stop);
    if (!taken || interrupted()) break;
    LoadedPicture& loaded = *taken;
    loaded.picture.release();
    // Rows that never came are a picture that could not be read, whatever the load said.
    const bool pictureRead = loaded.ok && *made != nullptr && outcome != BatchOutcome::sourceIncomplete;
    if (pictureRead && outcome == BatchOutcome::completed) outcome = converter.captureGrid();
    // The source is released by now, so at most one picture is held while the next one loads.
    if (i + 1 < options.pictures.size()) loader.start(options.pictures[i + 1]);
    if (!pictureRead) {
      printError("Das Bild kann nicht geladen werden: " + path);
      exitCode = kExitFailure;
      continue;
    }
    if (outcome == BatchOutcome::completed) {
      // Only work that takes a while gets a bar: what the window would ask about first.
      const bool showProgress = needsConfirmation(converter.preparedWidth(), converter.preparedHeight());
      const std::string label = std::filesystem::path(path).filename().string();
      outcome = converter.run(text, [&](int32_t percent) {
        if (showProgress) progress.show(label, percent);
        return !interrupted();
      });
      progress.clear();
    }
    if (outcome == BatchOutcome::cancelled) break;
    if (outcome == BatchOutcome::outOfMemory) {
      printError("Zu wenig Speicher für das Bild: " + path);
      exitCode = kExitFailure;
      continue;
    }
    if (options.utf8) {
      try {
        text = windows1252ToUtf8(text);
      } catch (const std::bad_alloc&) {
        std::string().swap(text);
        printError("Zu wenig Speicher für das Bild: " + path);
        exitCode = kExitFailure;
        continue;
      }
    }

    const std::string target = outputTarget(options, path);
    const WriteResult written =
        target.empty() ? writeAll(STDOUT_FILENO, text, stop) : writeFileAtomically(target, text, stop);
    if (written.cancelled) break;
    if (!written.ok) {
      printError("Die Ausgabe kann nicht geschrieben werden: " + (target.empty() ? "Standardausgabe" : target) +
                 " (" + written.error + ")");
      exitCode = kExitFailure;
      if (options.outputDir.empty()) break;  // standard output or the one file: nothing more to write to
    }
  }

  if (interrupted()) {
    printError("Abgebrochen.");
    // A load still going may wait on a slow file for long; none of its work
    // is wanted, and no file of ours is open, so end without waiting for it.
    if (loader.busy()) std::_Exit(128 + interruptSignal());
    return 128 + interruptSignal();
  }
#ifndef TEXTORIL_SANITIZED
  // Everything is written and closed: tearing down Qt and the heap would only
  // cost time. The sanitizer builds end normally so their leak check runs.
  if (exitCode == 0 && !loader.busy()) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
#endif
  return exitCode;
}

}  // namespace
}  // namespace textoril

int main(int argc, char** argv) {
  using namespace textoril;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.ok) {
    printUsageError(parsed.error);
    return kExitUsage;
  }
  const ConvertOptions& options = parsed.options;
  if (options.help) {
    const std::string text = helpText();
    return writeAll(STDOUT_FILENO, text, {}).ok ? 0 : kExitFailure;
  }
  if (options.version) {
    const std::string text = std::string("textoril-convert ") + TEXTORIL_VERSION + "\n";
    return writeAll(STDOUT_FILENO, text, {}).ok ? 0 : kExitFailure;
  }

  installInterruptHandlers();
  // No display is needed: the fonts are measured on an image.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Memory that runs out anywhere else ends the run with a message, not an abort.
  try {
    return convertAll(options, argv[0]);
  } catch (const std::bad_alloc&) {
    printError("Zu wenig Speicher.");
    return kExitFailure;
  }
}
