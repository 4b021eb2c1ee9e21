#include "imageio/bitmap_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "common/translation.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kOldHeader = 12;     // 16-bit sides, 3-byte palette entries
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kMasksHeader = 52;   // red, green, blue masks follow the 40 bytes
constexpr uint32_t kAlphaMasksHeader = 56;
constexpr uint32_t kOs2Header = 64;
constexpr uint32_t kV4Header = 108;
constexpr uint32_t kV5Header = 124;

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3 };

constexpr char kFormat[] = "BMP";
// A run of one index is two bytes for up to 255 pixels.
constexpr uint64_t kRunLengthPixelsPerByte = 128;

uint32_t le16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | (at[1] << 8)); }
uint32_t le32(const uint8_t* at) { return le16(at) | (le16(at + 2) << 16); }

// A read position in the file's bytes that never goes past their end.
class Cursor {
 public:
  Cursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  size_t position() const { return position_; }
  bool atEnd() const { return position_ >= size_; }
  void seek(size_t position) { position_ = std::min(position, size_); }
  bool get(uint8_t& out) {
    if (position_ >= size_) return false;
    out = bytes_[position_++];
    return true;
  }
  // Copies up to `count` bytes; answers how many there were.
  size_t read(uint8_t* out, size_t count) {
    const size_t n = std::min(count, size_ - position_);
    if (n > 0) std::memcpy(out, bytes_ + position_, n);
    position_ += n;
    return n;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
};

// One colour channel of a bit-field pixel: masked, shifted down, then scaled
// by 256 / (its largest value + 1), so a 5-bit channel's 31 becomes 248 and
// channels of 8 bits or more keep their low 8 bits after scaling (wider ones,
// whose factor is 0, read as 0).
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t scale = 0;

  // False for a mask whose largest value has no successor (all 32 bits set).
  static bool of(uint32_t mask, Channel& out) {
    out.mask = mask;
    out.shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++out.shift;
    }
    if (mask == 0xFFFFFFFFu) return false;
    out.scale = 256 / (mask + 1);
    return true;
  }
  uint32_t from(uint32_t pixel) const { return (((pixel & mask) >> shift) * scale) & 0xFF; }
};

// An ARGB value: alpha in the top byte, then red, green, blue.
constexpr uint32_t argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (a << 24) | (r << 16) | (g << 8) | b; }

void putPixel(uint8_t* at, uint32_t value, int bitsPerPixel) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  if (bitsPerPixel == 32) at[3] = static_cast<uint8_t>(value >> 24);
}

// What the headers say, checked.
struct Layout {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // positive
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kRgb;
  bool alphaInRgb = false;  // 32 bits, no compression, alpha mask 0xFF000000 in a 108- or 124-byte header
  uint32_t coloursUsed = 0;
  std::array<uint32_t, 4> masks = {};  // red, green, blue, alpha
  size_t paletteStart = 0;
  int paletteEntryBytes = 4;
  int64_t pixelOffset = -1;  // from the file header; -1 when there is none
};

bool validDepthAndCompression(int bits, uint32_t compression) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  return compression == kRgb || (bits == 4 && compression == kRle4) || (bits == 8 && compression == kRle8) ||
         ((bits == 16 || bits == 32) && compression == kBitfields);
}

// Headers of the sizes below carry the 40-byte fields; any other size is read
// as the old 12-byte header (16-bit sides, no compression), as the toolkit
// that read these files before did. The 52- and 56-byte headers are the
// front of the 108-byte one.
bool readFileLayout(const uint8_t* bytes, size_t size, Layout& out) {
  if (size < kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  out.pixelOffset = static_cast<int32_t>(le32(bytes + 10));
  const uint8_t* info = bytes + kFileHeaderSize;
  const uint32_t headerSize = le32(info);
  out.headerSize = headerSize;
  const bool shortV4 = headerSize == kMasksHeader || headerSize == kAlphaMasksHeader;
  const bool fullFields = headerSize == kInfoHeader || shortV4 || headerSize == kOs2Header ||
                          headerSize == kV4Header || headerSize == kV5Header;
  uint32_t planes = 0;
  if (fullFields) {
    if (size < kFileHeaderSize + kInfoHeader) return false;
    out.width = static_cast<int32_t>(le32(info + 4));
    out.height = static_cast<int32_t>(le32(info + 8));
    planes = le16(info + 12);
    out.bits = static_cast<int>(le16(info + 14));
    out.compression = le32(info + 16);
    out.coloursUsed = le32(info + 32);
  } else {
    if (size < kFileHeaderSize + kOldHeader) return false;
    out.width = static_cast<int16_t>(le16(info + 4));
    out.height = static_cast<int16_t>(le16(info + 6));
    planes = le16(info + 8);
    out.bits = static_cast<int>(le16(info + 10));
    out.paletteEntryBytes = headerSize == kOldHeader ? 3 : 4;
  }
  if (planes != 1 || !validDepthAndCompression(out.bits, out.compression)) return false;
  if (out.width <= 0 || out.height == 0 || out.height == INT32_MIN) return false;
  out.topDown = out.height < 0;
  out.height = out.topDown ? -out.height : out.height;
  const bool v4Fields = headerSize == kV4Header || headerSize == kV5Header;
  // Nothing after the header's fields is no picture.
  const size_t fieldsEnd =
      kFileHeaderSize + (v4Fields || shortV4 ? headerSize : (fullFields ? kInfoHeader : kOldHeader));
  if (size <= fieldsEnd) return false;

  if (shortV4) {
    // Masks right after the 40 bytes (alpha only in the 56-byte header),
    // then the palette; the pixels may not start inside the header.
    const size_t end = kFileHeaderSize + headerSize;
    if (size < end || le32(bytes + 10) < end) return false;
    for (size_t i = 0; i < (headerSize - kInfoHeader) / 4; ++i) out.masks[i] = le32(info + kInfoHeader + 4 * i);
    out.paletteStart = end;
  } else if (v4Fields) {
    // Masks, alpha mask, colour space, end points and gammas (68 bytes after
    // the 40), then in the 124-byte header four more fields, the last zero.
    size_t end = kFileHeaderSize + kInfoHeader + 68;
    if (headerSize == kV5Header) end += 16;
    if (size < end) return false;
    if (headerSize == kV5Header && le32(bytes + end - 4) != 0) return false;
    for (size_t i = 0; i < 4; ++i) out.masks[i] = le32(info + kInfoHeader + 4 * i);
    out.paletteStart = end;
    out.alphaInRgb = out.compression == kRgb && out.bits == 32 && out.masks[3] == 0xFF000000u;
  } else if (out.compression == kBitfields) {
    const size_t start = kFileHeaderSize + headerSize;
    if (size < start + 12) return false;
    for (size_t i = 0; i < 3; ++i) out.masks[i] = le32(bytes + start + 4 * i);
    out.paletteStart = start + 12;
  } else {
    out.paletteStart = kFileHeaderSize + headerSize;
  }
  return true;
}

// Row bytes in the file for `width` pixels of `bits` bits, padded to 4 bytes.
size_t storedRowBytes(int64_t width, int bits) { return static_cast<size_t>((width * bits + 31) / 32 * 4); }

// The picture rows in file order: bottom row first unless the file is top-down.
class RowOrder {
 public:
  RowOrder(int32_t height, bool topDown) : height_(height), topDown_(topDown) {}
  int32_t pictureRow(int32_t storedRow) const { return topDown_ ? storedRow : height_ - 1 - storedRow; }

 private:
  int32_t height_;
  bool topDown_;
};

// Run-length coded indexes (8 or 4 bits) into `indexes`: `height` rows of
// `pitch` bytes, the last row first as the file stores them (so stored row y
// is row height - 1 - y). A run is cut where it would pass the end of the
// first stored row's pixels; in later rows it may run on into the rows after
// it, as the reader that read these files before did. A damaged stream
// stops; false only where an absolute run is cut short in 8-bit files, which
// fails the whole load.
bool decodeRunLength(Cursor& in, int bits, int32_t width, int32_t height, size_t pitch,
                     std::vector<uint8_t>& indexes) {
  const size_t h = static_cast<size_t>(height);
  const size_t w = static_cast<size_t>(width);
  const size_t end = (h - 1) * pitch + w;
  size_t x = 0;
  size_t y = 0;
  size_t at = (h - 1) * pitch;
  const auto fits = [&](size_t count) { return at + count > end ? end - at : count; };
  while (y < h) {
    uint8_t count = 0;
    if (!in.get(count)) break;
    if (count != 0) {  // a run of one value (two alternating nibbles in 4-bit files)
      const size_t n = fits(count);
      uint8_t value = count;  // a stream that ends here repeats the count
      in.get(value);
      for (size_t i = 0; i < n; ++i) {
        indexes[at + i] = bits == 8 ? value : static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F);
      }
      at += n;
      x += n;
      continue;
    }
    uint8_t code = 0;
    if (!in.get(code) || code == 1) break;  // end of picture
    if (code == 0) {  // end of row
      x = 0;
      ++y;
      at = y < h ? (h - y - 1) * pitch : 0;
    } else if (code == 2) {  // move right and up
      uint8_t dx = 0;
      uint8_t dy = 0;
      in.get(dx);
      in.get(dy);
      x += dx;
      y += dy;
      if (x >= w) x = w - 1;
      if (y >= h) y = h - 1;
      at = (h - y - 1) * pitch + x;
    } else {  // `code` values as they are
      const size_t n = fits(code);
      if (bits == 8) {
        if (in.read(&indexes[at], n) != n) return false;
        if (n & 1) {
          uint8_t pad = 0;
          in.get(pad);
        }
      } else {
        uint8_t pair = code;
        for (size_t i = 0; i + 1 < n; i += 2) {
          in.get(pair);
          indexes[at + i] = pair >> 4;
          indexes[at + i + 1] = pair & 0x0F;
        }
        if (n & 1) {
          in.get(pair);
          indexes[at + n - 1] = pair >> 4;
        }
        if (((n & 3) + 1) & 2) {
          uint8_t pad = 0;
          in.get(pad);
        }
      }
      at += n;
      x += n;
    }
  }
  return true;
}

bool decodePalettePicture(Cursor& in, const Layout& layout, std::vector<uint32_t>& palette, Picture& slot) {
  const int32_t width = layout.width;
  const int32_t height = layout.height;
  const RowOrder order(height, layout.topDown);
  // Indexes beyond the palette stand for black, except that a 1-bit
  // picture's index 1 is white when its palette lacks it.
  if (layout.bits == 1 && palette.size() < 2) {
    palette.resize(1, argb(0, 0, 0, 0xFF));
    palette.push_back(argb(0xFF, 0xFF, 0xFF, 0xFF));
  }
  palette.resize(256, argb(0, 0, 0, 0xFF));
  const auto writeRow = [&](int32_t storedRow, const uint8_t* indexes) {
    uint8_t* out = slot.row(order.pictureRow(storedRow));
    for (int32_t x = 0; x < width; ++x) putPixel(out + 4 * static_cast<size_t>(x), palette[indexes[x]], 32);
  };
  std::vector<uint8_t> indexes;
  if (layout.compression == kRle8 || layout.compression == kRle4) {
    const size_t pitch = (static_cast<size_t>(width) + 3) / 4 * 4;
    indexes.assign(pitch * static_cast<size_t>(height), 0);
    if (!decodeRunLength(in, layout.bits, width, height, pitch, indexes)) return false;
    for (int32_t row = 0; row < height; ++row) writeRow(height - 1 - row, &indexes[static_cast<size_t>(row) * pitch]);
    return true;
  }
  // Rows the file does not hold keep index 0; a row cut short in 1- and
  // 8-bit files keeps the bytes it has, in 4-bit files it is dropped.
  const size_t rowBytes = storedRowBytes(width, layout.bits);
  std::vector<uint8_t> stored(rowBytes);
  indexes.assign(static_cast<size_t>(width), 0);
  int32_t y = 0;
  for (; y < height; ++y) {
    std::fill(stored.begin(), stored.end(), uint8_t{0});
    const size_t got = in.read(stored.data(), rowBytes);
    if (got < rowBytes && layout.bits == 4) break;
    for (int32_t x = 0; x < width; ++x) {
      const size_t ux = static_cast<size_t>(x);
      if (layout.bits == 8) indexes[ux] = stored[ux];
      else if (layout.bits == 4) indexes[ux] = (ux % 2 == 0) ? stored[ux / 2] >> 4 : stored[ux / 2] & 0x0F;
      else indexes[ux] = (stored[ux / 8] >> (7 - ux % 8)) & 1;
    }
    writeRow(y, indexes.data());
    if (got < rowBytes) {
      ++y;
      break;
    }
  }
  std::fill(indexes.begin(), indexes.end(), uint8_t{0});
  for (; y < height; ++y) writeRow(y, indexes.data());
  return true;
}

float refinedReciprocal(float value) {
#if defined(__SSE__)
  const __m128 v = _mm_set_ss(value);
  __m128 r = _mm_rcp_ss(v);
  r = _mm_sub_ss(_mm_add_ss(r, r), _mm_mul_ss(r, _mm_mul_ss(r, v)));
  return _mm_cvtss_f32(r);
#else
  return 1.0f / value;
#endif
}

// An ARGB value multiplied by its alpha and divided again, as a toolkit that
// keeps colours premultiplied does it: the product over 255 by the usual
// shift approximation ((t + t/256 + 128) / 256), the quotient in single
// precision as the product with 255 / alpha, halves rounded to even, where
// 1 / alpha is the processor's quick reciprocal refined by one Newton step
// (what such a toolkit's vector code computes on the same processor). Colours of faint pixels lose their low bits; transparent ones are 0.
uint32_t throughPremultiplied(uint32_t value) {
  const uint32_t a = value >> 24;
  if (a == 0xFF) return value;
  if (a == 0) return 0;
  const float scale = refinedReciprocal(static_cast<float>(a)) * 255.0f;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t product = ((value >> shift) & 0xFF) * a;
    const uint32_t premultiplied = (product + (product >> 8) + 0x80) >> 8;
    const float restored = std::nearbyint(static_cast<float>(premultiplied) * scale);
    out |= std::min<uint32_t>(255, static_cast<uint32_t>(restored)) << shift;
  }
  return out;
}

bool decodeTrueColourPicture(Cursor& in, const Layout& layout, Picture& slot) {
  std::array<Channel, 4> channels;
  bool alpha = false;
  std::array<uint32_t, 4> masks = {0xFF0000, 0xFF00, 0xFF, 0};
  if (layout.compression == kBitfields) {
    masks = layout.masks;
    alpha = layout.masks[3] != 0;
  } else if (layout.bits == 16) {
    masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (layout.alphaInRgb) {
    masks[3] = 0xFF000000u;
    alpha = true;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (!Channel::of(masks[i], channels[i])) return false;
  }
  const int bitsPerPixel = slot.bitsPerPixel();
  const int bytesIn = layout.bits / 8;
  const size_t rowBytes = storedRowBytes(layout.width, layout.bits);
  const RowOrder order(layout.height, layout.topDown);
  std::vector<uint8_t> stored(rowBytes);
  for (int32_t y = 0; y < layout.height; ++y) {
    if (in.read(stored.data(), rowBytes) != rowBytes) break;  // a row cut short stays black
    uint8_t* out = slot.row(order.pictureRow(y));
    if (layout.bits == 24 && bitsPerPixel == 24) {  // the stored bytes are the picture's
      std::memcpy(out, stored.data(), static_cast<size_t>(layout.width) * 3);
      continue;
    }
    const uint8_t* at = stored.data();
    for (int32_t x = 0; x < layout.width; ++x, at += bytesIn) {
      uint32_t value = at[0] | (static_cast<uint32_t>(at[1]) << 8);
      if (bytesIn > 2) value |= static_cast<uint32_t>(at[2]) << 16;
      if (bytesIn > 3) value |= static_cast<uint32_t>(at[3]) << 24;
      const uint32_t a = alpha ? channels[3].from(value) : 0xFF;
      putPixel(out + static_cast<size_t>(x) * static_cast<size_t>(bitsPerPixel / 8),
               argb(channels[0].from(value), channels[1].from(value), channels[2].from(value), a), bitsPerPixel);
    }
  }
  return true;
}

Status decodeBitmapFileOrThrow(const uint8_t* bytes, size_t size, Picture& slot) {
  Layout layout;
  if (!readFileLayout(bytes, size, layout)) return pictureDamaged(kFormat, translate("Dateikopf unbekannt oder unvollständig"));
  if (Status sides = checkPictureSize(kFormat, layout.width, layout.height); !sides) return sides;
  Cursor in(bytes, size);
  in.seek(layout.paletteStart);

  std::vector<uint32_t> palette;
  if (layout.bits <= 8) {
    const uint32_t colours = layout.coloursUsed != 0 ? layout.coloursUsed : (1u << layout.bits);
    if (colours > 256) return pictureDamaged(kFormat, translate("Farbtabelle zu groß"));
    for (uint32_t i = 0; i < colours; ++i) {
      uint8_t entry[4] = {};
      const size_t entryBytes = static_cast<size_t>(layout.paletteEntryBytes);
      // A palette with no pixels after it.
      if (in.read(entry, entryBytes) != entryBytes || in.atEnd()) return pictureWithoutPixels(kFormat);
      palette.push_back(argb(entry[2], entry[1], entry[0], 0xFF));
    }
  }
  // The pixels start at the file header's offset when that lies ahead (for
  // the short 108-byte headers only when it lies inside the file: they were
  // read from a copy that could not be searched past its end).
  const bool shortV4 = layout.headerSize == kMasksHeader || layout.headerSize == kAlphaMasksHeader;
  if (layout.pixelOffset >= 0 && static_cast<uint64_t>(layout.pixelOffset) > in.position() &&
      !(shortV4 && static_cast<uint64_t>(layout.pixelOffset) > size)) {
    in.seek(static_cast<size_t>(layout.pixelOffset));
  }
  // The declared sides are believed only as far as the pixel data could fill them.
  const uint64_t pixels = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height);
  const uint64_t dataBytes = size - in.position();
  const bool runLength = layout.compression == kRle8 || layout.compression == kRle4;
  const bool backed =
      runLength ? dataCouldFill(pixels, pixels, dataBytes, kRunLengthPixelsPerByte)
                : dataCouldFill(pixels, storedRowBytes(layout.width, layout.bits) * static_cast<uint64_t>(layout.height),
                                dataBytes, kUncompressedCutRatio);
  if (!backed) return pictureDataTooShort(kFormat, layout.width, layout.height);
  if (dataBytes == 0) return pictureWithoutPixels(kFormat);
  const int bitsPerPixel = layout.bits <= 8 || layout.bits == 32 ? 32 : 24;
  if (!slot.allocate(layout.width, layout.height, bitsPerPixel)) return Status::OutOfMemory();
  const bool ok = layout.bits <= 8 ? decodePalettePicture(in, layout, palette, slot)
                                   : decodeTrueColourPicture(in, layout, slot);
  if (!ok) {
    slot.release();
    return pictureDamaged(kFormat, layout.bits <= 8 ? translate("Lauflängen-Daten abgeschnitten") : translate("Farbmasken ungültig"));
  }
  return Status::Ok();
}

bool decodeIconBitmapOrThrow(const uint8_t* bytes, size_t size, const IconEntrySize& entry, Picture& slot) {
  if (size < kInfoHeader) return false;
  const int32_t headerWidth = static_cast<int32_t>(le32(bytes + 4));
  const int32_t headerHeight = static_cast<int32_t>(le32(bytes + 8));
  const int headerBits = static_cast<int>(le16(bytes + 14));
  const int bits = headerBits != 0 ? headerBits : entry.bits;
  const uint32_t coloursUsed = le32(bytes + 32);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int32_t width = entry.width != 0 ? entry.width : headerWidth;
  const int32_t height = entry.height != 0 ? entry.height : headerHeight / 2;
  if (width <= 0 || height <= 0 || !pictureSizeAllowed(width, height)) return false;

  Cursor in(bytes, size);
  in.seek(kInfoHeader);  // the palette follows the 40 bytes whatever the header's size
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t colours = coloursUsed != 0 ? coloursUsed : (1u << bits);
    if (colours > 256) return false;
    for (uint32_t i = 0; i < colours; ++i) {
      uint8_t stored[4];
      if (in.read(stored, 4) != 4) return false;
      palette.push_back(argb(stored[2], stored[1], stored[0], 0xFF));
    }
    palette.resize(256, argb(0, 0, 0, 0xFF));
  }
  // Colour rows, bottom row first; any row cut short fails the image, so
  // nothing is made for sides the bytes cannot hold.
  const size_t rowBytes = storedRowBytes(width, bits);
  if (rowBytes * static_cast<uint64_t>(height) > size - std::min(size, in.position())) return false;
  if (!slot.allocate(width, height, 32)) return false;
  std::vector<uint8_t> stored(rowBytes);
  std::vector<uint32_t> colours(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = height - 1; y >= 0; --y) {
    if (in.read(stored.data(), rowBytes) != rowBytes) {
      slot.release();
      return false;
    }
    uint32_t* out = &colours[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int32_t x = 0; x < width; ++x) {
      const size_t ux = static_cast<size_t>(x);
      switch (bits) {
        case 1: out[ux] = palette[(stored[ux / 8] >> (7 - ux % 8)) & 1]; break;
        case 4: out[ux] = palette[ux % 2 == 0 ? stored[ux / 2] >> 4 : stored[ux / 2] & 0x0F]; break;
        case 8: out[ux] = palette[stored[ux]]; break;
        case 24: out[ux] = argb(stored[3 * ux + 2], stored[3 * ux + 1], stored[3 * ux], 0xFF); break;
        default: out[ux] = argb(stored[4 * ux + 2], stored[4 * ux + 1], stored[4 * ux], stored[4 * ux + 3]); break;
      }
    }
  }
  // True-colour images carry their own alpha (24-bit ones are opaque) and
  // their mask is not read. Partly transparent pixels keep what their colour
  // is worth once multiplied by their alpha and divided again, as a toolkit
  // that stores colours premultiplied hands them back.
  if (bits >= 24) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* out = slot.row(y);
      const uint32_t* row = &colours[static_cast<size_t>(y) * static_cast<size_t>(width)];
      for (int32_t x = 0; x < width; ++x) putPixel(out + 4 * static_cast<size_t>(x), throughPremultiplied(row[x]), 32);
    }
    return true;
  }
  // Palette images: a set mask bit makes its pixel transparent and black.
  const size_t maskBytes = storedRowBytes(width, 1);
  std::vector<uint8_t> mask(maskBytes);
  for (int32_t y = height - 1; y >= 0; --y) {
    if (in.read(mask.data(), maskBytes) != maskBytes) {
      slot.release();
      return false;
    }
    uint8_t* out = slot.row(y);
    const uint32_t* row = &colours[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int32_t x = 0; x < width; ++x) {
      const size_t ux = static_cast<size_t>(x);
      const bool transparent = (mask[ux / 8] >> (7 - ux % 8)) & 1;
      putPixel(out + 4 * ux, transparent ? 0 : row[ux], 32);
    }
  }
  return true;
}

}  // namespace

// Working memory (run-length rows, palette indexes) that cannot be had fails
// the load like a picture that cannot be made.
Status decodeBitmapFile(const uint8_t* bytes, size_t size, Picture& slot) {
  slot.release();
  try {
    return decodeBitmapFileOrThrow(bytes, size, slot);
  } catch (const std::bad_alloc&) {
    slot.release();
    return Status::OutOfMemory();
  }
}

bool decodeIconBitmap(const uint8_t* bytes, size_t size, const IconEntrySize& entry, Picture& slot) {
  slot.release();
  try {
    return decodeIconBitmapOrThrow(bytes, size, entry, slot);
  } catch (const std::bad_alloc&) {
    slot.release();
    return false;
  }
}

}  // namespace textoril
