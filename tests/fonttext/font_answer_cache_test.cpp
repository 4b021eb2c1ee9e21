// Kept font answers in-process: what comes back is what was kept, a change to
// anything recorded is a miss, and a kept file FreeType cannot open is
// resolved afresh.
#include "fonttext/font_answer_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

  keepFontAnswers(file, "test");
  const auto face = openMeasuringFaceAtPixels("Tahoma", 11, false, false);
  const auto drawing = openDrawingFace("Tahoma", 11, false, false);
  keepFontAnswers({}, {});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->file, fresh->file);
  EXPECT_TRUE(drawing);
  // The fresh answer replaced the broken one.
  const auto kept = FontAnswerCache(file, "test").lookup(request);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->file, fresh->file);
}

}  // namespace
}  // namespace textoril
