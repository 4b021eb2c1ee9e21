// Finds the font file a web browser on this desktop would use for a family,
// and the rendering settings it would draw and measure that font with, both
// through fontconfig with the same queries the browser makes.
#pragma once

#include <optional>
#include <string>

namespace textoril {

struct FontRequest {
  // UTF-8, as the user or the page names it ("Arial"). A foundry in brackets
  // ("Nimbus Sans [urw]") asks for that maker's font of the family: only a
  // font of that foundry counts as the family found.
  std::string family;
  double pixelSize = 16.0;  // em size in CSS pixels
  int weight = 400;         // CSS weight: 400 regular, 700 bold
  bool italic = false;
};

// fontconfig's hint styles; `hinting false` in a pattern counts as None.
enum class HintStyle { None, Slight, Medium, Full };

struct RenderSettings {
  HintStyle hintStyle = HintStyle::Medium;
  bool antialias = true;
  // fontconfig's word on embedded bitmap strikes. The browser lays out and
  // draws a font's strike at the size whatever this says, so FontFace does.
  bool embeddedBitmaps = false;
  bool autohint = false;
};

struct ResolvedFont {
  std::string file;
  int faceIndex = 0;
  // The family of the file found ("Liberation Sans" for "Arial").
  std::string family;
  // False when fontconfig had no acceptable font for the requested family and
  // its best guess for the pattern stands in; a page naming the requested
  // family first and `family` second lands on this same file.
  bool familyFound = false;
  RenderSettings settings;
};

// A family as a font list names it when one family comes from several
// foundries, "Nimbus Sans [urw]": the family and the foundry in brackets.
struct FamilyAndFoundry {
  std::string family;
  std::string foundry;  // empty for a plain family name
};
FamilyAndFoundry splitFoundry(const std::string& listedName);

class FontAnswerCache;

// Empty only when fontconfig cannot be initialised or knows no scalable font.
// With `keptAnswers`, an answer kept there is given without starting
// fontconfig, and a fresh one is kept there (FontAnswerCache).
std::optional<ResolvedFont> resolveFont(const FontRequest& request, FontAnswerCache* keptAnswers = nullptr);

// The same through fontconfig even when an answer is kept, keeping the new
// one: for a kept font file that can no longer be opened.
std::optional<ResolvedFont> resolveFontAfresh(const FontRequest& request, FontAnswerCache* keptAnswers = nullptr);

}  // namespace textoril
