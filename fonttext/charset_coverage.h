// Whether a font holds the characters a charset draws with: a symbol or
// dingbat font (Webdings, D050000L, a font with only a symbol map) gives a
// text of empty boxes, of nothing, or of its few punctuation marks.
#pragma once

#include <string>

#include "engine/conversion_controls.h"

namespace textoril {

struct MeasuringFace;

struct CharsetCoverage {
  int characters = 0;  // the charset's characters
  int missing = 0;     // of those, the ones the font's Unicode map lacks
};
CharsetCoverage charsetCoverage(const MeasuringFace& face, Charset charset);

// One line in the user's language when the font lacks most (more than half)
// of the charset's characters; empty otherwise, and always for the font's
// own repertoire.
std::string missingCharactersNotice(const MeasuringFace& face, Charset charset);

}  // namespace textoril
