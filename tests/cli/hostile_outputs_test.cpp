// textoril-convert's outputs where they could do harm: onto its own inputs or
// each other (refused before anything is written), over files with their own
// mode, owner and links (kept), onto devices, FIFOs and descriptors (written
// in place, failures reported in German). Devices only in a private mount
// namespace with its own copy of /dev.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/private_mounts.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using textoril::test::readFile;
using textoril::test::writeFile;

using textoril::test::ToolRun;

// The tool in `folder`, its standard output on `outFd` (a pipe read into
// ToolRun::out when -1), its standard error kept.
ToolRun runTool(const std::vector<std::string>& arguments, const fs::path& folder, int outFd = -1) {
  // The descriptor is not closed here: a caller that opens one for outFd closes it after the run.
  return textoril::test::runTool(arguments, {}, textoril::test::ToolErr::kCapture, {folder.string(), outFd});
}

// Every name in the folder with what it holds (a link: where it points).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory is read in.
  // Subfolders are not entered.
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Links are recorded by their target and not by the content behind them, so a link replaced by
    // a regular file with the same bytes still shows as a change.
    names[entry.path().filename().string()] =
        entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : readFile(entry.path());
  }
  return names;
}

struct TempFolder {
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "textoril-hostile-XXXXXX").string();
    // mkdtemp fills in the X characters inside name itself, so name is the finished path once the
    // call has succeeded.
    path = ::mkdtemp(name.data()) ? name : std::string();
    // A picture under its own name, and one whose name is that of a text.
    fs::copy_file(fs::path(TEXTORIL_PICTURE_SEEDS) / "rgb.png", path / "pic.png");
    // With --output-dir . the text made from photo.txt would be ./photo.txt, the picture itself.
    // The output folder case depends on this name.
    fs::copy_file(fs::path(TEXTORIL_PICTURE_SEEDS) / "rgb.png", path / "photo.txt");
  }
  ~TempFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(HostileOutputs, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* trap;
    std::vector<std::string> arguments;
    const char* reason;  // the first line of standard error, after the program's name
    // Prepares links or old files in the fresh folder before the run. The default does nothing,
    // for cases that need only the two pictures.
    std::function<void(const fs::path&)> scene = [](const fs::path&) {};
  };
  const std::vector<Case> cases = {
      {"text-onto-the-picture", {"-o", "pic.png", "pic.png"}, "die Ausgabe -o pic.png ist das Bild pic.png selbst"},
      {"png-onto-the-picture", {"--png", "pic.png", "pic.png"}, "die Ausgabe --png pic.png ist das Bild pic.png selbst"},
      {"output-folder-over-a-picture", {"--output-dir", ".", "pic.png", "photo.txt"},
       "die Ausgabe ./photo.txt ist das Bild photo.txt selbst"},
      {"picture-named-by-another-path", {"-o", "./pic.png", "pic.png"},
       "die Ausgabe -o ./pic.png ist das Bild pic.png selbst"},
      {"hard-link-of-the-picture", {"-o", "twin.txt", "pic.png"}, "die Ausgabe -o twin.txt ist das Bild pic.png selbst",
       [](const fs::path& f) { fs::create_hard_link(f / "pic.png", f / "twin.txt"); }},
      {"link-to-the-picture", {"-o", "link.txt", "pic.png"}, "die Ausgabe -o link.txt ist das Bild pic.png selbst",
       [](const fs::path& f) { fs::create_symlink("pic.png", f / "link.txt"); }},
      {"text-and-png-one-new-name", {"-o", "both", "--png", "both", "pic.png"},
       "die Ausgaben --png both und -o both sind dieselbe Datei"},
      {"text-and-png-one-file-two-names", {"-o", "old.txt", "--png", "other", "pic.png"},
       "die Ausgaben --png other und -o old.txt sind dieselbe Datei",
       [](const fs::path& f) {
         writeFile(f / "old.txt", "old");
         // The names differ but lead to one file, so comparing the names given on the command line
         // would not find this clash. The case before it needs the opposite: "both" does not exist
         // yet, and there the name is all there is to compare.
         fs::create_symlink("old.txt", f / "other");
       }},
      {"png-onto-the-text's-own-pipe", {"--png", "/proc/self/fd/1", "pic.png"},
       "die Ausgaben --png /proc/self/fd/1 und Standardausgabe sind dieselbe Datei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    TempFolder folder;
    c.scene(folder.path);
    // Taken after the scene, so the links and files it made count as the state that must survive.
    const auto before = snapshot(folder.path);
    const ToolRun run = runTool(c.arguments, folder.path);
    // Refused arguments end with 2. An output that fails while being written ends with 1, as the
    // later tests expect.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // Only the first line is compared, so more lines may follow it. Without a line feed, find
    // gives npos and substr takes the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "textoril-convert: " + std::string(c.reason) + "; nichts wurde geschrieben");
    // Catches a new file as well as an old one that was emptied or changed before the refusal.
    EXPECT_EQ(snapshot(folder.path), before);
  }
}

TEST(HostileOutputs, AReplacedFileKeepsItsModeOwnerAndLinks) {
  TempFolder folder;
  const fs::path& f = folder.path;
  // The text on standard output is the reference for the files written below.
  const std::string text = runTool({"pic.png"}, f).out;
  ASSERT_FALSE(text.empty());

  writeFile(f / "private.txt", "older and longer than the text");
  ::chmod((f / "private.txt").c_str(), 0600);
  writeFile(f / "linked.txt", "old");
  // Both names share one inode. Writing a new file and renaming it over linked.txt would leave
  // "old" under other-name.txt.
  fs::create_hard_link(f / "linked.txt", f / "other-name.txt");
  fs::create_directory(f / "real");
  writeFile(f / "real" / "target.txt", "old");
  // The target lies in another folder, so the output has to follow the link and leave the link
  // itself in place.
  fs::create_symlink("real/target.txt", f / "link.txt");
  writeFile(f / "protected.txt", "old");
  ::chmod((f / "protected.txt").c_str(), 0444);
  // Giving a file to another owner needs root, so the ownership part runs only then.
  const bool root = ::geteuid() == 0;
  if (root) {
    writeFile(f / "someone-elses.txt", "old");
    ASSERT_EQ(::chown((f / "someone-elses.txt").c_str(), 65534, 65534), 0);
  }

  for (const char* name : {"private.txt", "linked.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    const ToolRun run = runTool({"-o", name, "pic.png"}, f);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  struct stat info {};
  ASSERT_EQ(::stat((f / "private.txt").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
  // bits, so the value compares directly with 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(f / "private.txt"), text);
  EXPECT_EQ(readFile(f / "other-name.txt"), text) << "the hard link was split";
  EXPECT_TRUE(fs::is_symlink(f / "link.txt"));
  EXPECT_EQ(readFile(f / "real" / "target.txt"), text);

  // The refusal is expected under root too, although the kernel lets root write to a file of mode
  // 0444. An attempt to open the file is therefore not enough to notice the write protection.
  const ToolRun refused = runTool({"-o", "protected.txt", "pic.png"}, f);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Die Ausgabe kann nicht geschrieben werden: protected.txt (Schreibschutz)\n");
  EXPECT_EQ(readFile(f / "protected.txt"), "old");

  if (root) {
    // Uses --png, so the PNG output is held to the same rule as the text outputs above.
    EXPECT_EQ(runTool({"--png", "someone-elses.txt", "pic.png"}, f).exitCode, 0);
    ASSERT_EQ(::stat((f / "someone-elses.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(fs::directory_iterator(f / "real")->path().filename(), "target.txt");
  for (const auto& entry : fs::directory_iterator(f)) {
    // A helper file named after its output with something added, such as private.txt.abc, would
    // contain ".txt." and be reported.
    EXPECT_EQ(entry.path().filename().string().find(".txt."), std::string::npos) << "left behind: " << entry.path();
  }
}

TEST(HostileOutputs, AFifoIsWrittenNotReplaced) {
  TempFolder folder;
  const std::string text = runTool({"pic.png"}, folder.path).out;
  const fs::path fifo = folder.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // The reader needs its own thread and must start before the run: opening a FIFO for writing
  // blocks until someone opens it for reading, and the reader gets its end of file only when the
  // writer closes.
  std::thread reader([&] { received = readFile(fifo); });
  const ToolRun run = runTool({"-o", "fifo", "pic.png"}, folder.path);
  // Joined before received is looked at, because the thread writes to it until then.
  reader.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(received, text);
  // symlink_status looks at the name itself, so a regular file or a link put in place of the FIFO
  // would fail here.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// Devices and descriptors, each as /dev names them, in the namespace's own /dev.
TEST(HostileOutputs, DevicesAndDescriptorsAreWrittenInPlace) {
  TempFolder folder;
  const fs::path f = folder.path;
  const std::string text = runTool({"pic.png"}, f).out;
  ASSERT_FALSE(text.empty());
  fs::create_symlink("/dev/null", f / "to-null");
  // The body makes no gtest assertions. It gathers each failure as a line of text and returns them
  // all, and the test judges that string after the call.
  const std::optional<std::string> report = textoril::test::inPrivateDev([&]() -> std::string {
    std::string faults;
    auto expect = [&faults](bool holds, const std::string& what) {
      if (!holds) faults += what + "\n";
    };
    auto device = [](const char* path) {
      struct stat info {};
      // lstat does not follow links, and whatever is not a character device gives 0. A device
      // replaced by a regular file or a link therefore no longer matches the number recorded at
      // the start.
      return ::lstat(path, &info) == 0 && S_ISCHR(info.st_mode) ? info.st_rdev : dev_t{0};
    };
    const dev_t null = device("/dev/null");
    const dev_t full = device("/dev/full");
    struct Case {
      const char* trap;
      std::vector<std::string> arguments;
      const char* stdoutTo;  // a device standard output goes to; null: a pipe
      int exitCode;
      std::string out;
      std::string err;
    };
    // Both outputs may go to /dev/null together, whereas two outputs onto one regular file are
    // refused. In the case png-to-full the text still arrives on standard output although the exit
    // code is 1.
    const std::vector<Case> cases = {
        {"text-to-null", {"-o", "/dev/null", "pic.png"}, nullptr, 0, "", ""},
        {"text-and-png-to-null", {"-o", "/dev/null", "--png", "/dev/null", "pic.png"}, nullptr, 0, "", ""},
        {"link-to-null", {"-o", "to-null", "pic.png"}, nullptr, 0, "", ""},
        {"text-to-full", {"-o", "/dev/full", "pic.png"}, nullptr, 1, "",
         "Die Ausgabe kann nicht geschrieben werden: /dev/full (Datenträger voll)\n"},
        {"png-to-full", {"--png", "/dev/full", "pic.png"}, nullptr, 1, text,
         "Das PNG kann nicht geschrieben werden: /dev/full (Datenträger voll)\n"},
        {"standard-output-is-full", {"pic.png"}, "/dev/full", 1, "",
         "Die Ausgabe kann nicht geschrieben werden: Standardausgabe (Datenträger voll)\n"},
        {"text-to-dev-stdout", {"-o", "/dev/stdout", "pic.png"}, nullptr, 0, text, ""},
        {"text-to-dev-fd-1", {"-o", "/dev/fd/1", "pic.png"}, nullptr, 0, text, ""},
        {"dev-stdout-on-full", {"-o", "/dev/stdout", "pic.png"}, "/dev/full", 1, "",
         "Die Ausgabe kann nicht geschrieben werden: /dev/stdout (Datenträger voll)\n"},
    };
    for (const Case& c : cases) {
      // With a device as standard output nothing reaches the pipe, so those cases expect an empty
      // out and show the failure only in the exit code and the message.
      const int outFd = c.stdoutTo ? ::open(c.stdoutTo, O_WRONLY | O_CLOEXEC) : -1;
      const ToolRun run = runTool(c.arguments, f, outFd);
      if (outFd >= 0) ::close(outFd);
      expect(run.exitCode == c.exitCode, std::string(c.trap) + ": exit " + std::to_string(run.exitCode));
      expect(run.out == c.out, std::string(c.trap) + ": standard output differs");
      expect(run.err == c.err, std::string(c.trap) + ": " + run.err);
      // Checked after each case, so the report names the case that replaced the device.
      expect(device("/dev/null") == null && device("/dev/full") == full, std::string(c.trap) + ": a device was replaced");
      // /dev/stdout and /dev/fd are links themselves, so an output that replaced the name it was
      // given would destroy them.
      expect(fs::is_symlink("/dev/stdout") && fs::is_symlink("/dev/fd") && fs::is_symlink(f / "to-null"),
             std::string(c.trap) + ": a link was replaced");
    }
    // /dev/stdout onto a log opened for appending: appended, the log not replaced.
    writeFile(f / "log", "first\n");
    struct stat before {};
    ::stat((f / "log").c_str(), &before);
    // With O_APPEND each write goes to the end of the file, so "first" stays in front of the text.
    // Emptying the log or writing from its start would lose it.
    const int log = ::open((f / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const ToolRun appended = runTool({"-o", "/dev/stdout", "pic.png"}, f, log);
    ::close(log);
    struct stat after {};
    ::stat((f / "log").c_str(), &after);
    expect(appended.exitCode == 0 && readFile(f / "log") == "first\n" + text, "appending: " + appended.err);
    // The content alone could also come from a new file with the old line copied in. An unchanged
    // inode number shows that the log was written in place.
    expect(after.st_ino == before.st_ino, "the log was replaced");
    return faults;
  });
  // No report means the namespace could not be set up, and the test is skipped. An empty report
  // means that the body ran and every check held.
  if (!report) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(*report, "");
}

}  // namespace
