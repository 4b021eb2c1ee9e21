#include "engine/ink_ramp_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace textoril {
namespace {

std::string codesOf(const BuiltInkRamp& built) {
  std::string text;
  for (const MeasuredInk& level : built.levels) text.push_back(static_cast<char>(level.code));
  return text;
}

InkRamp rampOfCount(int32_t inkCount) {
  InkRamp ramp;
  ramp.inkCount = inkCount;
  return ramp;
}

// The tone of a value on the S-curve, computed apart from the engine's
// integer arithmetic: 0 at black, 1 at white.
double smoothTone(int32_t value) {
  const double x = std::clamp(value / 765.0, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

TEST(InkRampLevel, EachValueGoesToTheLevelNearestItsTone) {
  for (int32_t inkCount = 1; inkCount <= kMaxInkRampLevels - 1; ++inkCount) {
    const InkRamp ramp = rampOfCount(inkCount);
    int32_t previous = 0;
    std::vector<bool> reached(static_cast<size_t>(inkCount + 1), false);
    for (int32_t value = 0; value <= 765; ++value) {
      const int32_t level = inkRampLevel(ramp, value);
      const double exact = smoothTone(value) * inkCount;
      ASSERT_LE(std::fabs(level - exact), 0.5) << "inkCount " << inkCount << " value " << value;
      ASSERT_GE(level, previous) << "levels must not get denser as values get lighter";
      // Mirrored values lie equally far from the middle.
      ASSERT_EQ(level + inkRampLevel(ramp, 765 - value), inkCount) << "inkCount " << inkCount << " value " << value;
      previous = level;
      reached[static_cast<size_t>(level)] = true;
    }
    EXPECT_EQ(inkRampLevel(ramp, 0), 0);
    EXPECT_EQ(inkRampLevel(ramp, 765), inkCount);
    EXPECT_TRUE(std::all_of(reached.begin(), reached.end(), [](bool b) { return b; })) << inkCount;
  }
  // Mid-tones get more levels than an even split, the ends fewer: with 20
  // levels the darkest tenth of the values (0..74) all takes the densest
  // character, the lightest tenth (691..765) the blank, and the middle fifth
  // of the values spans over a quarter of the levels.
  const InkRamp ramp = rampOfCount(19);
  EXPECT_EQ(inkRampLevel(ramp, 74), 0);
  EXPECT_EQ(inkRampLevel(ramp, 691), 19);
  EXPECT_GE(inkRampLevel(ramp, 459) - inkRampLevel(ramp, 306), 5);
  // Beyond white (a brightness factor above 1) and below black.
  EXPECT_EQ(inkRampLevel(ramp, 766), 19);
  EXPECT_EQ(inkRampLevel(ramp, 1530), 19);
  EXPECT_EQ(inkRampLevel(ramp, -5), 0);
  EXPECT_EQ(inkRampLevel(InkRamp{}, 0), 0);
}

TEST(InkRampCandidates, FollowTheCharacterSet) {
  const std::vector<int32_t> letters = inkRampCandidates(Charset{0});
  EXPECT_EQ(letters.size(), 62u);
  EXPECT_TRUE(std::all_of(letters.begin(), letters.end(), [](int32_t c) { return std::isalnum(c) != 0; }));
  const std::vector<int32_t> printable = inkRampCandidates(Charset{1});
  EXPECT_EQ(printable.size(), 94u);
  EXPECT_EQ(printable.front(), 33);
  EXPECT_EQ(printable.back(), 126);
  EXPECT_TRUE(inkRampCandidates(Charset{2}).empty());

  // The blank is measured too, once, also when it is a candidate itself.
  EXPECT_EQ(inkRampMeasuredCodes(Charset{0}, Blank{1}).back(), 160);
  const std::vector<int32_t> withUnderscore = inkRampMeasuredCodes(Charset{1}, Blank{2});
  EXPECT_EQ(std::count(withUnderscore.begin(), withUnderscore.end(), 95), 1);
  EXPECT_EQ(withUnderscore.size(), 94u);
}

// Shares measured for the window's symbol ramp in a bitmap-strike sans at
// 11 px: its fixed order is far from the order of its ink.
std::vector<MeasuredInk> strikeSymbolInk() {
  return {{'#', 0.27}, {'M', 0.26}, {'@', 0.32}, {'H', 0.23}, {'X', 0.21}, {'$', 0.35}, {'%', 0.18}, {'+', 0.13},
          {'/', 0.25}, {'=', 0.16}, {';', 0.14}, {':', 0.12}, {'-', 0.07}, {',', 0.12}, {'.', 0.06}};
}

TEST(SelectInkRamp, FewCandidatesAreAllUsedSortedByInk) {
  const BuiltInkRamp built = selectInkRamp(strikeSymbolInk(), MeasuredInk{' ', 0.0});
  // Equal shares (":" and ",") go by code.
  EXPECT_EQ(codesOf(built), "$@#M/HX%=;+,:-. ");
  EXPECT_EQ(built.ramp.inkCount, 15);
  EXPECT_EQ(built.ramp.levels(), 16);
  for (int32_t i = 0; i < built.ramp.inkCount; ++i) {
    EXPECT_EQ(built.ramp.inkCodes[static_cast<size_t>(i)], static_cast<uint8_t>(codesOf(built)[static_cast<size_t>(i)]));
  }
}

TEST(SelectInkRamp, LeavesOutWhatCannotBeInk) {
  std::vector<MeasuredInk> candidates = strikeSymbolInk();
  candidates.push_back({'_', 0.30});                   // the blank itself
  candidates.push_back({'\'', 0.05});                  // lighter than the blank
  candidates.push_back({'`', 0.08});                   // as light as the blank
  candidates.push_back({'!', std::nan("")});           // not measured
  candidates.push_back({'$', 0.01});                   // a repeat of a code
  const BuiltInkRamp built = selectInkRamp(candidates, MeasuredInk{'_', 0.08});
  const std::string codes = codesOf(built);
  EXPECT_EQ(codes, "$@#M/HX%=;+,:_");  // "-" (0.07) and "." (0.06) ink less than the underscore
  EXPECT_EQ(built.levels.back(), (MeasuredInk{'_', 0.08}));

  const BuiltInkRamp none = selectInkRamp({{'.', 0.0}}, MeasuredInk{' ', 0.0});
  EXPECT_TRUE(none.ramp.empty());
  EXPECT_EQ(codesOf(none), " ");
}

TEST(SelectInkRamp, FindsTheEvenlySpacedCharactersAmongDecoys) {
  // 23 characters exactly on the targets of 24 levels from 0.46 down to a
  // blank of 0.0, hidden among characters just off them.
  std::vector<MeasuredInk> candidates;
  std::string expected;
  const double top = 0.46;
  for (int32_t i = 0; i < 23; ++i) {
    const double target = top - top * i / 23.0;
    const int32_t code = 'A' + i;
    candidates.push_back({code, target});
    expected.push_back(static_cast<char>(code));
    if (i > 0) {
      candidates.push_back({'a' + i, target + top / 23.0 * 0.4});
      candidates.push_back({'0' + i % 10 + (i >= 10 ? 128 : 0) + (i >= 20 ? 10 : 0), target - top / 23.0 * 0.35});
    }
  }
  std::shuffle(candidates.begin(), candidates.end(), std::mt19937(7));
  const BuiltInkRamp built = selectInkRamp(candidates, MeasuredInk{' ', 0.0});
  EXPECT_EQ(codesOf(built), expected + " ");
  EXPECT_EQ(built.ramp.levels(), 24);
}

TEST(SelectInkRamp, EvenAndDeterministicOnAFontLikeSpread) {
  // Printable ASCII with shares clustered like a real font's: many medium,
  // few very dense, a gap near the top.
  std::mt19937 random(11);
  std::vector<MeasuredInk> candidates;
  for (int32_t code = 33; code <= 126; ++code) {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    candidates.push_back({code, code == '@' ? 0.52 : 0.04 + 0.30 * u * u});
  }
  const BuiltInkRamp built = selectInkRamp(candidates, MeasuredInk{' ', 0.0});
  ASSERT_GE(built.ramp.levels(), kMinInkRampLevels);
  ASSERT_LE(built.ramp.levels(), kMaxInkRampLevels);
  EXPECT_EQ(built.levels.front().code, '@');
  EXPECT_EQ(built.levels.back().code, ' ');
  for (size_t i = 1; i < built.levels.size(); ++i) EXPECT_GT(built.levels[i - 1].share, built.levels[i].share);

  // Any order of the same measurements gives the same ramp.
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    std::vector<MeasuredInk> shuffled = candidates;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
    EXPECT_EQ(selectInkRamp(shuffled, MeasuredInk{' ', 0.0}).ramp, built.ramp) << seed;
  }
}

// Mean over the values 0..765 of the squared distance between the ink of
// each value's level and the ink its tone asks for, from the densest share
// down to the blank's; levels densest first, the blank last.
double toneError(const std::vector<double>& levels) {
  const int32_t n = static_cast<int32_t>(levels.size());
  double total = 0.0;
  for (int32_t v = 0; v <= 765; ++v) {
    const double ideal = levels.front() - (levels.front() - levels.back()) * smoothTone(v);
    const auto level = static_cast<size_t>(std::lround(smoothTone(v) * (n - 1)));
    total += (levels[level] - ideal) * (levels[level] - ideal);
  }
  return total / 766;
}

TEST(SelectInkRamp, NoOtherChoiceFollowsTheToneMoreClosely) {
  // 17 candidates: every ramp of 16, 17 or 18 levels that keeps the densest
  // and the blank can be tried.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    std::vector<MeasuredInk> candidates;
    for (int32_t i = 0; i < 17; ++i) {
      const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
      candidates.push_back({'A' + i, 0.02 + 0.4 * u * u});
    }
    std::vector<double> sorted;
    for (const MeasuredInk& c : candidates) sorted.push_back(c.share);
    std::sort(sorted.rbegin(), sorted.rend());

    double best = 1e9;
    for (uint32_t mask = 0; mask < (1u << 16); ++mask) {
      const int kept = std::popcount(mask);
      if (kept < 14) continue;  // levels = densest + kept + blank, at least 16
      std::vector<double> levels = {sorted[0]};
      for (size_t i = 1; i < 17; ++i) {
        if ((mask >> (i - 1)) & 1u) levels.push_back(sorted[i]);
      }
      levels.push_back(0.0);
      best = std::min(best, toneError(levels));
    }

    const BuiltInkRamp built = selectInkRamp(candidates, MeasuredInk{' ', 0.0});
    std::vector<double> chosen;
    for (const MeasuredInk& level : built.levels) chosen.push_back(level.share);
    EXPECT_NEAR(toneError(chosen), best, 1e-12) << seed;
    EXPECT_NEAR(built.toneError, best, 1e-12) << seed;
  }
}

TEST(BuildInkRamp, TakesCandidatesAndBlankFromTheChoices) {
  std::array<double, 256> shares{};
  for (int32_t code = 33; code <= 126; ++code) shares[static_cast<size_t>(code)] = 0.02 + (code * 37 % 91) / 300.0;
  shares['#'] = 0.9;   // a symbol denser than every letter
  shares[160] = 0.0;
  shares['_'] = 0.1;

  const BuiltInkRamp letters = buildInkRamp(Charset{0}, Blank{1}, shares);
  const std::string letterCodes = codesOf(letters);
  EXPECT_EQ(letterCodes.back(), static_cast<char>(160));
  EXPECT_TRUE(std::all_of(letterCodes.begin(), letterCodes.end() - 1, [](char c) { return std::isalnum(c) != 0; }))
      << letterCodes;

  const BuiltInkRamp symbols = buildInkRamp(Charset{1}, Blank{2}, shares);
  EXPECT_EQ(symbols.levels.front().code, '#');
  EXPECT_EQ(symbols.levels.back(), (MeasuredInk{'_', 0.1}));
  for (const MeasuredInk& level : symbols.levels) {
    if (level.code != '_') {
      EXPECT_GT(level.share, 0.1) << static_cast<char>(level.code);
    }
  }
  const std::string symbolCodes = codesOf(symbols);
  EXPECT_EQ(std::count(symbolCodes.begin(), symbolCodes.end(), '_'), 1);
}

// Two sets of characters spanning the same inks evenly, one 10 wide, one 5.
struct WidthCase {
  std::array<double, 256> shares{};
  std::array<int32_t, 256> advances{};
};

WidthCase wideAndNarrow(double narrowTop) {
  WidthCase c;
  c.advances.fill(7);
  for (int32_t i = 0; i < 23; ++i) {
    c.shares[static_cast<size_t>('A' + i)] = 0.46 - 0.46 * i / 23.0;
    c.advances[static_cast<size_t>('A' + i)] = 10;
    c.shares[static_cast<size_t>('a' + i)] = narrowTop - narrowTop * i / 23.0 + 0.001;
    c.advances[static_cast<size_t>('a' + i)] = 5;
  }
  c.advances[' '] = 3;
  return c;
}

TEST(BuildInkRampWithWidths, PrefersNarrowCharactersThatKeepTheTone) {
  const WidthCase even = wideAndNarrow(0.46);
  const BuiltInkRamp built = buildInkRamp(Charset{0}, Blank{0}, even.shares, even.advances);
  const std::string codes = codesOf(built);
  EXPECT_EQ(built.ramp.levels(), 24);
  EXPECT_TRUE(std::all_of(codes.begin(), codes.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; })) << codes;

  // Narrow characters that only reach half the ink lose too much contrast.
  const WidthCase light = wideAndNarrow(0.23);
  const BuiltInkRamp dense = buildInkRamp(Charset{0}, Blank{0}, light.shares, light.advances);
  EXPECT_EQ(dense.levels.front().code, 'A');
  EXPECT_EQ(dense.ramp, buildInkRamp(Charset{0}, Blank{0}, light.shares).ramp);

  // A character without an advance is never chosen, however good its ink.
  WidthCase zero = wideAndNarrow(0.46);
  zero.shares['z'] = 0.9;
  zero.advances['z'] = 0;
  const std::string zeroCodes = codesOf(buildInkRamp(Charset{0}, Blank{0}, zero.shares, zero.advances));
  EXPECT_EQ(zeroCodes.find('z'), std::string::npos) << zeroCodes;
}

TEST(ToneErrorAgainst, CountsLostContrast) {
  const std::vector<MeasuredInk> full = {{'#', 0.4}, {'+', 0.2}, {' ', 0.0}};
  const std::vector<MeasuredInk> faint = {{'+', 0.2}, {'.', 0.1}, {' ', 0.0}};
  EXPECT_LT(toneErrorAgainst(full, 0.4, 0.0), toneErrorAgainst(faint, 0.4, 0.0));
  EXPECT_NEAR(toneErrorAgainst(faint, 0.2, 0.0), toneErrorAgainst(full, 0.4, 0.0) / 4, 1e-12);
}

}  // namespace
}  // namespace textoril
