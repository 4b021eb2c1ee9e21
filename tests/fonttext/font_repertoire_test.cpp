// The font's repertoire as a charset: which characters it may hold (a table
// of each kind, in and out), what a real font gives (DejaVu Sans holds every
// kind), and the palette a conversion writes with.
#include "fonttext/font_repertoire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include <sched.h>

#include "engine/line_renderer.h"
#include "engine/shape_layout.h"
#include "fonttext/conversion_recipe.h"
#include "fonttext/font_embedding.h"
#include "fonttext/font_face.h"
#include "fonttext/measuring_face.h"
#include "fonttext/processor_count.h"
#include "fonttext/result_file.h"
#include "fonttext/text_palette.h"

namespace textoril {
namespace {

std::string hex(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

struct RuleCase {
  char32_t codePoint;
  RepertoireRule rule;
};

// Each kind left out, and the kinds a picture wants kept beside them.
constexpr RuleCase kRuleCases[] = {
    {U'A', RepertoireRule::admitted},
    {U'@', RepertoireRule::admitted},
    {U'\u2588', RepertoireRule::admitted},  // full block
    {U'\u2591', RepertoireRule::admitted},  // light shade
    {U'\u259E', RepertoireRule::admitted},  // quadrants
    {U'\u2500', RepertoireRule::admitted},  // box drawing
    {U'\u28FF', RepertoireRule::admitted},  // braille
    {U'\u0416', RepertoireRule::admitted},  // Cyrillic
    {U'\u03A9', RepertoireRule::admitted},  // Greek capital omega
    {U'\u00E9', RepertoireRule::admitted},  // precomposed: stays as it is under NFC
    {U'\u263A', RepertoireRule::admitted},  // a symbol shown as text by default
    {U'\u0007', RepertoireRule::control},
    {U'\u0085', RepertoireRule::control},
    {U'\u00AD', RepertoireRule::format},    // soft hyphen
    {U'\u200B', RepertoireRule::format},    // zero-width space
    {U'\u200F', RepertoireRule::format},    // right-to-left mark
    {U'\u2066', RepertoireRule::format},    // direction isolate
    {U'\uE000', RepertoireRule::privateUse},
    {U'\U000F0000', RepertoireRule::privateUse},
    {U'\u0378', RepertoireRule::unassigned},
    {U'\uFDD0', RepertoireRule::unassigned},  // noncharacter
    {U' ', RepertoireRule::separator},
    {U'\u00A0', RepertoireRule::separator},
    {U'\u2003', RepertoireRule::separator},
    {U'\u2028', RepertoireRule::separator},
    {U'\u0301', RepertoireRule::combiningMark},
    {U'\u20DD', RepertoireRule::combiningMark},  // enclosing circle
    {U'\uFE0F', RepertoireRule::combiningMark},  // variation selector
    {U'\u0915', RepertoireRule::shapedScript},   // Devanagari
    {U'\u0E01', RepertoireRule::shapedScript},   // Thai
    {U'\u05D0', RepertoireRule::rightToLeft},    // Hebrew
    {U'\u0627', RepertoireRule::rightToLeft},    // Arabic
    {U'\u060C', RepertoireRule::rightToLeft},    // Arabic comma, of no script
    {U'\uFEFB', RepertoireRule::rightToLeft},    // Arabic presentation form
    {U'\u4E00', RepertoireRule::eastAsianWide},
    {U'\uFF21', RepertoireRule::eastAsianWide},  // fullwidth A
    {U'\u231A', RepertoireRule::eastAsianWide},  // watch: an emoji by default
    {U'\U0001F600', RepertoireRule::eastAsianWide},
    {U'\u2126', RepertoireRule::changedByNormalising},  // ohm sign -> omega
    {U'\u212B', RepertoireRule::changedByNormalising},  // angstrom sign -> A with ring
    {U'\uFFFD', RepertoireRule::specials},
    {U'\uFFFC', RepertoireRule::specials},
    {U'\U0001D400', RepertoireRule::beyondBasicPlane},  // mathematical bold A
};

TEST(RepertoireRule, EachKindIsKeptOrLeftOutForItsReason) {
  for (const RuleCase& c : kRuleCases) {
    EXPECT_EQ(repertoireRule(c.codePoint), c.rule) << hex(c.codePoint);
  }
}

std::optional<MeasuringFace> dejaVu() { return openMeasuringFace({"DejaVu Sans", 9}); }

TEST(FontRepertoire, ARealFontGivesWhatItMapsAndTheRulesAdmit) {
  const std::optional<MeasuringFace> face = dejaVu();
  ASSERT_TRUE(face && face->face);
  const std::vector<RepertoireCharacter> repertoire = fontRepertoire(*face->face);
  std::set<char32_t> held;
  for (const RepertoireCharacter& c : repertoire) {
    EXPECT_EQ(repertoireRule(c.codePoint), RepertoireRule::admitted) << hex(c.codePoint);
    EXPECT_GT(c.advance, 0) << hex(c.codePoint);
    EXPECT_GT(c.inkShare, 0.0) << hex(c.codePoint);
    held.insert(c.codePoint);
  }
  EXPECT_TRUE(std::is_sorted(repertoire.begin(), repertoire.end(),
                             [](const auto& a, const auto& b) { return a.codePoint < b.codePoint; }));
  // DejaVu Sans maps every one of these; those the rules admit are kept.
  for (const RuleCase& c : kRuleCases) {
    const GlyphImage drawn = face->face->renderCharacter(c.codePoint, 0);
    if (c.rule != RepertoireRule::admitted) {
      EXPECT_EQ(held.count(c.codePoint), 0u) << hex(c.codePoint);
    } else if (drawn.width > 0) {
      EXPECT_EQ(held.count(c.codePoint), 1u) << hex(c.codePoint);
    }
  }
  for (const char32_t kept : {U'\u2588', U'\u2591', U'\u2500', U'\u28FF', U'\u0416', U'\u03A9'}) {
    EXPECT_EQ(held.count(kept), 1u) << hex(kept);
  }
  // Hebrew, Arabic and combining marks are in the font, and left out.
  for (const char32_t out : {U'\u05D0', U'\u0627', U'\u0301'}) {
    EXPECT_GT(face->face->renderCharacter(out, 0).width, 0) << hex(out) << " is not in the font any more";
  }
}

// The repertoire is drawn in shares, each in a face of its own: joined up they
// must be what one face alone draws, character for character.
TEST(FontRepertoire, SharedOutItEqualsWhatOneFaceDraws) {
  const std::optional<MeasuringFace> face = dejaVu();
  ASSERT_TRUE(face && face->face);
  const std::vector<RepertoireCharacter> shared = fontRepertoire(*face->face);
  std::vector<RepertoireCharacter> alone;
  // A thread held to one processor draws it in one share.
  std::thread oneProcessor([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    ASSERT_EQ(usableProcessorCount(), 1);
    const std::optional<MeasuringFace> own = dejaVu();
    ASSERT_TRUE(own && own->face);
    alone = fontRepertoire(*own->face);
  });
  oneProcessor.join();
  ASSERT_EQ(shared.size(), alone.size());
  ASSERT_GT(shared.size(), 2000u);  // enough for several shares
  for (size_t i = 0; i < shared.size(); ++i) {
    const RepertoireCharacter& a = shared[i];
    const RepertoireCharacter& b = alone[i];
    ASSERT_EQ(a.codePoint, b.codePoint) << i;
    EXPECT_EQ(a.glyph, b.glyph) << hex(a.codePoint);
    EXPECT_EQ(a.advance, b.advance) << hex(a.codePoint);
    EXPECT_EQ(a.fromStrike, b.fromStrike) << hex(a.codePoint);
    EXPECT_EQ(a.inkShare, b.inkShare) << hex(a.codePoint);
    EXPECT_EQ(a.sketch, b.sketch) << hex(a.codePoint);
  }
}

// Each byte written as its slot's character in UTF-8 (one to four bytes),
// the line ends as they are, a slot without a character left out.
TEST(TextAsUtf8, EachByteIsItsSlotsCharacter) {
  CharPalette palette;
  palette.codePoints[0x20] = U' ';
  palette.codePoints[0x41] = U'\u00E9';      // two bytes
  palette.codePoints[0x80] = U'\u2588';      // three bytes
  palette.codePoints[0xFF] = U'\U0001D400';  // four bytes
  palette.codePoints[0x01] = U'x';
  const struct {
    std::string text;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"\x41\x80\xFF\x01 ", "\xC3\xA9\xE2\x96\x88\xF0\x9D\x90\x80x "},
      {"\x80\r\n\x41\r\n", "\xE2\x96\x88\r\n\xC3\xA9\r\n"},
      {"\x02\x80\x7F", "\xE2\x96\x88"},  // 0x02 and 0x7F hold no character
  };
  for (const auto& c : cases) EXPECT_EQ(textAsUtf8(c.text, &palette), c.utf8) << c.text;
}

TEST(RepertoireChoice, SlotsLeaveTheLineEndsAndPutTheBlankAtItsByte) {
  const std::optional<MeasuringFace> face = dejaVu();
  ASSERT_TRUE(face && face->face);
  const std::vector<RepertoireCharacter> repertoire = fontRepertoire(*face->face);
  for (const ToneMode mode : {ToneMode::fontInk, ToneMode::shapes}) {
    for (const Blank blank : {Blank::space, Blank::noBreakSpace, Blank::underscore}) {
      SCOPED_TRACE(std::to_string(int(mode)) + " blank " + std::to_string(int(blank)));
      const RepertoireChoice choice = chooseFromRepertoire(*face->face, repertoire, face->table, blank, mode);
      ASSERT_TRUE(choice.table.palette);
      const CharPalette& palette = *choice.table.palette;
      for (const int32_t reserved : {0, int32_t{'\r'}, int32_t{'\n'}}) {
        EXPECT_EQ(palette.codePoints[size_t(reserved)], 0u);
        EXPECT_EQ(choice.table.advanceWidth[size_t(reserved)], 0);
      }
      const int32_t blankSlot = blankCharacter(blank);
      EXPECT_EQ(palette.codePoints[size_t(blankSlot)], windows1252CodePoint(uint8_t(blankSlot)));
      EXPECT_EQ(choice.table.advanceWidth[size_t(blankSlot)], face->table.advanceWidth[size_t(blankSlot)]);
      // Each character once, and the blank never among the ink.
      std::set<char32_t> seen;
      for (size_t slot = 1; slot < 256; ++slot) {
        if (palette.codePoints[slot] == 0) continue;
        EXPECT_TRUE(seen.insert(palette.codePoints[slot]).second) << hex(palette.codePoints[slot]);
        EXPECT_GT(choice.table.advanceWidth[slot], 0);
      }
      ASSERT_GE(choice.ramp.ramp.levels(), kMinInkRampLevels);
      for (int32_t i = 0; i < choice.ramp.ramp.inkCount; ++i) {
        const uint8_t slot = choice.ramp.ramp.inkCodes[size_t(i)];
        EXPECT_NE(slot, blankSlot);
        EXPECT_LE(choice.table.advanceWidth[slot], choice.table.maxAdvance);
      }
      // Darker black than any Windows-1252 character: the full block, in the
      // ramp, or among the shape layout's candidates (whose cells are
      // those of the Windows-1252 ramp, narrower than the block).
      const bool fullBlockWritten = std::any_of(palette.codePoints.begin(), palette.codePoints.end(),
                                                [](char32_t c) { return c == U'\u2588'; });
      EXPECT_TRUE(fullBlockWritten);
      if (mode == ToneMode::fontInk) {
        EXPECT_EQ(palette.codePoints[choice.ramp.ramp.inkCodes[0]], U'\u2588');
      }
      EXPECT_EQ(choice.shapeGlyphs != nullptr, mode == ToneMode::shapes);
      if (choice.shapeGlyphs) {
        EXPECT_GE(choice.shapeGlyphs->candidates.size(), size_t(kRepertoireShapeCandidates));
        EXPECT_EQ(choice.shapeGlyphs->cellAdvance, choice.table.maxAdvance);
        for (const ShapeCandidate& candidate : choice.shapeGlyphs->candidates) {
          EXPECT_NE(palette.codePoints[size_t(candidate.code)], 0u);
          EXPECT_EQ(candidate.advance, choice.table.advanceWidth[size_t(candidate.code)]);
        }
        // The printable ASCII characters are all among them.
        for (char32_t c = U'!'; c <= U'~'; ++c) {
          if (c == windows1252CodePoint(uint8_t(blankSlot))) continue;
          EXPECT_EQ(seen.count(c), 1u) << hex(c);
        }
      }
    }
  }
}

// A flat band of one grey laid out in the font's repertoire: the mean cell
// ink of the line's characters, each weighed by its advance.
double laidOutInk(const ShapeGlyphSet& set, uint8_t grey) {
  ConversionSettings settings;
  settings.charsetChoice = Charset::fontRepertoire;
  settings.blankChoice = Blank::space;
  settings.trim = false;
  const ShapeLayout layout(set, settings);
  const int32_t width = 40 * set.cellAdvance / kAdvanceUnitsPerPixel;
  const int32_t height = 3 * set.lineHeight;
  const std::vector<uint8_t> row(size_t(width) * 3, grey);
  const auto [first, end] = layout.bandRows(1, height);
  const std::vector<const uint8_t*> rows(size_t(end - first), row.data());
  ShapeLayout::Scratch scratch;
  std::string text;
  layout.renderLine(rows.data(), 3, false, width, height, 1, text, scratch);
  double ink = 0.0;
  double advance = 0.0;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    const auto drawn = std::find_if(set.candidates.begin(), set.candidates.end(),
                                    [&](const ShapeCandidate& k) { return k.code == static_cast<uint8_t>(c); });
    if (drawn == set.candidates.end()) return -1.0;
    ink += shapeCellInk(*drawn, set.lineHeight) * drawn->advance;
    advance += drawn->advance;
  }
  return advance > 0.0 ? ink / advance : -1.0;
}

// Black asks for the densest candidate and the middle grey for about a
// letter's ink, in a font with solid blocks and shades as in one of letters
// alone: the blocks are kept for the darkest parts, and mid tones do not turn
// into patches of half-solid shades.
TEST(RepertoireShapes, TheMiddleGreyAsksForALettersInkWhateverTheDensest) {
  for (const char* family : {"DejaVu Sans", "Tahoma"}) {
    SCOPED_TRACE(family);
    const std::optional<MeasuringFace> face = openMeasuringFace({family, 9});
    ASSERT_TRUE(face && face->face);
    const RepertoireChoice choice = chooseFromRepertoire(*face->face, fontRepertoire(*face->face), face->table,
                                                         Blank::space, ToneMode::shapes);
    ASSERT_TRUE(choice.shapeGlyphs);
    const ShapeGlyphSet& set = *choice.shapeGlyphs;
    double densest = 0.0;
    for (const ShapeCandidate& candidate : set.candidates) densest = std::max(densest, shapeCellInk(candidate, set.lineHeight));
    EXPECT_EQ(set.weights.tonePower, repertoireShapeWeights(densest).tonePower);
    EXPECT_GE(laidOutInk(set, 0), 0.75 * densest);
    // The layout draws a flat grey a little lighter than it asks (its strokes
    // against the grey's pixels), in both fonts alike.
    const double middle = laidOutInk(set, 128);
    EXPECT_GT(middle, 0.5 * kRepertoireMiddleInk);
    EXPECT_LT(middle, 1.25 * kRepertoireMiddleInk);
    EXPECT_EQ(laidOutInk(set, 255), 0.0);
  }
  // Where nothing is denser than a letter's strokes the tones keep the font ramp's curve.
  EXPECT_EQ(repertoireShapeWeights(0.3).tonePower, 1.0);
  EXPECT_GT(repertoireShapeWeights(1.0).tonePower, 2.0);
}

// The text of a real conversion, every kind of file from it: the text file
// is its UTF-8, the page shows the same characters and carries exactly them.
TEST(RepertoireChoice, EveryFileOfATextIsItsUtf8) {
  const std::optional<MeasuringFace> face = dejaVu();
  ASSERT_TRUE(face && face->face);
  ConversionControls controls;
  controls.charsetChoice = Charset::fontRepertoire;
  controls.toneMode = ToneMode::shapes;
  const GlyphRecipe glyphs = glyphRecipe(&*face, controls, PageChoice{true, false});
  ASSERT_TRUE(glyphs.table.palette);
  ASSERT_TRUE(glyphs.fontCarried);
  // A text of the ramp's levels, one line each, and a blank between.
  std::string text;
  std::string expected;
  for (int32_t i = 0; i < glyphs.measuredRamp->ramp.inkCount; ++i) {
    const uint8_t slot = glyphs.measuredRamp->ramp.inkCodes[size_t(i)];
    text += std::string(1, char(slot)) + " " + std::string(1, char(slot)) + "\r\n";
    const char32_t c = glyphs.table.palette->codePoints[slot];
    appendUtf8(expected, c);
    expected += ' ';
    appendUtf8(expected, c);
    expected += "\r\n";
  }
  const ResultFile plain = resultFile(ResultFormat::text, text, *face, glyphs.table, "t");
  ASSERT_TRUE(plain.status.ok());
  EXPECT_EQ(plain.bytes, expected);
  const ResultFile page = resultFile(ResultFormat::htmlPage, text, *face, glyphs.table, "t", PageLook{true});
  ASSERT_TRUE(page.status.ok());
  std::string lines = expected;
  for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos;) lines.erase(at, 1);
  EXPECT_NE(page.bytes.find(">\n" + lines + "</pre>"), std::string::npos);
  std::vector<char32_t> used = codePointsOf(text, glyphs.table.palette.get());
  std::vector<char32_t> wanted;
  for (int32_t i = 0; i < glyphs.measuredRamp->ramp.inkCount; ++i) {
    wanted.push_back(glyphs.table.palette->codePoints[glyphs.measuredRamp->ramp.inkCodes[size_t(i)]]);
  }
  wanted.push_back(U' ');
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(used, wanted);
  const ResultFile png = resultFile(ResultFormat::png, text, *face, glyphs.table, "t");
  EXPECT_TRUE(png.status.ok());
}

}  // namespace
}  // namespace textoril
