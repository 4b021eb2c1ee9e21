#include "fonttext/font_repertoire.h"

#include "engine/worker_pool.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "engine/glyph_width_table.h"
#include "engine/line_renderer.h"
#include "engine/narrow_cells.h"
#include "fonttext/font_face.h"
#include "fonttext/font_ramp.h"
#include "fonttext/ink_share.h"
#include "fonttext/shape_glyphs.h"
#include "fonttext/processor_count.h"
#include "fonttext/windows1252.h"

namespace textoril {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

template <size_t N>
bool inRanges(const std::array<Range, N>& ranges, char32_t cp) {
  return std::any_of(ranges.begin(), ranges.end(), [cp](const Range& r) { return cp >= r.first && cp <= r.last; });
}

// Blocks of the right-to-left scripts: their neutral characters too (the
// Arabic comma and question mark are of no script) take that direction.
constexpr std::array<Range, 5> kRightToLeftBlocks = {{
    {0x0590, 0x08FF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
}};

// East Asian Wide and Fullwidth (two cells in a terminal, a CJK font's width
// in a browser), among them every emoji whose own presentation is a colour
// picture: a browser takes those from an emoji font even where this one maps them.
constexpr std::array<Range, 46> kWideForms = {{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
}};
// The rest of the wide forms: full-width signs, the supplementary
// ideographs, and the pictographs and emoji of plane 1.
constexpr std::array<Range, 4> kWideFormsBeyond = {{
    {0xFFE0, 0xFFE6}, {0x16FE0, 0x1B2FF}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
}};

// Scripts whose letters stand alone, each drawn as the font maps it, left to
// right. The rest are shaped (Indic, South-East Asian, Mongolian ...) or run
// right to left.
constexpr std::array<hb_script_t, 16> kAloneScripts = {
    HB_SCRIPT_COMMON,   HB_SCRIPT_LATIN,    HB_SCRIPT_GREEK,     HB_SCRIPT_CYRILLIC,
    HB_SCRIPT_ARMENIAN, HB_SCRIPT_GEORGIAN, HB_SCRIPT_BRAILLE,   HB_SCRIPT_CHEROKEE,
    HB_SCRIPT_RUNIC,    HB_SCRIPT_OGHAM,    HB_SCRIPT_COPTIC,    HB_SCRIPT_GLAGOLITIC,
    HB_SCRIPT_TIFINAGH, HB_SCRIPT_CANADIAN_SYLLABICS, HB_SCRIPT_VAI, HB_SCRIPT_LISU,
};

}  // namespace

RepertoireRule repertoireRule(char32_t cp) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  if (cp >= 0xFFF0 && cp <= 0xFFFF) return RepertoireRule::specials;
  switch (hb_unicode_general_category(unicode, cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL: return RepertoireRule::control;
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT: return RepertoireRule::format;
    case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE: return RepertoireRule::privateUse;
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE: return RepertoireRule::unassigned;
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR: return RepertoireRule::separator;
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return RepertoireRule::combiningMark;
    default: break;
  }
  if (inRanges(kRightToLeftBlocks, cp)) return RepertoireRule::rightToLeft;
  if (inRanges(kWideForms, cp) || inRanges(kWideFormsBeyond, cp)) return RepertoireRule::eastAsianWide;
  if (cp > 0xFFFF) return RepertoireRule::beyondBasicPlane;
  const hb_script_t script = hb_unicode_script(unicode, cp);
  if (std::find(kAloneScripts.begin(), kAloneScripts.end(), script) == kAloneScripts.end()) {
    return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? RepertoireRule::rightToLeft
                                                                          : RepertoireRule::shapedScript;
  }
  hb_codepoint_t first = 0;
  hb_codepoint_t second = 0;
  if (hb_unicode_decompose(unicode, cp, &first, &second) && second == 0) return RepertoireRule::changedByNormalising;
  return RepertoireRule::admitted;
}

namespace {

GlyphCoverage coverageOf(const GlyphImage& image) {
  return GlyphCoverage{image.width, image.height, image.width, image.coverage.data(), image.left, image.top};
}

// A glyph's drawing reduced to a few numbers, for telling shapes apart: its
// coverage averaged over a grid of its cell (advance wide, the line high),
// and in the distance its advance against the block's cell.
constexpr int32_t kSketchColumns = 4;
constexpr int32_t kSketchRows = 8;
constexpr size_t kSketchParts = kSketchColumns * kSketchRows;
static_assert(kSketchParts == std::tuple_size_v<decltype(RepertoireCharacter::sketch)>);

std::array<float, kSketchParts> sketchOf(const GlyphImage& image, int32_t advance, int32_t lineHeight,
                                         int32_t baseline) {
  std::array<double, kSketchParts> sums{};
  const double width = static_cast<double>(advance) / kAdvanceUnitsPerPixel;
  for (int y = 0; y < image.height; ++y) {
    const int row = baseline - image.top + y;
    const int part = std::clamp(row * kSketchRows / std::max(lineHeight, 1), 0, kSketchRows - 1);
    for (int x = 0; x < image.width; ++x) {
      const double column = (image.left + x + 0.5) / width;
      const int across = std::clamp(static_cast<int>(column * kSketchColumns), 0, kSketchColumns - 1);
      sums[static_cast<size_t>(part * kSketchColumns + across)] +=
          image.coverage[static_cast<size_t>(y * image.width + x)] / 255.0;
    }
  }
  // Each part's share of ink: its area is (width / columns) x (lineHeight / rows).
  const double partArea = std::max(width / kSketchColumns * static_cast<double>(lineHeight) / kSketchRows, 1e-9);
  std::array<float, kSketchParts> sketch{};
  for (size_t i = 0; i < kSketchParts; ++i) sketch[i] = static_cast<float>(sums[i] / partArea);
  return sketch;
}

// One mapped character that repertoireRule admits as the repertoire holds
// it, or nothing where it does not draw alone.
std::optional<RepertoireCharacter> measureCharacter(const FontFace& face, const FontFace::MappedCharacter& mapped,
                                                    const std::vector<int32_t>& portableAdvances) {
  const FontFace::GlyphMeasure measured = face.measureGlyph(mapped.glyph);
  RepertoireCharacter character;
  character.codePoint = mapped.codePoint;
  character.glyph = mapped.glyph;
  character.fromStrike = measured.fromStrike;
  character.advance = portableAdvances.empty() ? measured.advance
                      : mapped.glyph < portableAdvances.size() ? portableAdvances[mapped.glyph]
                                                               : 0;
  if (character.advance <= 0) return std::nullopt;
  const bool ascii = mapped.codePoint > 0x20 && mapped.codePoint < 0x7F;
  if (measured.fromStrike && !ascii && portableAdvances.empty() &&
      std::abs(int64_t{face.outlineAdvance(mapped.glyph)} - measured.advance) > kAdvanceUnitsPerPixel / 2) {
    return std::nullopt;
  }
  const GlyphImage image = face.renderGlyphIndex(mapped.glyph, measured.fromStrike, 0);
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  character.inkShare = inkShare(coverageOf(image), character.advance, kAdvanceUnitsPerPixel, face.lineHeight());
  if (!(character.inkShare > 0.0)) return std::nullopt;
  character.sketch = sketchOf(image, character.advance, face.lineHeight(), face.baseline());
  return character;
}

}  // namespace

namespace {

// The characters of `mapped` that draw alone, measured and drawn in `face`, in their order.
std::vector<RepertoireCharacter> measureMapped(const FontFace& face, std::span<const FontFace::MappedCharacter> mapped,
                                               const std::vector<int32_t>& portableAdvances) {
  std::vector<RepertoireCharacter> repertoire;
  for (const FontFace::MappedCharacter& character : mapped) {
    if (std::optional<RepertoireCharacter> measured = measureCharacter(face, character, portableAdvances)) {
      repertoire.push_back(*measured);
    }
  }
  return repertoire;
}

// Drawing every glyph of a large font is most of a short run's work: the
// admitted characters are handed out in pieces of this many to workers that
// each draw in a face of their own, so they end together whatever each piece
// costs. A face costs about as much to open as a hundred glyphs to draw, and
// holds about a megabyte while it draws: more than eight workers drew no faster.
constexpr size_t kCharactersPerPiece = 32;
constexpr size_t kCharactersPerWorker = 128;
constexpr int kMostWorkers = 8;

}  // namespace

std::vector<RepertoireCharacter> fontRepertoire(const FontFace& face, const std::vector<int32_t>& portableAdvances) {
  std::vector<FontFace::MappedCharacter> mapped = face.mappedCharacters();
  std::erase_if(mapped, [](const FontFace::MappedCharacter& character) {
    return repertoireRule(character.codePoint) != RepertoireRule::admitted;
  });
  const size_t pieces = (mapped.size() + kCharactersPerPiece - 1) / kCharactersPerPiece;
  const auto pieceOf = [&](size_t piece) {
    const size_t first = piece * kCharactersPerPiece;
    return std::span<const FontFace::MappedCharacter>(mapped.data() + first,
                                                      std::min(kCharactersPerPiece, mapped.size() - first));
  };
  const auto workers = static_cast<int32_t>(std::clamp<size_t>(
      mapped.size() / kCharactersPerWorker, 1, static_cast<size_t>(std::min(usableProcessorCount(), kMostWorkers))));
  // Every face draws a glyph alike, so the pieces join up to what one face
  // draws. Worker 0, the calling thread, draws in FACE; a piece whose worker
  // ran out of memory, or that no worker took (no other face could be opened:
  // the file went away meanwhile), is drawn there afterwards.
  std::vector<std::optional<std::vector<RepertoireCharacter>>> parts(pieces);
  std::atomic<size_t> nextPiece{0};
  WorkerPool pool(workers);
  pool.run([&](int32_t worker) {
    try {
      std::unique_ptr<FontFace> own;
      if (worker != 0 && !(own = face.openAgain())) return;
      const FontFace& drawing = own ? *own : face;
      for (size_t piece = nextPiece.fetch_add(1, std::memory_order_relaxed); piece < pieces;
           piece = nextPiece.fetch_add(1, std::memory_order_relaxed)) {
        parts[piece] = measureMapped(drawing, pieceOf(piece), portableAdvances);
      }
    } catch (const std::bad_alloc&) {
      // Left for the calling thread, where running out of memory reaches the caller.
    }
  });
  size_t total = 0;
  for (size_t piece = 0; piece < pieces; ++piece) {
    if (!parts[piece]) parts[piece] = measureMapped(face, pieceOf(piece), portableAdvances);
    total += parts[piece]->size();
  }
  // Room for all at once: growing it step by step made larger and larger
  // blocks of fresh memory, each costing more to fault in than the copy.
  std::vector<RepertoireCharacter> repertoire;
  repertoire.reserve(total);
  for (const auto& part : parts) repertoire.insert(repertoire.end(), part->begin(), part->end());
  return repertoire;
}

namespace {

// The advance weighs as much as a fully inked part of the sketch per cell.
using Sketch = std::array<float, kSketchParts + 1>;

Sketch sketchWithAdvance(const RepertoireCharacter& character, int32_t cellAdvance) {
  Sketch sketch{};
  std::copy(character.sketch.begin(), character.sketch.end(), sketch.begin());
  sketch[kSketchParts] = static_cast<float>(2.0 * character.advance / std::max(cellAdvance, 1));
  return sketch;
}

float distance(const Sketch& a, const Sketch& b) {
  float sum = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

// The slots of the palette in the order they are handed out.
std::vector<int32_t> freeSlots(int32_t blankSlot) {
  std::vector<int32_t> slots;
  for (int32_t slot = 1; slot < 256; ++slot) {
    if (!paletteSlotReserved(slot) && slot != blankSlot) slots.push_back(slot);
  }
  return slots;
}

// Candidates (indexes into the repertoire) no wider than twice the block's
// cell or the widest already chosen, spread over the shapes: starting from
// `chosen`, the one farthest from all chosen so far is added, until `most`.
std::vector<size_t> diverseSubset(const std::vector<RepertoireCharacter>& repertoire,
                                  const std::vector<size_t>& chosen, int32_t cellAdvance, size_t most) {
  std::vector<size_t> pool;
  std::vector<Sketch> sketches;
  int64_t widestAllowed = 2 * int64_t{cellAdvance};
  for (const size_t index : chosen) widestAllowed = std::max<int64_t>(widestAllowed, repertoire[index].advance);
  for (size_t i = 0; i < repertoire.size(); ++i) {
    if (repertoire[i].advance > widestAllowed) continue;
    pool.push_back(i);
    sketches.push_back(sketchWithAdvance(repertoire[i], cellAdvance));
  }
  std::vector<size_t> subset = chosen;
  std::vector<float> nearest(pool.size(), std::numeric_limits<float>::infinity());
  const auto takeIn = [&](size_t poolIndex) {
    for (size_t j = 0; j < pool.size(); ++j) nearest[j] = std::min(nearest[j], distance(sketches[j], sketches[poolIndex]));
  };
  for (const size_t index : chosen) {
    const auto at = std::find(pool.begin(), pool.end(), index);
    if (at != pool.end()) takeIn(static_cast<size_t>(at - pool.begin()));
  }
  while (subset.size() < most) {
    size_t farthest = pool.size();
    float far = 0.0f;
    for (size_t j = 0; j < pool.size(); ++j) {
      if (nearest[j] > far) {
        far = nearest[j];
        farthest = j;
      }
    }
    if (farthest == pool.size()) break;  // every drawing is one already chosen
    subset.push_back(pool[farthest]);
    takeIn(farthest);
  }
  return subset;
}

}  // namespace

RepertoireChoice chooseFromRepertoire(const FontFace& face, const std::vector<RepertoireCharacter>& repertoire,
                                      const GlyphWidthTable& table, Blank blankChoice, ToneMode toneMode) {
  RepertoireChoice choice;
  const int32_t blankSlot = blankCharacter(blankChoice);
  const char32_t blankCodePoint = blankSlot == kNoCharacter ? 0 : windows1252CodePoint(static_cast<uint8_t>(blankSlot));
  const int32_t blankAdvance = blankSlot == kNoCharacter ? 0 : table.advanceWidth[static_cast<size_t>(blankSlot)];
  MeasuredInk blank{-1, 0.0};
  if (blankCodePoint != 0) {
    const GlyphImage image = face.renderCharacter(blankCodePoint, 0);
    if (image.width > 0 && image.height > 0) {
      blank.share = inkShare(coverageOf(image), blankAdvance, kAdvanceUnitsPerPixel, table.lineHeight);
    }
  }

  // The shape layout's block keeps the cells of "Auch Sonderzeichen" (its
  // font ramp's): a picture keeps its size when only the charset changes, and
  // the layout's work stays that of its candidates; it draws glyphs wider
  // than the cell anyway. The ramp's levels then fit that cell.
  std::optional<GlyphWidthTable> shapeCells;
  if (toneMode == ToneMode::shapes) {
    shapeCells = buildFontRamp(face, table, Charset::withSymbols, blankChoice).narrowTable;
  }
  // The ramp from the whole repertoire (the blank itself left out).
  std::vector<MeasuredInk> candidates;
  std::vector<int32_t> advances;
  std::vector<int32_t> fitting;
  for (size_t i = 0; i < repertoire.size(); ++i) {
    if (repertoire[i].codePoint == blankCodePoint) continue;
    candidates.push_back(MeasuredInk{static_cast<int32_t>(i), repertoire[i].inkShare});
    advances.push_back(repertoire[i].advance);
    fitting.push_back(!shapeCells || repertoire[i].advance <= shapeCells->maxAdvance ? repertoire[i].advance : 0);
  }
  BuiltInkRamp levels = selectNarrowInkLevels(candidates, fitting, blank, blankAdvance);

  std::vector<size_t> members;
  for (int32_t i = 0; i < levels.ramp.inkCount; ++i) {
    members.push_back(static_cast<size_t>(levels.levels[static_cast<size_t>(i)].code));
  }
  std::vector<int32_t> slots = freeSlots(blankSlot);
  int32_t cellAdvance = blankAdvance;
  for (const size_t member : members) cellAdvance = std::max(cellAdvance, repertoire[member].advance);
  if (shapeCells) cellAdvance = shapeCells->maxAdvance;
  if (toneMode == ToneMode::shapes && !members.empty()) {
    // The levels the font ramp takes from the whole repertoire (its shades
    // and blocks, the darkest black) are candidates too, wider cells or not.
    const BuiltInkRamp widest = selectNarrowInkLevels(candidates, advances, blank, blankAdvance);
    for (int32_t i = 0; i < widest.ramp.inkCount; ++i) {
      const auto index = static_cast<size_t>(widest.levels[static_cast<size_t>(i)].code);
      if (std::find(members.begin(), members.end(), index) == members.end()) {
        members.push_back(index);
      }
    }
    // The printable ASCII characters the font has are candidates too: the
    // Windows-1252 shape layout's own, whose strokes serve every edge.
    for (size_t i = 0; i < repertoire.size(); ++i) {
      if (repertoire[i].codePoint > 0x20 && repertoire[i].codePoint < 0x7F &&
          std::find(members.begin(), members.end(), i) == members.end()) {
        members.push_back(i);
      }
    }
    const size_t most = std::min<size_t>(slots.size(), kRepertoireShapeCandidates);
    members = diverseSubset(repertoire, members, cellAdvance, most);
    std::erase_if(members, [&](size_t m) { return repertoire[m].codePoint == blankCodePoint; });
  }

  // Slots in the order of the members: the ramp's levels first.
  auto palette = std::make_shared<CharPalette>();
  std::array<int64_t, 256> slotAdvances{};
  std::vector<int32_t> slotOf(repertoire.size(), 0);
  for (size_t i = 0; i < members.size() && i < slots.size(); ++i) {
    const int32_t slot = slots[i];
    slotOf[members[i]] = slot;
    palette->codePoints[static_cast<size_t>(slot)] = repertoire[members[i]].codePoint;
    slotAdvances[static_cast<size_t>(slot)] = repertoire[members[i]].advance;
  }
  if (blankSlot != kNoCharacter) {
    palette->codePoints[static_cast<size_t>(blankSlot)] = blankCodePoint;
    slotAdvances[static_cast<size_t>(blankSlot)] = blankAdvance;
  }

  choice.ramp = std::move(levels);
  for (int32_t i = 0; i < choice.ramp.ramp.inkCount; ++i) {
    MeasuredInk& level = choice.ramp.levels[static_cast<size_t>(i)];
    level.code = slotOf[static_cast<size_t>(level.code)];
    choice.ramp.ramp.inkCodes[static_cast<size_t>(i)] = static_cast<uint8_t>(level.code);
  }
  choice.ramp.levels.back().code = blankSlot;
  choice.table = narrowCellTable(buildGlyphWidthTable(slotAdvances, table.lineHeight), choice.ramp.ramp, blankChoice);
  choice.table.palette = palette;
  if (shapeCells) {
    choice.table.maxAdvance = shapeCells->maxAdvance;
    choice.table.cellAspect = shapeCells->cellAspect;
  }
  for (size_t i = 0; i < members.size() && i < slots.size(); ++i) {
    choice.written.push_back(repertoire[members[i]]);
    choice.written.back().slot = slots[i];
  }
  if (blankSlot != kNoCharacter) {
    choice.written.push_back(RepertoireCharacter{blankCodePoint, 0, blankAdvance, false, blank.share, blankSlot});
  }
  std::sort(choice.written.begin(), choice.written.end(),
            [](const RepertoireCharacter& a, const RepertoireCharacter& b) { return a.slot < b.slot; });

  if (toneMode == ToneMode::shapes && !choice.ramp.ramp.empty()) {
    auto set = std::make_shared<ShapeGlyphSet>();
    set->lineHeight = choice.table.lineHeight;
    set->cellAdvance = choice.table.maxAdvance;
    const auto add = [&](int32_t slot, const auto& drawAt) {
      ShapeCandidate candidate;
      candidate.code = slot;
      candidate.advance = choice.table.advanceWidth[static_cast<size_t>(slot)];
      if (candidate.advance < kShapeQuarter) return;
      for (int32_t phase = 0; phase < kShapePhases; ++phase) {
        candidate.drawings[static_cast<size_t>(phase)] = shapeDrawingOf(drawAt(phase * kShapeQuarter), face.baseline());
      }
      set->candidates.push_back(std::move(candidate));
    };
    for (const size_t member : members) {
      if (slotOf[member] == 0) continue;
      const RepertoireCharacter& character = repertoire[member];
      add(slotOf[member], [&](int32_t pen) { return face.renderGlyphIndex(character.glyph, character.fromStrike, pen); });
    }
    if (blankSlot != kNoCharacter) add(blankSlot, [&](int32_t pen) { return face.renderCharacter(blankCodePoint, pen); });
    double densest = 0.0;
    for (const ShapeCandidate& candidate : set->candidates) {
      densest = std::max(densest, shapeCellInk(candidate, set->lineHeight));
    }
    set->weights = repertoireShapeWeights(densest);
    choice.shapeGlyphs = std::move(set);
  }
  return choice;
}

ShapeWeights repertoireShapeWeights(double densestCellInk) {
  ShapeWeights weights;
  weights.shape = kRepertoireShapeWeight;
  if (densestCellInk > 0.0) {
    weights.tonePower = std::max(1.0, std::log2(densestCellInk / kRepertoireMiddleInk));
    weights.shapeSigma = kRepertoireSigmaPerInk * densestCellInk;
  }
  return weights;
}

GlyphWidthTable paletteTableIn(const FontFace& face, std::shared_ptr<const CharPalette> palette) {
  std::array<int64_t, 256> advances{};
  for (size_t slot = 1; palette && slot < 256; ++slot) {
    if (!paletteSlotReserved(static_cast<int32_t>(slot)) && palette->codePoints[slot] != 0) {
      advances[slot] = face.measureCharacter(palette->codePoints[slot]).advance;
    }
  }
  GlyphWidthTable table = buildGlyphWidthTable(advances, face.lineHeight());
  table.palette = std::move(palette);
  return table;
}

}  // namespace textoril
