#include "cli/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>


namespace textoril {

namespace {

// Pieces small enough that a stop request is seen soon, large enough that
// the calls cost nothing.
constexpr size_t kWritePiece = size_t{4} << 20;

Status failed(int error) { return Status::FromErrno(error, {}); }

Status stopped() { return Status::Cancelled(); }

mode_t usualFileMode() {
  // umask can only be read by setting it; put it straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

Status writeAll(int fd, std::string_view bytes, const std::function<bool()>& stop) {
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
  return Status::Ok();
}

Status writeFileAtomically(const std::string& path, std::string_view bytes, const std::function<bool()>& stop) {
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return failed(errno);
  temporary.assign(name.data());

  auto abandon = [&](Status result) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return result;
  };
  if (::fchmod(fd, usualFileMode()) != 0) return abandon(failed(errno));
  Status result = writeAll(fd, bytes, stop);
  if (!result.ok()) return abandon(std::move(result));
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
