// One resolved font opened with FreeType at one pixel size: the advance of
// every Windows-1252 code as a web browser lays the text out, the line height,
// and each code's glyph as the browser draws it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fonttext/font_resolution.h"
#include "fonttext/font_size.h"

namespace textoril {


// An 8-bit coverage picture of one glyph, placed relative to the pen position
// on the baseline: its top-left pixel lies `left` px right of the pen and `top`
// px above the baseline.
struct GlyphImage {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<uint8_t> coverage;  // width × height, top row first, 0 = no ink, 255 = full
  bool fromStrike = false;        // an embedded bitmap, drawn as stored
};

// Not thread-safe: use one FontFace from one thread at a time.
class FontFace {
 public:
  // Null when the file cannot be opened as a scalable font or the size is not
  // positive or beyond kLargestPixelSize. `pixelSize` is the em size in px, normally the request's.
  static std::unique_ptr<FontFace> open(const ResolvedFont& font, double pixelSize);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Advance of one code in 1/65536 px, read as Windows-1252; code 0 is 0.
  //  - hint style none or slight: where the font's bitmap strike at this size
  //    holds the glyph, the strike's whole-pixel advance, else FreeType's
  //    linear (unhinted) advance;
  //  - hint style medium or full (also anti-aliasing off, which the browser
  //    hints fully): FreeType's hinted advance, strikes included.
  // A code the font has no glyph for gets its .notdef advance by the same
  // rule; the browser would measure a fallback font's glyph there, which this
  // table does not try to predict.
  int32_t advance(uint8_t code) const { return advances_[code]; }
  const std::array<int32_t, 256>& advances() const { return advances_; }
  // Whether that advance is a strike's (so the glyph is drawn from the strike).
  bool advanceFromStrike(uint8_t code) const { return fromStrike_[code]; }

  // Ascent plus descent of FreeType's size metrics, which FreeType keeps on
  // whole pixels for outline fonts; any fraction is rounded to the nearest
  // pixel, halves up.
  int lineHeight() const { return lineHeight_; }
  // Where the browser puts the baseline in a line box of lineHeight() px, in
  // px below its top: the font's ascent and descent at the size (hhea, or the
  // OS/2 typographic values where the font asks for those) each rounded to
  // the nearest pixel, halves up, and half of what the line height leaves
  // over them, rounded down, above the ascent.
  int baseline() const { return baseline_; }

  // The glyph of `code` as the browser draws it with the pen `penFraction`
  // (0..65535, 1/65536 px) right of a whole pixel: the strike's bitmap where
  // the advance came from it (resampled one column wider at a fractional pen),
  // else the outline hinted as the settings say and anti-aliased unless they
  // turn that off. The browser snaps each pen position to the nearest quarter
  // pixel before drawing; pass the fraction snapped the same way to match it.
  GlyphImage renderGlyph(uint8_t code, int32_t penFraction = 0) const;

  const RenderSettings& settings() const { return settings_; }

  // The same file, face, size and settings opened anew, for another thread
  // to measure and draw glyphs with; null where it cannot be opened again.
  std::unique_ptr<FontFace> openAgain() const;

  // By Unicode code point rather than Windows-1252 code, for the font's
  // repertoire: every code point its Unicode map holds, ascending (none for a
  // font with only a symbol map), with the glyph it maps to.
  struct MappedCharacter {
    char32_t codePoint = 0;
    uint32_t glyph = 0;
  };
  std::vector<MappedCharacter> mappedCharacters() const;
  // The name the font gives a glyph ("A", "exclam", "a20"); empty where the
  // font names no glyphs.
  std::string glyphName(uint32_t glyph) const;
  // The advance of a glyph by the rule of advance(), and whether it is a
  // strike's; 0 when it cannot be loaded.
  struct GlyphMeasure {
    int32_t advance = 0;
    bool fromStrike = false;
  };
  GlyphMeasure measureGlyph(uint32_t glyph) const;
  // The outline's own unhinted advance of a glyph, strike or not (0 when it cannot be loaded).
  int32_t outlineAdvance(uint32_t glyph) const;
  // The glyph drawn as renderGlyph draws a code, `fromStrike` as measureGlyph says.
  GlyphImage renderGlyphIndex(uint32_t glyph, bool fromStrike, int32_t penFraction = 0) const;
  // A code point's advance by the rule of advance() (0 when unmapped).
  GlyphMeasure measureCharacter(char32_t codePoint) const;
  // A code point's glyph as renderGlyph draws a code (nothing when unmapped).
  GlyphImage renderCharacter(char32_t codePoint, int32_t penFraction = 0) const;

 private:
  struct Handles;
  FontFace(std::unique_ptr<Handles> handles, const ResolvedFont& font, double pixelSize);
  void measure();

  std::unique_ptr<Handles> ft_;
  RenderSettings settings_;
  ResolvedFont font_;  // as opened, for openAgain()
  double pixelSize_ = 0.0;
  std::array<int32_t, 256> advances_{};
  std::array<bool, 256> fromStrike_{};
  int lineHeight_ = 0;
  int baseline_ = 0;
};

}  // namespace textoril
