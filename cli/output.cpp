#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fonttext/windows1252.h"

namespace textoril {

namespace {

// Pieces small enough that a stop request is seen soon, large enough that
// the calls cost nothing.
constexpr size_t kWritePiece = size_t{4} << 20;

struct Utf8Sequence {
  std::array<char, 3> bytes{};
  uint8_t length = 0;
};

// One entry per code: every Windows-1252 character lies in the Basic
// Multilingual Plane, so three bytes are the most any code needs.
const std::array<Utf8Sequence, 256>& utf8Table() {
  static const std::array<Utf8Sequence, 256> table = [] {
    std::array<Utf8Sequence, 256> result{};
    for (int code = 0; code < 256; ++code) {
      const char16_t c = windows1252ToUnicode(static_cast<unsigned char>(code));
      Utf8Sequence& s = result[static_cast<size_t>(code)];
      if (c < 0x80) {
        s.bytes[0] = static_cast<char>(c);
        s.length = 1;
      } else if (c < 0x800) {
        s.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        s.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        s.length = 2;
      } else {
        s.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        s.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        s.length = 3;
      }
    }
    return result;
  }();
  return table;
}

WriteResult failed(int error) {
  WriteResult result;
  result.error = std::strerror(error);
  return result;
}

WriteResult stopped() {
  WriteResult result;
  result.cancelled = true;
  return result;
}

mode_t usualFileMode() {
  // umask can only be read by setting it; put it straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) {
  const auto& table = utf8Table();
  size_t length = 0;
  for (unsigned char code : bytes) length += table[code].length;
  // Two bytes of slack: every copy is three bytes wide and the next one
  // overwrites what a shorter sequence spilled.
  std::string result(length + 2, '\0');
  char* out = result.data();
  for (unsigned char code : bytes) {
    const Utf8Sequence& s = table[code];
    std::memcpy(out, s.bytes.data(), s.bytes.size());
    out += s.length;
  }
  result.resize(length);
  return result;
}

WriteResult writeAll(int fd, std::string_view bytes, const std::function<bool()>& stop) {
  while (!bytes.empty()) {
    if (stop && stop()) return stopped();
    const size_t piece = std::min(bytes.size(), kWritePiece);
    const ssize_t written = ::write(fd, bytes.data(), piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  WriteResult result;
  result.ok = true;
  return result;
}

WriteResult writeFileAtomically(const std::string& path, std::string_view bytes, const std::function<bool()>& stop) {
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return failed(errno);
  temporary.assign(name.data());

  auto abandon = [&](WriteResult result) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return result;
  };
  if (::fchmod(fd, usualFileMode()) != 0) return abandon(failed(errno));
  WriteResult result = writeAll(fd, bytes, stop);
  if (!result.ok) return abandon(result);
  // A full disk may only show at close on some file systems.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failed(error);
  }
  if (stop && stop()) {
    ::unlink(temporary.c_str());
    return stopped();
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failed(error);
  }
  return result;
}

}  // namespace textoril
