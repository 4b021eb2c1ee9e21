#include "engine/line_renderer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "engine/rounding.h"

namespace textoril {
namespace {

constexpr char kLettersDigitsRamp[] = "QSXAkno";          // bands of 96, darkest first
constexpr char kSymbolsRamp[] = "#M@HX$%+/=;:-,.";        // bands of 48, darkest first
constexpr size_t kSlack = 16;  // the step-table loops store 8 or 16 bytes at a time
constexpr int64_t kMaxStepTableAdvance = 255;  // indexes fit a byte

__extension__ typedef unsigned __int128 Uint128;

inline uint32_t channelSum(uint32_t pixel) {
  return (pixel & 0xffu) + ((pixel >> 8) & 0xffu) + ((pixel >> 16) & 0xffu);
}

}  // namespace

int32_t brightnessValue(int32_t channelSum, float brightnessFactor) {
  const double product = static_cast<double>(channelSum) * static_cast<double>(brightnessFactor);
  if (!(product > 0.0)) return 0;
  if (product > 1000000.0) return 1000000;
  return static_cast<int32_t>(roundHalfToEven(product));
}

int32_t rampCharacter(Charset charsetChoice, int32_t value) {
  if (value < 0) value = 0;
  if (charsetChoice == Charset::lettersAndDigits) {
    const int32_t band = value / 96;
    return band < 7 ? static_cast<unsigned char>(kLettersDigitsRamp[band]) : kNoCharacter;
  }
  if (charsetChoice == Charset::withSymbols) {
    const int32_t band = value / 48;
    return band < 15 ? static_cast<unsigned char>(kSymbolsRamp[band]) : kNoCharacter;
  }
  return kNoCharacter;
}

int32_t inkRampCharacter(const InkRamp& ramp, int32_t value) {
  const int32_t level = inkRampLevel(ramp, value);
  const auto stored = static_cast<int32_t>(ramp.inkCodes.size());
  return level < ramp.inkCount && level < stored ? ramp.inkCodes[static_cast<size_t>(level)] : kNoCharacter;
}

int32_t blankCharacter(Blank blankChoice) {
  switch (blankChoice) {
    case Blank::space: return 32;
    case Blank::noBreakSpace: return 160;
    case Blank::underscore: return 95;
  }
  return kNoCharacter;
}

LineRenderer::LineRenderer(const GlyphWidthTable& table, const ConversionSettings& settings)
    : maxAdvance_(std::max<int32_t>(table.maxAdvance, 0)),
      blankCode_(blankCharacter(settings.blankChoice)),
      trim_(settings.trim) {
  bool allEmit = true;
  bool allAtLeastMax = true;
  bool allPositive = true;
  int64_t minPositive = 0;
  int64_t divisor = maxAdvance_;  // of maxAdvance and every emitted width
  for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) {
    Entry& entry = entries_[static_cast<size_t>(sum)];
    const int32_t value = brightnessValue(sum, settings.brightnessFactor);
    const int32_t ramp = settings.inkRamp.empty() ? rampCharacter(settings.charsetChoice, value)
                                                  : inkRampCharacter(settings.inkRamp, value);
    entry.ink = ramp != kNoCharacter;
    entry.code = entry.ink ? ramp : blankCode_;
    if (entry.code == kNoCharacter) {
      allEmit = false;
      allPositive = false;
      continue;
    }
    // A negative advance would let the running width fall; treat it as none.
    entry.width = std::max<int32_t>(table.advanceWidth[static_cast<size_t>(entry.code)], 0);
    entry.pattern = 0x0101010101010101ull * static_cast<uint8_t>(entry.code);
    codes_[static_cast<size_t>(sum)] = static_cast<char>(entry.code);
    if (entry.width < maxAdvance_) allAtLeastMax = false;
    if (entry.width == 0) allPositive = false;
    if (entry.width > 0 && (minPositive == 0 || entry.width < minPositive)) minPositive = entry.width;
    divisor = std::gcd(divisor, static_cast<int64_t>(entry.width));
  }
  minPositiveWidth_ = minPositive;

  if (allEmit && allAtLeastMax) {
    // Every column's first copy already reaches the next target.
    mode_ = Mode::oneCharPerPixel;
    return;
  }
  if (!allPositive) {
    mode_ = Mode::general;
    return;
  }
  // Every width lies in 1..maxAdvance (maxAdvance is the widest of all
  // codes), so each column starts at most maxAdvance behind its target.
  maxCopies_ = std::max<int64_t>(1, (maxAdvance_ + minPositiveWidth_ - 1) / minPositiveWidth_);
  // Widths and targets are all multiples of the divisor, and so is every
  // running width: counting in its steps changes no comparison. Whole-pixel
  // widths count in pixels (or coarser) this way.
  const int64_t steps = maxAdvance_ / divisor;
  if (steps <= kMaxStepTableAdvance && maxCopies_ <= 16) {
    // Every column ends with the running width between maxAdvance behind the
    // next target and exactly on it, so a row is a walk through
    // maxAdvance + 1 states per character.
    mode_ = maxCopies_ <= 8 ? Mode::stepTable8 : Mode::stepTable16;
    firstStep_ = static_cast<uint32_t>(steps);
    std::map<int32_t, uint32_t> offsetByCode;
    for (Entry& entry : entries_) {
      auto [it, inserted] = offsetByCode.try_emplace(entry.code, static_cast<uint32_t>(steps_.size()));
      if (inserted) {
        const int64_t width = entry.width / divisor;
        for (int64_t index = 0; index <= steps; ++index) {
          const int64_t lead = index - steps;  // running - target: -maxAdvance..0
          const int64_t copies = lead >= 0 ? 1 : (-lead + width - 1) / width;
          const int64_t nextLead = lead + copies * width - steps;
          steps_.push_back(Step{static_cast<uint8_t>(copies), static_cast<uint8_t>(nextLead + steps)});
        }
      }
      entry.stepOffset = it->second;
    }
  } else if (maxCopies_ <= 16) {
    // Too many states for a table (fractional widths): the copies of a column
    // are computed from the lag with a multiplication by the reciprocal.
    // Here maxAdvance > 255 steps and each width > maxAdvance / 16, so no
    // width is 1 and every reciprocal fits 64 bits.
    mode_ = maxCopies_ <= 8 ? Mode::fractional8 : Mode::fractional16;
    std::map<int32_t, uint8_t> indexByCode;
    for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) {
      const Entry& entry = entries_[static_cast<size_t>(sum)];
      auto [it, inserted] = indexByCode.try_emplace(entry.code, static_cast<uint8_t>(glyphs_.size()));
      if (inserted) {
        const uint64_t width = static_cast<uint64_t>(entry.width);
        glyphs_.push_back(FractionalGlyph{entry.pattern, ~uint64_t{0} / width + 1, width,
                                          static_cast<uint64_t>(maxAdvance_) - width});
      }
      glyphIndex_[static_cast<size_t>(sum)] = it->second;
    }
  } else {
    mode_ = Mode::repeatLoop;
  }
}

LineRenderer::Cell LineRenderer::cellFor(int32_t sum) const {
  const Entry& entry = entries_[static_cast<size_t>(std::clamp(sum, 0, kMaxChannelSum))];
  return Cell{entry.code, entry.width, entry.ink};
}

size_t LineRenderer::rowCapacity(int32_t width) const {
  const int64_t w = std::max<int32_t>(width, 0);
  int64_t chars = w;
  if (mode_ == Mode::stepTable8 || mode_ == Mode::stepTable16 || mode_ == Mode::fractional8 ||
      mode_ == Mode::fractional16 || mode_ == Mode::repeatLoop) {
    chars = w * maxCopies_;
  } else if (mode_ == Mode::general && minPositiveWidth_ > 0 && w > 1) {
    // Besides each column's first copy, every further copy adds at least the
    // narrowest width while the running width is below (w - 1) x maxAdvance
    // (below 2^46 units, so the product fits).
    chars = w + ((w - 1) * maxAdvance_ + minPositiveWidth_ - 1) / minPositiveWidth_;
  }
  return static_cast<size_t>(chars) + 2 + kSlack;
}

char* LineRenderer::renderOnePerPixel(const uint32_t* pixels, int32_t width, char* out) const {
  const char* codes = codes_.data();
  for (int32_t c = 0; c < width; ++c) out[c] = codes[channelSum(pixels[c])];
  return out + width;
}

template <bool kTwoStores>
char* LineRenderer::renderStepTable(const uint32_t* pixels, int32_t width, char* out) const {
  // Only the step index is carried from column to column, so each pixel costs
  // one dependent load; the copies are stored 8 bytes at a time.
  const Step* steps = steps_.data();
  uint32_t index = firstStep_;  // column 0: running 0, target 0
  for (int32_t c = 0; c < width; ++c) {
    const Entry& entry = entries_[channelSum(pixels[c])];
    const Step step = steps[entry.stepOffset + index];
    std::memcpy(out, &entry.pattern, 8);
    if constexpr (kTwoStores) std::memcpy(out + 8, &entry.pattern, 8);
    out += step.copies;
    index = step.next;
  }
  return out;
}

LineRenderer::FractionalCursor LineRenderer::beginFractional(const uint32_t* pixels, int32_t width,
                                                            char* out) const {
  // lag = target - running before a column. It is 0 only while every column
  // so far has been exactly maxAdvance wide (column 0 included); then one
  // copy is due whatever the width.
  const uint64_t maxAdvance = static_cast<uint64_t>(maxAdvance_);
  uint64_t lag = 0;
  int32_t c = 0;
  for (; c < width && lag == 0; ++c) {
    const FractionalGlyph& glyph = glyphs_[glyphIndex_[channelSum(pixels[c])]];
    std::memcpy(out, &glyph.pattern, 8);
    out += 1;
    lag = maxAdvance - glyph.width;
  }
  return FractionalCursor{out, lag - 1, c};
}

// From a cursor's column on 0 < lag <= maxAdvance < 2^32, and the copies are
// ceil(lag / width) = floor((lag - 1) / width) + 1. For a numerator below
// 2^32 the high half of (lag - 1) x reciprocal is that quotient exactly. Only
// lag - 1 is carried from column to column: one multiplication for the
// quotient and one for the width it covers.
template <bool kTwoStores>
void LineRenderer::continueFractional(const uint32_t* pixels, int32_t end, FractionalCursor& cursor) const {
  const FractionalGlyph* glyphs = glyphs_.data();
  const uint8_t* glyphIndex = glyphIndex_.data();
  char* out = cursor.out;
  uint64_t lagLess1 = cursor.lagLess1;
  for (int32_t c = cursor.column; c < end; ++c) {
    const FractionalGlyph& glyph = glyphs[glyphIndex[channelSum(pixels[c])]];
    const uint64_t quotient = static_cast<uint64_t>((static_cast<Uint128>(lagLess1) * glyph.reciprocal) >> 64);
    std::memcpy(out, &glyph.pattern, 8);
    if constexpr (kTwoStores) std::memcpy(out + 8, &glyph.pattern, 8);
    out += quotient + 1;
    lagLess1 = lagLess1 + glyph.rest - quotient * glyph.width;  // + maxAdvance - copies x width
  }
  cursor = FractionalCursor{out, lagLess1, std::max(cursor.column, end)};
}

template <bool kTwoStores>
char* LineRenderer::renderFractional(const uint32_t* pixels, int32_t width, char* out) const {
  FractionalCursor cursor = beginFractional(pixels, width, out);
  continueFractional<kTwoStores>(pixels, width, cursor);
  return cursor.out;
}

// Two rows side by side: each row's lag is a chain of dependent
// multiplications, and two independent chains keep the processor twice as busy.
template <bool kTwoStores>
std::pair<char*, char*> LineRenderer::renderFractionalPair(const uint32_t* pixelsA, const uint32_t* pixelsB,
                                                           int32_t width, char* outA, char* outB) const {
  FractionalCursor a = beginFractional(pixelsA, width, outA);
  FractionalCursor b = beginFractional(pixelsB, width, outB);
  // Bring the row that got less far in its first columns level with the other.
  continueFractional<kTwoStores>(pixelsA, b.column, a);
  continueFractional<kTwoStores>(pixelsB, a.column, b);

  const FractionalGlyph* glyphs = glyphs_.data();
  const uint8_t* glyphIndex = glyphIndex_.data();
  char* out0 = a.out;
  char* out1 = b.out;
  uint64_t lag0 = a.lagLess1;
  uint64_t lag1 = b.lagLess1;
  for (int32_t c = a.column; c < width; ++c) {
    const FractionalGlyph& glyph0 = glyphs[glyphIndex[channelSum(pixelsA[c])]];
    const FractionalGlyph& glyph1 = glyphs[glyphIndex[channelSum(pixelsB[c])]];
    const uint64_t quotient0 = static_cast<uint64_t>((static_cast<Uint128>(lag0) * glyph0.reciprocal) >> 64);
    const uint64_t quotient1 = static_cast<uint64_t>((static_cast<Uint128>(lag1) * glyph1.reciprocal) >> 64);
    std::memcpy(out0, &glyph0.pattern, 8);
    std::memcpy(out1, &glyph1.pattern, 8);
    if constexpr (kTwoStores) {
      std::memcpy(out0 + 8, &glyph0.pattern, 8);
      std::memcpy(out1 + 8, &glyph1.pattern, 8);
    }
    out0 += quotient0 + 1;
    out1 += quotient1 + 1;
    lag0 = lag0 + glyph0.rest - quotient0 * glyph0.width;
    lag1 = lag1 + glyph1.rest - quotient1 * glyph1.width;
  }
  return {out0, out1};
}

char* LineRenderer::renderRepeatLoop(const uint32_t* pixels, int32_t width, char* out) const {
  int64_t target = 0;
  int64_t running = 0;
  for (int32_t c = 0; c < width; ++c, target += maxAdvance_) {
    const Entry& entry = entries_[channelSum(pixels[c])];
    const char code = static_cast<char>(entry.code);
    do {
      *out++ = code;
      running += entry.width;
    } while (running < target);
  }
  return out;
}

char* LineRenderer::renderGeneral(const uint32_t* pixels, int32_t width, char* out) const {
  int64_t target = 0;
  int64_t running = 0;
  for (int32_t c = 0; c < width; ++c, target += maxAdvance_) {
    const Entry& entry = entries_[channelSum(pixels[c])];
    if (entry.code == kNoCharacter) continue;  // nothing appended, no width added
    const char code = static_cast<char>(entry.code);
    *out++ = code;
    running += entry.width;
    // A zero-width character could never reach the target: one copy ends the column.
    if (entry.width > 0) {
      while (running < target) {
        *out++ = code;
        running += entry.width;
      }
    }
  }
  return out;
}

char* LineRenderer::finishLine(char* begin, char* end) const {
  // No ramp character is a blank code, so cutting trailing blank codes cuts
  // exactly what follows the row's last ink.
  if (trim_ && blankCode_ != kNoCharacter) {
    const char blank = static_cast<char>(blankCode_);
    while (end > begin && end[-1] == blank) --end;
  }
  end[0] = '\r';
  end[1] = '\n';
  return end + 2;
}

void LineRenderer::renderRow(const PixelGrid& grid, int32_t row, std::string& text) const {
  const int32_t width = grid.width;
  const size_t start = text.size();
  text.resize(start + rowCapacity(width));
  char* const begin = text.data() + start;
  const uint32_t* pixels = grid.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);

  char* end = begin;
  switch (mode_) {
    case Mode::oneCharPerPixel: end = renderOnePerPixel(pixels, width, begin); break;
    case Mode::stepTable8: end = renderStepTable<false>(pixels, width, begin); break;
    case Mode::stepTable16: end = renderStepTable<true>(pixels, width, begin); break;
    case Mode::fractional8: end = renderFractional<false>(pixels, width, begin); break;
    case Mode::fractional16: end = renderFractional<true>(pixels, width, begin); break;
    case Mode::repeatLoop: end = renderRepeatLoop(pixels, width, begin); break;
    case Mode::general: end = renderGeneral(pixels, width, begin); break;
  }
  text.resize(static_cast<size_t>(finishLine(begin, end) - text.data()));
}

bool LineRenderer::rendersPairsFaster() const { return mode_ == Mode::fractional8 || mode_ == Mode::fractional16; }

void LineRenderer::renderRowPair(const PixelGrid& grid, int32_t row, std::string& text) const {
  if (!rendersPairsFaster()) {
    renderRow(grid, row, text);
    renderRow(grid, row + 1, text);
    return;
  }
  // The second row is drawn into the second half of the room and moved down
  // behind the first once that one's length is known.
  const int32_t width = grid.width;
  const size_t start = text.size();
  const size_t room = rowCapacity(width);
  text.resize(start + 2 * room);
  char* const first = text.data() + start;
  char* const second = first + room;
  const uint32_t* pixels = grid.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
  const auto [firstEnd, secondEnd] =
      mode_ == Mode::fractional8 ? renderFractionalPair<false>(pixels, pixels + width, width, first, second)
                                 : renderFractionalPair<true>(pixels, pixels + width, width, first, second);
  char* const next = finishLine(first, firstEnd);
  const size_t secondLength = static_cast<size_t>(secondEnd - second);
  std::memmove(next, second, secondLength);
  text.resize(static_cast<size_t>(finishLine(next, next + secondLength) - text.data()));
}

}  // namespace textoril
