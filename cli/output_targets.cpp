/*
 * Works out where a run's text and PNG go and refuses the run when two of those places, or a place
 * and a picture being read, are one file. Each name is first reduced to a FileIdentity, and the
 * check then looks those identities up in ordered maps. A name without an identity drops out of
 * the comparison instead of failing it. The check itself only looks at files, so it has to run
 * before the first output is opened.
 */
#include "cli/output_targets.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "common/translation.h"
#include "fonttext/output_file.h"

namespace textoril {

namespace {

// One file as the comparison sees it: an existing one by device and inode, a
// name not yet taken by its folder's real path and its own name.
struct FileIdentity {
  bool existing = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string newPath;

  bool operator==(const FileIdentity&) const = default;
  bool operator<(const FileIdentity& other) const {
    // Must compare the same four fields as operator==, since the maps below treat two keys as one
    // file when neither is less than the other.
    return std::tie(existing, device, inode, newPath) < std::tie(other.existing, other.device, other.inode, other.newPath);
  }
};

std::optional<FileIdentity> identityOf(const struct stat& info) {
  if (S_ISCHR(info.st_mode)) return std::nullopt;
  return FileIdentity{true, info.st_dev, info.st_ino, {}};
}

std::optional<FileIdentity> inputIdentity(const std::string& picture) {
  struct stat info {};
  // stat follows symbolic links, so a link and its target get one identity; fstat does the same
  // for a file redirected to standard input.
  const int got = picture == kStandardInputName ? ::fstat(STDIN_FILENO, &info) : ::stat(picture.c_str(), &info);
  if (got != 0) return std::nullopt;
  return identityOf(info);
}

// Where the output goes as findOutputTarget says; none for a name that cannot
// be looked up (writing it will say why).
std::optional<FileIdentity> outputIdentity(const std::string& path) {
  struct stat info {};
  if (path.empty()) {
    if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
    return identityOf(info);
  }
  OutputTarget target;
  if (!findOutputTarget(path, target).ok()) return std::nullopt;
  switch (target.kind) {
    case OutputTarget::Kind::newFile: {
      const std::filesystem::path name(target.path);
      // The file does not exist yet, so only its folder can be resolved. A bare "out.txt" has no
      // parent and uses ".", which gives it the same newPath as "./out.txt". realpath allocates
      // the result here, hence the free below.
      char* folder = ::realpath(name.has_parent_path() ? name.parent_path().c_str() : ".", nullptr);
      if (folder == nullptr) return std::nullopt;
      FileIdentity identity;
      identity.newPath = std::string(folder) + "/" + name.filename().string();
      std::free(folder);
      return identity;
    }
    case OutputTarget::Kind::ownDescriptor:
      if (::fstat(target.descriptor, &info) != 0) return std::nullopt;
      return identityOf(info);
    case OutputTarget::Kind::regularFile:
    case OutputTarget::Kind::inPlace:
      if (::stat(target.path.c_str(), &info) != 0) return std::nullopt;
      return identityOf(info);
  }
  return std::nullopt;
}

struct NamedOutput {
  std::string shownName;  // as the user wrote it ("-o NAME"), or "Standardausgabe"
  std::optional<FileIdentity> identity;
};

}  // namespace

std::string textOutputFor(const ConvertOptions& options, const std::string& picturePath) {
  // The output file wins over the output folder when both are set.
  if (!options.outputFile.empty()) return options.outputFile;
  if (!options.outputDir.empty()) {
    const std::string name = outputNameFor(picturePath, options.html ? ".html" : ".txt");
    return (std::filesystem::path(options.outputDir) / name).string();
  }
  return {};  // standard output
}

Status checkOutputsApart(const ConvertOptions& options) {
  std::vector<NamedOutput> outputs;
  if (!options.pngFile.empty()) outputs.push_back({"--png " + options.pngFile, outputIdentity(options.pngFile)});
  for (const std::string& picture : options.pictures) {
    const std::string text = textOutputFor(options, picture);
    const std::string shown = text.empty() ? std::string(translate("Standardausgabe")) : options.outputFile.empty() ? text : "-o " + text;
    outputs.push_back({shown, outputIdentity(text)});
    // One file for every picture, or standard output: once is enough.
    if (options.outputDir.empty()) break;
  }
  // Keyed by identity, so a picture named twice is kept once, under its first name; reading it
  // twice is no conflict.
  std::map<FileIdentity, const std::string*> inputs;
  for (const std::string& picture : options.pictures) {
    if (const std::optional<FileIdentity> identity = inputIdentity(picture)) inputs.emplace(*identity, &picture);
  }
  // Points into the elements of outputs, which must not grow from here on.
  std::map<FileIdentity, const std::string*> earlier;
  for (const NamedOutput& output : outputs) {
    if (!output.identity) continue;
    if (const auto input = inputs.find(*output.identity); input != inputs.end()) {
      return Status::Error(Status::Code::invalidArgument,
                           substitute(translate("die Ausgabe %1 ist das Bild %2 selbst; nichts wurde geschrieben"),
                                         {output.shownName, *input->second}));
    }
    // emplace leaves an existing entry alone, so on a clash other still holds the earlier output's
    // name, and the message names both in order.
    if (const auto [other, isNew] = earlier.emplace(*output.identity, &output.shownName); !isNew) {
      return Status::Error(Status::Code::invalidArgument,
                           substitute(translate("die Ausgaben %1 und %2 sind dieselbe Datei; nichts wurde geschrieben"),
                                         {*other->second, output.shownName}));
    }
  }
  return Status::Ok();
}

}  // namespace textoril
