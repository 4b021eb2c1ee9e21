// Reading whole files into memory for the decoders that work on a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace textoril {

// Reads `file` from its current position to its end into `out`. False on a
// read error or when the memory cannot be had.
bool readRestOfFile(std::FILE* file, std::vector<uint8_t>& out);

// Reads up to `count` bytes at `offset` of the file descriptor, without
// moving its position, going on after an interrupted or short read. Answers
// the bytes read: fewer than `count` only at the file's end or on an error.
size_t readAt(int fd, void* buffer, size_t count, uint64_t offset);

// Size of the open file in bytes, or -1 when it cannot be told.
int64_t fileSize(std::FILE* file);

}  // namespace textoril
