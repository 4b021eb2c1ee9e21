/*
 * Finds the style name of a family that comes closest to plain regular. familyStyles asks
 * fontconfig for the family's fonts and turns each one that has a style name into a candidate with
 * weight, slant and width; pickRegularStyle ranks such candidates without touching fontconfig.
 */
#include "fonttext/regular_style.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "fonttext/font_resolution.h"

namespace textoril {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// The returned text belongs to the pattern and is valid only as long as the pattern lives. Null
// when there is no string at that index, which also ends the family loop below.
const char* stringAt(const FcPattern* pattern, const char* object, int id) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, id, &value) != FcResultMatch) return nullptr;
  return reinterpret_cast<const char*>(value);
}

// A real number is cut to a whole one. A value that is not a single number, such as the weight
// range of a variable font, gives the fallback.
int integerOr(const FcPattern* pattern, const char* object, int fallback) {
  int value = fallback;
  if (FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch) return value;
  double real = 0;
  if (FcPatternGetDouble(pattern, object, 0, &real) == FcResultMatch) return static_cast<int>(real);
  return fallback;
}

// Candidates carry fontconfig's numbers and are compared with these constants, so the build stops
// if the two ever differ.
static_assert(kRegularWeight == FC_WEIGHT_REGULAR && kBoldWeight == FC_WEIGHT_BOLD && kRomanSlant == FC_SLANT_ROMAN &&
              kItalicSlant == FC_SLANT_ITALIC && kNormalWidth == FC_WIDTH_NORMAL);

}  // namespace

// Width counts before weight: a bold of normal width beats a condensed regular. At equal width the
// smaller distance from regular wins, and of 70 and 90 around 80 the lighter 70. An empty list
// gives an empty name.
std::string pickRegularStyle(const std::vector<StyleCandidate>& candidates) {
  const bool anyUpright =
      std::any_of(candidates.begin(), candidates.end(), [](const StyleCandidate& c) { return c.slant == kRomanSlant; });
  const StyleCandidate* best = nullptr;
  auto rank = [](const StyleCandidate& c) {
    // Lighter wins a tie of distance: "Light" before "Demi" around regular.
    return std::tuple(std::abs(c.width - kNormalWidth), std::abs(c.weight - kRegularWeight), c.weight);
  };
  for (const StyleCandidate& candidate : candidates) {
    // Slanted styles compete only when the family has no upright one.
    if (anyUpright && candidate.slant != kRomanSlant) continue;
    // Strictly less, so the first of equal candidates stays.
    if (!best || rank(candidate) < rank(*best)) best = &candidate;
  }
  return best ? best->name : std::string();
}

std::vector<StyleCandidate> familyStyles(const std::string& listedFamily) {
  std::vector<StyleCandidate> styles;
  if (!FcInit()) return styles;
  const FamilyAndFoundry name = splitFoundry(listedFamily);
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  // The listed fonts carry only the properties named here; one left out would read as missing
  // below and take its fallback.
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FOUNDRY, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr));
  if (!pattern || !objects ||
      !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.family.c_str())) ||
      (!name.foundry.empty() &&
       !FcPatternAddString(pattern.get(), FC_FOUNDRY, reinterpret_cast<const FcChar8*>(name.foundry.c_str())))) {
    return styles;
  }
  // The set owns its patterns, so it must outlive the strings read from them in the loop.
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return styles;
  for (int i = 0; i < fonts->nfont; ++i) {
    const FcPattern* font = fonts->fonts[i];
    // A file carries its family names and style names in pairs ("DejaVu Sans"
    // with "Condensed", "DejaVu Sans Condensed" with "Book").
    int index = 0;
    for (int id = 0; const char* family = stringAt(font, FC_FAMILY, id); ++id) {
      if (strcasecmp(family, name.family.c_str()) == 0) {
        index = id;
        break;
      }
    }
    const char* style = stringAt(font, FC_STYLE, index);
    // A font may have fewer style names than family names; its first style then stands for it.
    if (!style) style = stringAt(font, FC_STYLE, 0);
    if (!style) continue;
    styles.push_back({style, integerOr(font, FC_WEIGHT, FC_WEIGHT_REGULAR), integerOr(font, FC_SLANT, FC_SLANT_ROMAN),
                      integerOr(font, FC_WIDTH, FC_WIDTH_NORMAL)});
  }
  return styles;
}

}  // namespace textoril
