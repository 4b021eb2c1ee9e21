#include "engine/ink_ramp_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "engine/line_renderer.h"

namespace textoril {
namespace {

constexpr int32_t kValueCount = kMaxChannelSum + 1;  // brightness values 0..765 that reach the ink

// The ink a value's tone asks for, from `top` at black down to the blank's
// share at white.
double idealInk(double top, double blankShare, int32_t value) {
  // With top 0.27 and a blank share of 0, value 255 has a tone of 7/27 of the scale, so its ideal
  // is 0.27 - 0.07 = 0.20.
  return top - (top - blankShare) * static_cast<double>(inkRampTone(value)) / static_cast<double>(kInkRampToneScale);
}

// One selection for a fixed number of levels. The error starts at infinity so that the first real
// choice replaces it.
struct Choice {
  std::vector<size_t> interior;  // candidate indexes for levels 1..N-2
  double error = std::numeric_limits<double>::infinity();
};

// Best interior for N levels over candidates sorted densest first; candidate 0
// is level 0, the blank level N - 1.
Choice chooseLevels(const std::vector<MeasuredInk>& sorted, double blankShare, int32_t levels) {
  // The caller must pass at least one candidate and a level count from 2 to sorted.size() + 1;
  // otherwise the index arithmetic below leaves its range.
  const double top = sorted[0].share;
  // Only inkCount matters to inkRampLevel, so the codes can stay unset.
  InkRamp shape;
  shape.inkCount = levels - 1;

  // Per level: how many values map to it and the sums of their ideal inks,
  // so that a candidate's squared error over the level is n s^2 - 2 s S1 + S2.
  std::vector<double> count(static_cast<size_t>(levels), 0.0);
  std::vector<double> sum(static_cast<size_t>(levels), 0.0);
  std::vector<double> sumSquares(static_cast<size_t>(levels), 0.0);
  for (int32_t v = 0; v < kValueCount; ++v) {
    const double ideal = idealInk(top, blankShare, v);
    const auto level = static_cast<size_t>(inkRampLevel(shape, v));
    count[level] += 1.0;
    sum[level] += ideal;
    sumSquares[level] += ideal * ideal;
  }
  const auto levelError = [&](size_t level, double share) {
    // For ideals 0.1 and 0.3 and a share of 0.2 this is 0.08 - 0.16 + 0.10 = 0.02, the same as
    // 0.01 for each value, without walking the values again for every candidate.
    return count[level] * share * share - 2.0 * share * sum[level] + sumSquares[level];
  };

  const size_t interiorLevels = static_cast<size_t>(levels - 2);
  const size_t m = sorted.size();
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // best[i][j]: smallest error of levels 1..i+1 with level i+1 on candidate j.
  std::vector<std::vector<double>> best(interiorLevels, std::vector<double>(m, kNone));
  std::vector<std::vector<size_t>> from(interiorLevels, std::vector<size_t>(m, 0));
  for (size_t i = 0; i < interiorLevels; ++i) {
    // Level i + 1 takes a candidate after the previous level's and leaves
    // enough behind it for the levels still to come.
    const size_t last = m - (interiorLevels - i);
    // The best previous level among candidates i..j-1, kept as j grows.
    double before = i > 0 ? kNone : 0.0;
    size_t previous = 0;
    for (size_t j = i + 1; j <= last; ++j) {
      // Carrying the minimum along avoids a search through all earlier candidates for each j. The
      // strict comparison keeps the denser candidate on a tie.
      if (i > 0 && best[i - 1][j - 1] < before) {
        before = best[i - 1][j - 1];
        previous = j - 1;
      }
      best[i][j] = before + levelError(i + 1, sorted[j].share);
      from[i][j] = previous;
    }
  }

  Choice choice;
  double interiorError = 0.0;
  // With two levels there is only the densest character and the blank, so nothing is left to
  // choose.
  if (interiorLevels > 0) {
    interiorError = kNone;
    size_t end = 0;
    for (size_t j = 0; j < m; ++j) {
      if (best[interiorLevels - 1][j] < interiorError) {
        interiorError = best[interiorLevels - 1][j];
        end = j;
      }
    }
    choice.interior.resize(interiorLevels);
    // Walks back from the best last candidate through the stored predecessors, filling the list
    // from its end so that the indexes come out rising.
    for (size_t i = interiorLevels; i-- > 0;) {
      choice.interior[i] = end;
      end = from[i][end];
    }
  }
  // Both ends are fixed for a given N, but the values that map to them change with N, so their
  // errors must count when different N are compared.
  const double total = levelError(0, top) + interiorError + levelError(static_cast<size_t>(levels - 1), blankShare);
  choice.error = total / kValueCount;
  return choice;
}

}  // namespace

std::vector<int32_t> inkRampCandidates(Charset charsetChoice) {
  std::vector<int32_t> codes;
  if (charsetChoice == Charset::lettersAndDigits) {
    for (int32_t code = '0'; code <= '9'; ++code) codes.push_back(code);
    for (int32_t code = 'A'; code <= 'Z'; ++code) codes.push_back(code);
    for (int32_t code = 'a'; code <= 'z'; ++code) codes.push_back(code);
  } else if (charsetChoice == Charset::withSymbols) {
    for (int32_t code = 33; code <= 126; ++code) codes.push_back(code);
  }
  return codes;
}

std::vector<int32_t> inkRampMeasuredCodes(Charset charsetChoice, Blank blankChoice) {
  std::vector<int32_t> codes = inkRampCandidates(charsetChoice);
  const int32_t blank = blankCharacter(blankChoice);
  // The underscore is already among codes 33..126, so it is not added twice for that set; the
  // space and code 160 are appended.
  if (blank != kNoCharacter && std::find(codes.begin(), codes.end(), blank) == codes.end()) codes.push_back(blank);
  return codes;
}

BuiltInkRamp selectInkRamp(std::vector<MeasuredInk> candidates, MeasuredInk blank) {
  std::erase_if(candidates, [](const MeasuredInk& candidate) { return candidate.code > 255; });
  BuiltInkRamp built = selectInkLevels(std::move(candidates), blank);
  for (int32_t i = 0; i < built.ramp.inkCount; ++i) {
    built.ramp.inkCodes[static_cast<size_t>(i)] = static_cast<uint8_t>(built.levels[static_cast<size_t>(i)].code);
  }
  return built;
}

BuiltInkRamp selectInkLevels(std::vector<MeasuredInk> candidates, MeasuredInk blank) {
  if (!std::isfinite(blank.share)) blank.share = 0.0;
  std::vector<MeasuredInk> sorted;
  std::set<int32_t> seen;
  for (const MeasuredInk& candidate : candidates) {
    if (candidate.code == blank.code || !std::isfinite(candidate.share) || !(candidate.share > blank.share)) continue;
    if (candidate.code < 0 || !seen.insert(candidate.code).second) continue;
    sorted.push_back(candidate);
  }
  std::sort(sorted.begin(), sorted.end(), [](const MeasuredInk& a, const MeasuredInk& b) {
    return a.share != b.share ? a.share > b.share : a.code < b.code;
  });

  BuiltInkRamp built;
  if (sorted.empty()) {
    built.levels.push_back(blank);
    return built;
  }
  const int32_t available = static_cast<int32_t>(sorted.size()) + 1;
  const int32_t fewest = std::min(kMinInkRampLevels, available);
  const int32_t most = std::min(kMaxInkRampLevels, available);
  Choice best;
  int32_t bestLevels = fewest;
  for (int32_t levels = fewest; levels <= most; ++levels) {
    Choice choice = chooseLevels(sorted, blank.share, levels);
    if (choice.error <= best.error) {
      best = std::move(choice);
      bestLevels = levels;
    }
  }

  built.toneError = best.error;
  built.levels.push_back(sorted[0]);
  for (const size_t index : best.interior) built.levels.push_back(sorted[index]);
  built.levels.push_back(blank);
  built.ramp.inkCount = bestLevels - 1;
  return built;
}

// The ideal starts from the given top, not from the first level's own share. A ramp starting at
// 0.25 against a top of 0.30 is therefore charged 0.05 squared at value 0.
double toneErrorAgainst(const std::vector<MeasuredInk>& levels, double top, double blankShare) {
  InkRamp shape;
  shape.inkCount = static_cast<int32_t>(levels.size()) - 1;
  double total = 0.0;
  for (int32_t v = 0; v < kValueCount; ++v) {
    const double ideal = idealInk(top, blankShare, v);
    const double share = levels[static_cast<size_t>(inkRampLevel(shape, v))].share;
    total += (share - ideal) * (share - ideal);
  }
  return total / kValueCount;
}

namespace {

std::vector<MeasuredInk> candidatesOf(Charset charsetChoice, const std::array<double, 256>& inkShare) {
  std::vector<MeasuredInk> candidates;
  for (const int32_t code : inkRampCandidates(charsetChoice)) {
    candidates.push_back(MeasuredInk{code, inkShare[static_cast<size_t>(code)]});
  }
  return candidates;
}

MeasuredInk blankOf(Blank blankChoice, const std::array<double, 256>& inkShare) {
  const int32_t blankCode = blankCharacter(blankChoice);
  // kNoCharacter is no valid index, so the table is read only for a real blank.
  return MeasuredInk{blankCode, blankCode == kNoCharacter ? 0.0 : inkShare[static_cast<size_t>(blankCode)]};
}

}  // namespace

BuiltInkRamp buildInkRamp(Charset charsetChoice, Blank blankChoice, const std::array<double, 256>& inkShare) {
  return selectInkRamp(candidatesOf(charsetChoice, inkShare), blankOf(blankChoice, inkShare));
}

BuiltInkRamp buildInkRamp(Charset charsetChoice, Blank blankChoice, const std::array<double, 256>& inkShare,
                          const std::array<int32_t, 256>& advances) {
  const MeasuredInk blank = blankOf(blankChoice, inkShare);
  std::vector<MeasuredInk> candidates;
  for (const MeasuredInk& candidate : candidatesOf(charsetChoice, inkShare)) {
    if (advances[static_cast<size_t>(candidate.code)] > 0) candidates.push_back(candidate);
  }
  const BuiltInkRamp widest = selectInkRamp(candidates, blank);
  // Without any ink level, front() below would be the blank itself, and there is nothing to
  // narrow.
  if (widest.ramp.empty()) return widest;
  const double top = widest.levels.front().share;
  // toneError is a mean square, so the factor is squared too: 0.0001 allows 0.0004, which is 0.01
  // against 0.02 in root mean square.
  const double allowed = kNarrowToneErrorFactor * kNarrowToneErrorFactor * widest.toneError;
  const int32_t fewestLevels = std::min(kMinInkRampLevels, widest.ramp.levels());

  std::vector<int32_t> limits;
  for (const MeasuredInk& candidate : candidates) limits.push_back(advances[static_cast<size_t>(candidate.code)]);
  // Sorted limits make the first ramp accepted below the narrowest acceptable one; removing
  // repeats avoids running the same selection twice.
  std::sort(limits.begin(), limits.end());
  limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
  const int32_t blankAdvance = blank.code == kNoCharacter ? 0 : advances[static_cast<size_t>(blank.code)];
  for (const int32_t limit : limits) {
    // No cell is narrower than the blank: a lower limit only loses candidates.
    if (limit < blankAdvance && limit != limits.back()) continue;
    std::vector<MeasuredInk> narrow;
    for (const MeasuredInk& candidate : candidates) {
      if (advances[static_cast<size_t>(candidate.code)] <= limit) narrow.push_back(candidate);
    }
    // The added 1 is the blank. Sets that are too small are skipped before the costly selection.
    if (static_cast<int32_t>(narrow.size()) + 1 < fewestLevels) continue;
    BuiltInkRamp built = selectInkRamp(std::move(narrow), blank);
    // built.toneError is not used because it is measured from the narrow set's own densest
    // character and would hide lost contrast. The level count is checked again, since the
    // selection may have dropped candidates that ink no more than the blank.
    if (built.ramp.levels() >= fewestLevels && toneErrorAgainst(built.levels, top, blank.share) <= allowed) {
      return built;
    }
  }
  return widest;
}

}  // namespace textoril

namespace textoril {

namespace {

// Of candidates whose inks lie within kThinnedInkStep of each other only the
// densest (then the lowest code) is kept: a repertoire holds thousands, the
// levels' dynamic program needs one per step of ink, and its tables then stay small.
constexpr double kThinnedInkStep = 0.001;

bool denserFirst(const MeasuredInk& a, const MeasuredInk& b) {
  return a.share != b.share ? a.share > b.share : a.code < b.code;
}

// REQUIRES: `sorted` densest first (denserFirst), every share finite, no blank among them.
BuiltInkRamp selectThinnedInkLevels(const std::vector<MeasuredInk>& sorted, MeasuredInk blank) {
  std::vector<MeasuredInk> thinned;
  for (const MeasuredInk& candidate : sorted) {
    if (thinned.empty() || thinned.back().share - candidate.share >= kThinnedInkStep) thinned.push_back(candidate);
  }
  return selectInkLevels(std::move(thinned), blank);
}

}  // namespace

BuiltInkRamp selectNarrowInkLevels(const std::vector<MeasuredInk>& candidates, const std::vector<int32_t>& advances,
                                   MeasuredInk blank, int32_t blankAdvance) {
  // Sorted once, densest first; every limit below takes its candidates from
  // this order, which is the order they would be sorted in on their own.
  struct Usable {
    MeasuredInk ink;
    int32_t advance;
  };
  std::vector<Usable> usable;
  std::vector<int32_t> passedOver;
  std::vector<int32_t> limits;
  for (size_t i = 0; i < candidates.size() && i < advances.size(); ++i) {
    if (advances[i] <= 0) continue;
    limits.push_back(advances[i]);
    // What thinning passes over anyway; it still counts towards the fewest levels.
    if (candidates[i].code == blank.code || !std::isfinite(candidates[i].share)) {
      passedOver.push_back(advances[i]);
      continue;
    }
    usable.push_back(Usable{candidates[i], advances[i]});
  }
  std::sort(usable.begin(), usable.end(), [](const Usable& a, const Usable& b) { return denserFirst(a.ink, b.ink); });
  const auto sortedWithin = [&](int32_t limit) {
    std::vector<MeasuredInk> narrow;
    narrow.reserve(usable.size());
    for (const Usable& candidate : usable) {
      if (candidate.advance <= limit) narrow.push_back(candidate.ink);
    }
    return narrow;
  };
  const BuiltInkRamp widest = selectThinnedInkLevels(sortedWithin(std::numeric_limits<int32_t>::max()), blank);
  if (widest.ramp.empty()) return widest;
  const double top = widest.levels.front().share;
  const double allowed = kNarrowToneErrorFactor * kNarrowToneErrorFactor * widest.toneError;
  const int32_t fewestLevels = std::min(kMinInkRampLevels, widest.ramp.levels());
  std::sort(limits.begin(), limits.end());
  limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
  // No cell is narrower than the blank: a lower limit only loses candidates.
  std::erase_if(limits, [&](int32_t limit) { return limit < blankAdvance && limit != limits.back(); });

  const auto within = [&](int32_t limit) {
    std::vector<MeasuredInk> narrow = sortedWithin(limit);
    const auto counted = narrow.size() + static_cast<size_t>(std::count_if(
                                             passedOver.begin(), passedOver.end(), [&](int32_t a) { return a <= limit; }));
    if (static_cast<int32_t>(counted) + 1 < fewestLevels) return std::optional<BuiltInkRamp>{};
    BuiltInkRamp built = selectThinnedInkLevels(narrow, blank);
    if (built.ramp.levels() < fewestLevels || toneErrorAgainst(built.levels, top, blank.share) > allowed) {
      return std::optional<BuiltInkRamp>{};
    }
    return std::optional<BuiltInkRamp>{std::move(built)};
  };
  // Bisection over the limits: more candidates only lower the error, so the
  // first limit that holds is found in a few choices, not one per advance.
  size_t low = 0;
  size_t high = limits.size();
  std::optional<BuiltInkRamp> found;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (std::optional<BuiltInkRamp> built = within(limits[middle])) {
      found = std::move(built);
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return found ? std::move(*found) : widest;
}

}  // namespace textoril
