// The error of a laid-out line counted literally, in double, from its
// definition: the chosen glyphs drawn into a band at their pen positions,
// the target subtracted, the difference blurred with the Gaussian and
// multiplied back in; the tone terms cell by cell. It shares nothing with
// the layout but the glyphs, the weights and where a pen is drawn.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/shape_layout.h"

namespace textoril::testing {

// A glyph set whose drawings at the other pen phases are its phase-0 drawing
// spread linearly over the two columns each pixel then covers: the drawings
// the layout's cross term takes, so the literal count needs no shortcut.
inline ShapeGlyphSet withSpreadPhases(ShapeGlyphSet set) {
  for (ShapeCandidate& candidate : set.candidates) {
    const ShapeDrawing whole = candidate.drawings[0];
    for (int32_t phase = 1; phase < kShapePhases; ++phase) {
      const double f = static_cast<double>(phase) / kShapePhases;
      ShapeDrawing& drawing = candidate.drawings[static_cast<size_t>(phase)];
      drawing = whole;
      if (whole.width <= 0 || whole.height <= 0) continue;
      drawing.width = whole.width + 1;
      drawing.coverage.assign(static_cast<size_t>(drawing.width) * static_cast<size_t>(whole.height), 0.0f);
      for (int32_t y = 0; y < whole.height; ++y) {
        for (int32_t x = 0; x < whole.width; ++x) {
          const float c = whole.coverage[static_cast<size_t>(y * whole.width + x)];
          drawing.coverage[static_cast<size_t>(y * drawing.width + x)] += static_cast<float>((1.0 - f) * c);
          drawing.coverage[static_cast<size_t>(y * drawing.width + x + 1)] += static_cast<float>(f * c);
        }
      }
    }
  }
  return set;
}

// `targetInk` is lineHeight rows x width, 0 white .. 1 black, as layoutTarget takes it.
inline double literalShapeError(const ShapeLayout& layout, const ShapeGlyphSet& set,
                                const std::vector<float>& targetInk, int32_t width,
                                const std::vector<int32_t>& codes) {
  const int32_t lineHeight = set.lineHeight;
  const ShapeWeights& weights = set.weights;
  const double densest = layout.densest();
  // The Gaussian the model blurs with: shapeSigma x sqrt 2, taps under a
  // thousandth of the centre's left out, in two dimensions.
  const double sigma = weights.shapeSigma * std::sqrt(2.0);
  const int32_t reach = std::max(1, static_cast<int32_t>(std::floor(std::sqrt(2.0 * std::log(1000.0)) * sigma)));
  std::vector<double> taps;
  double tapSum = 0.0;
  for (int32_t i = -reach; i <= reach; ++i) {
    taps.push_back(std::exp(-0.5 * i * i / (sigma * sigma)));
    tapSum += taps.back();
  }
  for (double& tap : taps) tap /= tapSum;

  // A white plane around the band, wide enough for every glyph's reach.
  const int32_t marginX = 4 * lineHeight + reach + 16;
  const int32_t marginY = 2 * lineHeight + reach + 8;
  const int32_t w = width + 2 * marginX;
  const int32_t h = lineHeight + 2 * marginY;
  const auto index = [&](int32_t x, int32_t y) { return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x); };
  std::vector<double> target(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0);
  for (int32_t y = 0; y < lineHeight; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      target[index(x + marginX, y + marginY)] = densest * targetInk[static_cast<size_t>(y * width + x)];
    }
  }
  const auto blurred = [&](const std::vector<double>& plane) {
    std::vector<double> out(plane.size(), 0.0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        double sum = 0.0;
        for (int32_t j = -reach; j <= reach; ++j) {
          for (int32_t i = -reach; i <= reach; ++i) {
            if (x + i < 0 || x + i >= w || y + j < 0 || y + j >= h) continue;
            sum += taps[static_cast<size_t>(i + reach)] * taps[static_cast<size_t>(j + reach)] * plane[index(x + i, y + j)];
          }
        }
        out[index(x, y)] = sum;
      }
    }
    return out;
  };
  const auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
  };
  // The sum of valueAt(pixel) over the band between two pen positions
  // (units), each column weighted by the part of it between them.
  const auto sumBetween = [&](double from, double to, const auto& valueAt) {
    double sum = 0.0;
    for (int32_t x = 0; x < width; ++x) {
      const double left = std::max(from, static_cast<double>(x) * kAdvanceUnitsPerPixel);
      const double right = std::min(to, static_cast<double>(x + 1) * kAdvanceUnitsPerPixel);
      if (right <= left) continue;
      for (int32_t y = 0; y < lineHeight; ++y) {
        sum += (right - left) / kAdvanceUnitsPerPixel * valueAt(index(x + marginX, y + marginY));
      }
    }
    return sum;
  };
  // Target ink of the band between two pen positions.
  const auto targetBetween = [&](double from, double to) {
    return sumBetween(from, to, [&](size_t at) { return target[at]; });
  };
  const auto toneOf = [&](double ink, double from, double to) {
    const double area = (to - from) / kAdvanceUnitsPerPixel * lineHeight;
    const double difference = ink / area - targetBetween(from, to) / area;
    return weights.tone * difference * difference * area;
  };

  // The picture's own part t H t of the columns between two pen positions,
  // columns cut in part: the model counts it into each cell (from where its
  // glyph is drawn) and the blank rest, so where cells drawn off their exact
  // pens overlap or leave a seam, a column counts twice or not at all.
  const std::vector<double> targetBlurred = blurred(target);
  const auto ownBetween = [&](double from, double to) {
    return sumBetween(from, to, [&](size_t at) { return target[at] * targetBlurred[at]; });
  };

  std::vector<double> drawing(target.size(), 0.0);
  double counted = 0.0;  // the picture's own part as the cells count it
  double alone = 0.0;  // each glyph's <g, H g>, as if no other were drawn
  double tone = 0.0;
  int64_t pen = 0;
  for (const int32_t code : codes) {
    const auto candidate = std::find_if(set.candidates.begin(), set.candidates.end(),
                                        [code](const ShapeCandidate& c) { return c.code == code; });
    if (candidate == set.candidates.end()) return INFINITY;
    const int64_t quarter = layout.drawnQuarter(pen);
    const ShapeDrawing& drawn = candidate->drawings[static_cast<size_t>(quarter % kShapePhases)];
    std::vector<double> glyph(target.size(), 0.0);
    double ink = 0.0;
    for (int32_t y = 0; y < drawn.height; ++y) {
      for (int32_t x = 0; x < drawn.width; ++x) {
        const double c = drawn.coverage[static_cast<size_t>(y * drawn.width + x)];
        glyph[index(marginX + static_cast<int32_t>(quarter / kShapePhases) + drawn.left + x, marginY + drawn.row + y)] += c;
        ink += c;
      }
    }
    alone += dot(glyph, blurred(glyph));
    for (size_t i = 0; i < glyph.size(); ++i) drawing[i] += glyph[i];
    const double drawnAt = static_cast<double>(quarter) * kShapeQuarter;
    tone += toneOf(ink, drawnAt, drawnAt + candidate->advance);
    counted += ownBetween(drawnAt, drawnAt + candidate->advance);
    pen += candidate->advance;
  }
  const int64_t end = layout.targetUnits(width);
  if (pen < end) tone += toneOf(0.0, static_cast<double>(pen), static_cast<double>(end));
  counted += pen < end ? ownBetween(static_cast<double>(pen), static_cast<double>(end))
                       : -ownBetween(static_cast<double>(end), static_cast<double>(pen));

  std::vector<double> difference(target.size());
  for (size_t i = 0; i < target.size(); ++i) difference[i] = drawing[i] - target[i];
  // The glyphs are counted as not overlapping: what two glyphs' drawings
  // share under the blur is left out.
  const double together = dot(drawing, blurred(drawing));
  const double whole = dot(target, targetBlurred);
  return tone + weights.shape * (dot(difference, blurred(difference)) - (together - alone) + (counted - whole));
}

}  // namespace textoril::testing
