// textoril-convert's pages that carry their font, as a whole program: the
// licence bits decide, --no-embed keeps today's page, the page, its font and
// the PNG of one run agree on one table, and --color and --background give
// each glyph its part of the picture's colour.
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <woff2/decode.h>
#include <woff2/output.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fonttext/windows1252.h"
#include "tests/support/file_bytes.h"
#include "tests/support/font_file_edit.h"
#include "tests/support/tool_run.h"

namespace {

// Advances are whole numbers of 1/65536 px, so sums along a row stay exact and compare without
// tolerance. FreeType's 16.16 linear advances use the same unit.
constexpr int64_t kUnitsPerPixel = 65536;

using textoril::test::runTool;
using textoril::test::ToolRun;

// Reads the output of --glyph-widths. The position of a line decides its code, not the number
// printed on it, and codes whose line is missing keep advance 0.
std::array<int64_t, 256> parseAdvances(const std::string& table) {
  std::array<int64_t, 256> advances{};
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // unit
  for (int code = 0; code < 256 && std::getline(lines, line); ++code) {
    const std::string value = line.substr(line.find(' ') + 1);
    const size_t dot = value.find('.');
    // Whole pixels and decimals are converted apart in integers, so no floating-point rounding
    // enters. "5.5" gives 5 x 65536 + 5 x 65536 / 10 = 360448.
    int64_t units = std::stoll(value.substr(0, dot)) * kUnitsPerPixel;
    if (dot != std::string::npos) {
      int64_t numerator = 0;
      int64_t power = 1;
      // Each character behind the dot counts as a digit, so the value has to end the line. Up to
      // 14 decimals fit, since 10^14 x 65536 is below 2^63.
      for (const char digit : value.substr(dot + 1)) {
        numerator = numerator * 10 + (digit - '0');
        power *= 10;
      }
      // Multiplied before dividing, as the plain quotient of two integers would be 0 for every
      // fraction.
      units += numerator * kUnitsPerPixel / power;
    }
    advances[static_cast<size_t>(code)] = units;
  }
  return advances;
}

// The widest advance is the length of one column when the stripe test measures its rows.
int64_t maxAdvanceOf(const std::array<int64_t, 256>& advances) {
  return *std::max_element(advances.begin(), advances.end());
}

// One glyph of a page: its Windows-1252 code and the colour the page paints
// it in (-1 for none: outside a coloured box, or a blank).
struct PageGlyph {
  // Also the index into the 256 advances.
  uint8_t code;
  // Packed as 0xRGB with four bits a channel, the value of the three hex digits in the page's
  // gradient.
  int colour;
};

// A coloured box's gradient as bands: each colour up to where the next one
// starts, in px from the box's left edge; the last one reaches on.
std::vector<std::pair<int, double>> bandsOf(const std::string& gradient) {
  // Bands keep the order of the gradient, and their ends have to rise for the search in
  // glyphsOfPage to work. For example "(90deg,#f00 12px,#0f0 12px 20px)" gives {0xf00, 12} and
  // {0x0f0, 1e300}.
  std::vector<std::pair<int, double>> bands;
  // Cut from the first opening to the last closing bracket, which also drops the quote that ends
  // the style attribute.
  std::string stops = gradient.substr(gradient.find('(') + 1);
  stops = stops.substr(0, stops.rfind(')'));
  std::istringstream list(stops);
  // Splitting at commas works because the colours are hex numbers and hold no comma of their own.
  for (std::string stop; std::getline(list, stop, ',');) {
    if (stop.empty() || stop[0] != '#') continue;  // the direction
    std::istringstream words(stop);
    std::string colour;
    words >> colour;
    double end = 1e300;
    // A stop may name its start and its end; the last position wins. std::stod stops at the unit,
    // so "12px" reads as 12.
    for (std::string position; words >> position;) end = std::stod(position);
    bands.emplace_back(std::stoi(colour.substr(1), nullptr, 16), end);
  }
  // A glyph whose middle lies at or past the last written stop still finds a colour this way.
  if (!bands.empty()) bands.back().second = 1e300;
  return bands;
}

// The page's <pre> as rows of glyphs, entities and UTF-8 read back; with the
// table's advances each glyph of a coloured box takes the gradient's colour
// at its middle.
std::vector<std::vector<PageGlyph>> glyphsOfPage(const std::string& page,
                                                 const std::array<int64_t, 256>* advances = nullptr) {
  // The search for the closing bracket starts at the tag itself, so its attributes may be of any
  // length.
  const size_t open = page.find('>', page.find("<pre "));
  const size_t close = page.find("</pre>");
  std::vector<std::vector<PageGlyph>> rows(1);
  // Bands and pen describe one box at a time: an opening tag replaces both and a closing tag
  // clears the bands, so boxes must not be nested.
  std::vector<std::pair<int, double>> bands;  // of the open box; empty outside one
  int64_t pen = 0;                            // from the open box's left edge
  const std::string boxStart = "<span style=\"background-image:";
  // Starts behind the bracket and one more character, taken to be the line break that HTML ignores
  // right after the opening tag. Each branch moves i on by itself.
  for (size_t i = open + 2; i < close;) {
    // Tags are tested before characters. A "<" that belongs to the text arrives as an entity and
    // cannot be mistaken for one.
    if (page.compare(i, boxStart.size(), boxStart) == 0) {
      const size_t end = page.find('>', i);
      bands = bandsOf(page.substr(i + boxStart.size(), end - i - boxStart.size()));
      pen = 0;
      i = end + 1;
      continue;
    }
    if (page.compare(i, 7, "</span>") == 0) {
      bands.clear();
      i += 7;
      continue;
    }
    char32_t cp = 0;
    if (page[i] == '&') {
      const size_t end = page.find(';', i);
      const std::string entity = page.substr(i, end + 1 - i);
      // Any entity other than the four named ones is read as an apostrophe.
      cp = entity == "&amp;" ? '&' : entity == "&lt;" ? '<' : entity == "&gt;" ? '>' : entity == "&quot;" ? '"' : '\'';
      i = end + 1;
    } else {
      const auto lead = static_cast<uint8_t>(page[i]);
      // The lead byte gives the length of the UTF-8 sequence, and 0x7F >> length keeps its payload
      // bits. E2 82 AC has length 3: 0xE2 & 0x0F is 2, then six bits from each further byte make
      // 0x20AC.
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      cp = length == 1 ? lead : lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<uint8_t>(page[i + k]) & 0x3F);
      i += length;
    }
    if (cp == '\n') {
      rows.emplace_back();
      continue;
    }
    int code = static_cast<int>(cp);
    // Up to 0xFF the code point is the code. Higher ones are looked up among 0x80 to 0x9F, so
    // 0x20AC becomes 0x80. The page must hold Windows-1252 characters only, because the code
    // indexes the advances below.
    for (int candidate = 0x80; cp > 0xFF && candidate < 0xA0; ++candidate) {
      if (textoril::windows1252CodePoint(static_cast<uint8_t>(candidate)) == cp) code = candidate;
    }
    int colour = -1;
    // Blanks and no-break blanks have no ink to colour and keep -1, as does every glyph when no
    // advances are given.
    if (!bands.empty() && advances != nullptr && code != ' ' && code != 0xA0) {
      // The middle is far from both edges of the glyph, so a slightly rounded stop does not move
      // it into the neighbouring band. At pen 10 px with an advance of 6 px it is 13 px, past a
      // band that ends at 12.
      const double middle = (static_cast<double>(pen) + (*advances)[static_cast<size_t>(code)] / 2.0) / kUnitsPerPixel;
      for (const auto& [bandColour, end] : bands) {
        // The first band that ends behind the middle is the right one; a middle exactly on a stop
        // belongs to the next band.
        if (middle < end) {
          colour = bandColour;
          break;
        }
      }
    }
    // Moved only after the colour is chosen, and for blanks too, since they take up room in the
    // box.
    if (advances != nullptr) pen += (*advances)[static_cast<size_t>(code)];
    rows.back().push_back({static_cast<uint8_t>(code), colour});
  }
  // A line break after the last row has opened one empty row too many. Empty rows further up stay.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// Collects six bits a character and gives out a byte once eight are there. "TWE=" brings 18 bits:
// the bytes 4D and 61, with two bits left over and dropped.
std::string base64Decoded(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    // Padding and line breaks fall outside the alphabet and add no bits.
    if (value < 0) continue;
    // Old bits run out at the top of the unsigned word without harm, as at most the lowest 12 are
    // still needed.
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    // At most six bits wait before a character is added, so one byte per character is enough and
    // no loop is needed.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The WOFF2 file in the page's @font-face; empty when there is none.
std::string carriedWoff2(const std::string& page) {
  const std::string start = "url(data:font/woff2;base64,";
  const size_t at = page.find(start);
  if (at == std::string::npos) return {};
  // Base64 has no closing bracket, so the first one ends the data.
  const size_t end = page.find(')', at);
  return base64Decoded(page.substr(at + start.size(), end - at - start.size()));
}

QString writePicture(const QTemporaryDir& dir, const QString& name, const QImage& image) {
  // Qt picks the file format from the ending of the name.
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path));
  return path;
}

// A private font set holding one copy of DejaVu Sans with the given fsType.
std::string fontSetWithFsType(const QTemporaryDir& dir, uint16_t fsType) {
  // Each fsType gets its own folder and cache, so the cases of one test cannot pick up each
  // other's font.
  const std::string folder = dir.filePath("fonts-" + QString::number(fsType)).toStdString();
  std::filesystem::create_directories(folder + "/cache");
  const std::optional<std::string> font =
      textoril::test::withFsType(textoril::test::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), fsType);
  EXPECT_TRUE(font);
  // The stream is a temporary and closes at the end of the statement, so the font is complete on
  // disk before the tool starts.
  std::ofstream(folder + "/DejaVuSans.ttf", std::ios::binary) << font.value_or("");
  const std::string conf = folder + "/fonts.conf";
  // The configuration lists this one folder and includes no other, so fontconfig cannot fall back
  // to an installed DejaVu Sans with different licence bits.
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                         "<fontconfig><dir>" << folder << "</dir><cachedir>" << folder << "/cache</cachedir></fontconfig>\n";
  // An entry for the environment that runTool takes.
  return "FONTCONFIG_FILE=" + conf;
}

// A wall that brightens from left to right under a check of 5 x 3 pixel fields, with a coloured
// disc in front, so the text needs many tones and the coloured page many colours.
QImage photoLike() {
  QImage image(240, 160, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Runs from 40 to at most 40 + 169 + 20 = 229, which keeps wall + 10 and 255 - wall within a
      // byte.
      const int wall = 40 + (x * 170) / image.width() + ((x / 5 + y / 3) % 2) * 20;
      const int dx = x - 80;
      const int dy = y - 70;
      const bool disc = dx * dx + dy * dy < 45 * 45;
      image.setPixel(x, y, disc ? qRgb(230 - dx, 210, 180 - dy) : qRgb(wall, wall + 10, 255 - wall));
    }
  }
  return image;
}

TEST(CarriedFont, TheLicenceBitsDecide) {
  const QTemporaryDir dir;
  const std::string picture = writePicture(dir, "photo.png", photoLike()).toStdString();
  // 0x0002 forbids embedding and 0x0004 allows it for viewing and printing. 0x0100 forbids
  // subsetting, which rules out a font cut down to the page's characters.
  const struct {
    uint16_t fsType;
    bool carried;
  } cases[] = {{0x0000, true}, {0x0002, false}, {0x0004, true}, {0x0100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fsType);
    const std::vector<std::string> environment = {fontSetWithFsType(dir, c.fsType)};
    const std::vector<std::string> font = {"--font", "DejaVu Sans", "--points", "9"};
    std::vector<std::string> html = font;
    html.insert(html.end(), {"--html", picture});
    const ToolRun page = runTool(html, environment);
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.out.find("@font-face") != std::string::npos, c.carried);
    // The refusal is a notice on the error stream: the run still ends with 0 and writes a page
    // without the font.
    const bool refused = page.err.find("erlaubt kein Einbetten") != std::string::npos;
    EXPECT_EQ(refused, !c.carried) << page.err;

    std::vector<std::string> widths = font;
    widths.push_back("--glyph-widths");
    // Run before --html is added, so the two tables differ in that one argument.
    const ToolRun today = runTool(widths, environment);
    widths.push_back("--html");
    const ToolRun portable = runTool(widths, environment);
    ASSERT_EQ(portable.exitCode, 0);
    // Checked both ways: a carried font must also change the table, so font and size have to be
    // ones whose two tables differ.
    EXPECT_EQ(today.out == portable.out, !c.carried) << "a page that does not carry its font keeps today's table";
  }
}

TEST(CarriedFont, NoEmbedWritesTodaysPage) {
  const QTemporaryDir dir;
  const std::string picture = writePicture(dir, "photo.png", photoLike()).toStdString();
  for (const std::vector<std::string>& font : {std::vector<std::string>{"--preset", "schuelervz"},
                                               std::vector<std::string>{"--preset", "best"}}) {
    SCOPED_TRACE(font[1]);
    std::vector<std::string> call = font;
    call.insert(call.end(), {"--html", "--no-embed", picture});
    const ToolRun page = runTool(call);
    ASSERT_EQ(page.exitCode, 0);
    for (const char* mark : {"<style>", "@font-face", "Textoril", "geometricPrecision"}) {
      EXPECT_EQ(page.out.find(mark), std::string::npos) << mark;
    }
    call = font;
    call.push_back(picture);
    const ToolRun text = runTool(call);
    std::vector<std::string> rows;
    // Read without advances, as only the codes are compared here.
    for (const auto& row : glyphsOfPage(page.out)) {
      std::string bytes;
      for (const PageGlyph& glyph : row) bytes.push_back(static_cast<char>(glyph.code));
      rows.push_back(bytes + "\r\n");
    }
    std::string joined;
    for (const std::string& row : rows) joined += row;
    // The text output ends every row with CR LF, the last one included, so the page's rows are
    // joined the same way.
    EXPECT_EQ(joined, text.out);
    call = font;
    call.insert(call.end(), {"--glyph-widths", "--html", "--no-embed"});
    const ToolRun withHtml = runTool(call);
    // Takes --html and --no-embed off again; together they must leave the table as it is without
    // them.
    call.pop_back();
    call.pop_back();
    EXPECT_EQ(withHtml.out, runTool(call).out);
  }
}

// One run's page, its carried font and its PNG: the font holds exactly the
// page's characters at the table's advances, and the PNG is drawn at them.
TEST(CarriedFont, PageFontAndPictureOfOneRunAgree) {
  const QTemporaryDir dir;
  const std::string picture = writePicture(dir, "photo.png", photoLike()).toStdString();
  const std::string png = dir.filePath("text.png").toStdString();
  for (const std::vector<std::string>& font :
       {std::vector<std::string>{"--preset", "schuelervz"}, std::vector<std::string>{"--preset", "best"},
        std::vector<std::string>{"--font", "DejaVu Sans", "--points", "9", "--ramp", "font"}}) {
    SCOPED_TRACE(font[1]);
    std::vector<std::string> call = font;
    call.insert(call.end(), {"--html", "--no-trim", "--png", png, picture});
    const ToolRun page = runTool(call);
    ASSERT_EQ(page.exitCode, 0) << page.err;
    // The table comes from a second run with the same font arguments and --html, so it is the one
    // the page was laid out with.
    call = font;
    call.insert(call.end(), {"--glyph-widths", "--html"});
    const std::array<int64_t, 256> advances = parseAdvances(runTool(call).out);

    std::set<uint8_t> codes;
    int64_t widest = 0;
    for (const auto& row : glyphsOfPage(page.out)) {
      int64_t sum = 0;
      for (const PageGlyph& glyph : row) {
        codes.insert(glyph.code);
        sum += advances[glyph.code];
      }
      // The widest row sets the width of the PNG.
      widest = std::max(widest, sum);
    }
    const QImage drawn(QString::fromStdString(png));
    // Rounded up to whole pixels: a row of 300.25 px needs a picture 301 px wide.
    EXPECT_EQ(drawn.width(), (widest + kUnitsPerPixel - 1) / kUnitsPerPixel) << "the PNG was drawn at other advances";

    const std::string woff2 = carriedWoff2(page.out);
    ASSERT_FALSE(woff2.empty());
    const auto* data = reinterpret_cast<const uint8_t*>(woff2.data());
    // Sized from the file's own header but never above the library's limit, so a wrong header
    // cannot ask for unbounded memory.
    std::string sfnt(std::min<size_t>(woff2::ComputeWOFF2FinalSize(data, woff2.size()), woff2::kDefaultMaxSize), '\0');
    woff2::WOFF2StringOut out(&sfnt);
    ASSERT_TRUE(woff2::ConvertWOFF2ToTTF(data, woff2.size(), &out));
    // The size computed beforehand may be larger than what was written; the rest must not count as
    // font data.
    sfnt.resize(out.Size());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // FreeType reads from this memory without copying it, so sfnt has to stay unchanged until the
    // face is done.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(sfnt.data()),
                                 static_cast<FT_Long>(sfnt.size()), 0, &face), 0);
    // std::stoi stops at the unit behind the number; 11 is the length of the searched text.
    const int pixelSize = std::stoi(page.out.substr(page.out.find("font-size: ") + 11));
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 12 px is passed as 768.
    ASSERT_EQ(FT_Set_Char_Size(face, pixelSize * 64, pixelSize * 64, 72, 72), 0);
    std::set<char32_t> mapped;
    FT_UInt glyph = 0;
    // Glyph index 0 marks the end of the character map.
    for (FT_ULong cp = FT_Get_First_Char(face, &glyph); glyph != 0; cp = FT_Get_Next_Char(face, cp, &glyph)) {
      mapped.insert(static_cast<char32_t>(cp));
    }
    std::set<char32_t> shown;
    for (const uint8_t code : codes) shown.insert(textoril::windows1252CodePoint(code));
    // Equal sets rule out both a missing character and one the page does not use.
    EXPECT_EQ(mapped, shown) << "the font holds other characters than the page";
    for (const uint8_t code : codes) {
      // Unhinted, the linear advance is the scaled width in 1/65536 px and has to equal the table
      // to the last unit.
      ASSERT_EQ(FT_Load_Char(face, textoril::windows1252CodePoint(code), FT_LOAD_NO_HINTING), 0);
      EXPECT_EQ(face->glyph->linearHoriAdvance, advances[code]) << "code " << int{code};
    }
    // The face goes before the library that owns it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
}

// Four stripes over two bands, each its own colour: every glyph well inside
// a stripe is painted in the stripe's colour, four bits a channel, by the
// gradient of the box it stands in, placed by the table's advances; the PNG's
// ink there is that colour over the ground.
TEST(CarriedFont, GlyphsTakeThePicturesColours) {
  const std::array<QColor, 4> top = {QColor(200, 30, 90), QColor(20, 160, 60), QColor(40, 70, 220),
                                     QColor(128, 128, 128)};
  const std::array<QColor, 4> bottom = {QColor(90, 40, 10), QColor(250, 200, 0), QColor(0, 120, 120),
                                        QColor(60, 0, 90)};
  QImage image(400, 200, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    const std::array<QColor, 4>& band = y < 100 ? top : bottom;
    for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, band[static_cast<size_t>(x / 100)]);
  }
  const QTemporaryDir dir;
  const std::string picture = writePicture(dir, "stripes.png", image).toStdString();
  const std::string png = dir.filePath("text.png").toStdString();
  // Rounds each channel to the nearest of 16 levels and packs it like PageGlyph's colour: (200,
  // 30, 90) gives 12, 2 and 5, so 0xC25.
  const auto quantised = [](const QColor& c) {
    const auto level = [](int v) { return (v * 15 + 127) / 255; };
    return level(c.red()) << 8 | level(c.green()) << 4 | level(c.blue());
  };
  for (const char* background : {"white", "black"}) {
    SCOPED_TRACE(background);
    const std::vector<std::string> font = {"--font", "DejaVu Sans", "--points", "9", "--size", "60", "--no-trim"};
    std::vector<std::string> call = font;
    call.insert(call.end(), {"--html", "--color", "--background", background, "--png", png, picture});
    const ToolRun page = runTool(call);
    ASSERT_EQ(page.exitCode, 0) << page.err;
    call = font;
    call.insert(call.end(), {"--glyph-widths", "--html"});
    const std::array<int64_t, 256> advances = parseAdvances(runTool(call).out);
    // Rows are measured in columns of the widest advance, which the margin at the stripe edges is
    // counted in.
    const int64_t column = maxAdvanceOf(advances);
    const bool dark = std::string(background) == "black";
    EXPECT_EQ(page.out.find("background: #000") != std::string::npos, dark);

    const std::vector<std::vector<PageGlyph>> rows = glyphsOfPage(page.out, &advances);
    // Too few rows would leave hardly any outside the skipped middle.
    ASSERT_GT(rows.size(), 10u);
    const QImage drawn(QString::fromStdString(png));
    ASSERT_FALSE(drawn.isNull());
    // Takes all rows of the PNG to be equally high.
    const int lineHeight = drawn.height() / static_cast<int>(rows.size());
    int checked = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      // The middle of the row as a share of the height. Of 20 rows, row 8 lies at 0.425 and is
      // checked, while rows 9 and 10 at 0.475 and 0.525 are skipped.
      const double band = (r + 0.5) / static_cast<double>(rows.size());
      if (band > 0.45 && band < 0.55) continue;  // the rows on the band's edge
      int64_t width = 0;
      for (const PageGlyph& glyph : rows[r]) width += advances[glyph.code];
      const double columns = static_cast<double>(width) / static_cast<double>(column);
      int64_t pen = 0;
      for (const PageGlyph& glyph : rows[r]) {
        // The glyph's left edge in stripes, 0 to 4 across the row. In a row of 60 columns, a glyph
        // at column 20 starts at 1.33 and so stands in stripe 1, beyond the margin of 2 x 4 / 60 =
        // 0.13.
        const double from = static_cast<double>(pen) / static_cast<double>(column) / columns * 4;
        // From here on the pen is at the glyph's right edge; the left edge of its cell is found by
        // taking the advance off again.
        pen += advances[glyph.code];
        const double to = static_cast<double>(pen) / static_cast<double>(column) / columns * 4;
        const int stripe = static_cast<int>(from);
        // Two columns off each edge of the stripe.
        if (stripe > 3 || from - stripe < 2 * 4 / columns || stripe + 1 - to < 2 * 4 / columns) continue;
        const QColor& expected = (band < 0.5 ? top : bottom)[static_cast<size_t>(stripe)];
        if (glyph.colour < 0) continue;  // a blank: no colour to show
        ASSERT_EQ(glyph.colour, quantised(expected)) << "row " << r << ", stripe " << stripe;
        ++checked;
        // The PNG: this glyph's cell holds the colour over the ground, nothing else.
        const int x0 = static_cast<int>((pen - advances[glyph.code]) / kUnitsPerPixel) + 1;
        // One pixel is left out on either side, as a neighbour may share the edge pixels. A cell
        // from 12.5 to 18.25 px is checked from 13 to 17, and a very narrow one not at all.
        const int x1 = static_cast<int>(pen / kUnitsPerPixel) - 1;
        for (int y = static_cast<int>(r) * lineHeight; y < static_cast<int>(r + 1) * lineHeight; ++y) {
          for (int x = x0; x <= x1; ++x) {
            const QColor p = drawn.pixelColor(x, y);
            // Times 17 spreads four bits over the full byte: 15 becomes 255 and 12 becomes 204.
            const int channels[3][2] = {{p.red(), (glyph.colour >> 8) * 17},
                                        {p.green(), ((glyph.colour >> 4) & 15) * 17},
                                        {p.blue(), (glyph.colour & 15) * 17}};
            for (const auto& [value, ink] : channels) {
              const int ground = dark ? 0 : 255;
              // Partly covered pixels mix ink and ground, so each channel lies between the two,
              // give or take 2 for rounding. Ink 204 on white allows 202 and up, on black up to
              // 206.
              ASSERT_GE(value, std::min(ink, ground) - 2) << x << "," << y;
              ASSERT_LE(value, std::max(ink, ground) + 2) << x << "," << y;
            }
          }
        }
      }
    }
    // With so many glyphs skipped, this makes sure that enough were really compared.
    EXPECT_GT(checked, 200);
  }
}

// On black the tones run the other way: a white half gets the ink and a
// black half the blanks.
TEST(CarriedFont, OnBlackTheTonesRunTheOtherWay) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::black);
  for (int y = 0; y < 100; ++y) {
    // The left half is white, the right half stays black.
    for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(255, 255, 255));
  }
  const QTemporaryDir dir;
  const std::string picture = writePicture(dir, "halves.png", image).toStdString();
  for (const char* background : {"white", "black"}) {
    SCOPED_TRACE(background);
    // On black the right half's blanks end the row, so they must stay in the text for the last
    // third to show them.
    const ToolRun text = runTool({"--font", "DejaVu Sans", "--points", "9", "--no-trim", "--background", background,
                                  picture});
    ASSERT_EQ(text.exitCode, 0);
    const std::string row = text.out.substr(0, text.out.find("\r\n"));
    // Only the outer thirds are looked at. Blanks and ink characters differ in width, so the
    // border between the halves need not fall on the middle character.
    const std::string left = row.substr(0, row.size() / 3);
    const std::string right = row.substr(row.size() - row.size() / 3);
    const auto blank = [](const std::string& part) { return part.find_first_not_of(' ') == std::string::npos; };
    const bool dark = std::string(background) == "black";
    EXPECT_EQ(blank(left), !dark) << row;
    EXPECT_EQ(blank(right), dark) << row;
  }
}

// The size of pages that carry their font, for the record; the font of a
// page with a typical ramp stays within 20 KB.
TEST(CarriedFont, PageSizes) {
  const QTemporaryDir dir;
  const std::string picture = writePicture(dir, "photo.png", photoLike()).toStdString();
  const std::vector<std::pair<std::string, std::vector<std::string>>> fonts = {
      {"Tahoma 8", {"--preset", "schuelervz"}},
      {"Arial 10", {"--preset", "best"}},
      {"DejaVu Sans 9", {"--font", "DejaVu Sans", "--points", "9"}},
      {"DejaVu Sans 9, measured ramp", {"--font", "DejaVu Sans", "--points", "9", "--ramp", "font"}},
      {"Tahoma 8, coloured", {"--preset", "schuelervz", "--color"}},
  };
  for (const auto& [name, arguments] : fonts) {
    SCOPED_TRACE(name);
    std::vector<std::string> call = arguments;
    call.insert(call.end(), {"--html", picture});
    const ToolRun carried = runTool(call);
    // Inserted before the last argument, so the picture stays at the end.
    call.insert(call.end() - 1, "--no-embed");
    const ToolRun today = runTool(call);
    ASSERT_EQ(carried.exitCode, 0);
    const size_t font = carriedWoff2(carried.out).size();
    // A page without a font gives size 0, which would pass the upper limit unnoticed.
    EXPECT_GT(font, 0u);
    // The limit is on the decoded WOFF2 file. In the page base64 adds a third: 20480 bytes take
    // 27308 characters.
    EXPECT_LE(font, 20u * 1024u);
    std::printf("%-30s page %7zu bytes, without the font %7zu bytes, font %6zu bytes (WOFF2)\n", name.c_str(),
                carried.out.size(), today.out.size(), font);
  }
}

}  // namespace
