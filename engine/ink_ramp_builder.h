// Choosing a ramp from measured ink: which characters are candidates, and
// which of them fall as evenly as possible from the densest to the blank.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/conversion_controls.h"
#include "engine/ink_ramp.h"

namespace textoril {

// The candidates of a character set: 0 letters and digits ("0".."9",
// "A".."Z", "a".."z"), 1 every printable ASCII character (codes 33..126).
// Empty for any other choice.
std::vector<int32_t> inkRampCandidates(Charset charsetChoice);

// The candidates followed by the blank of the blank choice (when it has one):
// the codes whose ink a font ramp needs measured.
std::vector<int32_t> inkRampMeasuredCodes(Charset charsetChoice, Blank blankChoice);

// A character with the share of its cell (advance x line height) it inks.
struct MeasuredInk {
  int32_t code = 0;
  double share = 0.0;
  bool operator==(const MeasuredInk&) const = default;
};

struct BuiltInkRamp {
  InkRamp ramp;                     // what the renderer reads
  std::vector<MeasuredInk> levels;  // every level, densest first, the blank last
  double toneError = 0.0;           // mean squared tone error of the choice (see below)
};

// Picks the ramp. Candidates that are the blank itself, ink no more than the
// blank, or have no finite share are left out (a glyph with no advance is
// measured as 0 and so falls out too), as are repeats of a code.
//
// The densest candidate is the first level and the blank the last. With N
// levels the ideal ink of brightness value v (0..765) follows its tone
// (inkRampTone, t(v) from 0 at black to 1 at white) from the densest share
// down to the blank's: ideal(v) = max - (max - blank) x t(v), and
// inkRampLevel gives v the level i nearest to t(v) x (N - 1), so evenly
// spaced inks are the ideal. For each
// N from 16 to 24 (fewer when there are fewer candidates: then all of them)
// the levels between the two ends are filled by dynamic programming with
// candidates in falling ink order so that the mean over all 766 values of
// (share of v's level - ideal(v))^2 is smallest; then the N with the smallest
// error wins. That error weighs both a level's distance from its target and
// the coarseness of having fewer levels.
//
// Deterministic: candidates are ordered by falling share, then by rising
// code; among equal errors the denser (earlier) candidate and then the larger
// N win. No candidate left: an empty ramp (inkCount 0) with the blank as the
// only level.
BuiltInkRamp selectInkRamp(std::vector<MeasuredInk> candidates, MeasuredInk blank);

// The same levels for candidates of any non-negative code (an index into a
// font's repertoire, say); ramp.inkCodes is left empty, ramp.inkCount set.
BuiltInkRamp selectInkLevels(std::vector<MeasuredInk> candidates, MeasuredInk blank);

// Levels preferring narrow cells as buildInkRamp with advances does, for
// candidates[i] of advance advances[i] (not positive: left out) and a blank of
// blankAdvance: the narrowest limit that keeps the levels and the tone error
// is found by bisection over the candidates' advances, as a repertoire has
// hundreds of them. Of candidates within a thousandth of ink of each other
// only the densest (then the lowest code) is considered. ramp.inkCodes is left empty.
BuiltInkRamp selectNarrowInkLevels(const std::vector<MeasuredInk>& candidates, const std::vector<int32_t>& advances,
                                   MeasuredInk blank, int32_t blankAdvance);

// Candidates of the charset, each with inkShare[code]; the blank of the blank
// choice with its share (a blank choice without a character: code -1 and
// share 0). Tone alone decides.
BuiltInkRamp buildInkRamp(Charset charsetChoice, Blank blankChoice, const std::array<double, 256>& inkShare);

// How much more tone error (root mean square) narrower cells may cost.
inline constexpr double kNarrowToneErrorFactor = 2.0;

// The same with the advances (any unit; codes without a positive advance are
// left out), preferring narrow cells: every pixel column costs the widest
// character of the ramp, so narrower ink gives more columns at the same
// block width, and that sharpens the picture more than a finer tone does.
// Tries the candidates no wider than each advance in turn, narrowest first
// (never below the blank's own advance), and keeps the first ramp that still
// has min(16, levels of the unlimited choice) levels and whose tone error,
// measured against the line from the densest candidate of all down to the
// blank (so lost contrast counts too), is at most kNarrowToneErrorFactor
// times the unlimited choice's in root mean square. None: the unlimited choice.
BuiltInkRamp buildInkRamp(Charset charsetChoice, Blank blankChoice, const std::array<double, 256>& inkShare,
                          const std::array<int32_t, 256>& advances);

// Mean over the values 0..765 of (share of the value's level - ideal)^2, the
// ideal following the value's tone from `top` down to `blankShare`; levels densest
// first, the blank last (at least one).
double toneErrorAgainst(const std::vector<MeasuredInk>& levels, double top, double blankShare);

}  // namespace textoril
