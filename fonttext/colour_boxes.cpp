#include "fonttext/colour_boxes.h"

#include <algorithm>
#include <cstdio>

namespace textoril {

namespace {

bool showsColour(uint8_t code) { return code != ' ' && code != 0xA0; }

// A length in px to the hundredth, from advance units, without trailing zeros.
std::string pixels(int64_t units) {
  const int64_t hundredths = (units * 100 + kAdvanceUnitsPerPixel / 2) / kAdvanceUnitsPerPixel;
  std::string text = std::to_string(hundredths / 100);
  const int64_t fraction = hundredths % 100;
  if (fraction != 0) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(fraction));
    text += '.';
    text += digits;
    if (text.back() == '0') text.pop_back();
  }
  return text + "px";
}

std::string hexColour(uint16_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%03x", static_cast<unsigned>(colour & 0xFFF));
  return text;
}

// The gradient of bytes [begin, end); empty when none of them shows.
std::string gradientOf(std::string_view line, const uint16_t* colours, const GlyphWidthTable& table, size_t begin,
                       size_t end) {
  // Each run: its colour and the pen at its end, where the next one starts.
  std::vector<std::pair<uint16_t, int64_t>> runs;
  int64_t pen = 0;
  for (size_t i = begin; i < end; ++i) {
    const auto code = static_cast<uint8_t>(line[i]);
    if (showsColour(code)) {
      const uint16_t colour = colours[i] & 0xFFF;
      if (runs.empty() || runs.back().first != colour) {
        if (!runs.empty()) runs.back().second = pen;
        runs.emplace_back(colour, 0);
      }
    }
    pen += std::max<int32_t>(table.advanceWidth[code], 0);
  }
  if (runs.empty()) return {};
  std::string gradient;
  if (runs.size() == 1) {
    const std::string colour = hexColour(runs[0].first);
    gradient.append("linear-gradient(").append(colour).append(",").append(colour).append(")");
    return gradient;
  }
  // "c1 x1, c2 0 x2, ..., cn 0": a stop placed before the one ahead of it is
  // moved up to it, so each "0" is a hard stop at the run's start.
  gradient.append("linear-gradient(90deg,").append(hexColour(runs[0].first));
  gradient.append(" ").append(pixels(runs[0].second));
  for (size_t r = 1; r < runs.size(); ++r) {
    gradient.append(",").append(hexColour(runs[r].first)).append(" 0");
    if (r + 1 < runs.size()) gradient.append(" ").append(pixels(runs[r].second));
  }
  gradient.append(")");
  return gradient;
}

}  // namespace

std::vector<ColourBox> colourBoxes(std::string_view windows1252Line, const uint16_t* colours,
                                   const GlyphWidthTable& table) {
  std::vector<ColourBox> boxes;
  const size_t length = windows1252Line.size();
  const size_t perBox =
      std::max(kGlyphsPerColourBox, (length + kColourBoxesPerLine - 1) / kColourBoxesPerLine);
  for (size_t begin = 0; begin < length; begin += perBox) {
    ColourBox box;
    box.begin = begin;
    box.end = std::min(length, begin + perBox);
    box.gradient = gradientOf(windows1252Line, colours, table, box.begin, box.end);
    boxes.push_back(std::move(box));
  }
  return boxes;
}

}  // namespace textoril
