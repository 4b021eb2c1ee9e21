#include "fonttext/font_answer_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace textoril {

namespace {

// Raise whenever the layout below or the meaning of an answer changes.
constexpr uint32_t kFormatVersion = 1;
constexpr std::string_view kMagic = "TXFONTA\n";
constexpr size_t kLargestFile = 1 << 20;
constexpr size_t kLongestText = 4096;
constexpr size_t kMostTexts = 64;
constexpr size_t kMostPaths = 8192;
// One run asks for one or two requests; a few dozen cover several fonts in turn.
constexpr size_t kMostEntries = 32;

// File times come from a coarse kernel clock that may lag the real one.
constexpr int64_t kTimestampSlackNs = 1000000000;

int64_t nowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The environment fontconfig reads, directly or through its default
// substitutions (languages from the locale) and the user's folders.
constexpr std::array<const char*, 11> kSteeringVariables = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG",       "LC_ALL", "LC_CTYPE", "LANG",
    "HOME",            "XDG_CONFIG_HOME", "XDG_DATA_HOME",      "XDG_CACHE_HOME"};

struct PathState {
  std::string path;
  bool present = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint32_t mode = 0;

  bool operator==(const PathState&) const = default;
};

PathState stateOf(const std::string& path) {
  PathState state;
  state.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return state;
  state.present = true;
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.size = static_cast<uint64_t>(info.st_size);
  state.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  state.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  state.mode = info.st_mode;
  return state;
}

struct Fingerprint {
  std::vector<std::string> texts;  // environment and versions, in a fixed order
  std::vector<PathState> paths;
};

struct FileContents {
  Fingerprint fingerprint;
  std::vector<FontAnswerCache::Entry> entries;
};

std::string executablePath() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<size_t>(length));
}

// Everything but the paths: known without initialising fontconfig.
std::vector<std::string> steeringTexts(const std::string& programVersion) {
  std::vector<std::string> texts;
  bool relativeConfiguration = false;
  for (const char* name : kSteeringVariables) {
    const char* value = ::getenv(name);
    // "NAME=" (set, empty) and "NAME" (unset) differ.
    texts.push_back(value ? std::string(name) + "=" + value : std::string(name));
    if (value && std::string_view(name).starts_with("FONTCONFIG_") && value[0] != '/') relativeConfiguration = true;
  }
  // A relative configuration path names another file in another folder.
  if (relativeConfiguration) {
    std::array<char, 4096> folder{};
    texts.push_back(std::string("in ") + (::getcwd(folder.data(), folder.size()) ? folder.data() : "?"));
  }
  texts.push_back("fontconfig " + std::to_string(FcGetVersion()));
  texts.push_back("program " + programVersion);
  // fontconfig puts the program's name into every pattern; rules may match on it.
  texts.push_back(std::string("name ") + program_invocation_short_name);
  return texts;
}

std::string absoluteEnvironmentPath(const char* name) {
  const char* value = ::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

// Where a user configuration or user fonts may appear, present today or not.
std::vector<std::string> userPlaces() {
  std::vector<std::string> places = {"/etc/fonts/local.conf"};
  const std::string home = absoluteEnvironmentPath("HOME");
  std::string config = absoluteEnvironmentPath("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) {
    places.insert(places.end(), {config, config + "/fontconfig", config + "/fontconfig/fonts.conf",
                                 config + "/fontconfig/conf.d"});
  }
  std::string data = absoluteEnvironmentPath("XDG_DATA_HOME");
  if (data.empty() && !home.empty()) data = home + "/.local/share";
  if (!data.empty()) places.push_back(data + "/fonts");
  if (!home.empty()) places.insert(places.end(), {home + "/.fonts.conf", home + "/.fonts.conf.d", home + "/.fonts"});
  return places;
}

void addStrings(FcStrList* list, std::vector<std::string>& out) {
  if (!list) return;
  while (FcChar8* item = FcStrListNext(list)) out.emplace_back(reinterpret_cast<const char*>(item));
  FcStrListDone(list);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// REQUIRES: fontconfig initialised.
std::vector<std::string> fontconfigPaths() {
  std::vector<std::string> paths;
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return paths;
  FcConfigFileInfoIter iterator;
  FcConfigFileInfoIterInit(config, &iterator);
  do {
    FcChar8* name = nullptr;
    FcChar8* description = nullptr;
    FcBool enabled = FcFalse;
    if (FcConfigFileInfoIterGet(config, &iterator, &name, &description, &enabled)) {
      const std::string file = reinterpret_cast<const char*>(name);
      paths.push_back(file);
      paths.push_back(folderOf(file));
      FcStrFree(name);
      FcStrFree(description);
    }
  } while (FcConfigFileInfoIterNext(config, &iterator));
  addStrings(FcConfigGetConfigDirs(config), paths);
  // Subfolders included: a font added anywhere changes some listed folder.
  addStrings(FcConfigGetFontDirs(config), paths);
  return paths;
}

// ---- The file: magic, body, FNV-1a of both. Native byte order: a file from a
// machine of the other order fails its version check and is a miss.

uint64_t checksumOf(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

class Writer {
 public:
  template <typename T>
  void number(T value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(const std::string& value) {
    number(static_cast<uint32_t>(value.size()));
    bytes_ += value;
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Every read checks the bytes left; a failed reader stays failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  T number() {
    T value{};
    if (!ok_ || bytes_.size() < sizeof value) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, bytes_.data(), sizeof value);
    bytes_.remove_prefix(sizeof value);
    return value;
  }
  std::string text() {
    const uint32_t length = number<uint32_t>();
    if (!ok_ || length > kLongestText || bytes_.size() < length) {
      ok_ = false;
      return {};
    }
    std::string value(bytes_.substr(0, length));
    bytes_.remove_prefix(length);
    return value;
  }
  bool flag() {
    const uint8_t value = number<uint8_t>();
    if (value > 1) ok_ = false;
    return value == 1;
  }
  // A count no larger than `most`, else the reader fails.
  size_t count(size_t most) {
    const uint32_t value = number<uint32_t>();
    if (value > most) ok_ = false;
    return ok_ ? value : 0;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

std::string encode(const FileContents& contents) {
  Writer out;
  out.bytes() += kMagic;
  out.number(kFormatVersion);
  out.number(static_cast<uint32_t>(contents.fingerprint.texts.size()));
  for (const std::string& text : contents.fingerprint.texts) out.text(text);
  out.number(static_cast<uint32_t>(contents.fingerprint.paths.size()));
  for (const PathState& state : contents.fingerprint.paths) {
    out.text(state.path);
    out.number<uint8_t>(state.present);
    out.number(state.device);
    out.number(state.inode);
    out.number(state.size);
    out.number(state.modifiedNs);
    out.number(state.changedNs);
    out.number(state.mode);
  }
  out.number(static_cast<uint32_t>(contents.entries.size()));
  for (const FontAnswerCache::Entry& entry : contents.entries) {
    out.text(entry.request.family);
    out.number(entry.request.pixelSize);
    out.number<int32_t>(entry.request.weight);
    out.number<uint8_t>(entry.request.italic);
    out.text(entry.answer.file);
    out.number<int32_t>(entry.answer.faceIndex);
    out.text(entry.answer.family);
    out.number<uint8_t>(entry.answer.familyFound);
    out.number(static_cast<uint8_t>(entry.answer.settings.hintStyle));
    out.number<uint8_t>(entry.answer.settings.antialias);
    out.number<uint8_t>(entry.answer.settings.embeddedBitmaps);
    out.number<uint8_t>(entry.answer.settings.autohint);
  }
  out.number(checksumOf(out.bytes()));
  return std::move(out.bytes());
}

std::optional<FileContents> decode(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + sizeof(uint64_t) || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - sizeof(uint64_t));
  uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + body.size(), sizeof stored);
  if (stored != checksumOf(body)) return std::nullopt;

  Reader in(body.substr(kMagic.size()));
  if (in.number<uint32_t>() != kFormatVersion) return std::nullopt;
  FileContents contents;
  for (size_t i = in.count(kMostTexts); i > 0; --i) contents.fingerprint.texts.push_back(in.text());
  for (size_t i = in.count(kMostPaths); i > 0 && in.ok(); --i) {
    PathState state;
    state.path = in.text();
    state.present = in.flag();
    state.device = in.number<uint64_t>();
    state.inode = in.number<uint64_t>();
    state.size = in.number<uint64_t>();
    state.modifiedNs = in.number<int64_t>();
    state.changedNs = in.number<int64_t>();
    state.mode = in.number<uint32_t>();
    contents.fingerprint.paths.push_back(std::move(state));
  }
  for (size_t i = in.count(kMostEntries); i > 0 && in.ok(); --i) {
    FontAnswerCache::Entry entry;
    entry.request.family = in.text();
    entry.request.pixelSize = in.number<double>();
    entry.request.weight = in.number<int32_t>();
    entry.request.italic = in.flag();
    entry.answer.file = in.text();
    entry.answer.faceIndex = in.number<int32_t>();
    entry.answer.family = in.text();
    entry.answer.familyFound = in.flag();
    const uint8_t hintStyle = in.number<uint8_t>();
    if (hintStyle > static_cast<uint8_t>(HintStyle::Full)) return std::nullopt;
    entry.answer.settings.hintStyle = static_cast<HintStyle>(hintStyle);
    entry.answer.settings.antialias = in.flag();
    entry.answer.settings.embeddedBitmaps = in.flag();
    entry.answer.settings.autohint = in.flag();
    if (entry.answer.file.empty()) return std::nullopt;
    contents.entries.push_back(std::move(entry));
  }
  if (!in.ok() || !in.atEnd()) return std::nullopt;
  return contents;
}

// ---- Where the file lives. Another user may share the cache folder (a
// world-writable XDG_CACHE_HOME) or own the home a run was given: such a file
// could name any font file as the answer. So a file counts only when it and
// its folder belong to the effective user and nobody else may write them,
// and nothing is made in a folder of someone else's.

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ownAndPrivate(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A descriptor of the file's folder when it may be trusted, else -1. The
// last step is not followed when it is a link.
int openTrustedFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !ownAndPrivate(info)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// The trusted folder, made (0700) where missing, and with `parentToo` its
// missing parent as well; each only inside a folder the effective user owns.
int openOrMakeTrustedFolder(const std::string& folder, bool parentToo) {
  if (const int fd = openTrustedFolder(folder); fd >= 0 || errno != ENOENT) return fd;
  const std::string parent = folderOf(folder);
  if (parent.empty()) return -1;
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0 && errno == ENOENT && parentToo) {
    parentFd = openOrMakeTrustedFolder(parent, false);
  }
  if (parentFd < 0) return -1;
  struct stat info {};
  const std::string name = nameOf(folder);
  int fd = -1;
  if (::fstat(parentFd, &info) == 0 && info.st_uid == ::geteuid() &&
      (::mkdirat(parentFd, name.c_str(), 0700) == 0 || errno == EEXIST)) {
    fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !ownAndPrivate(info))) {
      ::close(fd);
      fd = -1;
    }
  }
  ::close(parentFd);
  return fd;
}

// The whole file when it may be trusted. Neither a link nor a FIFO is
// followed or waited on: whatever is not a plain file of ours is a miss.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int folder = openTrustedFolder(folderOf(path));
  if (folder < 0) return std::nullopt;
  const int fd = ::openat(folder, nameOf(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ownAndPrivate(info) &&
      static_cast<uint64_t>(info.st_size) <= kLargestFile) {
    // One byte more than the file holds tells a file that grew since the
    // fstat: then it is being rewritten, and counts as none.
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  if (bytes.empty() || bytes.size() != static_cast<size_t>(info.st_size)) return std::nullopt;
  return bytes;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A file named NAME.XXXXXX left by a run that was killed between writing
// and renaming; after a minute no run still writes it.
constexpr int64_t kStaleAfterNs = int64_t{60} * 1000000000;

void removeStaleTemporaries(int folder, const std::string& name) {
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  const std::string prefix = name + ".";
  const int64_t now = nowNs();
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entryName(entry->d_name);
    if (!entryName.starts_with(prefix) || entryName.size() != prefix.size() + 6) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    const int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (now - modified > kStaleAfterNs) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
}

// The new file is written nameless where the file system allows, so a run
// killed meanwhile leaves nothing; then it gets a temporary name and is
// renamed over the old one, so a concurrent reader sees the old file or the
// new one, never half of one.
void replaceFile(const std::string& file, std::string_view bytes) {
  const int folder = openOrMakeTrustedFolder(folderOf(file), true);
  if (folder < 0) return;
  const std::string name = nameOf(file);
  removeStaleTemporaries(folder, name);
  std::string temporary;
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool nameless = fd >= 0;
  bool written = fd >= 0 && writeAll(fd, bytes);
  for (int attempt = 0; attempt < 8 && (written || !nameless) && temporary.empty(); ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
      const uint64_t mix = static_cast<uint64_t>(nowNs()) ^ (static_cast<uint64_t>(::getpid()) << 20);
      std::memcpy(random.data(), &mix, random.size());
    }
    std::string candidate = name + ".";
    for (const unsigned char byte : random) candidate += "abcdefghijklmnopqrstuvwxyz0123456789"[byte % 36];
    const bool made = nameless ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), folder,
                                          candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
                               : (fd = ::openat(folder, candidate.c_str(),
                                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) >= 0;
    if (made) temporary = std::move(candidate);
    if (!made && errno != EEXIST) break;
  }
  if (!nameless && fd >= 0) written = writeAll(fd, bytes);
  const bool closed = fd < 0 || ::close(fd) == 0;
  if (!temporary.empty() &&
      (!written || !closed || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)) {
    ::unlinkat(folder, temporary.c_str(), 0);
  }
  ::close(folder);
}

bool sameRequest(const FontRequest& a, const FontRequest& b) {
  return a.family == b.family && a.pixelSize == b.pixelSize && a.weight == b.weight && a.italic == b.italic;
}

// The file when everything it was made from is as it was.
std::optional<FileContents> validContentsOf(const std::string& file, const std::string& programVersion) {
  if (file.empty()) return std::nullopt;
  const std::optional<std::string> bytes = readSmallFile(file);
  if (!bytes) return std::nullopt;
  std::optional<FileContents> contents = decode(*bytes);
  if (!contents || contents->fingerprint.texts != steeringTexts(programVersion)) return std::nullopt;
  for (const PathState& state : contents->fingerprint.paths) {
    if (stateOf(state.path) != state) return std::nullopt;
  }
  return contents;
}

}  // namespace

std::string defaultFontAnswerFile() {
  std::string folder = absoluteEnvironmentPath("XDG_CACHE_HOME");
  if (folder.empty()) {
    const std::string home = absoluteEnvironmentPath("HOME");
    if (home.empty()) return {};
    folder = home + "/.cache";
  }
  return folder + "/textoril/font-answers";
}

FontAnswerCache::FontAnswerCache(std::string file, std::string programVersion)
    : file_(std::move(file)), programVersion_(std::move(programVersion)), openedNs_(nowNs()) {}

void FontAnswerCache::load() {
  if (loaded_) return;
  loaded_ = true;
  std::optional<FileContents> contents = validContentsOf(file_, programVersion_);
  if (!contents) return;
  validEntries_ = std::move(contents->entries);
  for (PathState& state : contents->fingerprint.paths) validPaths_.push_back(std::move(state.path));
}

std::optional<ResolvedFont> FontAnswerCache::lookup(const FontRequest& request) {
  const std::lock_guard lock(mutex_);
  load();
  for (const Entry& entry : validEntries_) {
    if (sameRequest(entry.request, request)) return entry.answer;
  }
  return std::nullopt;
}

void FontAnswerCache::record(const FontRequest& request, const ResolvedFont& answer,
                             const std::vector<std::string>& alsoDependsOn) {
  const std::lock_guard lock(mutex_);
  if (file_.empty() || request.family.size() > kLongestText || answer.file.size() > kLongestText ||
      answer.family.size() > kLongestText) {
    return;
  }
  load();
  std::erase_if(validEntries_, [&](const Entry& entry) { return sameRequest(entry.request, request); });
  validEntries_.push_back({request, answer});
  if (validEntries_.size() > kMostEntries) validEntries_.erase(validEntries_.begin());

  FileContents contents;
  contents.fingerprint.texts = steeringTexts(programVersion_);
  // A file that could not be read back would only be written again and again.
  for (const std::string& text : contents.fingerprint.texts) {
    if (text.size() > kLongestText) return;
  }
  std::vector<std::string> paths = fontconfigPaths();
  for (std::string& place : userPlaces()) paths.push_back(std::move(place));
  // A rebuilt program may answer otherwise under the same version.
  paths.push_back(executablePath());
  for (const Entry& entry : validEntries_) paths.push_back(entry.answer.file);
  // What the answers kept from before depend on, unchanged since.
  paths.insert(paths.end(), validPaths_.begin(), validPaths_.end());
  paths.insert(paths.end(), alsoDependsOn.begin(), alsoDependsOn.end());
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::erase_if(paths, [](const std::string& path) { return path.empty() || path.size() > kLongestText; });
  if (paths.size() > kMostPaths) return;
  for (const std::string& path : paths) {
    contents.fingerprint.paths.push_back(stateOf(path));
    // Changed while fontconfig may have been reading it: the answer may come
    // from the old contents while the state is the new one. A later run keeps it.
    if (contents.fingerprint.paths.back().modifiedNs > openedNs_ - kTimestampSlackNs) return;
  }
  contents.entries = validEntries_;
  validPaths_ = std::move(paths);
  replaceFile(file_, encode(contents));
}

}  // namespace textoril
