// Writing the character pictures: standard output, or whole files that
// appear only once complete.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace textoril {

// Writes every byte to the descriptor, in pieces, asking `stop` between them.
// Cancelled when `stop` answered true (nothing was left behind); otherwise
// not OK with the system's reason.
Status writeAll(int fd, std::string_view bytes, const std::function<bool()>& stop);

// Writes `bytes` to a new file beside `path` and renames it to `path` once
// complete, so `path` holds either its old content or all of the new one.
// The file gets the usual permissions (0666 less the umask). On a failure or
// a stop the temporary file is removed.
Status writeFileAtomically(const std::string& path, std::string_view bytes, const std::function<bool()>& stop);

}  // namespace textoril
