// The window's texts are written in German in the code (what German users
// read) and translated for everyone else by ui/translations/textoril_LANG.ts,
// through Qt's translation system, all in one context, "UiText".
#pragma once

#include <QCoreApplication>
#include <QString>

#include <utility>

namespace textoril {

// UiText::tr("…") translates a text where it is shown.
struct UiText {
  Q_DECLARE_TR_FUNCTIONS(UiText)
};

// A text kept as a constant: marked for the catalogue where it is defined,
// TranslatedText(QT_TRANSLATE_NOOP("UiText", "…")), and translated each time
// it is read, so it follows the translator installed at start-up.
class TranslatedText {
 public:
  constexpr explicit TranslatedText(const char* german) : german_(german) {}
  operator QString() const { return toString(); }
  QString toString() const { return QCoreApplication::translate("UiText", german_); }
  template <typename... Args>
  QString arg(Args&&... args) const {
    return toString().arg(std::forward<Args>(args)...);
  }
  const char* german() const { return german_; }

 private:
  const char* german_;
};

inline bool operator==(const QString& text, const TranslatedText& translated) { return text == translated.toString(); }
inline bool operator==(const TranslatedText& translated, const QString& text) { return text == translated.toString(); }

}  // namespace textoril
