// The window in the user's language: German, the texts in the code, with Qt's
// own dialogs in German too; any other language from the window's catalogue
// (ui/translations/textoril_LANG.ts, built beside the program) and Qt's own
// translation of its dialogs, where Qt has one.
#pragma once

#include <string>

namespace textoril {

// Installs the translators for LANGUAGE ("de", "en", ...) into the running
// application. False when a catalogue the language needs could not be loaded
// (the window then shows the German texts).
bool installWindowTranslations(const std::string& language);

}  // namespace textoril
