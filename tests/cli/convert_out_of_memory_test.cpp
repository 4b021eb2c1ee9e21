// textoril-convert under an address-space limit: a picture that loads but
// whose result cannot fit ends with exit 1 and its line on standard error,
// leaves no output file behind, and neither crashes nor hangs; a run in which
// no thread can start still comes to an end.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 8000 x 6000: the loaded picture takes 144 MB, the prepared copy, the pixel
// grid and the text together several hundred more. Start-up needs about 100
// MiB of address space and the picture loads from about 300 MiB on.
constexpr int kPictureWidth = 8000;
constexpr int kPictureHeight = 6000;
constexpr rlim_t kAddressSpaceLimit = rlim_t{400} << 20;
// A new thread's stack is as large as the stack limit: with this one it can
// never be mapped under kThreadlessAddressSpace, while the program itself runs.
constexpr rlim_t kThreadlessStack = rlim_t{1} << 30;
constexpr rlim_t kThreadlessAddressSpace = rlim_t{600} << 20;
constexpr auto kRunDeadline = std::chrono::seconds(60);

// A grey PNG with diagonal stripes: compresses to a small file.
void writeStripedPng(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_TRUE(png != nullptr && info != nullptr);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    FAIL() << "the PNG could not be written";
  }
  png_init_io(png, file);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, kPictureWidth, kPictureHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(kPictureWidth);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) row[static_cast<size_t>(x)] = static_cast<png_byte>((x + y) * 7);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  ASSERT_EQ(std::fclose(file), 0);
}

// A 24-bit BMP written byte by byte, bottom row first, large enough that a
// format conversion of the whole picture would be split over threads.
void writeBmp(const fs::path& path, int width, int height) {
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(height);
  std::string bytes = "BM";
  auto put = [&bytes](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(54 + dataBytes, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(dataBytes, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) put(static_cast<uint32_t>((x * 5) ^ (y * 3)) & 0xffffff, 3);
    put(0, static_cast<int>(rowBytes) - width * 3);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

struct Limits {
  rlim_t addressSpace = kAddressSpaceLimit;
  rlim_t stack = RLIM_INFINITY;  // RLIM_INFINITY: left as it is
};

struct ChildEnd {
  bool timedOut = false;
  int status = 0;
  std::string standardError;
};

// fontconfig rewrites a cache it finds stale, and starved of memory it can
// write one that lists no fonts. The tool under test writes its caches into a
// folder of its own, so the machine's caches stay whole whatever happens.
void keepFontCachesApart() {
  // Made once per test program, removed when it ends.
  struct Folder {
    fs::path dir = fs::temp_directory_path() / ("textoril-oom-fonts-" + std::to_string(getpid()));
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  };
  static const Folder folder;
  static const fs::path config = [] {
    fs::create_directories(folder.dir / "cache");
    const char* system = std::getenv("FONTCONFIG_FILE");
    std::ofstream(folder.dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <cachedir>"
                                             << (folder.dir / "cache").string() << "</cachedir>\n  <include>"
                                             << (system != nullptr ? system : "/etc/fonts/fonts.conf")
                                             << "</include>\n</fontconfig>\n";
    return folder.dir / "fonts.conf";
  }();
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
}

// Runs the tool with `arguments` under the address-space limit, killed at the deadline.
ChildEnd runLimited(const std::vector<std::string>& arguments, const fs::path& errorFile, Limits limits = {}) {
  ChildEnd end;
  keepFontCachesApart();
  const pid_t child = fork();
  if (child == 0) {
    const rlimit addressSpace{limits.addressSpace, limits.addressSpace};
    rlimit stack{};
    if (limits.stack != RLIM_INFINITY) {
      if (getrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
      stack.rlim_cur = limits.stack;
      if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < limits.stack) _exit(127);
      if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
    }
    const int errorFd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0 || errorFd < 0 || dup2(errorFd, STDERR_FILENO) < 0) _exit(127);
    std::vector<char*> argv;
    std::string program = TEXTORIL_CONVERT_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return end;
  }
  const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
  while (waitpid(child, &end.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      end.timedOut = true;
      kill(child, SIGKILL);
      waitpid(child, &end.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (FILE* file = std::fopen(errorFile.c_str(), "rb")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) end.standardError.append(buffer, got);
    std::fclose(file);
  }
  return end;
}

class ConvertOutOfMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/textoril-oom-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new fs::path(pattern);
    writeStripedPng(*folder_ / "stripes.png");
    writeBmp(*folder_ / "pattern.bmp", 640, 480);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*folder_, ignored);
    delete folder_;
    folder_ = nullptr;
  }
  static fs::path* folder_;
};

fs::path* ConvertOutOfMemory::folder_ = nullptr;

TEST_F(ConvertOutOfMemory, ResultThatCannotFitEndsWithItsMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"text, one worker", {"--workers", "1"}},
      {"text, two workers", {"--workers", "2"}},
      {"UTF-8, one worker", {"--workers", "1", "--utf8"}},
      {"UTF-8, two workers", {"--workers", "2", "--utf8"}},
      {"HTML, two workers", {"--workers", "2", "--html"}},
  };
  const fs::path picture = *folder_ / "stripes.png";
  const fs::path output = *folder_ / "out" / "result.txt";
  fs::create_directories(output.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.options;
    for (const char* argument : {"--size", "100", "--output"}) arguments.emplace_back(argument);
    arguments.push_back(output.string());
    arguments.push_back(picture.string());
    const ChildEnd end = runLimited(arguments, *folder_ / "stderr.txt");
    ASSERT_FALSE(end.timedOut) << "still running after the deadline; stderr: " << end.standardError;
    ASSERT_FALSE(WIFSIGNALED(end.status)) << "signal " << WTERMSIG(end.status) << "; stderr: " << end.standardError;
    EXPECT_EQ(WEXITSTATUS(end.status), 1) << end.standardError;
    // A notice about a stand-in font may come first; the failure is the last line.
    const std::string message = "Zu wenig Speicher f\u00FCr das Bild: " + picture.string() + "\n";
    const std::string& error = end.standardError;
    const size_t lastBreak = error.size() < 2 ? std::string::npos : error.rfind('\n', error.size() - 2);
    EXPECT_EQ(error.substr(lastBreak == std::string::npos ? 0 : lastBreak + 1), message) << error;
    // Nothing written: neither the output nor a half-written temporary beside it.
    EXPECT_TRUE(fs::is_empty(output.parent_path()));
  }
}

// Neither the picture's own load thread, nor the threads a library converts
// with, nor the workers can start: the run must still end, on its own.
TEST_F(ConvertOutOfMemory, RunWithoutThreadsEnds) {
  const fs::path picture = *folder_ / "pattern.bmp";
  const fs::path output = *folder_ / "threadless.txt";
  for (const char* workers : {"1", "2"}) {
    SCOPED_TRACE(workers);
    const ChildEnd end = runLimited({"--workers", workers, "--output", output.string(), picture.string()},
                                    *folder_ / "stderr.txt", Limits{kThreadlessAddressSpace, kThreadlessStack});
    ASSERT_FALSE(end.timedOut) << "still running after the deadline; stderr: " << end.standardError;
    ASSERT_FALSE(WIFSIGNALED(end.status)) << "signal " << WTERMSIG(end.status) << "; stderr: " << end.standardError;
    EXPECT_LE(WEXITSTATUS(end.status), 1) << end.standardError;
  }
}

}  // namespace
