/*
 * Checks the size arithmetic behind a picture and the life of its memory. pictureByteSize is
 * tested with plain numbers up to the overflow edge, then Picture itself is allocated, refused,
 * released and moved. Sizes are picked to reach both small heap blocks and large mapped ones,
 * since the two are obtained and given back differently.
 */
#include "imageio/picture.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "common/checked_size.h"

namespace textoril {
namespace {

constexpr size_t kMax = std::numeric_limits<size_t>::max();

struct SizeCase {
  const char* name;
  size_t width;
  size_t height;
  int bits;
  bool ok;
  size_t bytes;
};

TEST(PictureByteSize, StrideRoundingDepthsAndOverflow) {
  // Rows round up to a multiple of 4: 5 pixels of 3 bytes are 15, stored as 16. The overflow rows
  // hit three separate steps. (kMax / 3 + 1) * 3 wraps at once; kMax / 3 * 3 is exactly kMax, so
  // only the rounding wraps; and 2^32 * 4 fits as a stride but times 2^31 gives 2^65.
  const SizeCase cases[] = {
      {"24-bit rows pad to 4 bytes", 5, 3, 24, true, 16 * 3},
      {"24-bit row already aligned", 4, 2, 24, true, 12 * 2},
      {"32-bit rows never pad", 5, 3, 32, true, 20 * 3},
      {"largest allowed picture", 32767, 32767, 32, true, size_t{32767} * 4 * 32767},
      {"other depth refused", 5, 3, 16, false, 0},
      {"stride overflows", kMax / 3 + 1, 1, 24, false, 0},
      {"stride rounding overflows", kMax / 3, 1, 24, false, 0},
      {"product overflows", size_t{1} << 32, size_t{1} << 31, 32, false, 0},
  };
  for (const SizeCase& c : cases) {
    // A marker no valid size can equal, as sizes are multiples of 4. A refused call must leave it
    // unchanged.
    size_t bytes = 7;
    EXPECT_EQ(pictureByteSize(c.width, c.height, c.bits, bytes), c.ok) << c.name;
    EXPECT_EQ(bytes, c.ok ? c.bytes : 7) << c.name;
  }
}

TEST(Picture, AllocateMakesZeroFilledRowsWithPaddedStride) {
  for (const int32_t side : {3, 1000}) {  // calloc'd and mapped sizes
    Picture picture;
    ASSERT_TRUE(picture.allocate(side, side, 24));
    EXPECT_EQ(picture.stride(), (static_cast<size_t>(side) * 3 + 3) / 4 * 4);
    // Runs over the whole stride, so padding is checked too: side 3 has 9 pixel bytes in a 12-byte
    // row, side 1000 has 3000 and no padding.
    for (int32_t y = 0; y < side; ++y) {
      for (size_t x = 0; x < picture.stride(); ++x) ASSERT_EQ(picture.row(y)[x], 0) << y << "," << x;
    }
    picture.row(side - 1)[picture.stride() - 1] = 1;  // the last byte is ours to write
  }
}

TEST(Picture, AllocateRefusesBadSidesAndDepthsAndLeavesItEmpty) {
  const struct {
    int32_t width, height, bits;
  } refused[] = {{0, 5, 24}, {5, 0, 24}, {-1, 5, 24}, {32768, 1, 24}, {1, 32768, 32}, {5, 5, 16}, {5, 5, 8}};
  for (const auto& c : refused) {
    Picture picture;
    // Starts from a valid picture, so a refused allocate must also drop what was there before.
    ASSERT_TRUE(picture.allocate(2, 2, 32));
    EXPECT_FALSE(picture.allocate(c.width, c.height, c.bits)) << c.width << "x" << c.height << "@" << c.bits;
    EXPECT_TRUE(picture.empty());
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
  }
}

// Releasing a picture must give back its own memory only. New mappings are
// placed just below the previous one, so a guard mapped first ends up right
// above the picture's; guards of varying length vary the picture's alignment.
TEST(Picture, ReleaseLeavesNeighbouringMappingsAlone) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t shift = 0; shift < (size_t{2} << 20); shift += 128 << 10) {
    for (int32_t height = 250; height < 800; height += 50) {  // 1.0 to 3.2 MB
      const size_t guardBytes = (size_t{8} << 20) + shift;
      void* guard = mmap(nullptr, guardBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(guard, MAP_FAILED);
      {
        // The inner scope destroys the picture, and so releases its memory, before the guard is
        // examined.
        Picture picture;
        ASSERT_TRUE(picture.allocate(1000, height, 32));
        picture.row(height - 1)[3999] = 1;
      }
      unsigned char resident[1];
      // mincore fails if the page is not mapped, so a result of 0 shows that the guard's lowest
      // page, the one nearest the picture, survived. The residency byte itself is not looked at.
      EXPECT_EQ(mincore(guard, page, resident), 0) << "shift " << shift << " height " << height;
      munmap(guard, guardBytes);
    }
  }
}

TEST(Picture, MoveHandsOverTheRows) {
  Picture a;
  ASSERT_TRUE(a.allocate(600, 600, 32));  // big enough to be mapped
  a.row(599)[2399] = 42;
  Picture b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.row(599)[2399], 42);
  Picture c;
  // Gives the target rows of its own, so move assignment has to replace an existing picture, not
  // just fill an empty one.
  ASSERT_TRUE(c.allocate(1, 1, 24));
  c = std::move(b);
  EXPECT_EQ(c.width(), 600);
  EXPECT_EQ(c.row(599)[2399], 42);
}

}  // namespace
}  // namespace textoril
