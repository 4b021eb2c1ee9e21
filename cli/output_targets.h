// Where one run writes, checked before anything is written: no output may be
// one of the pictures read, nor the same file as another output of the run.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "common/status.h"

namespace textoril {

// The text's file for a picture: -o's file, NAME.txt (NAME.html) in
// --output-dir, or empty for standard output.
std::string textOutputFor(const ConvertOptions& options, const std::string& picturePath);

// OK, or invalidArgument with a German sentence naming both files. Files are
// the same when they are one file (device and inode, whatever names lead
// there, hard links included) or one new name; character devices (a
// terminal, /dev/null) may take several outputs.
Status checkOutputsApart(const ConvertOptions& options);

}  // namespace textoril
