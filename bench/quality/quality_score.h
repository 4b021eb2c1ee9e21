// Scoring a character picture against the picture it came from: both are
// box-filtered to the same small grid, then compared by SSIM and correlation.
#pragma once

#include <cstdint>

#include "bench/quality/grey_image.h"
#include "engine/engine.h"

namespace textoril::quality {

// Grid width both pictures are reduced to; the height follows the source
// picture's aspect. 64 samples across keep the tone and the shapes of the
// picture but not the single glyphs: at the usual block widths one sample
// covers one to two character cells.
inline constexpr int32_t kDefaultGridWidth = 64;

// The picture's grey: luma 0.299 R + 0.587 G + 0.114 B of the 8-bit channels, / 255.
GreyImage pictureGrey(const ImageView& picture);

// Area average: each new sample is the mean of the old pixels under its
// footprint, each weighted by the part of it inside (as the picture resize
// does). REQUIRES: both sizes positive.
GreyImage boxFilter(const GreyImage& image, int32_t width, int32_t height);

// Mean structural similarity of two pictures of the same size (1 identical):
// local means, variances and covariance under a Gaussian window (sigma 1.5,
// 11 x 11), with the usual constants C1 = (0.01)^2 and C2 = (0.03)^2. At the
// borders the window keeps only the samples inside, its weights normalised,
// so every sample counts, also in grids smaller than the window.
double ssim(const GreyImage& a, const GreyImage& b);

// Pearson correlation of the samples; 0 when either picture is flat.
double correlation(const GreyImage& a, const GreyImage& b);

struct QualityScore {
  double ssim = 0.0;
  double correlation = 0.0;
  int32_t gridWidth = 0;
  int32_t gridHeight = 0;
};

// Reduces both to gridWidth x round(gridWidth x picture height / picture
// width) (at least 1) and compares them. The drawn text is stretched to the
// same grid: a text that keeps the picture's proportions needs no stretch.
QualityScore scoreDrawnText(const GreyImage& drawnText, const GreyImage& picture,
                            int32_t gridWidth = kDefaultGridWidth);

}  // namespace textoril::quality
