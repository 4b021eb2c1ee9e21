/*
 * Paints four synthetic pictures pixel by pixel: a colour function turns a position into red,
 * green and blue, and paint adds grain and stores the bytes. The four functions read one shared
 * noise lattice, while each picture's grain has its own seed. Both generators are drawn from in a
 * fixed order, so an extra draw or a changed loop order alters the pixels that follow.
 */
#include "bench/quality/test_pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace textoril::quality {
namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// Gives 0 up to edge0, 1 from edge1 on and an S-curve between, flat at both ends. The edges must
// differ, or the division fails. With edges 0.25 and 0.75, v = 0.375 gives t = 0.25 and a result
// of 0.15625.
double smooth(double edge0, double edge1, double v) {
  const double t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// Value noise: a random lattice, cosine-interpolated, a few octaves.
class ValueNoise {
 public:
  explicit ValueNoise(uint32_t seed) : lattice_(64 * 64) {
    std::mt19937 random(seed);
    for (double& v : lattice_) v = std::uniform_real_distribution<double>(0.0, 1.0)(random);
  }
  // Each octave doubles the frequency and halves the weight. Dividing by the summed weights (0.875
  // for three octaves) keeps the result in 0..1; octaves must be at least 1, or this is 0 / 0.
  double at(double x, double y, int octaves) const {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o, x *= 2, y *= 2, amplitude *= 0.5) {
      sum += amplitude * single(x, y);
      total += amplitude;
    }
    return sum / total;
  }

 private:
  // The masks wrap both coordinates, 64 to 0 and -1 to 63, so any lattice point is in bounds and
  // the noise repeats without a seam.
  double node(int x, int y) const { return lattice_[static_cast<size_t>((y & 63) * 64 + (x & 63))]; }
  double single(double x, double y) const {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    // The cosine weight has no slope at either end, which hides creases along the lattice lines.
    const double fx = (1 - std::cos((x - x0) * M_PI)) / 2;
    const double fy = (1 - std::cos((y - y0) * M_PI)) / 2;
    const double top = node(x0, y0) * (1 - fx) + node(x0 + 1, y0) * fx;
    const double bottom = node(x0, y0 + 1) * (1 - fx) + node(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  }
  std::vector<double> lattice_;
};

// Fills a picture from a colour function of (u, v) in 0..1, plus grain.
TestPicture paint(const std::string& name, int32_t width, int32_t height, uint32_t seed,
                  const std::function<void(double u, double v, double rgb[3])>& colour) {
  TestPicture picture{name, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0.0, 0.02);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double rgb[3] = {0, 0, 0};
      // Sampling at pixel centres keeps u and v strictly between 0 and 1.
      colour((x + 0.5) / width, (y + 0.5) / height, rgb);
      uint8_t* p = &picture.bytes[(static_cast<size_t>(y) * width + x) * 3];
      // The index 2 - c turns red, green, blue into the stored blue, green, red. Clamping after
      // the grain keeps the byte in range even where a colour function exceeds 1.
      for (int c = 0; c < 3; ++c) p[2 - c] = static_cast<uint8_t>(std::lround(255 * clamp01(rgb[c] + grain(random))));
    }
  }
  return picture;
}

}  // namespace

std::vector<TestPicture> makeTestPictures(int32_t width, int32_t height) {
  const double aspect = static_cast<double>(width) / height;
  const ValueNoise noise(5);
  std::vector<TestPicture> pictures;

  pictures.push_back(paint("portrait", width, height, 1, [&](double u, double v, double rgb[3]) {
    // Scaling by the aspect measures x in picture heights, as y is, so shapes keep their
    // proportions at other sizes.
    const double x = (u - 0.5) * aspect;
    const double y = v - 0.5;
    const double back = 0.12 + 0.25 * v + 0.05 * noise.at(u * 6, v * 6, 3);
    // Such a distance is 1 on the ellipse's outline and less inside it.
    const double face = std::hypot(x / 0.30, (y + 0.02) / 0.40);
    const double hair = std::hypot(x / 0.36, (y + 0.12) / 0.40);
    double light = clamp01(0.95 - 0.55 * std::hypot(x + 0.12, y + 0.18));
    // Eyes, brows and mouth.
    const double eyes = std::min(std::hypot((std::fabs(x) - 0.11) / 0.05, (y + 0.06) / 0.025), 9.0);
    const double mouth = std::hypot(x / 0.10, (y - 0.18) / 0.02);
    if (eyes < 1) light *= 0.15 + 0.2 * eyes;
    if (mouth < 1) light *= 0.45;
    double g = back;
    // Hair is blended over the background first and the face over both, so the face wins where
    // they overlap.
    g = g + (0.1 + 0.08 * noise.at(u * 40, v * 20, 2) - g) * (1 - smooth(0.95, 1.0, hair));
    g = g + (light - g) * (1 - smooth(0.96, 1.0, face));
    rgb[0] = g * 1.05;
    rgb[1] = g * 0.92;
    rgb[2] = g * 0.85;
  }));

  pictures.push_back(paint("landscape", width, height, 2, [&](double u, double v, double rgb[3]) {
    const double sky = 0.95 - 0.4 * v;
    const double sun = 1 - smooth(0.06, 0.075, std::hypot((u - 0.72) * aspect, v - 0.2));
    // The fixed second noise coordinate makes the ridge a height that depends on u alone. As v
    // grows downwards, v > ridge1 means below its outline.
    const double ridge1 = 0.45 + 0.08 * std::sin(u * 9) + 0.04 * noise.at(u * 8, 0.5, 4);
    const double ridge2 = 0.6 + 0.05 * std::sin(u * 5 + 1) + 0.05 * noise.at(u * 12, 3.5, 4);
    double g = std::max(sky, sun);
    if (v > ridge1) g = 0.55 - 0.3 * (v - ridge1) + 0.1 * noise.at(u * 30, v * 30, 3);
    // Tested last, so the second ridge covers the first. Its texture is flat 0.3 at the outline
    // and gains contrast further down.
    if (v > ridge2) g = 0.3 + 0.35 * noise.at(u * 50, v * 25, 4) * (v - ridge2) * 3;
    rgb[0] = g * 0.95;
    rgb[1] = g;
    rgb[2] = g * (v < ridge1 ? 1.1 : 0.8);
  }));

  pictures.push_back(paint("still life", width, height, 3, [&](double u, double v, double rgb[3]) {
    const double x = u * aspect;
    double g = v < 0.62 ? 0.35 + 0.2 * u : 0.55 + 0.25 * (v - 0.62) + 0.06 * noise.at(u * 60, v * 4, 2);
    struct Ball { double cx, cy, r, albedo; };
    const Ball balls[] = {{0.45, 0.55, 0.16, 0.9}, {0.85, 0.6, 0.12, 0.5}, {1.05, 0.5, 0.2, 0.75}};
    // Shadows get a loop of their own before the balls, so they darken only the table and never a
    // ball already painted.
    for (const Ball& b : balls) {
      const double shadow = std::hypot((x - b.cx - 0.08) / (b.r * 1.3), (v - b.cy - b.r + 0.02) / (b.r * 0.3));
      if (shadow < 1 && v > 0.62) g *= 0.45 + 0.55 * shadow;
    }
    for (const Ball& b : balls) {
      const double dx = (x - b.cx) / b.r;
      const double dy = (v - b.cy) / b.r;
      const double d2 = dx * dx + dy * dy;
      if (d2 < 1) {
        // (dx, dy, dz) is the unit normal of the sphere facing the viewer. Its product with a
        // light from the upper left gives the shading: at a ball's centre lambert is 0.62, and the
        // 30th power leaves a highlight only where it is near 1.
        const double dz = std::sqrt(1 - d2);
        const double lambert = std::max(0.0, -0.5 * dx - 0.6 * dy + 0.62 * dz);
        g = b.albedo * (0.08 + 0.92 * lambert) + 0.25 * std::pow(lambert, 30);
      }
    }
    rgb[0] = g;
    rgb[1] = g * 0.95;
    rgb[2] = g * 0.9;
  }));

  pictures.push_back(paint("texture", width, height, 4, [&](double u, double v, double rgb[3]) {
    // Scaling v by height / width keeps the noise cells square. The product starts from a double,
    // so no integer division occurs.
    const double g = noise.at(u * 5 + 17, v * 5 * height / width + 3, 6);
    const double contrast = smooth(0.25, 0.75, g);
    rgb[0] = contrast;
    rgb[1] = contrast * 0.9 + 0.05;
    rgb[2] = contrast * 0.8;
  }));
  return pictures;
}

}  // namespace textoril::quality
