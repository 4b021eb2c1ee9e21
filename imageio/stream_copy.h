// A picture that arrives on a stream (a pipe, a terminal, standard input)
// cannot be probed and re-read as the decoders need. It is read whole into an
// unnamed temporary file only this process can reach; the loader then opens
// that file by a path like any other picture file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace textoril {

// More than any picture within the load limits needs in any of the formats.
inline constexpr uint64_t kMaxStreamBytes = uint64_t{8} << 30;

class StreamCopy {
 public:
  // Reads `fd` to its end into a file in $TMPDIR (else /tmp) that has no
  // name in any folder (O_TMPFILE; where the file system lacks it, a file
  // made with mode 0600 and removed at once). Null, with `error` in the
  // system's words, when no such file can be made, reading or writing fails,
  // or the stream runs past `maxBytes`; null with an empty `error` when a
  // read is interrupted by a signal and `stop` then answers true.
  static std::unique_ptr<StreamCopy> read(int fd, std::string& error, const std::function<bool()>& stop = {},
                                          uint64_t maxBytes = kMaxStreamBytes);
  ~StreamCopy();
  StreamCopy(const StreamCopy&) = delete;
  StreamCopy& operator=(const StreamCopy&) = delete;

  // Opens the copy while this object lives ("/proc/self/fd/N").
  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }

 private:
  StreamCopy(int fd, uint64_t size);
  int fd_;
  uint64_t size_;
  std::string path_;
};

}  // namespace textoril
