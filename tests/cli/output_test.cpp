// Writing the character pictures: UTF-8 that means the same characters as
// the 8-bit text, and files that are either complete or not there at all.
#include <gtest/gtest.h>

#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/output.h"
#include "fonttext/html_fragment.h"
#include "fonttext/windows1252.h"

namespace textoril {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder per test, removed afterwards.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("textoril-output-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Everything in the folder, so a temporary file left behind shows.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

TEST(Utf8Output, EveryCodeBecomesTheSameCharacter) {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  all += "\xA0\x80_\r\n";  // no-break space, euro sign, underscore, line end
  const std::string utf8 = windows1252ToUtf8(all);
  QString decoded;
  for (const char byte : all) decoded += QChar(static_cast<char16_t>(windows1252CodePoint(static_cast<uint8_t>(byte))));
  EXPECT_EQ(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), decoded);
  EXPECT_EQ(windows1252ToUtf8("\xA0\x80"), "\xC2\xA0\xE2\x82\xAC");
  EXPECT_EQ(windows1252ToUtf8(""), "");
  EXPECT_EQ(windows1252ToUtf8("ab\r\n"), "ab\r\n");
}

TEST_F(OutputFiles, ReplacesAnOldFileWholeAndLeavesNothingElse) {
  const fs::path target = folder_ / "picture.txt";
  std::ofstream(target) << "an older and much longer text than the new one\n";
  const std::string text = "#+;\r\n" + std::string(3'000'000, '/') + "\r\n";  // several write pieces
  const Status result = writeFileAtomically(target.string(), text, {});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(readFile(target), text);
  EXPECT_EQ(entries(), std::vector<std::string>{"picture.txt"});
}

TEST_F(OutputFiles, NewFileGetsTheUsualPermissions) {
  const mode_t old = ::umask(027);
  const Status result = writeFileAtomically((folder_ / "a.txt").string(), "x\r\n", {});
  ::umask(old);
  ASSERT_TRUE(result.ok()) << result.message();
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(OutputFiles, FailuresAndStopsLeaveNoFileBehind) {
  // A folder in the way: the rename fails after the text was written.
  fs::create_directory(folder_ / "taken.txt");
  Status result = writeFileAtomically((folder_ / "taken.txt").string(), "text\r\n", {});
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.is(Status::Code::cancelled));
  EXPECT_EQ(result.message(), "ist ein Ordner");
  EXPECT_TRUE(fs::is_directory(folder_ / "taken.txt"));

  // A folder that does not exist.
  result = writeFileAtomically((folder_ / "missing" / "a.txt").string(), "text\r\n", {});
  EXPECT_TRUE(result.is(Status::Code::notFound)) << result.message();

  // A stop request while writing: no file, also not the old one replaced.
  std::ofstream(folder_ / "kept.txt") << "old";
  int asked = 0;
  result = writeFileAtomically((folder_ / "kept.txt").string(), std::string(9'000'000, '#'),
                               [&asked] { return ++asked > 1; });
  EXPECT_TRUE(result.is(Status::Code::cancelled));
  EXPECT_EQ(readFile(folder_ / "kept.txt"), "old");

  EXPECT_EQ(entries(), (std::vector<std::string>{"kept.txt", "taken.txt"}));
}

TEST_F(OutputFiles, StopAfterTheLastPieceStillLeavesNothing) {
  // The stop may come while the file is closed but not yet renamed.
  int asked = 0;
  const Status result =
      writeFileAtomically((folder_ / "late.txt").string(), "short\r\n", [&asked] { return ++asked > 1; });
  EXPECT_TRUE(result.is(Status::Code::cancelled));
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace textoril
