#include "fonttext/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>

#include "fonttext/windows1252.h"

namespace textoril {

struct FontFace::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

bool linearAdvances(const RenderSettings& settings) {
  return settings.antialias && (settings.hintStyle == HintStyle::None || settings.hintStyle == HintStyle::Slight);
}

// The load flags the browser's rasteriser uses for drawing and for hinted
// advances. Global advance widths are ignored, as every desktop renderer does.
FT_Int32 drawingLoadFlags(const RenderSettings& settings) {
  FT_Int32 flags = FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
  if (!settings.antialias) {
    flags |= settings.hintStyle == HintStyle::None ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_MONO;
  } else {
    switch (settings.hintStyle) {
      case HintStyle::None: flags |= FT_LOAD_NO_HINTING; break;
      case HintStyle::Slight: flags |= FT_LOAD_TARGET_LIGHT; break;
      case HintStyle::Medium:
      case HintStyle::Full: flags |= FT_LOAD_TARGET_NORMAL; break;
    }
  }
  if (settings.autohint) flags |= FT_LOAD_FORCE_AUTOHINT;
  // Strikes stay on even where fontconfig turns embedded bitmaps off: the
  // browser was seen to lay out and draw them regardless.
  return flags;
}

// The browser's font ascent and descent come from the unscaled design values,
// not from FreeType's rounded (or, at a strike's size, the strike's) size
// metrics; each is rounded on its own and the leading split with its odd
// pixel below.
int browserBaseline(FT_Face face, int lineHeight) {
  double ascender = face->ascender;
  double descender = -face->descender;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  constexpr FT_UShort kUseTypoMetrics = 1u << 7;
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & kUseTypoMetrics)) {
    ascender = os2->sTypoAscender;
    descender = -os2->sTypoDescender;
  }
  const double pixelsPerUnit = static_cast<double>(face->size->metrics.y_scale) / 65536.0 / 64.0;
  const int ascent = static_cast<int>(std::floor(ascender * pixelsPerUnit + 0.5));
  const int descent = static_cast<int>(std::floor(descender * pixelsPerUnit + 0.5));
  const int leading = lineHeight - ascent - descent;
  return ascent + static_cast<int>(std::floor(leading / 2.0));
}

int roundedPixels(FT_Pos value26d6) { return static_cast<int>(std::floor((static_cast<double>(value26d6) + 32.0) / 64.0)); }

// FreeType's glyph bitmap as 8-bit coverage, 1-bit strikes spread to 0/255.
void copyCoverage(const FT_Bitmap& bitmap, GlyphImage& image) {
  image.width = static_cast<int>(bitmap.width);
  image.height = static_cast<int>(bitmap.rows);
  image.coverage.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
  for (int y = 0; y < image.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    uint8_t* out = image.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int x = 0; x < image.width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
      for (int x = 0; x < image.width; ++x) out[x] = static_cast<uint8_t>(row[x] * 255 / levels);
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
      for (int x = 0; x < image.width; ++x) out[x] = row[4 * x + 3];
    }
  }
}

// A stored bitmap placed at a fractional pen position is resampled, each
// pixel spread linearly over the two columns it now covers; the picture grows
// by one column.
void shiftRight(GlyphImage& image, int32_t fraction) {
  if (fraction <= 0 || image.width == 0) return;
  const int width = image.width + 1;
  std::vector<uint8_t> shifted(static_cast<size_t>(width) * static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* in = image.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
    uint8_t* out = shifted.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) {
      const int64_t here = x < image.width ? in[x] : 0;
      const int64_t left = x > 0 ? in[x - 1] : 0;
      out[x] = static_cast<uint8_t>((here * (kAdvanceUnitsPerPixel - fraction) + left * fraction + kAdvanceUnitsPerPixel / 2) /
                                    kAdvanceUnitsPerPixel);
    }
  }
  image.width = width;
  image.coverage = std::move(shifted);
}

// The glyph for one code. Symbol fonts list their glyphs at U+F000 + code;
// text shapers look there for codes below 256, and so does this.
FT_UInt glyphIndex(FT_Face face, uint8_t code) {
  const char32_t cp = windows1252CodePoint(code);
  if (face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL) {
    if (const FT_UInt glyph = FT_Get_Char_Index(face, 0xF000 + code)) return glyph;
  }
  return FT_Get_Char_Index(face, cp);
}

}  // namespace

std::unique_ptr<FontFace> FontFace::open(const ResolvedFont& font, double pixelSize) {
  if (!(pixelSize > 0.0) || pixelSize > kLargestPixelSize) return nullptr;
  auto handles = std::make_unique<Handles>();
  if (FT_Init_FreeType(&handles->library) != 0) return nullptr;
  if (FT_New_Face(handles->library, font.file.c_str(), font.faceIndex, &handles->face) != 0) {
    handles->face = nullptr;
    return nullptr;
  }
  FT_Face face = handles->face;
  if (!FT_IS_SCALABLE(face)) return nullptr;
  // Prefer Unicode; a symbol font keeps its symbol map (see glyphIndex).
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
  const auto size26d6 = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64.0));
  if (FT_Set_Char_Size(face, size26d6, size26d6, 72, 72) != 0) return nullptr;

  std::unique_ptr<FontFace> result(new FontFace(std::move(handles), font, pixelSize));
  result->measure();
  return result;
}

std::unique_ptr<FontFace> FontFace::openAgain() const { return open(font_, pixelSize_); }

FontFace::FontFace(std::unique_ptr<Handles> handles, const ResolvedFont& font, double pixelSize)
    : ft_(std::move(handles)), settings_(font.settings), font_(font), pixelSize_(pixelSize) {}

FontFace::~FontFace() = default;

void FontFace::measure() {
  FT_Face face = ft_->face;
  const FT_Size_Metrics& metrics = face->size->metrics;
  lineHeight_ = roundedPixels(metrics.ascender - metrics.descender);
  baseline_ = browserBaseline(face, lineHeight_);


  advances_[0] = 0;
  fromStrike_[0] = false;
  for (int code = 1; code < 256; ++code) {
    const GlyphMeasure measured = measureGlyph(glyphIndex(face, static_cast<uint8_t>(code)));
    advances_[static_cast<size_t>(code)] = measured.advance;
    fromStrike_[static_cast<size_t>(code)] = measured.fromStrike;
  }
}

FontFace::GlyphMeasure FontFace::measureGlyph(uint32_t glyph) const {
  FT_Face face = ft_->face;
  const bool linear = linearAdvances(settings_);
  // Linear advances do not depend on hinting, and whether a strike holds a
  // glyph does not either, so they are read without running the hinter.
  const FT_Int32 flags = linear ? (FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH | FT_LOAD_BITMAP_METRICS_ONLY)
                                : drawingLoadFlags(settings_);
  GlyphMeasure measured;
  if (FT_Load_Glyph(face, glyph, flags) == 0) {
    measured.fromStrike = face->glyph->format == FT_GLYPH_FORMAT_BITMAP;
    if (measured.fromStrike || !linear) {
      measured.advance = static_cast<int32_t>(face->glyph->advance.x * (kAdvanceUnitsPerPixel / 64));
    } else {
      measured.advance = static_cast<int32_t>(face->glyph->linearHoriAdvance);
    }
  }
  return measured;
}

int32_t FontFace::outlineAdvance(uint32_t glyph) const {
  constexpr FT_Int32 kOutline = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
  return FT_Load_Glyph(ft_->face, glyph, kOutline) == 0 ? static_cast<int32_t>(ft_->face->glyph->linearHoriAdvance)
                                                        : 0;
}

std::vector<FontFace::MappedCharacter> FontFace::mappedCharacters() const {
  std::vector<MappedCharacter> mapped;
  FT_Face face = ft_->face;
  if (!face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) return mapped;
  FT_UInt glyph = 0;
  for (FT_ULong cp = FT_Get_First_Char(face, &glyph); glyph != 0; cp = FT_Get_Next_Char(face, cp, &glyph)) {
    mapped.push_back(MappedCharacter{static_cast<char32_t>(cp), glyph});
  }
  return mapped;
}

std::string FontFace::glyphName(uint32_t glyph) const {
  FT_Face face = ft_->face;
  if (!FT_HAS_GLYPH_NAMES(face)) return {};
  char name[128] = {};
  if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0) return {};
  return name;
}

FontFace::GlyphMeasure FontFace::measureCharacter(char32_t codePoint) const {
  FT_Face face = ft_->face;
  if (codePoint == 0 || !face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) return {};
  const FT_UInt glyph = FT_Get_Char_Index(face, codePoint);
  return glyph == 0 ? GlyphMeasure{} : measureGlyph(glyph);
}

GlyphImage FontFace::renderCharacter(char32_t codePoint, int32_t penFraction) const {
  FT_Face face = ft_->face;
  if (codePoint == 0 || !face->charmap || face->charmap->encoding != FT_ENCODING_UNICODE) return {};
  const FT_UInt glyph = FT_Get_Char_Index(face, codePoint);
  if (glyph == 0) return {};
  return renderGlyphIndex(glyph, measureGlyph(glyph).fromStrike, penFraction);
}

GlyphImage FontFace::renderGlyph(uint8_t code, int32_t penFraction) const {
  if (code == 0) return {};
  return renderGlyphIndex(glyphIndex(ft_->face, code), fromStrike_[code], penFraction);
}

GlyphImage FontFace::renderGlyphIndex(uint32_t glyph, bool fromStrike, int32_t penFraction) const {
  GlyphImage image;
  FT_Face face = ft_->face;
  FT_Int32 flags = drawingLoadFlags(settings_);
  // Under linear advances a glyph the strike holds is drawn from it exactly
  // when its advance came from it; otherwise the outline is drawn.
  if (!fromStrike && linearAdvances(settings_)) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, glyph, flags) != 0) return image;

  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    const FT_Pos shift = (static_cast<FT_Pos>(penFraction) % kAdvanceUnitsPerPixel) * 64 / kAdvanceUnitsPerPixel;
    if (shift != 0) FT_Outline_Translate(&slot->outline, shift, 0);
    const FT_Render_Mode mode = settings_.antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    if (FT_Render_Glyph(slot, mode) != 0) return image;
  } else {
    image.fromStrike = true;
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) return image;
  copyCoverage(slot->bitmap, image);
  image.left = slot->bitmap_left;
  image.top = slot->bitmap_top;
  if (image.fromStrike) shiftRight(image, penFraction % kAdvanceUnitsPerPixel);
  return image;
}

}  // namespace textoril
