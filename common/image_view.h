// A picture as the engine reads it, without owning it. Header-only and free of
// anything else of the project: the picture slot hands one out, the engine reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textoril {

// Where row y starts, in bytes from the first row's memory, in rows `stride`
// bytes apart of which all are kept (ringRows 0) or a ring of ringRows.
inline size_t rowOffset(int32_t y, size_t stride, int32_t ringRows) {
  return static_cast<size_t>(ringRows > 0 ? y % ringRows : y) * stride;
}

// Rows top first, `stride` bytes apart; pixels blue, green, red (and a fourth,
// unused byte at 32 bits per pixel). bitsPerPixel is 24 or 32.
// A picture streamed through a one-shot conversion keeps only a ring of its
// rows: with ringRows > 0, row y lies at data + (y % ringRows) * stride, and
// only the rows the producer and the reader agreed on are there.
struct ImageView {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  int32_t bitsPerPixel = 0;
  int32_t ringRows = 0;  // 0: every row is kept

  const uint8_t* row(int32_t y) const { return data + rowOffset(y, stride, ringRows); }
};

}  // namespace textoril
