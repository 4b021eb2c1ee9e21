// A glyph painter that writes down every glyph the preview asks for, with its
// pen position, and hands the glyphs on to another painter (or draws nothing).
#pragma once

#include <QPointF>

#include <map>
#include <memory>
#include <vector>

#include "ui/glyph_painter.h"

namespace textoril {

struct DrawnGlyph {
  unsigned char code;
  QPointF pen;
};

class RecordingGlyphPainter final : public GlyphPainter {
 public:
  explicit RecordingGlyphPainter(std::shared_ptr<const GlyphPainter> inner = nullptr) : inner_(std::move(inner)) {}

  void drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                  std::span<const QPointF> pens) const override {
    for (size_t i = 0; i < codes.size(); ++i) drawn.push_back({codes[i], pens[i]});
    if (inner_) inner_->drawGlyphs(painter, codes, pens);
  }

  // The glyphs drawn since the last clear, by baseline y, each row in x order.
  std::map<double, std::vector<DrawnGlyph>> rows() const {
    std::map<double, std::vector<DrawnGlyph>> byBaseline;
    for (const DrawnGlyph& glyph : drawn) byBaseline[glyph.pen.y()].push_back(glyph);
    for (auto& [y, row] : byBaseline) {
      std::stable_sort(row.begin(), row.end(),
                       [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.pen.x() < b.pen.x(); });
    }
    return byBaseline;
  }

  mutable std::vector<DrawnGlyph> drawn;

 private:
  std::shared_ptr<const GlyphPainter> inner_;
};

}  // namespace textoril
