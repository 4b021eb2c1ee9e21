// Writing a saved result where the user named it, for the window's save and
// the batch tool alike. What a name points at decides how:
// - a regular file, or a name not yet taken: a new file is written beside it
//   and renamed over it once complete (the old file keeps its content on any
//   failure, and the new one its permission bits, and owner where allowed);
// - a symbolic link to a regular file: the file it points to is replaced, the
//   link stays;
// - a regular file with further hard links, or in a folder where no new file
//   may be made: written in place, after the space for it was reserved, so
//   every link sees the new content;
// - anything else (a device, a FIFO, a socket, /dev/stdout, /proc/self/fd/N):
//   opened and written in place, never replaced; a descriptor of this process
//   is written as it is (at its offset, appending where it appends).
// Every write and close is checked.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace textoril {

struct OutputTarget {
  enum class Kind {
    newFile,        // nothing there yet: made whole under `path`
    regularFile,    // replaced whole (or in place, see above)
    inPlace,        // a device, FIFO, socket or other special file, opened by `path`
    ownDescriptor,  // a descriptor of this process (`descriptor`), written as it is
  };
  Kind kind = Kind::newFile;
  // The name written: symbolic links followed to the end of their chain.
  std::string path;
  int descriptor = -1;
  // The file as it is now, for kind regularFile.
  dev_t device = 0;
  ino_t inode = 0;
};

// Where `path` leads, without writing anything. Fails (the cause in German)
// where the name cannot be looked up, its folder is missing or the links run
// in a loop.
Status findOutputTarget(const std::string& path, OutputTarget& target);

struct OutputOptions {
  // Asked between pieces; true ends the write with a cancelled status and
  // leaves the old file as it was (for replaced files).
  std::function<bool()> stop;
  // A FIFO nobody reads yet: wait for a reader (a batch run, which a signal
  // can end) or fail at once (the window, which must not hang).
  bool waitForReader = true;
  // A reader that goes away is an error to report, not the end of the
  // program by SIGPIPE (the window; a batch run ends as filters do).
  bool reportBrokenPipe = false;
};

// Writes `bytes` to `path` as the header says. OK, cancelled, or an error
// whose message is the cause alone, in German (the caller names the path).
Status writeOutputFile(const std::string& path, std::string_view bytes, const OutputOptions& options = {});

// Writes every byte to the descriptor, in pieces, asking `stop` between them;
// waits where the descriptor does not block. The message is the cause alone.
Status writeAllTo(int fd, std::string_view bytes, const std::function<bool()>& stop);

}  // namespace textoril
