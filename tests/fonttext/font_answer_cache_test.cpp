// Kept font answers in-process: what comes back is what was kept, a change to
// anything recorded is a miss, and a kept file FreeType cannot open is
// resolved afresh.
#include "fonttext/font_answer_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fonttext/measuring_face.h"

namespace textoril {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "textoril-answers-XXXXXX").string();
    path = ::mkdtemp(name.data()) ? name : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  std::string path;
};

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Files written by a test are as old as files long installed.
void backdate(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// An answer found while a file it depends on was modified is not kept (the
// program that made it, just linked, counts too).
void waitUntilTheProgramIsOlderThanASecond() {
  const auto age = [] { return fs::file_time_type::clock::now() - fs::last_write_time("/proc/self/exe"); };
  if (age() < std::chrono::seconds(2)) std::this_thread::sleep_for(std::chrono::seconds(2) - age());
}

void expectSameAnswer(const ResolvedFont& a, const ResolvedFont& b) {
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.faceIndex, b.faceIndex);
  EXPECT_EQ(a.family, b.family);
  EXPECT_EQ(a.familyFound, b.familyFound);
  EXPECT_EQ(a.settings.hintStyle, b.settings.hintStyle);
  EXPECT_EQ(a.settings.antialias, b.settings.antialias);
  EXPECT_EQ(a.settings.embeddedBitmaps, b.settings.embeddedBitmaps);
  EXPECT_EQ(a.settings.autohint, b.settings.autohint);
}

TEST(FontAnswerCache, GivesBackWhatWasKeptForTheSameRequestOnly) {
  waitUntilTheProgramIsOlderThanASecond();
  TempFolder temp;
  ASSERT_FALSE(temp.path.empty());
  const std::string file = temp.path + "/cache/textoril/font-answers";
  const FontRequest plain{"Tahoma", 11, 400, false};
  const FontRequest boldItalic{"Arial", 13, 700, true};
  const FontRequest missing{"Textoril No Such Family", 12, 400, false};
  const auto plainAnswer = resolveFont(plain);
  const auto boldItalicAnswer = resolveFont(boldItalic);
  const auto missingAnswer = resolveFont(missing);
  ASSERT_TRUE(plainAnswer && boldItalicAnswer && missingAnswer);
  {
    FontAnswerCache cache(file, "1.0");
    cache.record(plain, *plainAnswer);
    cache.record(boldItalic, *boldItalicAnswer);
    cache.record(missing, *missingAnswer);
  }
  // The cache folder is made private to the user.
  EXPECT_EQ(fs::status(temp.path + "/cache/textoril").permissions(), fs::perms::owner_all);

  FontAnswerCache again(file, "1.0");
  const auto kept = again.lookup(boldItalic);
  ASSERT_TRUE(kept);
  expectSameAnswer(*kept, *boldItalicAnswer);
  ASSERT_TRUE(again.lookup(plain));
  expectSameAnswer(*again.lookup(plain), *plainAnswer);
  ASSERT_TRUE(again.lookup(missing));
  expectSameAnswer(*again.lookup(missing), *missingAnswer);
  EXPECT_FALSE(again.lookup({"Tahoma", 11.5, 400, false}));
  EXPECT_FALSE(again.lookup({"Tahoma", 11, 700, false}));
  EXPECT_FALSE(again.lookup({"Tahoma", 11, 400, true}));
  EXPECT_FALSE(again.lookup({"tahoma", 11, 400, false}));

  // Another release of the program may answer otherwise.
  EXPECT_FALSE(FontAnswerCache(file, "1.1").lookup(plain));
}

// A recorded file that changes in any way stat sees, or that disappears,
// makes every kept answer a miss.
TEST(FontAnswerCache, AChangedRecordedPathIsAMiss) {
  struct Case {
    const char* trap;
    void (*change)(const std::string& fontFile, const std::string& folder);
  };
  const Case cases[] = {
      {"font-file-grows", [](const std::string& font, const std::string&) { writeFile(font, "changed bytes"); }},
      {"font-file-removed", [](const std::string& font, const std::string&) { fs::remove(font); }},
      {"font-file-mode", [](const std::string& font, const std::string&) {
         fs::permissions(font, fs::perms::owner_read, fs::perm_options::replace);
       }},
      {"font-file-replaced-by-the-same-bytes", [](const std::string& font, const std::string& folder) {
         writeFile(folder + "/other.ttf", "bytes");
         fs::rename(folder + "/other.ttf", font);
       }},
  };
  waitUntilTheProgramIsOlderThanASecond();
  const FontRequest request{"Tahoma", 11, 400, false};
  const auto answer = resolveFont(request);
  ASSERT_TRUE(answer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    TempFolder temp;
    const std::string fonts = temp.path + "/fonts";
    fs::create_directory(fonts);
    const std::string font = fonts + "/face.ttf";
    writeFile(font, "bytes");
    backdate(font);
    ResolvedFont kept = *answer;
    kept.file = font;
    const std::string file = temp.path + "/font-answers";
    FontAnswerCache(file, "1.0").record(request, kept);
    ASSERT_TRUE(FontAnswerCache(file, "1.0").lookup(request));
    c.change(font, fonts);
    EXPECT_FALSE(FontAnswerCache(file, "1.0").lookup(request));
  }
}

// A file one answer depends on beyond its own (a preferred font passed over as
// unreadable) still counts after a later run keeps another answer beside it.
TEST(FontAnswerCache, WhatAnEarlierAnswerDependsOnStaysInTheFingerprint) {
  waitUntilTheProgramIsOlderThanASecond();
  TempFolder temp;
  const std::string passedOver = temp.path + "/passed-over.ttf";
  writeFile(passedOver, "bytes");
  backdate(passedOver);
  const FontRequest first{"Tahoma", 11, 400, false};
  const FontRequest second{"Arial", 11, 400, false};
  const auto firstAnswer = resolveFont(first);
  const auto secondAnswer = resolveFont(second);
  ASSERT_TRUE(firstAnswer && secondAnswer);
  const std::string file = temp.path + "/font-answers";
  FontAnswerCache(file, "1.0").record(first, *firstAnswer, {passedOver});
  {
    FontAnswerCache later(file, "1.0");
    ASSERT_TRUE(later.lookup(first));
    later.record(second, *secondAnswer);
  }
  ASSERT_TRUE(FontAnswerCache(file, "1.0").lookup(first));
  fs::permissions(passedOver, fs::perms::none, fs::perm_options::replace);
  EXPECT_FALSE(FontAnswerCache(file, "1.0").lookup(first));
}

// A file modified just before or while fontconfig answered: the answer may
// come from the old contents, so it is not kept.
TEST(FontAnswerCache, AnAnswerFoundWhileAFileChangedIsNotKept) {
  waitUntilTheProgramIsOlderThanASecond();
  TempFolder temp;
  const std::string font = temp.path + "/face.ttf";
  writeFile(font, "bytes");
  const FontRequest request{"Tahoma", 11, 400, false};
  auto answer = resolveFont(request);
  ASSERT_TRUE(answer);
  answer->file = font;
  const std::string file = temp.path + "/font-answers";
  FontAnswerCache(file, "1.0").record(request, *answer);
  EXPECT_FALSE(FontAnswerCache(file, "1.0").lookup(request));
  backdate(font);
  FontAnswerCache(file, "1.0").record(request, *answer);
  EXPECT_TRUE(FontAnswerCache(file, "1.0").lookup(request));
}

// The kept answer names a file that is not a font (its state unchanged since
// it was kept): the face is resolved afresh instead of failing.
TEST(FontAnswerCache, AKeptFileFreeTypeCannotOpenIsResolvedAfresh) {
  waitUntilTheProgramIsOlderThanASecond();
  TempFolder temp;
  const std::string notAFont = temp.path + "/not-a-font.ttf";
  writeFile(notAFont, "this is not a font");
  backdate(notAFont);
  const FontRequest request{"Tahoma", 11, 400, false};
  const auto fresh = resolveFont(request);
  ASSERT_TRUE(fresh);
  ResolvedFont broken = *fresh;
  broken.file = notAFont;
  const std::string file = temp.path + "/font-answers";
  FontAnswerCache(file, "test").record(request, broken);

  FontAnswerCache keptAnswers(file, "test");
  const auto face = openMeasuringFaceAtPixels("Tahoma", 11, false, false, &keptAnswers);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->file, fresh->file);
  // The fresh answer replaced the broken one.
  const auto kept = FontAnswerCache(file, "test").lookup(request);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->file, fresh->file);
}

// A kept answer names the font file a run measures and embeds, so a file
// someone else could have written is no answer: a forged one is given back
// while the file and its folder are the user's own and private, and is a
// miss as soon as anything about them says otherwise. Nothing that is not a
// plain file is followed or waited on.
TEST(FontAnswerCache, OnlyAPrivateFileOfOurOwnIsTrusted) {
  waitUntilTheProgramIsOlderThanASecond();
  const FontRequest request{"Tahoma", 11, 400, false};
  const auto fresh = resolveFont(request);
  const auto other = resolveFont({"DejaVu Sans Mono", 11, 700, false});
  ASSERT_TRUE(fresh && other);
  ResolvedFont forged = *fresh;
  forged.file = other->file;  // what another user would make a run measure
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* trap;
    bool needsRoot;  // changing a file's owner
    std::function<void(const std::string& folder, const std::string& file)> change;
  };
  const std::vector<Case> cases = {
      {"file-writable-by-others", false, [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0666); }},
      {"file-writable-by-the-group", false, [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0620); }},
      {"folder-writable-by-others", false, [](const std::string& d, const std::string&) { ::chmod(d.c_str(), 0777); }},
      {"file-of-someone-else", true,
       [](const std::string&, const std::string& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }},
      {"folder-of-someone-else", true,
       [](const std::string& d, const std::string&) { ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0); }},
      {"file-is-a-link-to-a-good-one", false,
       [](const std::string& d, const std::string& f) {
         fs::rename(f, d + "/elsewhere");
         fs::create_symlink(d + "/elsewhere", f);
       }},
      {"folder-is-a-link-to-a-good-one", false,
       [](const std::string& d, const std::string&) {
         fs::rename(d, d + "-real");
         fs::create_directory_symlink(d + "-real", d);
       }},
      {"fifo-in-place-of-the-file", false,
       [](const std::string&, const std::string& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    if (c.needsRoot && !root) continue;
    TempFolder temp;
    const std::string folder = temp.path + "/textoril";
    const std::string file = folder + "/font-answers";
    FontAnswerCache(file, "test").record(request, forged);
    const auto trusted = FontAnswerCache(file, "test").lookup(request);
    ASSERT_TRUE(trusted);
    ASSERT_EQ(trusted->file, other->file);

    c.change(folder, file);
    // A FIFO would block an open that waits for a writer: the lookup must return at once.
    EXPECT_FALSE(FontAnswerCache(file, "test").lookup(request));
    // And the resolution through the cache gives fontconfig's own answer.
    FontAnswerCache cache(file, "test");
    const auto resolved = resolveFont(request, &cache);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->file, fresh->file);
    fs::remove_all(folder + "-real");
  }
}

// Nothing is made in a folder that belongs to someone else (root run with
// another user's HOME or cache folder): the answer is simply not kept.
TEST(FontAnswerCache, NothingIsMadeInSomeoneElsesFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a folder of another user";
  waitUntilTheProgramIsOlderThanASecond();
  const FontRequest request{"Tahoma", 11, 400, false};
  const auto fresh = resolveFont(request);
  ASSERT_TRUE(fresh);
  TempFolder temp;
  for (const std::string& owned : {temp.path + "/home", temp.path + "/shared-cache"}) {
    fs::create_directory(owned);
    ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  }
  ::chmod((temp.path + "/shared-cache").c_str(), 0777);
  FontAnswerCache(temp.path + "/home/.cache/textoril/font-answers", "test").record(request, *fresh);
  FontAnswerCache(temp.path + "/shared-cache/textoril/font-answers", "test").record(request, *fresh);
  EXPECT_TRUE(fs::is_empty(temp.path + "/home"));
  EXPECT_TRUE(fs::is_empty(temp.path + "/shared-cache"));
}

// A run killed between writing and renaming leaves NAME.XXXXXX; the next run
// that writes removes such files once they are older than any run.
TEST(FontAnswerCache, StaleTemporaryFilesAreRemoved) {
  waitUntilTheProgramIsOlderThanASecond();
  const FontRequest request{"Tahoma", 11, 400, false};
  const auto fresh = resolveFont(request);
  ASSERT_TRUE(fresh);
  TempFolder temp;
  const std::string folder = temp.path + "/textoril";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  writeFile(folder + "/font-answers.ab12cd", "left by a killed run");
  fs::last_write_time(folder + "/font-answers.ab12cd", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  writeFile(folder + "/font-answers.xy98zw", "being written just now");
  writeFile(folder + "/unrelated.ab12cd", "not ours to remove");
  fs::last_write_time(folder + "/unrelated.ab12cd", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  FontAnswerCache(folder + "/font-answers", "test").record(request, *fresh);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"font-answers", "font-answers.xy98zw", "unrelated.ab12cd"}));
  EXPECT_EQ(fs::status(folder + "/font-answers").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace textoril
