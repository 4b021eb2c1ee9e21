// Runs a piece of a test in a child process with a mount namespace of its
// own, where /dev is a fresh tmpfs holding copies of the few nodes a test
// needs, so a fault that replaces /dev/null or /dev/full harms only that copy
// and the machine's /dev is never written. As root the nodes are made anew
// (mknod); elsewhere, in a user namespace, the real nodes are bound onto
// empty files, which a rename cannot replace either.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace textoril::test {

namespace detail {

inline bool writeText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

// A mount namespace, as root or as the root of a new user namespace.
inline bool enterOwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  writeText("/proc/self/setgroups", "deny");
  return writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// The staging tmpfs filled, then moved over /dev.
inline bool makePrivateDev() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  char staging[] = "/tmp/textoril-dev-XXXXXX";
  if (::mkdtemp(staging) == nullptr) return false;
  const std::string root = staging;
  struct Staging {
    const std::string& root;
    ~Staging() {
      ::umount2(root.c_str(), MNT_DETACH);
      ::rmdir(root.c_str());
    }
  } removedAtTheEnd{root};
  if (::mount("tmpfs", staging, "tmpfs", 0, "mode=0755") != 0) return false;
  struct Node {
    const char* name;
    unsigned major, minor;
  };
  for (const Node node : {Node{"null", 1, 3}, Node{"zero", 1, 5}, Node{"full", 1, 7}, Node{"random", 1, 8},
                          Node{"urandom", 1, 9}}) {
    const std::string path = root + "/" + node.name;
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(node.major, node.minor)) == 0) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    const std::string real = std::string("/dev/") + node.name;
    if (::mount(real.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  }
  for (const auto& [name, target] : {std::pair{"stdin", "/proc/self/fd/0"}, std::pair{"stdout", "/proc/self/fd/1"},
                                     std::pair{"stderr", "/proc/self/fd/2"}, std::pair{"fd", "/proc/self/fd"}}) {
    if (::symlink(target, (root + "/" + name).c_str()) != 0) return false;
  }
  return ::mount(staging, "/dev", nullptr, MS_MOVE, nullptr) == 0;
}

}  // namespace detail

// What `body` returned (empty when everything it checked held), run with the
// private /dev; std::nullopt when no such namespace can be made here (then
// the caller skips).
inline std::optional<std::string> inPrivateDev(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(ends[0]);
    if (!detail::enterOwnMountNamespace() || !detail::makePrivateDev()) ::_exit(77);
    const std::string report = body();
    const bool sent = ::write(ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return report + "\n(the namespace's child ended abnormally)";
  return report;
}

}  // namespace textoril::test
