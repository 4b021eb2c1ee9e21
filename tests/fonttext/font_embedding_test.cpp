// The font a page carries: the subset holds the page's glyphs with the
// advances of the portable table and none of the tables through which a
// system would put other advances in their place; the licence bits decide.
#include "fonttext/font_embedding.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb.h>
#include <unistd.h>
#include <woff2/decode.h>
#include <woff2/output.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fonttext/font_resolution.h"
#include "fonttext/portable_table.h"
#include "fonttext/windows1252.h"
#include "tests/support/file_bytes.h"
#include "tests/support/font_file_edit.h"

namespace textoril {
namespace {

namespace fs = std::filesystem;

// Unpacks the WOFF2 bytes to a plain sfnt, or returns an empty string when the conversion fails,
// so a caller must check for empty before reading tables.
std::string decodedWoff2(const std::string& woff2) {
  const auto* data = reinterpret_cast<const uint8_t*>(woff2.data());
  // The final size is read from the file itself, so it is capped at the library's default limit
  // before any memory is reserved.
  std::string sfnt(std::min<size_t>(woff2::ComputeWOFF2FinalSize(data, woff2.size()), woff2::kDefaultMaxSize), '\0');
  woff2::WOFF2StringOut out(&sfnt);
  if (!woff2::ConvertWOFF2ToTTF(data, woff2.size(), &out)) return {};
  // The reserved size was only an estimate; cutting to what was really written leaves no padding
  // after the last table.
  sfnt.resize(out.Size());
  return sfnt;
}

// A missing table comes back from HarfBuzz as an empty blob, so presence is judged by length and a
// table of zero bytes counts as absent. The tag must be exactly four characters, trailing space
// included, as in "cvt ".
bool hasTable(const std::string& sfnt, const std::string& tag) {
  // The blob borrows the string's bytes instead of copying them, so everything made from it is
  // released before returning.
  hb_blob_t* blob = hb_blob_create(sfnt.data(), static_cast<unsigned>(sfnt.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_t* table = hb_face_reference_table(face, hb_tag_from_string(tag.data(), 4));
  const bool present = hb_blob_get_length(table) > 0;
  hb_blob_destroy(table);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return present;
}

// One font to subset and measure. The tests cast the request's pixel size to int, so sizes here
// have to be whole numbers.
struct FontCase {
  const char* name;
  FontRequest request;
};

class FontSubsetTest : public testing::TestWithParam<FontCase> {};

// Every code the page uses, the five-byte Euro and a no-break space among
// them; 'z' and 'Q' are not used.
constexpr char kPageText[] = "Hello, World! \xA0\x80_#@%\r\nMWmw.:il1\r\n";

TEST_P(FontSubsetTest, HoldsThePageGlyphsAtThePortableAdvancesAndNothingThatMovesThem) {
  const FontCase& c = GetParam();
  const std::optional<ResolvedFont> font = resolveFont(c.request);
  // A fallback font would pass or fail for reasons of its own, so a substituted family stops the
  // test.
  ASSERT_TRUE(font && font->familyFound) << c.name << " is not installed (scripts/setup installs it)";
  const int pixelSize = static_cast<int>(c.request.pixelSize);
  const std::optional<GlyphWidthTable> table = portableGlyphWidthTable(font->file, font->faceIndex, pixelSize, 14);
  ASSERT_TRUE(table);

  FontSubset made;
  const Status status = makeFontSubset(font->file, font->faceIndex, codePointsOf(kPageText), made);
  ASSERT_TRUE(status.ok()) << status.message();
  const FontSubset* subset = &made;
  // What the browser gets is the WOFF2 file: everything is checked on it.
  const std::string sfnt = decodedWoff2(subset->woff2);
  ASSERT_FALSE(sfnt.empty());
  // Strikes, advances per device size and grid fitting: through each a
  // system may lay the page out at other advances.
  for (const std::string tag : {"EBDT", "EBLC", "EBSC", "CBDT", "CBLC", "sbix", "hdmx", "LTSH", "VDMX", "fpgm", "prep",
                                "cvt "}) {
    EXPECT_FALSE(hasTable(sfnt, tag)) << tag;
  }
  // TrueType outlines live in glyf and PostScript ones in CFF; either will do.
  EXPECT_TRUE(hasTable(sfnt, "glyf") || hasTable(sfnt, "CFF ")) << "no outlines travelled";
  EXPECT_LT(subset->woff2.size(), subset->sfnt.size());

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // FreeType reads from the string's memory for as long as the face is open, so sfnt has to
  // outlive FT_Done_Face.
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(sfnt.data()), static_cast<FT_Long>(sfnt.size()),
                               0, &face), 0);
  EXPECT_FALSE(FT_HAS_FIXED_SIZES(face)) << "bitmap strikes travelled with the page";
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 11 px is passed as 704.
  ASSERT_EQ(FT_Set_Char_Size(face, pixelSize * 64, pixelSize * 64, 72, 72), 0);
  // Going through std::string stops at the terminator; looping over the array itself would also
  // test code 0.
  for (const char byte : std::string(kPageText)) {
    if (byte == '\r' || byte == '\n') continue;
    // Where char is signed, byte 0x80 is -128; the cast makes it 128 again before it indexes the
    // table.
    const auto code = static_cast<uint8_t>(byte);
    const FT_UInt glyph = FT_Get_Char_Index(face, windows1252CodePoint(code));
    // Glyph 0 is .notdef, which is what FreeType returns for a character the subset does not map.
    ASSERT_NE(glyph, 0u) << "code " << int{code} << " missing from the subset";
    ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    // linearHoriAdvance is the unhinted advance in 1/65536 pixel, the same unit as the table, so
    // the two can be compared exactly.
    EXPECT_EQ(face->glyph->linearHoriAdvance, table->advanceWidth[code]) << "code " << int{code};
  }
  EXPECT_EQ(FT_Get_Char_Index(face, 'z'), 0u);
  EXPECT_EQ(FT_Get_Char_Index(face, 'Q'), 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// The portable advances are the design widths scaled, whatever strikes,
// hinting or the desktop's settings would make of them.
TEST_P(FontSubsetTest, PortableAdvancesAreTheScaledDesignWidths) {
  const FontCase& c = GetParam();
  const std::optional<ResolvedFont> font = resolveFont(c.request);
  ASSERT_TRUE(font && font->familyFound);
  const int pixelSize = static_cast<int>(c.request.pixelSize);
  const std::optional<GlyphWidthTable> table = portableGlyphWidthTable(font->file, font->faceIndex, pixelSize, 14);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->lineHeight, 14);

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // Opens the installed font rather than a subset, so the table is checked against the source of
  // its widths.
  ASSERT_EQ(FT_New_Face(library, font->file.c_str(), font->faceIndex, &face), 0);
  int fractional = 0;
  for (int code = 32; code < 256; ++code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, windows1252CodePoint(static_cast<uint8_t>(code)));
    if (glyph == 0) continue;
    // Without scaling the metrics are in font units, untouched by size or hinting.
    ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
    // Font units times size over em gives pixels, and 65536 turns them into table units: 1024
    // units in a 2048 em at 11 px is 5.5 px, or 360448. The tolerance of 2 leaves room for
    // rounding only.
    const double design = static_cast<double>(face->glyph->metrics.horiAdvance) * pixelSize * 65536.0 / face->units_per_EM;
    EXPECT_NEAR(table->advanceWidth[static_cast<size_t>(code)], design, 2.0) << "code " << code;
    if (table->advanceWidth[static_cast<size_t>(code)] % 65536 != 0) ++fractional;
  }
  // Whole-pixel advances everywhere would mean strikes or hinting came through.
  EXPECT_GT(fractional, 50);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// The case names become part of the test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FontSubsetTest,
    testing::Values(FontCase{"Tahoma_11px_with_strikes", {"Tahoma", 11, 400, false}},
                    FontCase{"Tahoma_bold_11px_with_strikes", {"Tahoma", 11, 700, false}},
                    FontCase{"Arial_13px", {"Arial", 13, 400, false}},
                    FontCase{"DejaVu_Sans_12px", {"DejaVu Sans", 12, 400, false}}),
    [](const testing::TestParamInfo<FontCase>& param) { return std::string(param.param.name); });

// The no-subsetting bit 0x0100 and the bitmap-only bit 0x0200 refuse by themselves, whatever the
// usage bits say: 0x0008 is allowed, 0x0108 is not.
TEST(EmbeddingPermission, FollowsTheLicenceBits) {
  const struct {
    uint16_t fsType;
    bool allowed;
    const char* why;
  } cases[] = {
      {0x0000, true, "installable"},
      {0x0002, false, "restricted licence"},
      {0x0004, true, "preview and print"},
      {0x0008, true, "editable"},
      {0x0006, true, "older font with several usage bits: the least restrictive counts"},
      {0x0108, false, "editable, but no subsetting"},
      {0x0200, false, "bitmaps only, and no bitmap travels"},
      {0x0400, true, "a reserved bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(embeddingPermission(c.fsType).allowed, c.allowed);
  }
}

TEST(EmbeddingPermission, IsReadFromTheFontFile) {
  const std::optional<ResolvedFont> font = resolveFont({"DejaVu Sans", 12, 400, false});
  ASSERT_TRUE(font && font->familyFound);
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("textoril-fstype-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string original = test::readFile(font->file);
  // One refused and one allowed value, so an answer that ignored the file would fail for one of
  // them.
  for (const uint16_t fsType : {uint16_t{0x0002}, uint16_t{0x0008}}) {
    const std::optional<std::string> edited = test::withFsType(original, fsType);
    ASSERT_TRUE(edited);
    const fs::path copy = dir / "font.ttf";
    // The temporary stream closes at the end of this statement, so the whole copy is on disk
    // before it is read back.
    std::ofstream(copy, std::ios::binary) << *edited;
    const std::optional<EmbeddingPermission> permission = readEmbeddingPermission(copy.string(), 0);
    ASSERT_TRUE(permission);
    EXPECT_EQ(permission->fsType, fsType);
    EXPECT_EQ(permission->allowed, fsType != 0x0002);
  }
  EXPECT_FALSE(readEmbeddingPermission((dir / "missing.ttf").string(), 0));
  EXPECT_FALSE(readEmbeddingPermission(font->file, 7)) << "a face the file does not hold";
  FontSubset subset;
  const Status missing = makeFontSubset((dir / "missing.ttf").string(), 0, {'a'}, subset);
  EXPECT_FALSE(missing.ok());
  // The message has to name the file that could not be used.
  EXPECT_NE(missing.message().find("missing.ttf"), std::string::npos) << missing.message();
  fs::remove_all(dir);
}

TEST(CodePointsOf, TheTextsCharactersOnceEachWithoutLineEnds) {
  // The result is ordered by code point, not by byte: 0x80 becomes U+20AC and so lands after 0xA0.
  // The repeated a and b appear once.
  EXPECT_EQ(codePointsOf("ba\r\nab\x80\xA0 "), (std::vector<char32_t>{0x20, 0x61, 0x62, 0xA0, 0x20AC}));
  // The explicit length is needed because the text starts with a zero byte, which would otherwise
  // end it at once. Code 0 is dropped just like the line ends.
  EXPECT_EQ(codePointsOf(std::string_view("\0\r\n", 3)), std::vector<char32_t>{});
}

}  // namespace
}  // namespace textoril
