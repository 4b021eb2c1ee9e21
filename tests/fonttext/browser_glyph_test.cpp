// Draws lines of text with renderGlyph, each glyph at the running sum of the
// advances, and compares the picture with a screenshot of headless Chromium
// drawing the same lines: strike glyphs must match pixel for pixel, outline
// glyphs must put their ink in the same place.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fonttext/font_face.h"
#include "tests/fonttext/line_width_page.h"

namespace textoril {
namespace {

constexpr int kWidth = 640;
constexpr int kSlot = 40;  // px between the tops of the test lines

enum class Match {
  Exact,    // strike glyphs at whole pixels: pixel for pixel
  // Anti-aliased outlines: nearly the same pixels, the ink's centre within
  // half a pixel (the browser's rasteriser grades edges a little differently).
  Outline,
  // Strike glyphs behind a linear space, so at fractional positions: the
  // browser resamples the stored bitmaps there in a way renderGlyph only
  // approximates, so only the count of differing pixels is held.
  ShiftedStrike,
};

struct Sample {
  const char* family;
  double size;
  const char* text;  // ASCII
  Match match;
};

constexpr Sample kSamples[] = {
    {"Tahoma", 11, "HkM%:HamburgefontsivHkM%:Ohne_Leerzeichen", Match::Exact},
    {"Tahoma", 11, "Tahoma mit Leerzeichen: Hamburgefonts iv", Match::ShiftedStrike},
    {"Arial", 13, "The quick brown fox jumps over 1234567890", Match::Outline},
    {"DejaVu Sans", 12, "Hamburgefontsiv, WAVE; jumps (g,q)", Match::Outline},
    {"DejaVu Sans", 9, "Hamburgefontsiv, WAVE; jumps (g,q) 0123456789", Match::Outline},
    {"Tahoma", 14, "Ohne Strike: Hamburgefontsiv (g,q)", Match::Outline},
    {"Courier New", 13, "Liberation Mono (g,q) 0123456789", Match::Outline},
};

// 8-bit ink picture: 0 no ink, 255 full ink.
struct Ink {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[static_cast<size_t>(y * width + x)];
  }
};

bool readScreenshot(const std::string& path, Ink& ink) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return false;
  ink.width = static_cast<int>(image.width);
  ink.height = static_cast<int>(image.height);
  ink.pixels.resize(grey.size());
  for (size_t i = 0; i < grey.size(); ++i) ink.pixels[i] = static_cast<uint8_t>(255 - grey[i]);
  return true;
}

// The glyph positions the browser's rasteriser uses: outlines at the nearest
// quarter pixel, bitmaps at whole pixels (rounded the same way).
Ink drawLine(const FontFace& face, const std::string& text) {
  Ink ink;
  ink.width = kWidth;
  ink.height = kSlot;
  ink.pixels.assign(static_cast<size_t>(kWidth * kSlot), 0);
  int64_t pen = 0;  // 1/65536 px
  for (const char c : text) {
    const auto code = static_cast<uint8_t>(c);
    const int64_t quarter = kAdvanceUnitsPerPixel / 4;
    const int64_t snapped = (pen + quarter / 2) / quarter * quarter;
    const int whole = static_cast<int>(snapped / kAdvanceUnitsPerPixel);
    const GlyphImage glyph = face.renderGlyph(code, static_cast<int32_t>(snapped % kAdvanceUnitsPerPixel));
    for (int y = 0; y < glyph.height; ++y) {
      for (int x = 0; x < glyph.width; ++x) {
        const int px = whole + glyph.left + x;
        const int py = face.baseline() - glyph.top + y;
        if (px < 0 || py < 0 || px >= kWidth || py >= kSlot) continue;
        uint8_t& out = ink.pixels[static_cast<size_t>(py * kWidth + px)];
        const int a = glyph.coverage[static_cast<size_t>(y * glyph.width + x)];
        out = static_cast<uint8_t>(255 - (255 - out) * (255 - a) / 255);  // ink over ink
      }
    }
    pen += face.advance(code);
  }
  return ink;
}

struct Comparison {
  int dy = 0;                 // browser row offset that fits best
  int differingPixels = 0;    // after thresholding at half ink
  int inkPixels = 0;          // ours, thresholded
  double centroidShift = 0;   // horizontal, px
};

Comparison compare(const Ink& ours, const Ink& shot, int top) {
  // Only the stretch our line covers, with a margin.
  int right = 0;
  for (int y = 0; y < kSlot; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (ours.at(x, y) > 0) right = std::max(right, x);
    }
  }
  right = std::min(kWidth, right + 4);
  Comparison best;
  best.differingPixels = -1;
  for (int dy = -3; dy <= 3; ++dy) {
    Comparison c;
    c.dy = dy;
    double oursMass = 0, oursX = 0, shotMass = 0, shotX = 0;
    for (int y = 0; y < kSlot; ++y) {
      for (int x = 0; x < right; ++x) {
        const int a = ours.at(x, y);
        const int b = shot.at(x, top + y + dy);
        c.inkPixels += a >= 128;
        c.differingPixels += (a >= 128) != (b >= 128);
        oursMass += a;
        oursX += a * (x + 0.5);
        shotMass += b;
        shotX += b * (x + 0.5);
      }
    }
    c.centroidShift = oursMass > 0 && shotMass > 0 ? shotX / shotMass - oursX / oursMass : 1e9;
    if (best.differingPixels < 0 || c.differingPixels < best.differingPixels) best = c;
  }
  return best;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out.push_back(c);
  }
  return out;
}

TEST(BrowserGlyphs, GlyphsAreDrawnWhereAndAsTheBrowserDrawsThem) {
  std::vector<std::unique_ptr<FontFace>> faces;
  std::ostringstream page;
  page << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
          "<body style=\"margin:0;background:#fff\">\n";
  for (size_t i = 0; i < std::size(kSamples); ++i) {
    const Sample& sample = kSamples[i];
    const auto font = resolveFont({sample.family, sample.size, 400, false});
    ASSERT_TRUE(font);
    faces.push_back(FontFace::open(*font, sample.size));
    ASSERT_TRUE(faces.back());
    page << "<pre style=\"position:absolute;left:0;top:" << i * kSlot << "px;margin:0;color:#000;"
         << "font-family:'" << sample.family << "','" << font->family
         << "';font-size:" << sample.size << "px;line-height:" << faces.back()->lineHeight()
         << "px;white-space:pre;font-kerning:none;font-variant-ligatures:none\">" << escaped(sample.text)
         << "</pre>\n";
  }
  page << "</body></html>\n";

  const auto dir = std::filesystem::temp_directory_path() / ("textoril-glyphs-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "page.html") << page.str();
  const std::string shotPath = (dir / "shot.png").string();
  const std::string command = std::string(TEXTORIL_BROWSER_PAGE) + " screenshot " + (dir / "page.html").string() +
                              " " + shotPath + " " + std::to_string(kWidth) + "," +
                              std::to_string(kSlot * static_cast<int>(std::size(kSamples))) + " 120";
  std::string said;  // the reason when it cannot run
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
    status = pclose(pipe);
  }
  Ink shot;
  const bool read = readScreenshot(shotPath, shot);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "chromium is not installed; scripts/setup installs it";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != textoril::kBrowserCannotReadFontSetUp) << said;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "chromium failed: " << command;
  ASSERT_TRUE(read) << "no screenshot";

  for (size_t i = 0; i < std::size(kSamples); ++i) {
    const Sample& sample = kSamples[i];
    SCOPED_TRACE(std::string(sample.family) + ": " + sample.text);
    const Ink ours = drawLine(*faces[i], sample.text);
    const Comparison c = compare(ours, shot, static_cast<int>(i) * kSlot);
    std::printf("%-12s %-44s rows %+d, %d of %d ink pixels differ, ink centre off by %.3f px\n",
                sample.family, sample.text, c.dy, c.differingPixels, c.inkPixels,
                c.centroidShift);
    ASSERT_GT(c.inkPixels, 0);
    EXPECT_EQ(c.dy, 0);  // the baseline where the browser puts it
    if (sample.match == Match::Exact) {
      EXPECT_EQ(c.differingPixels, 0);
    } else {
      EXPECT_LE(c.differingPixels, c.inkPixels / 8);
    }
    if (sample.match != Match::ShiftedStrike) {
      EXPECT_LE(std::abs(c.centroidShift), 0.5);
    }
  }
}

}  // namespace
}  // namespace textoril
