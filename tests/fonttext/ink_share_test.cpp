#include "fonttext/ink_share.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace textoril {
namespace {

constexpr int64_t kUnits = 65536;  // advances in 1/65536 px, as the width table holds them

// A coverage bitmap with padding at each row's end that must never be read as ink.
struct Bitmap {
  int32_t width;
  int32_t height;
  int32_t padding;
  std::vector<uint8_t> bytes;

  Bitmap(int32_t w, int32_t h, uint8_t fill, int32_t pad = 3) : width(w), height(h), padding(pad) {
    bytes.assign(static_cast<size_t>((w + pad) * h), 0xFF);
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t c = 0; c < w; ++c) bytes[static_cast<size_t>(r * (w + pad) + c)] = fill;
    }
  }
  GlyphCoverage view(int32_t left = 0, int32_t top = 0) const {
    return GlyphCoverage{width, height, width + padding, bytes.data(), left, top};
  }
  // The same rows seen bottom row first in memory, walked with a negative stride.
  GlyphCoverage upwardView() const {
    return GlyphCoverage{width, height, -(width + padding),
                         bytes.data() + static_cast<ptrdiff_t>((height - 1) * (width + padding)), 0, 0};
  }
};

TEST(InkShare, CoverageOverCellArea) {
  const Bitmap full(7, 13, 255);
  const Bitmap half(3, 5, 51);  // 51/255 = 0.2 per pixel
  const Bitmap wide(12, 4, 255);
  struct Case {
    const char* what;
    GlyphCoverage glyph;
    int64_t advance;
    int32_t lineHeight;
    double share;
  };
  const Case cases[] = {
      {"a full block as large as the cell", full.view(), 7 * kUnits, 13, 1.0},
      {"padding bytes are not ink", half.view(), 5 * kUnits, 10, 0.2 * 15 / 50},
      {"rows stored bottom up", half.upwardView(), 5 * kUnits, 10, 0.2 * 15 / 50},
      {"a sub-pixel advance: 7.5 px", full.view(), 7 * kUnits + kUnits / 2, 13, 91.0 / (7.5 * 13)},
      // Ink beyond the advance and above the line is drawn too, so it counts.
      {"ink outside the cell", wide.view(-3, 20), 6 * kUnits, 2, 48.0 / 12},
      {"no advance: no cell", full.view(), 0, 13, 0.0},
      {"no line height", full.view(), 7 * kUnits, 0, 0.0},
      {"an empty bitmap", GlyphCoverage{0, 5, 0, nullptr, 0, 0}, 7 * kUnits, 13, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(inkShare(c.glyph, c.advance, kUnits, c.lineHeight), c.share) << c.what;
  }
  // Whole-pixel advances work with one unit per pixel.
  EXPECT_DOUBLE_EQ(inkShare(full.view(), 7, 1, 13), 1.0);
}

TEST(InkShare, MeasuresOnlyTheCodesAskedFor) {
  const Bitmap dense(4, 10, 255);
  const Bitmap light(2, 2, 255);
  std::map<int32_t, int> asked;
  const GlyphCoverageSource source = [&](int32_t code) -> std::optional<GlyphCoverage> {
    ++asked[code];
    if (code == ' ') return std::nullopt;  // draws nothing
    return code == '#' ? dense.view() : light.view();
  };
  std::array<int32_t, 256> advances{};
  advances.fill(4 * static_cast<int32_t>(kUnits));
  advances['.'] = 2 * static_cast<int32_t>(kUnits);
  const std::vector<int32_t> codes = {'#', '.', ' ', -1, 256};

  const std::array<double, 256> shares = measureInkShares(codes, advances, kUnits, 10, source);
  EXPECT_DOUBLE_EQ(shares['#'], 1.0);
  EXPECT_DOUBLE_EQ(shares['.'], 4.0 / 20);
  EXPECT_DOUBLE_EQ(shares[' '], 0.0);
  EXPECT_DOUBLE_EQ(shares['A'], 0.0);
  EXPECT_EQ(asked, (std::map<int32_t, int>{{' ', 1}, {'#', 1}, {'.', 1}}));
}

}  // namespace
}  // namespace textoril
