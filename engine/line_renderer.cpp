#include "engine/line_renderer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/rounding.h"

namespace textoril {
namespace {

constexpr char kLettersDigitsRamp[] = "QSXAkno";          // bands of 96, darkest first
constexpr char kSymbolsRamp[] = "#M@HX$%+/=;:-,.";        // bands of 48, darkest first
constexpr size_t kSlack = 16;  // the step-table loops store 8 or 16 bytes at a time
constexpr int64_t kMaxStepTableAdvance = 255;  // indexes fit a byte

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

int32_t rampCharacter(int32_t charsetChoice, int32_t value) {
  if (value < 0) value = 0;
  if (charsetChoice == 0) {
    const int32_t band = value / 96;
    return band < 7 ? static_cast<unsigned char>(kLettersDigitsRamp[band]) : kNoCharacter;
  }
  if (charsetChoice == 1) {
    const int32_t band = value / 48;
    return band < 15 ? static_cast<unsigned char>(kSymbolsRamp[band]) : kNoCharacter;
  }
  return kNoCharacter;
}

int32_t blankCharacter(int32_t blankChoice) {
  switch (blankChoice) {
    case 0: return 32;
    case 1: return 160;
    case 2: return 95;
    default: return kNoCharacter;
  }
}

LineRenderer::LineRenderer(const GlyphWidthTable& table, const ConversionSettings& settings)
    : maxAdvance_(std::max<int32_t>(table.maxAdvance, 0)),
      blankCode_(blankCharacter(settings.blankChoice)),
      trim_(settings.trim) {
  bool allEmit = true;
  bool allAtLeastMax = true;
  bool allPositive = true;
  int64_t minPositive = 0;
  for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) {
    Entry& entry = entries_[static_cast<size_t>(sum)];
    const int32_t ramp = rampCharacter(settings.charsetChoice, brightnessValue(sum, settings.brightnessFactor));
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
  }
  minPositiveWidth_ = minPositive;

  if (allEmit && allAtLeastMax) {
    // Every column's first copy already reaches the next target.
    mode_ = Mode::oneCharPerPixel;
  } else if (allPositive) {
    // Each column starts at most maxAdvance behind its target.
    maxCopies_ = std::max<int64_t>(1, (maxAdvance_ + minPositiveWidth_ - 1) / minPositiveWidth_);
    bool withinMax = true;
    for (const Entry& entry : entries_) withinMax = withinMax && entry.width <= maxAdvance_;
    if (withinMax && maxAdvance_ <= kMaxStepTableAdvance && maxCopies_ <= 16) {
      // With widths 1..maxAdvance every column ends with the running width
      // between maxAdvance behind the next target and exactly on it, so a row
      // is a walk through maxAdvance + 1 states per character.
      mode_ = maxCopies_ <= 8 ? Mode::stepTable8 : Mode::stepTable16;
      std::map<int32_t, uint32_t> offsetByCode;
      for (Entry& entry : entries_) {
        auto [it, inserted] = offsetByCode.try_emplace(entry.code, static_cast<uint32_t>(steps_.size()));
        if (inserted) {
          for (int64_t index = 0; index <= maxAdvance_; ++index) {
            const int64_t lead = index - maxAdvance_;  // running - target: -maxAdvance..0
            const int64_t copies = lead >= 0 ? 1 : (-lead + entry.width - 1) / entry.width;
            const int64_t nextLead = lead + copies * entry.width - maxAdvance_;
            steps_.push_back(Step{static_cast<uint8_t>(copies), static_cast<uint8_t>(nextLead + maxAdvance_)});
          }
        }
        entry.stepOffset = it->second;
      }
    } else {
      mode_ = Mode::repeatLoop;
    }
  } else {
    mode_ = Mode::general;
  }
}

LineRenderer::Cell LineRenderer::cellFor(int32_t sum) const {
  const Entry& entry = entries_[static_cast<size_t>(std::clamp(sum, 0, kMaxChannelSum))];
  return Cell{entry.code, entry.width, entry.ink};
}

size_t LineRenderer::rowCapacity(int32_t width) const {
  const int64_t w = std::max<int32_t>(width, 0);
  int64_t chars = w;
  if (mode_ == Mode::stepTable8 || mode_ == Mode::stepTable16 || mode_ == Mode::repeatLoop) {
    chars = w * maxCopies_;
  } else if (mode_ == Mode::general && minPositiveWidth_ > 0 && w > 1) {
    // Besides each column's first copy, every further copy adds at least the
    // narrowest width while the running width is below (w - 1) x maxAdvance.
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
  uint32_t index = static_cast<uint32_t>(maxAdvance_);  // column 0: running 0, target 0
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
    case Mode::repeatLoop: end = renderRepeatLoop(pixels, width, begin); break;
    case Mode::general: end = renderGeneral(pixels, width, begin); break;
  }
  // No ramp character is a blank code, so cutting trailing blank codes cuts
  // exactly what follows the row's last ink.
  if (trim_ && blankCode_ != kNoCharacter) {
    const char blank = static_cast<char>(blankCode_);
    while (end > begin && end[-1] == blank) --end;
  }
  end[0] = '\r';
  end[1] = '\n';
  text.resize(start + static_cast<size_t>(end - begin) + 2);
}

}  // namespace textoril
