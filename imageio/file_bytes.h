// Reading whole files into memory for the decoders that work on a copy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace textoril {

// Reads `file` from its current position to its end into `out`. False on a
// read error or when the memory cannot be had.
bool readRestOfFile(std::FILE* file, std::vector<uint8_t>& out);

// Size of the open file in bytes, or -1 when it cannot be told.
int64_t fileSize(std::FILE* file);

}  // namespace textoril
