// Turning one row of the pixel grid into one line of text: each pixel becomes
// one or more copies of a character chosen by brightness, repeated so that the
// line's width in the measuring font keeps pace with the pixel columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/conversion_controls.h"
#include "engine/engine.h"

namespace textoril {

inline constexpr int32_t kNoCharacter = -1;
inline constexpr int32_t kMaxChannelSum = 765;

// channelSum x brightnessFactor, formed exactly in double, to the nearest
// integer with halves to even. Negative or NaN products count as 0; values
// above 1000000 are capped there (lighter than either ramp anyway).
int32_t brightnessValue(int32_t channelSum, float brightnessFactor);

// The ramp character whose band holds the value (letters and digits in bands
// of 96; symbols in bands of 48), or kNoCharacter when the pixel is lighter
// than the ramp or the choice is none of the list's.
int32_t rampCharacter(Charset charsetChoice, int32_t brightnessValue);

// The ink character of a measured ramp for the value, or kNoCharacter at its
// lightest level (the blank). REQUIRES: the ramp is not empty.
int32_t inkRampCharacter(const InkRamp& ramp, int32_t brightnessValue);

// Space (32), no-break space (160), underscore (95); a value none of the
// list's: kNoCharacter, i.e. such pixels append nothing and add no width.
int32_t blankCharacter(Blank blankChoice);

// Renders rows for one conversion. Built once per conversion: a table from
// channel sum (0..765) to character and width replaces the per-pixel
// multiply, rounding and band search. Immutable after construction, so
// workers share one instance without locking.
class LineRenderer {
 public:
  LineRenderer(const GlyphWidthTable& table, const ConversionSettings& settings);

  // Appends row `row`'s characters, trimmed if the settings say so, then
  // "\r\n". Allocates only when `text` lacks capacity (may throw
  // std::bad_alloc then; the text is unchanged in that case).
  // REQUIRES: 0 <= row < grid.height, grid.pixels holds width x height values.
  void renderRow(const PixelGrid& grid, int32_t row, std::string& text) const;

  // Rows `row` and `row` + 1, the same bytes as two renderRow calls. Faster
  // when rendersPairsFaster() says so.
  // REQUIRES: 0 <= row, row + 1 < grid.height.
  void renderRowPair(const PixelGrid& grid, int32_t row, std::string& text) const;
  bool rendersPairsFaster() const;

  // Room renderRow needs at the end of the text for a row of this width:
  // an upper bound of its characters plus the line end and a little slack.
  size_t rowCapacity(int32_t width) const;

  // What a pixel of this channel sum appends: code (kNoCharacter: nothing),
  // the width in sub-pixel units each copy adds, and whether it is ink (a
  // ramp character).
  struct Cell {
    int32_t code = kNoCharacter;
    int32_t width = 0;
    bool ink = false;
  };
  Cell cellFor(int32_t channelSum) const;

 private:
  // Fastest applicable inner loop, fixed at construction.
  enum class Mode { oneCharPerPixel, stepTable8, stepTable16, fractional8, fractional16, repeatLoop, general };

  // One column for a character, given how far the running width lies behind
  // (or at) the column's target: index = running - target + maxAdvance, in
  // 0..maxAdvance, counted in steps of the greatest common divisor of
  // maxAdvance and the characters' widths. Gives the copies to append and the
  // next column's index.
  struct Step {
    uint8_t copies = 1;
    uint8_t next = 0;
  };

  struct Entry {
    uint64_t pattern = 0;      // the code byte repeated eight times
    int32_t width = 0;         // advance width in sub-pixel units, never negative
    int32_t code = kNoCharacter;
    uint32_t stepOffset = 0;   // this character's row of steps_
    bool ink = false;
  };

  // A character as the fractional loop needs it, for widths with no useful
  // common divisor: the copies of a column come from one multiplication by a
  // reciprocal instead of a division.
  struct FractionalGlyph {
    uint64_t pattern = 0;
    uint64_t reciprocal = 0;   // 2^64 / width, rounded up (width >= 2)
    uint64_t width = 0;
    uint64_t rest = 0;         // maxAdvance - width
  };

  // Where a fractional row stands: its text so far, lag - 1 (lag = the next
  // column's target - running width) and the next column.
  struct FractionalCursor {
    char* out = nullptr;
    uint64_t lagLess1 = 0;
    int32_t column = 0;
  };

  // Trims the row's text (when the settings say so) and appends "\r\n";
  // returns the new end.
  char* finishLine(char* begin, char* end) const;
  char* renderOnePerPixel(const uint32_t* pixels, int32_t width, char* out) const;
  template <bool kTwoStores>
  char* renderStepTable(const uint32_t* pixels, int32_t width, char* out) const;
  FractionalCursor beginFractional(const uint32_t* pixels, int32_t width, char* out) const;
  template <bool kTwoStores>
  void continueFractional(const uint32_t* pixels, int32_t end, FractionalCursor& cursor) const;
  template <bool kTwoStores>
  char* renderFractional(const uint32_t* pixels, int32_t width, char* out) const;
  template <bool kTwoStores>
  std::pair<char*, char*> renderFractionalPair(const uint32_t* pixelsA, const uint32_t* pixelsB, int32_t width,
                                               char* outA, char* outB) const;
  char* renderRepeatLoop(const uint32_t* pixels, int32_t width, char* out) const;
  char* renderGeneral(const uint32_t* pixels, int32_t width, char* out) const;

  std::array<Entry, kMaxChannelSum + 1> entries_{};
  std::array<char, kMaxChannelSum + 1> codes_{};  // dense copy for the one-per-pixel loop
  std::vector<Step> steps_;
  uint32_t firstStep_ = 0;  // the index of a column right on its target: maxAdvance in steps
  std::array<uint8_t, kMaxChannelSum + 1> glyphIndex_{};  // into glyphs_, for the fractional loop
  std::vector<FractionalGlyph> glyphs_;
  Mode mode_ = Mode::general;
  int64_t maxAdvance_ = 0;         // sub-pixel units
  int64_t maxCopies_ = 1;          // per column, in the repeat modes
  int64_t minPositiveWidth_ = 0;   // sub-pixel units; 0 when no emitted character has a width
  int32_t blankCode_ = kNoCharacter;
  bool trim_ = false;
};

}  // namespace textoril
