// fontconfig's answers kept in a small per-user file, for a short-lived
// program that would otherwise parse the whole configuration on every start
// to answer the same question. An answer is reused only while a fingerprint of
// everything it depends on still holds: the state (stat) of every
// configuration file and folder fontconfig read, of its font folders, of the
// places a user configuration may appear, of the answered font files and of
// the program itself; the environment that steers fontconfig; fontconfig's,
// the program's and the file's own versions and the program's name.
// The file is trusted only when it and its folder belong to the effective
// user and nobody else may write them; it is never followed as a link nor
// waited on as a FIFO, and nothing is made in a folder of someone else's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fonttext/font_resolution.h"

namespace textoril {

// $XDG_CACHE_HOME/textoril/font-answers, else $HOME/.cache/textoril/font-answers;
// empty when neither names an absolute folder.
std::string defaultFontAnswerFile();

// Thread-safe.
class FontAnswerCache {
 public:
  // `programVersion` tells the answers of one release from another's.
  // Made before fontconfig reads its configuration: an answer is kept only
  // when nothing it depends on was modified from a second before that on.
  FontAnswerCache(std::string file, std::string programVersion);
  FontAnswerCache(const FontAnswerCache&) = delete;
  FontAnswerCache& operator=(const FontAnswerCache&) = delete;

  // The kept answer for the request while the fingerprint still holds. Calls
  // no fontconfig function that initialises it. Any unreadable, damaged or
  // outdated file is simply a miss.
  std::optional<ResolvedFont> lookup(const FontRequest& request);

  // Keeps a fresh answer beside the others still valid, replacing a file whose
  // fingerprint no longer holds; `alsoDependsOn` names further files the
  // answer depends on. REQUIRES: fontconfig initialised (the answer was just
  // found through it). A failure to write is silent.
  void record(const FontRequest& request, const ResolvedFont& answer,
              const std::vector<std::string>& alsoDependsOn = {});

  struct Entry {
    FontRequest request;
    ResolvedFont answer;
  };

 private:
  void load();  // REQUIRES: mutex_ held

  std::mutex mutex_;
  const std::string file_;
  const std::string programVersion_;
  const int64_t openedNs_;  // CLOCK_REALTIME when made
  bool loaded_ = false;
  // The entries of the file and the paths they depend on when its
  // fingerprint held at the first lookup.
  std::vector<Entry> validEntries_;
  std::vector<std::string> validPaths_;
};

}  // namespace textoril
