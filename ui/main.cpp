// Start-up in order: platform (without a display to open: one German line on
// standard error and exit code 1), program state (processors, defaults,
// decoders, measuring font), the main window with its controls, the hidden
// progress window, then the event loop. Closing the main window ends it with 0.
#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "common/translation.h"
#include "fonttext/message_language.h"
#include "ui/dialogs.h"
#include "ui/display_check.h"
#include "ui/main_window.h"
#include "ui/picture_drop.h"
#include "ui/preview_accessible.h"
#include "ui/program_state.h"
#include "ui/window_command_line.h"
#include "ui/window_language.h"
#include "ui/window_settings.h"

int main(int argc, char** argv) {
  const std::string language = textoril::userMessageLanguage();
  textoril::useMessageLanguage(language);
  // Options are answered without a display, as the batch tool answers them.
  const textoril::WindowCommandLine commandLine =
      textoril::parseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (commandLine.action) {
    case textoril::WindowCommandLine::Action::help:
      std::fputs(textoril::windowHelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case textoril::WindowCommandLine::Action::version:
      std::printf("textoril %s\n", TEXTORIL_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case textoril::WindowCommandLine::Action::usageError:
      std::fprintf(stderr, "textoril: %s\n%s\n", commandLine.error.c_str(), textoril::windowUsageLine().c_str());
      return textoril::kWindowExitUsage;
    case textoril::WindowCommandLine::Action::run:
      break;
  }
  if (!textoril::hasDisplay(textoril::currentDisplayEnvironment(argc, argv))) {
    std::fprintf(stderr, "%s\n", textoril::translate(textoril::kNoDisplayMessage));
    return 1;
  }
  QApplication application(argc, argv);
  // Qt has set the locale from the environment anew: choose the catalogue again.
  textoril::useMessageLanguage(language);
  textoril::initAssetResources();
  QApplication::setWindowIcon(textoril::programIcon());
  // Lets a Wayland desktop match the window to the installed desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(TEXTORIL_APP_ID));
  textoril::installWindowTranslations(language);
  // Before any widget exists: Qt keeps the accessible interface it made first.
  textoril::installPreviewAccessibility();

  textoril::ProgramState state;
  textoril::prepareProgramState(state);

  textoril::QtDialogs dialogs;
  textoril::MainWindow window(state, dialogs);
  // The user's own settings file (~/.config/Textoril/textoril.ini).
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Textoril"),
                     QStringLiteral("textoril"));
  const textoril::WindowSettings kept = textoril::readWindowSettings(settings);
  window.applyWindowSettings(kept);
  if (kept.maximised) {
    window.showMaximized();
  } else {
    window.show();
  }
  // A picture named on the command line ("open with" from a file manager) is
  // loaded once the window is up, as if it had been dropped onto it.
  QStringList pictures;
  for (const std::string& picture : commandLine.pictures) pictures << QString::fromLocal8Bit(picture.c_str());
  if (!pictures.isEmpty()) {
    QMetaObject::invokeMethod(
        &window,
        [&window, pictures] {
          textoril::openPictures(window, textoril::picturesFromArguments(pictures),
                                 textoril::PictureSource::commandLine);
        },
        Qt::QueuedConnection);
  }
  const int exitCode = QApplication::exec();
  textoril::writeWindowSettings(settings, window.windowSettings());
  return exitCode;
}
