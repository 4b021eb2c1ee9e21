// textoril-convert keeps fontconfig's answers between runs: a second run gives
// the same output without starting fontconfig, and any change fontconfig's
// answer depends on gives the output of a run with no kept answers at all.
// Each case has its own cache, user configuration and fontconfig file, which
// includes the system's and a snippet in the case's folder. FC_DEBUG=1024
// makes fontconfig print every configuration file it loads into standard
// output, so a run that skipped fontconfig prints exactly the plain output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fonttext/font_resolution.h"
#include "tests/support/file_bytes.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using textoril::test::ToolRun;
using textoril::test::runTool;

constexpr const char* kConfigLoaded = "Loading config file";

using textoril::test::readFile;
using textoril::test::writeFile;

std::string fontconfigFile(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n" + body +
         "</fontconfig>\n";
}

// A file found in the machine's own set-up, or empty.
std::string installedFile(const std::string& family) {
  const auto font = textoril::resolveFont({family, 12, 400, false});
  return font && font->familyFound ? font->file : std::string();
}

// One case's private world: a fontconfig file that includes the system's,
// rejects the serif face that a case later adds in a font folder of its own,
// and includes a snippet that a case may write.
class FontAnswers : public ::testing::Test {
 public:
  // The program just built keeps no answers in its first second.
  static void SetUpTestSuite() {
    const auto age = fs::file_time_type::clock::now() - fs::last_write_time(TEXTORIL_CONVERT_PATH);
    if (age < std::chrono::seconds(2)) std::this_thread::sleep_for(std::chrono::seconds(2) - age);
  }

  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "textoril-font-answers-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(name.data()));
    root_ = name;
    // The files fontconfig reads sit apart from the caches: a folder holding a
    // configuration file is part of the fingerprint.
    fs::create_directories(root_ + "/config");
    fs::create_directories(world() + "/fonts");
    writeFile(world() + "/fonts.conf",
              fontconfigFile("  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n  <dir>" + world() +
                             "/fonts</dir>\n  <selectfont><rejectfont><glob>*/DejaVuSerif.ttf</glob></rejectfont>"
                             "</selectfont>\n  <include ignore_missing=\"yes\">" +
                             world() + "/snippet.conf</include>\n"));
    // As old as an installed set-up: an answer found while a file it depends
    // on was being modified is not kept.
    for (const std::string& path : {world() + "/fonts.conf", world() + "/fonts", world(), root_ + "/config"}) {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // A home of its own: other tests running beside this one write to the
    // real one's folders, which the kept answers depend on.
    environment_ = {"XDG_CACHE_HOME=" + cacheHome(), "XDG_CONFIG_HOME=" + root_ + "/config",
                    "HOME=" + root_, "XDG_DATA_HOME=" + root_ + "/data",
                    "FONTCONFIG_FILE=" + world() + "/fonts.conf", "LANG=de_DE.UTF-8"};
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  std::string world() const { return root_ + "/world"; }
  std::string cacheHome() const { return root_ + "/cache"; }
  std::string cacheFile() const { return cacheHome() + "/textoril/font-answers"; }

  ToolRun run(const std::string& font, std::vector<std::string> extra = {}) const {
    std::vector<std::string> environment = environment_;
    environment.insert(environment.end(), extra.begin(), extra.end());
    return runTool({"--glyph-widths", "--font", font, "--points", "8"}, environment);
  }
  // A run with nothing kept: fontconfig's own answer under the same set-up.
  ToolRun freshRun(const std::string& font) {
    const std::string empty = root_ + "/fresh-cache-" + std::to_string(++freshRuns_);
    return run(font, {"XDG_CACHE_HOME=" + empty});
  }
  // Changes one "NAME=value" of the case's environment.
  void setVariable(const std::string& pair) {
    const std::string name = pair.substr(0, pair.find('=') + 1);
    for (std::string& entry : environment_) {
      if (entry.compare(0, name.size(), name) == 0) entry = pair;
    }
  }

  std::string root_;
  std::vector<std::string> environment_;
  int freshRuns_ = 0;
};

// The first run keeps its answer, the second gives the same output with
// fontconfig untouched.
void expectKept(const std::function<ToolRun(std::vector<std::string>)>& run, const ToolRun& first) {
  const ToolRun again = run({"FC_DEBUG=1024"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, first.out) << "the kept answer was not used";
  EXPECT_EQ(again.err, first.err);
}

TEST_F(FontAnswers, AnyChangeTheAnswerDependsOnGivesTheFreshAnswer) {
  struct Case {
    const char* trap;
    std::vector<std::string> fonts;
    bool answerChanges;  // the first font's output differs after the change
    std::function<void(FontAnswers&)> change;
  };
  const std::string nimbus = installedFile("Nimbus Sans").empty() ? "" : "Nimbus Sans [urw]";
  std::vector<std::string> families = {"Tahoma", "Arial", "Textoril No Such Family"};
  if (!nimbus.empty()) families.push_back(nimbus);
  const std::string serifFile = installedFile("DejaVu Serif");
  const std::string antialiasOff =
      fontconfigFile("<match target=\"font\"><edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>"
                     "</match>\n");
  const std::string hintFull = fontconfigFile(
      "<match target=\"font\"><edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>"
      "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit></match>\n");

  const std::vector<Case> cases = {
      {"snippet-turns-antialiasing-off", families, true,
       [&](FontAnswers& t) { writeFile(t.world() + "/snippet.conf", antialiasOff); }},
      {"font-folder-gains-the-missing-family", {"DejaVu Serif"}, true,
       [&](FontAnswers& t) { fs::copy_file(serifFile, t.world() + "/fonts/copied-serif.ttf"); }},
      {"user-configuration-appears", {"Tahoma"}, true,
       [&](FontAnswers& t) {
         fs::create_directories(t.root_ + "/config/fontconfig");
         writeFile(t.root_ + "/config/fontconfig/fonts.conf", hintFull);
       }},
      {"language-changes", {"Tahoma", "Textoril No Such Family"}, false,
       [](FontAnswers& t) { t.setVariable("LANG=ja_JP.UTF-8"); }},
      {"fontconfig-file-changes", {"Tahoma"}, false,
       [](FontAnswers& t) {
         fs::copy_file(t.world() + "/fonts.conf", t.world() + "/other.conf");
         t.setVariable("FONTCONFIG_FILE=" + t.world() + "/other.conf");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    if (c.fonts.front() == "DejaVu Serif" && serifFile.empty()) continue;
    TearDown();
    SetUp();
    std::vector<ToolRun> before;
    for (const std::string& font : c.fonts) {
      SCOPED_TRACE(font);
      before.push_back(run(font));
      ASSERT_EQ(before.back().exitCode, 0) << before.back().err;
      EXPECT_TRUE(fs::is_regular_file(cacheFile()));
      expectKept([&](std::vector<std::string> extra) { return run(font, extra); }, before.back());
    }
    c.change(*this);
    for (size_t i = 0; i < c.fonts.size(); ++i) {
      SCOPED_TRACE(c.fonts[i]);
      EXPECT_NE(run(c.fonts[i], {"FC_DEBUG=1024"}).out.find(kConfigLoaded), std::string::npos)
          << "an answer was reused after the change";
      const ToolRun after = run(c.fonts[i]);
      const ToolRun fresh = freshRun(c.fonts[i]);
      EXPECT_EQ(after.exitCode, 0);
      EXPECT_EQ(after.out, fresh.out);
      EXPECT_EQ(after.err, fresh.err);
      if (i == 0 && c.answerChanges) {
        EXPECT_NE(fresh.out, before[i].out) << "the change should matter";
      }
    }
  }
}

// A damaged cache or one that cannot be written: the run answers afresh and
// succeeds; a damaged file is replaced by a good one.
TEST_F(FontAnswers, ADamagedOrUnwritableCacheStillGivesTheRightOutput) {
  struct Case {
    const char* trap;
    bool repaired;
    std::function<void(FontAnswers&)> damage;
  };
  const std::vector<Case> cases = {
      {"byte-flipped", true,
       [](FontAnswers& t) {
         std::string bytes = readFile(t.cacheFile());
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
         writeFile(t.cacheFile(), bytes);
       }},
      {"truncated", true,
       [](FontAnswers& t) {
         const std::string bytes = readFile(t.cacheFile());
         writeFile(t.cacheFile(), bytes.substr(0, bytes.size() / 2));
       }},
      {"empty", true, [](FontAnswers& t) { writeFile(t.cacheFile(), ""); }},
      {"over-a-mebibyte", true,
       [](FontAnswers& t) { writeFile(t.cacheFile(), readFile(t.cacheFile()) + std::string(2 << 20, '\0')); }},
      {"garbage", true, [](FontAnswers& t) { writeFile(t.cacheFile(), std::string(5000, '\xff')); }},
      {"folder-in-place-of-the-file", false,
       [](FontAnswers& t) {
         fs::remove(t.cacheFile());
         fs::create_directory(t.cacheFile());
       }},
      // Would block every run in open() if it were waited on; replaced by the next answer kept.
      {"fifo-in-place-of-the-file", true,
       [](FontAnswers& t) {
         fs::remove(t.cacheFile());
         ASSERT_EQ(::mkfifo(t.cacheFile().c_str(), 0600), 0);
       }},
      // Someone else could have written it: ignored, and nothing written there.
      {"folder-writable-by-others", false,
       [](FontAnswers& t) { fs::permissions(t.cacheHome() + "/textoril", fs::perms::all); }},
      {"file-in-place-of-the-folder", false,
       [](FontAnswers& t) {
         fs::remove_all(t.cacheHome() + "/textoril");
         writeFile(t.cacheHome() + "/textoril", "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    TearDown();
    SetUp();
    const ToolRun first = run("Tahoma");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    c.damage(*this);
    const ToolRun damaged = run("Tahoma");
    EXPECT_EQ(damaged.exitCode, 0);
    EXPECT_EQ(damaged.out, first.out);
    EXPECT_EQ(damaged.err, first.err);
    if (c.repaired) expectKept([&](std::vector<std::string> extra) { return run("Tahoma", extra); }, first);
  }
}

}  // namespace
