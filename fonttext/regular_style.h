// Which of a family's styles is its regular one: the upright face of normal
// weight and normal width, whatever the font calls it ("Regular", "Book",
// "Roman", "Light" where nothing lighter than bold exists).
#pragma once

#include <string>
#include <vector>

namespace textoril {

// fontconfig's scales for weight, slant and width.
inline constexpr int kRegularWeight = 80;
inline constexpr int kBoldWeight = 200;
inline constexpr int kRomanSlant = 0;
inline constexpr int kItalicSlant = 100;
inline constexpr int kNormalWidth = 100;

struct StyleCandidate {
  std::string name;                // as the family's font list names it
  int weight = kRegularWeight;     // 80 regular, 200 bold
  int slant = kRomanSlant;         // 0 roman, 100 italic, 110 oblique
  int width = kNormalWidth;        // 100 normal, 75 condensed
};

// The upright candidate nearest to normal width, then nearest to regular
// weight (the lighter of two as near); with no upright one, the same among
// all. Empty for no candidates.
std::string pickRegularStyle(const std::vector<StyleCandidate>& candidates);

// The styles fontconfig holds for a family as a font list names it ("DejaVu
// Sans", "Nimbus Sans [urw]" for one foundry's), each under the style name
// that goes with that family name.
std::vector<StyleCandidate> familyStyles(const std::string& listedFamily);

}  // namespace textoril
