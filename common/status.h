// The one outcome type of the library layers: a code a caller can act on and a
// message a user can read, made where the cause is known (the path and errno,
// the reader's own reason, the limit and its value) and carried up unchanged to
// both front ends, which only put their own sentence in front of it.
// Cheap when OK: an OK status, like a cancelled or out-of-memory one, holds no allocation.
// Header-only and free of anything else of the project but common/, so every folder may include it.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/translation.h"

namespace textoril {

class Status {
 public:
  enum class Code : unsigned char {
    ok,
    cancelled,         // the user stopped it; nothing to report
    outOfMemory,       // an allocation failed
    tooLarge,          // a limit was exceeded; the message names it and its value
    corrupt,           // the data is damaged or cut short; the message says how
    unknownFormat,     // no reader recognised the data
    notFound,          // the file or folder is missing
    permissionDenied,  // the system refused access
    readOnly,          // the file system or the file is write-protected
    noSpace,           // the disk (or quota) is full
    ioError,           // any other system error; the message carries its text
    invalidArgument,   // a value outside what is accepted
  };

  Status() = default;
  Status(const Status& other)
      : code_(other.code_), rep_(other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) {
      rep_ = other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr;
      code_ = other.code_;
    }
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  static Status Ok() { return Status(); }
  // Neither allocates: they must be at hand when memory has run out.
  static Status Cancelled() { return Status(Code::cancelled); }
  static Status OutOfMemory() { return Status(Code::outOfMemory); }
  static Status Error(Code code, std::string message) { return Status(code, std::move(message), 0); }

  // A system call's failure: the code follows errno, the message is
  // "CONTEXT: cause" (or the cause alone when CONTEXT is empty).
  static Status FromErrno(int error, std::string_view context) {
    std::string message(context);
    if (!message.empty()) message += ": ";
    message += errnoText(error);
    return Status(codeForErrno(error), std::move(message), error);
  }

  bool ok() const { return code_ == Code::ok; }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  bool is(Code code) const { return code_ == code; }
  bool operator==(Code code) const { return is(code); }
  // The cause in words; empty when OK or cancelled.
  const std::string& message() const {
    static const std::string empty;
    static const std::string outOfMemory = translate("zu wenig Arbeitsspeicher");
    if (rep_) return rep_->message;
    return code_ == Code::outOfMemory ? outOfMemory : empty;
  }
  // The errno the status was made from, 0 when none.
  int systemError() const { return rep_ ? rep_->systemError : 0; }

  // The same status with "PREFIX: " in front of its message (OK stays OK).
  Status withContext(std::string_view prefix) const {
    if (ok()) return Status();
    std::string message(prefix);
    if (!this->message().empty()) {
      message += ": ";
      message += this->message();
    }
    return Status(code_, std::move(message), systemError());
  }

  static Code codeForErrno(int error) {
    switch (error) {
      case ENOENT:
      case ENOTDIR: return Code::notFound;
      case EACCES:
      case EPERM: return Code::permissionDenied;
      case EROFS:
      case ETXTBSY: return Code::readOnly;
      case ENOSPC:
      case EDQUOT:
      case EFBIG: return Code::noSpace;
      case ENOMEM: return Code::outOfMemory;
      default: return Code::ioError;
    }
  }

  // The cause of a system error in the user's words (German, as every other message).
  static std::string errnoText(int error) {
    switch (error) {
      case ENOENT: return translate("nicht vorhanden");
      case ENOTDIR: return translate("Ordner fehlt");
      case EACCES:
      case EPERM: return translate("keine Berechtigung");
      case EROFS: return translate("Schreibschutz");
      case ETXTBSY: return translate("Datei in Benutzung");
      case ENOSPC:
      case EDQUOT: return translate("Datenträger voll");
      case EFBIG: return translate("Datei zu groß");
      case ENOMEM: return translate("zu wenig Arbeitsspeicher");
      case EISDIR: return translate("ist ein Ordner");
      case ENAMETOOLONG: return translate("Name zu lang");
      case EIO: return translate("Ein-/Ausgabefehler");
      case ELOOP: return translate("zu viele symbolische Verknüpfungen");
      case EEXIST: return translate("bereits vorhanden");
      case EXDEV: return translate("anderer Datenträger");
      case ENXIO: return translate("kein Empfänger");
      case EPIPE: return translate("der Empfänger hat geschlossen");
      case EBADF: return translate("nicht zum Schreiben geöffnet");
      case ECONNREFUSED: return translate("Verbindung abgelehnt");
      default: return substitute(translate("Systemfehler %1"), {std::to_string(error)});
    }
  }

 private:
  struct Rep {
    std::string message;
    int systemError;
  };
  explicit Status(Code code) : code_(code) {}
  Status(Code code, std::string message, int systemError)
      : code_(code), rep_(std::make_unique<Rep>(Rep{std::move(message), systemError})) {}

  Code code_ = Code::ok;
  std::unique_ptr<Rep> rep_;  // the message and errno; none for OK, cancelled and out of memory
};

}  // namespace textoril
