/*
 * Sets a five-word property named _MOTIF_WM_HINTS on the window, over the XCB connection Qt
 * already holds. Without an X11 connection, or when no atom comes back, it returns with the window
 * unchanged.
 */
#include "ui/title_bar_only.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace textoril {

namespace {

// The Motif window manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kHintsDecorations = 1u << 1;
constexpr uint32_t kFunctionMove = 1u << 2;
constexpr uint32_t kDecorationBorder = 1u << 1;
constexpr uint32_t kDecorationTitle = 1u << 3;

}  // namespace

void keepTitleBarOnly(QWidget& window) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  static constexpr char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(kName)), kName), nullptr);
  if (reply == nullptr) return;
  // Flags 1 | 2 = 3 mark the next two words as meant; they hold functions 4 and decorations 2 | 8
  // = 10.
  const std::array<uint32_t, 5> hints{kHintsFunctions | kHintsDecorations, kFunctionMove,
                                      kDecorationBorder | kDecorationTitle, 0, 0};
  // Format 32 makes the length count words, 5, not bytes.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), reply->atom,
                      reply->atom, 32, static_cast<uint32_t>(hints.size()), hints.data());
  // XCB leaves the reply to the caller to free, only after its atom was used.
  std::free(reply);
  xcb_flush(connection);
}

}  // namespace textoril
