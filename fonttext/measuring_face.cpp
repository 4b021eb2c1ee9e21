#include "fonttext/measuring_face.h"

#include <cmath>

#include "engine/glyph_width_table.h"
#include "fonttext/font_resolution.h"
#include "fonttext/freetype_text_measurer.h"

namespace textoril {

int emHeightPixels(int pointSize, double dpiY) {
  return static_cast<int>(std::lround(static_cast<double>(pointSize) * dpiY / 72.0));
}

std::optional<MeasuringFace> openMeasuringFace(const MeasuringFaceRequest& request) {
  return openMeasuringFaceAtPixels(request.faceName, emHeightPixels(request.pointSize, request.dpiY), request.bold,
                                   request.italic);
}

std::optional<MeasuringFace> openMeasuringFaceAtPixels(const std::string& faceName, int pixelSize, bool bold,
                                                       bool italic) {
  if (faceName.empty() || pixelSize < 1 || pixelSize > kLargestPixelSize) return std::nullopt;

  FontRequest fontRequest;
  fontRequest.family = faceName;
  fontRequest.pixelSize = pixelSize;
  fontRequest.weight = bold ? 700 : 400;
  fontRequest.italic = italic;
  const std::optional<ResolvedFont> resolved = resolveFont(fontRequest);
  if (!resolved) return std::nullopt;

  std::shared_ptr<const FontFace> face = FontFace::open(*resolved, pixelSize);
  if (!face) return std::nullopt;

  MeasuringFace result;
  FreeTypeTextMeasurer measurer(face.get());
  result.table = buildGlyphWidthTable(measurer);
  result.pixelSize = pixelSize;
  result.family = resolved->family;
  result.familyFound = resolved->familyFound;
  result.face = std::move(face);
  return result;
}

}  // namespace textoril
