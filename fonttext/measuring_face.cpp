/*
 * Turns a face name, size and style into an opened font and its table of glyph advances. Points
 * become pixels first, then one shared helper resolves the name to a file and opens it. The
 * measuring path adds the table and a copy of the request; the drawing path hands back just the
 * face.
 */
#include "fonttext/measuring_face.h"

#include <array>
#include <cstdint>
#include <utility>

#include "engine/glyph_width_table.h"
#include "fonttext/font_resolution.h"

namespace textoril {

GlyphWidthTable glyphWidthTableOf(const FontFace& face) {
  std::array<int64_t, 256> advances{};
  // Code 0 is skipped and keeps its zero advance. The counter is wider than a byte, since a
  // uint8_t would wrap at 255 and never end the loop.
  for (size_t code = 1; code < advances.size(); ++code) advances[code] = face.advance(static_cast<uint8_t>(code));
  return buildGlyphWidthTable(advances, face.lineHeight());
}

std::optional<MeasuringFace> openMeasuringFace(const MeasuringFaceRequest& request) {
  return openMeasuringFaceAtPixels(request.faceName, emHeightPixels(request.pointSize, request.dpiY), request.bold,
                                   request.italic, request.keptAnswers);
}

namespace {

struct OpenedFont {
  ResolvedFont resolved;
  std::shared_ptr<const FontFace> face;
};

// The resolved font opened at the size; a kept answer whose file FreeType can
// no longer open is resolved afresh once.
std::optional<OpenedFont> resolveAndOpen(const std::string& faceName, int pixelSize, bool bold, bool italic,
                                         FontAnswerCache* keptAnswers = nullptr) {
  // Refused before fontconfig is asked: at 96 dpi, 3072 points give 4096 px and pass, 3073 give
  // 4097 and fail.
  if (faceName.empty() || pixelSize < 1 || pixelSize > kLargestPixelSize) return std::nullopt;
  FontRequest fontRequest;
  fontRequest.family = faceName;
  fontRequest.pixelSize = pixelSize;
  fontRequest.weight = bold ? 700 : 400;
  fontRequest.italic = italic;
  std::optional<ResolvedFont> resolved = resolveFont(fontRequest, keptAnswers);
  if (!resolved) return std::nullopt;
  std::shared_ptr<const FontFace> face = FontFace::open(*resolved, pixelSize);
  if (!face) {
    // Skips the lookup, which would return the same stale answer, and records the new one in its
    // place.
    resolved = resolveFontAfresh(fontRequest, keptAnswers);
    if (!resolved) return std::nullopt;
    face = FontFace::open(*resolved, pixelSize);
    if (!face) return std::nullopt;
  }
  return OpenedFont{std::move(*resolved), std::move(face)};
}

}  // namespace

std::optional<MeasuringFace> openMeasuringFaceAtPixels(const std::string& faceName, int pixelSize, bool bold,
                                                       bool italic, FontAnswerCache* keptAnswers) {
  auto opened = resolveAndOpen(faceName, pixelSize, bold, italic, keptAnswers);
  if (!opened) return std::nullopt;
  const ResolvedFont& resolved = opened->resolved;

  MeasuringFace result;
  result.table = glyphWidthTableOf(*opened->face);
  result.pixelSize = pixelSize;
  result.family = resolved.family;
  result.familyFound = resolved.familyFound;
  result.file = resolved.file;
  result.faceIndex = resolved.faceIndex;
  // Moved only after the table has been measured through this pointer; `resolved` refers to the
  // other member and stays valid.
  result.face = std::move(opened->face);
  result.faceName = faceName;
  result.bold = bold;
  result.italic = italic;
  return result;
}

// Passes no kept answers, so each call goes through fontconfig.
std::shared_ptr<const FontFace> openDrawingFace(const std::string& faceName, int pixelSize, bool bold, bool italic) {
  auto opened = resolveAndOpen(faceName, pixelSize, bold, italic);
  return opened ? std::move(opened->face) : nullptr;
}

}  // namespace textoril
