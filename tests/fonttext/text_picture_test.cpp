// The drawn character picture: glyphs at the running sum of the advances (no
// drift along a long line), rows at the line height, and nothing drawn for
// blanks.
#include "fonttext/text_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fonttext/measuring_face.h"

namespace textoril {
namespace {

// Ink-weighted centre of each run of inked columns in one band of rows.
std::vector<double> stemCentres(const GreyPicture& picture, int top, int bottom) {
  std::vector<double> centres;
  double weight = 0;
  double moment = 0;
  for (int x = 0; x <= picture.width; ++x) {
    double column = 0;
    for (int y = top; x < picture.width && y < bottom; ++y) {
      column += 255 - picture.pixels[static_cast<size_t>(y * picture.width + x)];
    }
    if (column > 0) {
      weight += column;
      moment += column * x;
    } else if (weight > 0) {
      centres.push_back(moment / weight);
      weight = moment = 0;
    }
  }
  return centres;
}

TEST(TextPicture, LongLinesKeepPaceWithTheSumOfTheAdvances) {
  // "l" is a single stem; DejaVu Sans 12 px lays it out at a fractional advance
  // (about 3.3 px) under the default hinting, so rounding per glyph would drift.
  const auto font = openMeasuringFace(MeasuringFaceRequest{"DejaVu Sans", 9, false, false, 96.0});
  ASSERT_TRUE(font);
  const int32_t advance = font->table.advanceWidth['l'];
  const std::string line(300, 'l');
  const std::string text = line + "\r\n" + "\r\n" + line + "\r\n";
  const GreyPicture picture = drawTextPicture(text, font->table, *font->face);

  const int lineHeight = font->table.lineHeight;
  EXPECT_EQ(picture.height, 3 * lineHeight);
  EXPECT_EQ(picture.width, static_cast<int>((300 * static_cast<int64_t>(advance) + 65535) / 65536));
  for (const int row : {0, 2}) {
    SCOPED_TRACE(row);
    const std::vector<double> centres = stemCentres(picture, row * lineHeight, (row + 1) * lineHeight);
    ASSERT_EQ(centres.size(), 300u);
    const double offset = centres.front();
    for (size_t k = 0; k < centres.size(); ++k) {
      const double expected = offset + static_cast<double>(k) * advance / 65536.0;
      // Pens snap to quarter pixels; the stems' shape varies a little with it.
      ASSERT_NEAR(centres[k], expected, 0.4) << "stem " << k;
    }
  }
  // The empty row in between holds no ink.
  for (int y = lineHeight; y < 2 * lineHeight; ++y) {
    for (int x = 0; x < picture.width; ++x) ASSERT_EQ(picture.pixels[static_cast<size_t>(y * picture.width + x)], 255);
  }
}

TEST(TextPicture, BlankTextIsAWhitePictureOfItsRows) {
  const auto font = openMeasuringFace(MeasuringFaceRequest{"Tahoma", 8, false, false, 96.0});
  ASSERT_TRUE(font);
  for (const std::string& text : {std::string(""), std::string("\r\n\r\n"), std::string("   \xA0  \r\n")}) {
    const GreyPicture picture = drawTextPicture(text, font->table, *font->face);
    EXPECT_GE(picture.width, 1);
    EXPECT_GE(picture.height, 1);
    for (const uint8_t pixel : picture.pixels) ASSERT_EQ(pixel, 255);
  }
}

// The colour picture is the grey one in colour: black glyphs on white give
// the very grey levels, white glyphs on black their negative, and a glyph in
// one colour covers the white with that colour only.
TEST(TextPicture, ColourPictureIsTheGreyPictureInColour) {
  const auto font = openMeasuringFace(MeasuringFaceRequest{"DejaVu Sans", 9, false, false, 96.0});
  ASSERT_TRUE(font);
  const std::string text = "@#W%mA&8\r\n\r\n l;_MW@\r\n";
  const GreyPicture grey = drawTextPicture(text, font->table, *font->face);
  const std::vector<uint16_t> red(text.size(), 0xF00);
  const struct {
    const char* name;
    const std::vector<uint16_t>* colours;
    bool dark;
  } cases[] = {{"black on white", nullptr, false}, {"white on black", nullptr, true}, {"red on white", &red, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbPicture colour = drawColourTextPicture(text, font->table, *font->face, c.colours, c.dark);
    ASSERT_EQ(colour.width, grey.width);
    ASSERT_EQ(colour.height, grey.height);
    for (size_t i = 0; i < grey.pixels.size(); ++i) {
      const int g = grey.pixels[i];
      const uint8_t* rgb = &colour.pixels[i * 3];
      if (c.colours != nullptr) {
        ASSERT_EQ(rgb[0], 255) << "pixel " << i;
        ASSERT_EQ(rgb[1], rgb[2]);
        ASSERT_NEAR(rgb[1], g, 1) << "pixel " << i;
      } else {
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(rgb[k], c.dark ? 255 - g : g, 1) << "pixel " << i;
      }
    }
  }
}

}  // namespace
}  // namespace textoril
