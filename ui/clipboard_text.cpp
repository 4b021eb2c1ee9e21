#include "ui/clipboard_text.h"

#include <QByteArray>
#include <QClipboard>
#include <QMimeData>

#include "fonttext/windows1252.h"

namespace textoril {

QMimeData* makeClipboardData(const std::string& windows1252Text) {
  auto* data = new QMimeData;
  data->setText(decodeWindows1252(windows1252Text));
  data->setData(QString::fromLatin1(kWindows1252TextMime),
                QByteArray(windows1252Text.data(), static_cast<qsizetype>(windows1252Text.size())));
  return data;
}

void putTextOnClipboard(QClipboard& clipboard, const std::string& windows1252Text) {
  clipboard.setMimeData(makeClipboardData(windows1252Text));
}

}  // namespace textoril
