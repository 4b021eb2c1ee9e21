#include "fonttext/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/translation.h"

namespace textoril {

namespace {

// Pieces small enough that a stop request is seen soon, large enough that
// the calls cost nothing.
constexpr size_t kWritePiece = size_t{4} << 20;
// As the kernel allows for one path.
constexpr int kMostLinks = 40;

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failure to make a file in a folder that is not there says so plainly.
Status creationError(int error) {
  if (error == ENOENT) return Status::Error(Status::Code::notFound, translate("Ordner fehlt"));
  return Status::FromErrno(error, {});
}

// Written to while the file's own mode forbids it: "Schreibschutz" rather than a bare "no permission".
Status writeRefused(int error, mode_t mode) {
  if (error == EACCES && (mode & 0222) == 0) return Status::Error(Status::Code::readOnly, translate("Schreibschutz"));
  return Status::FromErrno(error, {});
}

// The umask as /proc tells it, which unlike umask() changes nothing another
// thread could see; the usual 022 when /proc cannot say.
mode_t currentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  return 022;
}

// SIGPIPE held back around a write into a pipe or socket, so a reader that
// went away is an error to report rather than the end of the program.
class QuietBrokenPipe {
 public:
  QuietBrokenPipe() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_) == 0;
  }
  ~QuietBrokenPipe() {
    if (!blocked_) return;
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // Only the signal this write raised is taken; one that was there already stays.
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{};
      sigtimedwait(&pipeOnly, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  QuietBrokenPipe(const QuietBrokenPipe&) = delete;
  QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;

 private:
  sigset_t previous_{};
  bool wasPending_ = false;
  bool blocked_ = false;
};

// The descriptor number when `link` is /proc/PID/fd/N (or a thread's) of this process.
int ownDescriptorOf(const std::string& link) {
  char* folder = ::realpath(folderOf(link).c_str(), nullptr);
  if (folder == nullptr) return -1;
  const std::string resolved(folder);
  std::free(folder);
  const std::string pid = std::to_string(::getpid());
  const bool ownFolder = resolved == "/proc/" + pid + "/fd" ||
                         (resolved.starts_with("/proc/" + pid + "/task/") && resolved.ends_with("/fd"));
  if (!ownFolder) return -1;
  const std::string name = nameOf(link);
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  return error == std::errc() && end == name.data() + name.size() && fd >= 0 ? fd : -1;
}

bool onProcFileSystem(const std::string& path) {
  struct statfs info {};
  return ::statfs(folderOf(path).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

std::string randomSuffix() {
  std::array<unsigned char, 6> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761u ^ static_cast<unsigned long>(::time(nullptr));
    std::memcpy(bytes.data(), &mix, std::min(sizeof mix, bytes.size()));
  }
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (unsigned char byte : bytes) suffix += kDigits[byte % (sizeof kDigits - 1)];
  return suffix;
}

// NAME.SUFFIX beside the target, or a short hidden name where that would be
// longer than a name may be.
std::string temporaryNameFor(const std::string& target, const std::string& suffix) {
  if (nameOf(target).size() + 1 + suffix.size() <= NAME_MAX) return target + "." + suffix;
  return folderOf(target) + "/.textoril." + suffix;
}

// A file not yet named in the folder: anonymous where the file system allows
// (nothing is left if the program is killed), else under a temporary name.
struct FreshFile {
  int fd = -1;
  std::string temporaryName;  // empty while anonymous
};

Status makeFreshFile(const std::string& target, FreshFile& fresh) {
  // Naming an anonymous file goes through /proc.
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  if (procMounted) {
    fresh.fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fresh.fd >= 0) return Status::Ok();
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return creationError(errno);
  }
  std::string name = temporaryNameFor(target, "XXXXXX");
  fresh.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fresh.fd < 0) return creationError(errno);
  fresh.temporaryName = std::move(name);
  return Status::Ok();
}

// Gives the anonymous file a temporary name (a new file: its final name).
// False when the file system refuses; errno set.
bool nameFreshFile(FreshFile& fresh, const std::string& target, bool targetExists) {
  if (!fresh.temporaryName.empty()) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fresh.fd);
  if (!targetExists) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = temporaryNameFor(target, randomSuffix());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fresh.temporaryName = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// The old file's owner and permission bits on the new one. Where its group
// cannot be kept, the group's bits go, so no other group gains access.
void takeOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 0777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    struct stat now {};
    if (::fstat(fd, &now) == 0) {
      if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(070);
      if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(007);
    }
  }
  ::fchmod(fd, mode);
}

// A regular file written in place: the space for the new content is reserved
// first, so a full disk leaves the old content whole; then it is overwritten
// and cut to length. For files with further hard links, and files whose
// folder takes no new file.
Status writeIntoFile(const std::string& path, const struct stat& old, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return writeRefused(errno, old.st_mode);
  auto fail = [fd](Status status) {
    ::close(fd);
    return status;
  };
  struct stat now {};
  if (::fstat(fd, &now) != 0) return fail(Status::FromErrno(errno, {}));
  if (!S_ISREG(now.st_mode) || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
    return fail(Status::Error(Status::Code::ioError, translate("die Datei wurde während des Schreibens ersetzt")));
  }
  if (bytes.size() > static_cast<size_t>(now.st_size) &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP) {
    const int error = errno;
    // Blocks reserved past the end before the failure are given back.
    if (::ftruncate(fd, now.st_size) != 0) {}
    return fail(Status::FromErrno(error, {}));
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        ::pwrite(fd, bytes.data() + done, std::min(bytes.size() - done, kWritePiece), static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(Status::FromErrno(written < 0 ? errno : EIO, {}));
    done += static_cast<size_t>(written);
  }
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return fail(Status::FromErrno(errno, {}));
  if (::close(fd) != 0) return Status::FromErrno(errno, {});
  return Status::Ok();
}

// A new file beside `target`, renamed over it once complete.
Status replaceWhole(const std::string& target, const struct stat* old, std::string_view bytes,
                    const std::function<bool()>& stop) {
  if (old != nullptr && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return writeRefused(errno, old->st_mode);
  }
  FreshFile fresh;
  if (Status made = makeFreshFile(target, fresh); !made.ok()) {
    // A file one may write in a folder one may not add to: in place, as an editor would.
    if (old != nullptr && (made.systemError() == EACCES || made.systemError() == EPERM)) {
      return writeIntoFile(target, *old, bytes);
    }
    return made;
  }
  auto abandon = [&fresh](Status status) {
    if (fresh.fd >= 0) ::close(fresh.fd);
    if (!fresh.temporaryName.empty()) ::unlink(fresh.temporaryName.c_str());
    return status;
  };
  if (old != nullptr) {
    takeOwnerAndMode(fresh.fd, *old);
  } else {
    ::fchmod(fresh.fd, static_cast<mode_t>(0666 & ~currentUmask()));
  }
  if (Status written = writeAllTo(fresh.fd, bytes, stop); !written.ok()) return abandon(std::move(written));
  if (stop && stop()) return abandon(Status::Cancelled());
  const bool wasAnonymous = fresh.temporaryName.empty();
  if (!nameFreshFile(fresh, target, old != nullptr)) return abandon(creationError(errno));
  // A full disk may only show at close on some file systems.
  const int closed = ::close(fresh.fd);
  fresh.fd = -1;
  if (closed != 0) {
    const int error = errno;
    if (wasAnonymous && fresh.temporaryName.empty()) ::unlink(target.c_str());
    return abandon(Status::FromErrno(error, {}));
  }
  if (fresh.temporaryName.empty()) return Status::Ok();  // linked under its own new name
  if (stop && stop()) return abandon(Status::Cancelled());
  if (::rename(fresh.temporaryName.c_str(), target.c_str()) != 0) return abandon(Status::FromErrno(errno, {}));
  return Status::Ok();
}

// A unix socket takes the bytes through a connection, as a client would send them.
Status writeToSocket(const std::string& path, std::string_view bytes, const std::function<bool()>& stop) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Status::FromErrno(ENAMETOOLONG, {});
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Status::FromErrno(errno, {});
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::FromErrno(error, {});
  }
  Status written = writeAllTo(fd, bytes, stop);
  if (::close(fd) != 0 && written.ok()) return Status::FromErrno(errno, {});
  return written;
}

// A device, FIFO or other special file: opened and written as it is.
Status writeInPlace(const std::string& path, std::string_view bytes, const OutputOptions& options) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return writeToSocket(path, bytes, options.stop);
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) {
    if (!options.waitForReader) return Status::Error(Status::Code::ioError, translate("niemand liest aus der Pipe"));
    // As a shell would: wait for a reader; a signal ends the wait.
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) {
      if (options.stop && options.stop()) return Status::Cancelled();
    }
  }
  if (fd < 0) return writeRefused(errno, info.st_mode);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A regular file behind another process's descriptor link: written from its start.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {}
  Status written = writeAllTo(fd, bytes, options.stop);
  if (::close(fd) != 0 && written.ok()) return Status::FromErrno(errno, {});
  return written;
}

}  // namespace

Status findOutputTarget(const std::string& path, OutputTarget& target) {
  target = OutputTarget{};
  if (path.empty()) return Status::FromErrno(ENOENT, {});
  std::string current = path;
  for (int hop = 0;; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return Status::FromErrno(errno, {});
      // A new name (or the end of a dangling link): made there, in a folder that must exist.
      struct stat folder {};
      if (::stat(folderOf(current).c_str(), &folder) != 0) return creationError(errno);
      if (!S_ISDIR(folder.st_mode)) return Status::FromErrno(ENOTDIR, {});
      target.kind = OutputTarget::Kind::newFile;
      target.path = std::move(current);
      return Status::Ok();
    }
    if (!S_ISLNK(info.st_mode)) {
      target.path = std::move(current);
      if (S_ISREG(info.st_mode)) {
        target.kind = OutputTarget::Kind::regularFile;
        target.device = info.st_dev;
        target.inode = info.st_ino;
      } else {
        target.kind = OutputTarget::Kind::inPlace;
      }
      return Status::Ok();
    }
    if (hop == kMostLinks) return Status::FromErrno(ELOOP, {});
    // /dev/stdout, /dev/fd/N, /proc/self/fd/N: the descriptor itself. Other
    // links of /proc name no path that could be replaced.
    if (onProcFileSystem(current)) {
      target.descriptor = ownDescriptorOf(current);
      target.kind = target.descriptor >= 0 ? OutputTarget::Kind::ownDescriptor : OutputTarget::Kind::inPlace;
      target.path = std::move(current);
      return Status::Ok();
    }
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return Status::FromErrno(errno, {});
    if (static_cast<size_t>(length) >= link.size()) return Status::FromErrno(ENAMETOOLONG, {});
    link.resize(static_cast<size_t>(length));
    current = link.starts_with('/') ? link : folderOf(current) + "/" + link;
  }
}

Status writeAllTo(int fd, std::string_view bytes, const std::function<bool()>& stop) {
  while (!bytes.empty()) {
    if (stop && stop()) return Status::Cancelled();
    const size_t piece = std::min(bytes.size(), kWritePiece);
    const ssize_t written = ::write(fd, bytes.data(), piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, 100);
        continue;
      }
      return Status::FromErrno(errno, {});
    }
    if (written == 0) return Status::FromErrno(EIO, {});
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return Status::Ok();
}

Status writeOutputFile(const std::string& path, std::string_view bytes, const OutputOptions& options) {
  std::optional<QuietBrokenPipe> quiet;
  if (options.reportBrokenPipe) quiet.emplace();
  OutputTarget target;
  if (Status found = findOutputTarget(path, target); !found.ok()) return found;
  switch (target.kind) {
    case OutputTarget::Kind::newFile:
      return replaceWhole(target.path, nullptr, bytes, options.stop);
    case OutputTarget::Kind::regularFile: {
      struct stat old {};
      if (::lstat(target.path.c_str(), &old) != 0) return Status::FromErrno(errno, {});
      if (!S_ISREG(old.st_mode)) return writeInPlace(target.path, bytes, options);
      // A file nobody may write was protected on purpose; root, who could, is refused too.
      if ((old.st_mode & 0222) == 0) return Status::Error(Status::Code::readOnly, translate("Schreibschutz"));
      // Hard links keep sharing the content: replacing the name would split them.
      if (old.st_nlink > 1) return writeIntoFile(target.path, old, bytes);
      return replaceWhole(target.path, &old, bytes, options.stop);
    }
    case OutputTarget::Kind::inPlace:
      return writeInPlace(target.path, bytes, options);
    case OutputTarget::Kind::ownDescriptor: {
      const int flags = ::fcntl(target.descriptor, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return Status::FromErrno(EBADF, {});
      return writeAllTo(target.descriptor, bytes, options.stop);
    }
  }
  return Status::FromErrno(EINVAL, {});
}

}  // namespace textoril
