#include "fonttext/font_resolution.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "fonttext/font_answer_cache.h"

namespace textoril {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const char* stringOf(const FcPattern* pattern, const char* object, int id = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, id, &value) != FcResultMatch) return nullptr;
  return reinterpret_cast<const char*>(value);
}

// Families whose fonts are drawn to the same advances, so a browser accepts one
// for the other even where the configuration only lists it as a fallback.
constexpr std::array<std::array<std::string_view, 5>, 7> kMetricCompatibleFamilies = {{
    {"Arial", "Liberation Sans", "Arimo", "Albany", "Albany AMT"},
    {"Times New Roman", "Liberation Serif", "Tinos", "Thorndale", "Thorndale AMT"},
    {"Courier New", "Liberation Mono", "Cousine", "Cumberland", "Cumberland AMT"},
    {"Arial Narrow", "Liberation Sans Narrow", "", "", ""},
    {"Calibri", "Carlito", "", "", ""},
    {"Cambria", "Caladea", "", "", ""},
    {"Symbol", "Symbol Neu", "", "", ""},
}};

int metricClass(std::string_view family) {
  for (size_t i = 0; i < kMetricCompatibleFamilies.size(); ++i) {
    for (std::string_view member : kMetricCompatibleFamilies[i]) {
      if (!member.empty() && sameName(member, family)) return static_cast<int>(i);
    }
  }
  return -1;
}

bool metricCompatible(std::string_view requested, std::string_view found) {
  const int cls = metricClass(requested);
  return cls >= 0 && cls == metricClass(found);
}

// The generic names let fontconfig pick whatever it likes.
bool anyFamilyWillDo(std::string_view family) {
  return sameName(family, "sans") || sameName(family, "sans-serif") || sameName(family, "serif") ||
         sameName(family, "monospace");
}

bool outline(const FcPattern* font) {
  FcBool value = FcFalse;
  return FcPatternGetBool(font, FC_OUTLINE, 0, &value) == FcResultMatch && value;
}

// A candidate must be an outline font in a file that can be read.
bool usable(const FcPattern* font) {
  const char* file = stringOf(font, FC_FILE);
  return outline(font) && file && access(file, R_OK) == 0;
}

// The requested family is found when the font carries the family the
// configuration put first, the requested name itself, or a family with the
// same metrics; a requested foundry must be the font's own.
bool acceptable(const FcPattern* font, std::string_view requested, std::string_view foundry,
                std::string_view postConfigFamily) {
  if (!foundry.empty()) {
    const char* fontFoundry = stringOf(font, FC_FOUNDRY);
    if (!fontFoundry || !sameName(fontFoundry, foundry)) return false;
  }
  if (anyFamilyWillDo(requested)) return true;
  for (int id = 0;; ++id) {
    const char* family = stringOf(font, FC_FAMILY, id);
    if (!family) return false;
    if (sameName(family, postConfigFamily) || sameName(family, requested) || metricCompatible(requested, family))
      return true;
  }
}

int fontconfigWeight(int cssWeight) { return FcWeightFromOpenType(cssWeight); }

// The file: family, weight, width and slant, no size (the browser asks for a
// typeface once and scales it), sorted by fontconfig's preference. `unreadable`
// gets the preferred outline fonts passed over for their file's permissions.
bool findFile(const FontRequest& request, ResolvedFont& out, std::vector<std::string>& unreadable) {
  const FamilyAndFoundry name = splitFoundry(request.family);
  Pattern pattern(FcPatternCreate());
  if (!pattern) return false;
  // Each step fails only for want of memory: then no font is found.
  if (!FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.family.c_str())) ||
      !FcPatternAddInteger(pattern.get(), FC_WEIGHT, fontconfigWeight(request.weight)) ||
      !FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL) ||
      !FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) ||
      !FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue) ||
      (!name.foundry.empty() &&
       !FcPatternAddString(pattern.get(), FC_FOUNDRY, reinterpret_cast<const FcChar8*>(name.foundry.c_str()))) ||
      !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) {
    return false;
  }
  FcDefaultSubstitute(pattern.get());

  const char* firstFamily = stringOf(pattern.get(), FC_FAMILY);
  const std::string postConfigFamily = firstFamily ? firstFamily : "";

  FcResult result = FcResultNoMatch;
  FontSet sorted(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return false;

  const FcPattern* best = nullptr;
  for (int i = 0; i < sorted->nfont; ++i) {
    if (usable(sorted->fonts[i])) {
      best = sorted->fonts[i];
      break;
    }
    const char* file = stringOf(sorted->fonts[i], FC_FILE);
    if (file && outline(sorted->fonts[i])) unreadable.emplace_back(file);
  }
  if (!best) return false;

  out.familyFound = acceptable(best, name.family, name.foundry, postConfigFamily);
  out.file = stringOf(best, FC_FILE);
  int index = 0;
  if (FcPatternGetInteger(best, FC_INDEX, 0, &index) == FcResultMatch) out.faceIndex = index;
  const char* family = stringOf(best, FC_FAMILY);
  out.family = family ? family : "";
  return true;
}

HintStyle hintStyleOf(int fcHintStyle) {
  switch (fcHintStyle) {
    case FC_HINT_NONE: return HintStyle::None;
    case FC_HINT_SLIGHT: return HintStyle::Slight;
    case FC_HINT_MEDIUM: return HintStyle::Medium;
    default: return HintStyle::Full;
  }
}

// The rendering settings: a second query that also carries the size (rules may
// depend on it), matched the way fontconfig prepares a font for drawing. What
// the match leaves unsaid keeps the browser's defaults (RenderSettings).
RenderSettings findSettings(const FontRequest& request) {
  const FamilyAndFoundry name = splitFoundry(request.family);
  RenderSettings settings;
  Pattern pattern(FcPatternCreate());
  if (!pattern) return settings;
  // The browser passes the size truncated to whole pixels here. A step that
  // fails for want of memory leaves the defaults.
  if (!FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue) ||
      !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.family.c_str())) ||
      (!name.foundry.empty() &&
       !FcPatternAddString(pattern.get(), FC_FOUNDRY, reinterpret_cast<const FcChar8*>(name.foundry.c_str()))) ||
      !FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, static_cast<double>(static_cast<int>(request.pixelSize))) ||
      !FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) ||
      !FcPatternAddInteger(pattern.get(), FC_WEIGHT, request.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_NORMAL) ||
      !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) {
    return settings;
  }
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return settings;

  FcBool flag = FcFalse;
  if (FcPatternGetBool(match.get(), FC_ANTIALIAS, 0, &flag) == FcResultMatch) settings.antialias = flag;
  if (FcPatternGetBool(match.get(), FC_AUTOHINT, 0, &flag) == FcResultMatch) settings.autohint = flag;
  if (FcPatternGetBool(match.get(), FC_EMBEDDED_BITMAP, 0, &flag) == FcResultMatch) settings.embeddedBitmaps = flag;
  if (FcPatternGetBool(match.get(), FC_HINTING, 0, &flag) == FcResultMatch) {
    int style = FC_HINT_NONE;
    if (flag) FcPatternGetInteger(match.get(), FC_HINT_STYLE, 0, &style);
    settings.hintStyle = hintStyleOf(style);
  }
  // Without anti-aliasing anything short of full hinting looks broken, so the
  // browser hints fully then.
  if (!settings.antialias) settings.hintStyle = HintStyle::Full;
  return settings;
}

}  // namespace

FamilyAndFoundry splitFoundry(const std::string& listedName) {
  const size_t open = listedName.rfind(" [");
  if (listedName.size() < 4 || listedName.back() != ']' || open == std::string::npos || open == 0 ||
      open + 3 > listedName.size() - 1) {
    return {listedName, {}};
  }
  return {listedName.substr(0, open), listedName.substr(open + 2, listedName.size() - open - 3)};
}

std::optional<ResolvedFont> resolveFontAfresh(const FontRequest& request, FontAnswerCache* keptAnswers) {
  if (!FcInit()) return std::nullopt;
  ResolvedFont font;
  std::vector<std::string> unreadable;
  if (!findFile(request, font, unreadable)) return std::nullopt;
  font.settings = findSettings(request);
  if (keptAnswers) keptAnswers->record(request, font, unreadable);
  return font;
}

std::optional<ResolvedFont> resolveFont(const FontRequest& request, FontAnswerCache* keptAnswers) {
  if (keptAnswers) {
    if (std::optional<ResolvedFont> kept = keptAnswers->lookup(request)) return kept;
  }
  return resolveFontAfresh(request, keptAnswers);
}

}  // namespace textoril
