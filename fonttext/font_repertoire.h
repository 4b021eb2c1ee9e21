// The font's own repertoire as a charset: which of the characters a font maps
// it may draw with, each measured and drawn as the browser does, and the few
// of them (at most a palette's worth) a conversion writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/conversion_controls.h"
#include "engine/engine.h"
#include "engine/ink_ramp_builder.h"
#include "engine/shape_layout.h"

namespace textoril {

class FontFace;

// Why a code point is left out of every repertoire, whatever the font.
enum class RepertoireRule {
  admitted,
  control,          // Cc: no glyph of its own, breaks lines or the clipboard
  format,           // Cf: zero-width, soft hyphen, direction marks, joiners
  privateUse,       // Co: means something only to one font; another draws another glyph
  unassigned,       // Cn and surrogates: not characters (noncharacters included)
  separator,        // Zs, Zl, Zp: the blank is chosen on its own; line breaks end lines
  combiningMark,    // Mn, Mc, Me (variation selectors too): drawn onto the character before
  shapedScript,     // a script whose letters change with their neighbours (Arabic, Indic ...)
  rightToLeft,      // in a right-to-left block: would turn the line's direction round
  eastAsianWide,    // wide and fullwidth forms, and emoji a browser draws from a colour font
  changedByNormalising,  // a canonical singleton (Ω OHM SIGN): editors may store another character
  specials,         // U+FFF0..U+FFFF: replacement and object characters
  beyondBasicPlane, // above U+FFFF: two UTF-16 units, which many editors count as two characters
};

// The one place that says which characters the repertoire may hold; the font
// then also has to map and draw them (fontRepertoire).
RepertoireRule repertoireRule(char32_t codePoint);

// One character of a font's repertoire as the text is laid out with it.
struct RepertoireCharacter {
  char32_t codePoint = 0;
  uint32_t glyph = 0;
  int32_t advance = 0;      // 1/kAdvanceUnitsPerPixel px, positive
  bool fromStrike = false;  // drawn from the font's bitmap strike
  double inkShare = 0.0;    // of its cell (advance x line height), drawn at pen fraction 0
  int32_t slot = 0;         // its byte in a conversion's text (RepertoireChoice), else 0
  // Its drawing at pen fraction 0 reduced to the ink share of each part of a
  // 4 x 8 grid over its cell, top row first: for telling shapes apart.
  std::array<float, 32> sketch{};
};

// Every character the face maps that repertoireRule admits and that draws
// alone: a positive advance and some ink. A character beyond printable
// ASCII drawn from a bitmap strike whose advance differs from its outline's
// by more than half a pixel is left out too: browsers that lay strikes out at
// the outline's advances (Firefox) would place it that much elsewhere, and
// across a line of them the picture would come apart (ASCII stays, as on
// today's pages). `advances` (by the face's glyph
// index; empty: the face's own) gives the advance where a page carries its
// font. Ascending by code point.
std::vector<RepertoireCharacter> fontRepertoire(const FontFace& face,
                                                const std::vector<int32_t>& portableAdvances = {});

// What a conversion in the font's repertoire converts with.
struct RepertoireChoice {
  // Slots 1..255 (not the line ends, the blank at its Windows-1252 byte) of
  // the ramp's levels and the shape layout's candidates, the cells narrowed
  // to the ramp's characters and the blank; with ToneMode::shapes the cells
  // of the Windows-1252 "with symbols" font ramp, which the levels then fit.
  GlyphWidthTable table;
  BuiltInkRamp ramp;  // its codes are slots of table.palette
  // With ToneMode::shapes: the layout's candidates, the ramp's levels among them.
  std::shared_ptr<const ShapeGlyphSet> shapeGlyphs;
  // Every character of the palette, the blank included, by rising slot.
  std::vector<RepertoireCharacter> written;
};

// How many characters the shape layout chooses from (the blank apart): the
// printable ASCII characters, the ramps' levels, and then the characters
// farthest from all taken so far (a diverse subset of the repertoire, chosen
// once per font and controls) up to this many. The layout's work grows with
// the candidates; against 250, this many scored 4 % better in DejaVu Sans 9
// and 5 to 10 % worse in Arial 10 in the quality benchmark, and keeps a whole
// run within 1.5 times the Windows-1252 layout's.
inline constexpr int32_t kRepertoireShapeCandidates = 128;

// The shape layout's error in this charset follows its densest candidate's
// cell ink d (a solid block is about 1, a font of letters alone 0.3 to 0.4):
//  - the tones: black asks for d, the middle grey for kRepertoireMiddleInk
//    whatever d is (a letter's ink), so tonePower = log2(d / middle ink), at
//    least 1. Were the middle tones drawn at half a solid block, they would
//    come out as shades and blocks in patches, darker and coarser than the
//    picture; so the blocks are kept for the darkest parts;
//  - the blur, kRepertoireSigmaPerInk x d px: letters' strokes are placed
//    sharply, while a shade's dots (in a set that holds them, whose d is high)
//    count as the grey they make, not dot by dot.
// Chosen with the quality benchmark (bench/quality/photos_vs_peer.sh, its
// coarse and fine scales, Tahoma 8, Arial 10 and DejaVu Sans 9).
inline constexpr double kRepertoireMiddleInk = 0.175;
inline constexpr double kRepertoireSigmaPerInk = 0.5;  // px
inline constexpr double kRepertoireShapeWeight = 0.75;
// The weights for a set whose densest candidate fills `densestCellInk` of its cell.
ShapeWeights repertoireShapeWeights(double densestCellInk);

// `lineHeight` and the blank's advance from `table` (the face's or the
// carried font's Windows-1252 table: the blanks are the same characters).
RepertoireChoice chooseFromRepertoire(const FontFace& face, const std::vector<RepertoireCharacter>& repertoire,
                                      const GlyphWidthTable& table, Blank blankChoice, ToneMode toneMode);

// The table of `palette`'s characters in another face (a text of the font's
// repertoire shown after the font changed): each slot's advance in `face`,
// the face's line height, the cells as wide as the widest.
GlyphWidthTable paletteTableIn(const FontFace& face, std::shared_ptr<const CharPalette> palette);

}  // namespace textoril
