// Pictures through a pipe: read whole into a private file, then loaded by
// content as from any file, whatever the format.
#include "imageio/stream_copy.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;

// A pipe whose writer sends `bytes` from a thread of its own and closes.
struct PipeFeed {
  int readEnd = -1;
  std::thread writer;
  explicit PipeFeed(const Bytes& bytes) {
    int ends[2];
    if (pipe(ends) != 0) return;
    readEnd = ends[0];
    writer = std::thread([bytes, out = ends[1]] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(out, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(out);
    });
  }
  ~PipeFeed() {
    if (readEnd >= 0) close(readEnd);
    if (writer.joinable()) writer.join();
  }
};

// TMPDIR pointed at a folder of the test's own, so what lands there is seen.
class StreamCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy that gives up closes the pipe on a writer still sending.
    std::signal(SIGPIPE, SIG_IGN);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) saved_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", saved_.c_str(), 1);
  }
  bool folderEmpty() const { return std::filesystem::is_empty(dir_.path()); }

  fixtures::TempDir dir_;
  std::string saved_;
};

TEST_F(StreamCopyTest, EveryFormatLoadsFromAPipeByContent) {
  Bytes jpegSamples;
  for (int i = 0; i < 16 * 16; ++i) jpegSamples.insert(jpegSamples.end(), {200, 40, 40});
  struct Case {
    const char* name;
    Bytes bytes;
    int width, height;
  };
  const Case cases[] = {
      {"png", fixtures::makePng({.width = 2, .height = 1, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
                                 .rows = {{10, 20, 30, 40, 50, 60}}}), 2, 1},
      {"jpeg", fixtures::makeJpeg({.width = 16, .height = 16, .components = 3, .samples = jpegSamples}), 16, 16},
      {"tga", fixtures::makeTga(2, 3, 1, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 3, 1},
      {"bmp", fixtures::makeBmp24(2, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}), 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeFeed feed(c.bytes);
    ASSERT_GE(feed.readEnd, 0);
    std::string error;
    const std::unique_ptr<StreamCopy> copy = StreamCopy::read(feed.readEnd, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(copy->size(), c.bytes.size());
    // Nothing of it shows in the temporary folder, and nobody else may open it.
    EXPECT_TRUE(folderEmpty());
    struct stat info {};
    ASSERT_EQ(stat(copy->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    Picture picture;
    ASSERT_TRUE(loadPicture(copy->path(), picture));
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
  }
}

TEST_F(StreamCopyTest, EmptyOrNonPictureStreamsFailToLoad) {
  for (const Bytes& bytes : {Bytes{}, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}}) {
    PipeFeed feed(bytes);
    std::string error;
    const std::unique_ptr<StreamCopy> copy = StreamCopy::read(feed.readEnd, error);
    ASSERT_TRUE(copy) << error;
    Picture picture;
    EXPECT_FALSE(loadPicture(copy->path(), picture));
  }
}

TEST_F(StreamCopyTest, AStreamPastTheLimitIsRefusedAndLeavesNothing) {
  PipeFeed feed(Bytes(100000, 7));
  std::string error;
  EXPECT_FALSE(StreamCopy::read(feed.readEnd, error, {}, 4096));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(folderEmpty());
}

TEST_F(StreamCopyTest, AnUnusableTemporaryFolderIsAnError) {
  setenv("TMPDIR", (dir_.path() + "/missing").c_str(), 1);
  PipeFeed feed(Bytes(10, 1));
  std::string error;
  EXPECT_FALSE(StreamCopy::read(feed.readEnd, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace textoril
