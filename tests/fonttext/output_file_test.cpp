// Writing a result where a name leads: regular files replaced whole with
// their mode kept, links followed, hard links kept, special files written in
// place and never replaced; every failure German, the old file intact and no
// temporary file left. Devices, a read-only and a full file system only in a
// private mount namespace.
#include "fonttext/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/private_mounts.h"

namespace textoril {
namespace {

namespace fs = std::filesystem;

using textoril::test::readFile;
using textoril::test::writeFile;

// A failed call becomes mode 0, which no S_IS... test accepts and no case here expects, so a
// missing name fails the caller's check instead of passing on stale data. With `follow` false a
// symbolic link is described itself, not the file it leads to.
struct stat statOf(const fs::path& path, bool follow = true) {
  struct stat info {};
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) info.st_mode = 0;
  return info;
}

// Every name in a folder, so a temporary file left behind shows.
std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // The directory iterator promises no order, so the names are sorted; the lists the tests compare
  // with must be written in that order too.
  std::sort(names.begin(), names.end());
  return names;
}

// Owns one fresh folder for the length of a scope. mkdtemp replaces the X's inside `name` itself
// and creates the folder with mode 0700; when it fails, `path` stays empty and the destructor
// removes nothing.
struct TempFolder {
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "textoril-output-XXXXXX").string();
    path = ::mkdtemp(name.data()) ? name : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) {
      // A folder without its owner's write bit would not let its entries be deleted, so the bits
      // are added first. Both calls take an error code because an exception must not leave the
      // destructor.
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
      fs::remove_all(path, ignored);
    }
  }
  fs::path path;
};

// Several write pieces, so a stop between them is possible.
const std::string kLongText = "#+;\r\n" + std::string(9'000'000, '/') + "\r\n";

// Runs each case in three steps: `scene` prepares a folder and returns the name to write to,
// writeOutputFile puts kLongText there, and `check` looks at the folder afterwards. A new case
// needs only a row in the table.
TEST(OutputFile, RegularFilesAndLinksToThem) {
  struct Case {
    const char* trap;
    // Makes the scene in the folder, returns the name written to.
    std::function<fs::path(const fs::path&)> scene;
    // Compared with the whole message, not searched for in it. An empty string also makes the loop
    // expect success.
    const char* cause;  // expected message; empty: written
    // What must hold afterwards; the folder's names included.
    std::function<void(const fs::path&)> check;
  };
  const std::vector<Case> cases = {
      {"new-name-gets-the-usual-mode",
       [](const fs::path& f) { return f / "new.txt"; }, "",
       [](const fs::path& f) {
         // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, and
         // this one has about nine million characters.
         EXPECT_TRUE(readFile(f / "new.txt") == kLongText);
         EXPECT_EQ(statOf(f / "new.txt").st_mode & 07777, 0640u);  // 0666 less the test's umask 027
         EXPECT_EQ(entriesOf(f), std::vector<std::string>{"new.txt"});
       }},
      {"private-file-stays-private",
       [](const fs::path& f) {
         writeFile(f / "old.txt", "an older and much longer text than the new one");
         fs::permissions(f / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
         return f / "old.txt";
       },
       "",
       [](const fs::path& f) {
         EXPECT_TRUE(readFile(f / "old.txt") == kLongText);
         // A file newly created under the test's umask would get 0640, so 0600 can only come from
         // the old file.
         EXPECT_EQ(statOf(f / "old.txt").st_mode & 07777, 0600u);
         EXPECT_EQ(entriesOf(f), std::vector<std::string>{"old.txt"});
       }},
      {"group-readable-file-keeps-exactly-its-bits",
       [](const fs::path& f) {
         // The mode is set by chmod, which the umask does not touch. Creating a file with 0664
         // under umask 027 would leave 0640, so finding 0664 afterwards shows that the bits were
         // set on purpose and not just asked for at creation.
         writeFile(f / "shared.txt", "old");
         ::chmod((f / "shared.txt").c_str(), 0664);
         return f / "shared.txt";
       },
       "", [](const fs::path& f) { EXPECT_EQ(statOf(f / "shared.txt").st_mode & 07777, 0664u); }},
      {"link-to-a-file-replaces-the-file-not-the-link",
       [](const fs::path& f) {
         fs::create_directory(f / "real");
         writeFile(f / "real" / "target.txt", "old");
         ::chmod((f / "real" / "target.txt").c_str(), 0600);
         // A relative link target counts from the folder the link is in, not from the working
         // directory, so this leads to real/target.txt inside the test folder.
         fs::create_symlink("real/target.txt", f / "link.txt");
         return f / "link.txt";
       },
       "",
       [](const fs::path& f) {
         EXPECT_TRUE(fs::is_symlink(f / "link.txt"));
         EXPECT_EQ(fs::read_symlink(f / "link.txt"), "real/target.txt");
         EXPECT_TRUE(readFile(f / "real" / "target.txt") == kLongText);
         EXPECT_EQ(statOf(f / "real" / "target.txt").st_mode & 07777, 0600u);
         EXPECT_EQ(entriesOf(f / "real"), std::vector<std::string>{"target.txt"});
       }},
      {"chain-of-links-ends-at-its-file",
       [](const fs::path& f) {
         writeFile(f / "end.txt", "old");
         fs::create_symlink("end.txt", f / "middle");
         // The chain mixes both kinds of link: start holds an absolute path to middle, and middle
         // holds the relative name end.txt.
         fs::create_symlink(f / "middle", f / "start");
         return f / "start";
       },
       "",
       [](const fs::path& f) {
         EXPECT_TRUE(fs::is_symlink(f / "start"));
         EXPECT_TRUE(fs::is_symlink(f / "middle"));
         EXPECT_TRUE(readFile(f / "end.txt") == kLongText);
       }},
      {"dangling-link-makes-the-file-it-names",
       [](const fs::path& f) {
         fs::create_symlink("made.txt", f / "link.txt");
         return f / "link.txt";
       },
       "",
       [](const fs::path& f) {
         EXPECT_TRUE(fs::is_symlink(f / "link.txt"));
         EXPECT_TRUE(readFile(f / "made.txt") == kLongText);
       }},
      {"hard-links-keep-sharing-the-new-content",
       [](const fs::path& f) {
         writeFile(f / "a.txt", "an older and much longer text than the new one");
         fs::create_hard_link(f / "a.txt", f / "b.txt");
         return f / "a.txt";
       },
       "",
       [](const fs::path& f) {
         EXPECT_TRUE(readFile(f / "b.txt") == kLongText);
         // Renaming a new file over a.txt would give it another inode and leave b.txt alone with
         // the old text and a link count of 1. The same inode and a count of 2 show that the
         // content was changed inside the shared file.
         EXPECT_EQ(statOf(f / "a.txt").st_ino, statOf(f / "b.txt").st_ino);
         EXPECT_EQ(statOf(f / "a.txt").st_nlink, 2u);
         EXPECT_EQ(entriesOf(f), (std::vector<std::string>{"a.txt", "b.txt"}));
       }},
      // Also for root: a file nobody may write was protected on purpose.
      {"write-protected-file-is-refused",
       [](const fs::path& f) {
         // The text has to be written before the chmod takes the write bits away. Root can open a
         // 0444 file for writing all the same, so under root the refusal has to come from looking
         // at the mode, not from a failed open.
         writeFile(f / "kept.txt", "old");
         ::chmod((f / "kept.txt").c_str(), 0444);
         return f / "kept.txt";
       },
       "Schreibschutz",
       [](const fs::path& f) {
         EXPECT_EQ(readFile(f / "kept.txt"), "old");
         EXPECT_EQ(statOf(f / "kept.txt").st_mode & 07777, 0444u);
         EXPECT_EQ(entriesOf(f), std::vector<std::string>{"kept.txt"});
       }},
      {"folder-in-the-way",
       [](const fs::path& f) {
         fs::create_directory(f / "taken.txt");
         return f / "taken.txt";
       },
       "ist ein Ordner",
       [](const fs::path& f) {
         EXPECT_TRUE(fs::is_directory(f / "taken.txt"));
         EXPECT_EQ(entriesOf(f), std::vector<std::string>{"taken.txt"});
       }},
      {"missing-folder", [](const fs::path& f) { return f / "missing" / "a.txt"; }, "Ordner fehlt",
       [](const fs::path& f) { EXPECT_TRUE(entriesOf(f).empty()); }},
      {"file-where-a-folder-should-be",
       [](const fs::path& f) {
         // The system reports a path that leads through a regular file as ENOTDIR and a missing
         // folder as ENOENT; both must end in the same message.
         writeFile(f / "plain", "x");
         return f / "plain" / "a.txt";
       },
       "Ordner fehlt", [](const fs::path& f) { EXPECT_EQ(readFile(f / "plain"), "x"); }},
      // No room for a suffix: the temporary file takes a short name of its own.
      {"longest-name-a-folder-takes",
       [](const fs::path& f) {
         // Linux allows 255 bytes for one name, so even one character added to this one would fail
         // with ENAMETOOLONG.
         writeFile(f / std::string(255, 'n'), "old");
         return f / std::string(255, 'n');
       },
       "",
       [](const fs::path& f) {
         EXPECT_TRUE(readFile(f / std::string(255, 'n')) == kLongText);
         EXPECT_EQ(entriesOf(f), std::vector<std::string>{std::string(255, 'n')});
       }},
      {"links-in-a-loop",
       [](const fs::path& f) {
         // Creating a link does not look at its target, so a can point to b before b exists; the
         // second link then closes the circle.
         fs::create_symlink("b", f / "a");
         fs::create_symlink("a", f / "b");
         return f / "a";
       },
       "zu viele symbolische Verknüpfungen",
       [](const fs::path& f) { EXPECT_EQ(entriesOf(f), (std::vector<std::string>{"a", "b"})); }},
  };
  // The umask belongs to the whole process, so it is fixed here to make the expected modes
  // predictable and put back after the loop. The loop uses EXPECT, which does not return early, so
  // a failed check still reaches the restore.
  const mode_t oldMask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    // A new folder for each case keeps the names of one case out of the listing of the next.
    TempFolder folder;
    const fs::path target = c.scene(folder.path);
    const Status written = writeOutputFile(target.string(), kLongText);
    if (*c.cause == '\0') {
      EXPECT_TRUE(written.ok()) << written.message();
    } else {
      EXPECT_FALSE(written.ok());
      EXPECT_EQ(written.message(), c.cause);
    }
    // Runs after a refused write as well, since those cases must show that nothing was changed or
    // left behind.
    c.check(folder.path);
  }
  ::umask(oldMask);
}

TEST(OutputFile, AStopLeavesTheOldFileAndNothingElse) {
  for (const bool existing : {true, false}) {
    for (const int stopAtAsk : {2, 3, 4}) {  // during the pieces, after the last, before the rename
      SCOPED_TRACE(std::to_string(existing) + " " + std::to_string(stopAtAsk));
      TempFolder folder;
      if (existing) writeFile(folder.path / "kept.txt", "old");
      int asked = 0;
      OutputOptions options;
      // Answers true from the given call on: with stopAtAsk 3 the first two calls get false, the
      // third and any later ones true. If the writer asked fewer times than that, the write would
      // succeed and the check for `cancelled` would fail.
      options.stop = [&] { return ++asked >= stopAtAsk; };
      const Status written = writeOutputFile((folder.path / "kept.txt").string(), kLongText, options);
      EXPECT_TRUE(written.is(Status::Code::cancelled));
      if (existing) {
        EXPECT_EQ(readFile(folder.path / "kept.txt"), "old");
        EXPECT_EQ(entriesOf(folder.path), std::vector<std::string>{"kept.txt"});
      } else {
        EXPECT_TRUE(entriesOf(folder.path).empty());
      }
    }
  }
}

// A file one may write in a folder one may not add to is written in place.
TEST(OutputFile, AWritableFileInALockedFolderIsWrittenInPlace) {
  // Permission bits on a folder do not hold root back, so the lock below would have no effect.
  if (::geteuid() == 0) GTEST_SKIP() << "root may add to any folder";
  TempFolder folder;
  // The file must exist before the folder is locked. Its 21 bytes are more than the 5 written
  // later, so writing in place without cutting the file off would leave a tail of the old text.
  // The folder is unlocked again before the checks.
  writeFile(folder.path / "open.txt", "older and longer text");
  ::chmod(folder.path.c_str(), 0500);
  const Status written = writeOutputFile((folder.path / "open.txt").string(), "new\r\n");
  ::chmod(folder.path.c_str(), 0700);
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(readFile(folder.path / "open.txt"), "new\r\n");
}

TEST(OutputFile, SpecialFilesAreWrittenInPlaceAndStay) {
  TempFolder folder;
  // A Linux pipe holds 65536 bytes by default, so these 200007 cannot go in at once: the writer
  // has to carry on while the reader empties the pipe.
  const std::string text = "#+;\r\n" + std::string(200'000, '/') + "\r\n";  // more than a pipe holds

  // A FIFO with a reader gets every byte and stays a FIFO.
  const fs::path fifo = folder.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is opened too, so reader and writer need a thread
  // each. `received` may be looked at only after the join.
  std::thread reader([&] { received = readFile(fifo); });
  Status written = writeOutputFile(fifo.string(), text);
  reader.join();
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(received, text);
  // Looks at the name itself without following links, so a regular file or a link put in its place
  // would show.
  EXPECT_TRUE(S_ISFIFO(statOf(fifo, false).st_mode));

  // Without a reader, the window is told at once instead of hanging.
  OutputOptions window;
  // The reader has been joined, so nobody has the FIFO open, and an ordinary open for writing
  // would wait without end.
  window.waitForReader = false;
  written = writeOutputFile(fifo.string(), text, window);
  EXPECT_EQ(written.message(), "niemand liest aus der Pipe");
  EXPECT_TRUE(S_ISFIFO(statOf(fifo, false).st_mode));

  // A reader that goes away is an error, not the end of the program.
  std::thread quitter([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char first[16];
    // The read waits until the writer has sent something, so the reader leaves in the middle of
    // the transfer and not before it. How many bytes arrive does not matter.
    if (::read(fd, first, sizeof first) < 0) {}
    ::close(fd);
  });
  // The writer may get to the FIFO before the thread has opened it, so it has to wait again.
  window.waitForReader = true;
  window.reportBrokenPipe = true;
  // Far more than the pipe can hold, so the writer is still busy when the reader closes. Writing
  // on then raises SIGPIPE, which by default ends the process; here it must come back as a
  // message.
  written = writeOutputFile(fifo.string(), std::string(8'000'000, '#'), window);
  quitter.join();
  EXPECT_EQ(written.message(), "der Empfänger hat geschlossen");

  // A listening socket gets the bytes through a connection.
  const fs::path socketPath = folder.path / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and at most size minus one bytes are copied, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Bound and listening before the write starts, so the connection can be made even if the thread
  // has not reached accept yet.
  ASSERT_EQ(::listen(listener, 1), 0);
  // Still holds the text from the FIFO, and the thread below only appends.
  received.clear();
  std::thread acceptor([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    char buffer[65536];
    // Ends when read returns 0, that is, once the writer has closed its side, or on an error.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  });
  written = writeOutputFile(socketPath.string(), text);
  acceptor.join();
  ::close(listener);
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(received, text);
  EXPECT_TRUE(S_ISSOCK(statOf(socketPath, false).st_mode));
  EXPECT_EQ(entriesOf(folder.path), (std::vector<std::string>{"fifo", "socket"}));
}

// /proc/self/fd/N is the descriptor itself: written at its offset, appending
// where it appends, the file behind it never replaced.
TEST(OutputFile, AnOwnDescriptorIsWrittenAsItIs) {
  TempFolder folder;
  const fs::path log = folder.path / "log.txt";
  writeFile(log, "first line\n");
  // Kept to show later that the same file was extended and not swapped for a new one.
  const ino_t inode = statOf(log).st_ino;
  const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  Status written = writeOutputFile("/proc/self/fd/" + std::to_string(appending), "second\r\n");
  ::close(appending);
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(readFile(log), "first line\nsecond\r\n");
  EXPECT_EQ(statOf(log).st_ino, inode);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The 18 bytes fit into the empty pipe, so no reading thread is needed, and the single read
  // below gets all of them.
  written = writeOutputFile("/proc/self/fd/" + std::to_string(ends[1]), "through the pipe\r\n");
  ::close(ends[1]);
  EXPECT_TRUE(written.ok()) << written.message();
  char buffer[64] = {};
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(::read(ends[0], buffer, sizeof buffer))), "through the pipe\r\n");
  ::close(ends[0]);

  // The file itself can be opened for writing, as was done above, so the refusal must come from
  // the access mode of this descriptor and not from the file's permissions.
  const int readOnly = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  written = writeOutputFile("/proc/self/fd/" + std::to_string(readOnly), "x");
  ::close(readOnly);
  EXPECT_EQ(written.message(), "nicht zum Schreiben geöffnet");
  EXPECT_EQ(readFile(log), "first line\nsecond\r\n");
}

// What only a private mount namespace can show safely: the devices of /dev,
// a read-only file system and a full one.
TEST(OutputFile, DevicesAndFullOrReadOnlyFileSystems) {
  // The body gathers its failures as lines of text and returns them: an empty string means all
  // held, no value at all that the namespace could not be made.
  const std::optional<std::string> report = test::inPrivateDev([]() -> std::string {
    std::string faults;
    auto expect = [&faults](bool holds, const std::string& what) {
      if (!holds) faults += what + "\n";
    };
    struct stat before {};
    ::stat("/dev/null", &before);
    Status written = writeOutputFile("/dev/null", kLongText);
    expect(written.ok(), "/dev/null: " + written.message());
    struct stat after {};
    ::lstat("/dev/null", &after);
    // The second look uses lstat, so a link or regular file left in the device's place is noticed;
    // the equal device number shows that it is still the same device.
    expect(S_ISCHR(after.st_mode) && after.st_rdev == before.st_rdev, "/dev/null is no longer the device");

    // This device answers each write with ENOSPC, which gives a full disk without filling one.
    written = writeOutputFile("/dev/full", kLongText);
    expect(written.is(Status::Code::noSpace) && written.message() == "Datenträger voll",
           "/dev/full: " + written.message());
    ::lstat("/dev/full", &after);
    expect(S_ISCHR(after.st_mode), "/dev/full is no longer a device");

    // A full file system: the old file whole, no temporary file left.
    TempFolder folder;
    const fs::path small = folder.path / "small";
    fs::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return "no tmpfs: " + std::string(strerror(errno));
    // Made after the mount, which hides whatever the folder held before. old.txt gets a second
    // name and alone.txt does not, so the loop covers a hard-linked file, a single one and a new
    // one.
    writeFile(small / "old.txt", "old");
    fs::create_hard_link(small / "old.txt", small / "linked.txt");
    writeFile(small / "alone.txt", "alone");
    for (const char* name : {"old.txt", "alone.txt", "new.txt"}) {
      // One MiB against the 64 KiB of the file system, so it cannot fit even if the old files were
      // given up.
      written = writeOutputFile((small / name).string(), std::string(1 << 20, '#'));
      expect(written.message() == "Datenträger voll", std::string(name) + ": " + written.message());
    }
    expect(readFile(small / "old.txt") == "old" && readFile(small / "linked.txt") == "old",
           "the hard-linked file changed");
    expect(readFile(small / "alone.txt") == "alone", "the file changed");
    // new.txt must be missing: a failed first write may not leave an empty or partial file under
    // the target name either.
    expect(entriesOf(small) == std::vector<std::string>{"alone.txt", "linked.txt", "old.txt"},
           "names left on the full file system");

    // A read-only file system.
    if (::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
      return "no read-only remount: " + std::string(strerror(errno));
    }
    // One name that exists and one that does not, since replacing and creating must both be
    // refused with the same code and message.
    for (const char* name : {"alone.txt", "new.txt"}) {
      written = writeOutputFile((small / name).string(), "x");
      expect(written.is(Status::Code::readOnly) && written.message() == "Schreibschutz",
             std::string(name) + " on a read-only file system: " + written.message());
    }
    expect(readFile(small / "alone.txt") == "alone", "the read-only file changed");
    ::umount2(small.c_str(), MNT_DETACH);
    // The unmount has to come first: on return TempFolder's destructor deletes the tree, and it
    // could neither delete files on the read-only file system nor remove a folder still used as a
    // mount point.
    return faults;
  });
  if (!report) GTEST_SKIP() << "no private mount namespace here";
  // Compared with an empty string so that a failure prints every collected line.
  EXPECT_EQ(*report, "");
}

}  // namespace
}  // namespace textoril
