// Photo-like pictures made in code for the quality benchmark: smooth shading,
// hard edges, fine texture and noise, as photos have them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace textoril::quality {

struct TestPicture {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;  // blue, green, red; rows of width x 3 bytes (a multiple of 4 here)

  ImageView view() const { return ImageView{bytes.data(), width, height, static_cast<size_t>(width) * 3, 24}; }
};

// "portrait" (a shaded face on a dark ground), "landscape" (sky, sun,
// ridges, textured ground), "still life" (lit spheres on a table) and
// "texture" (layered value noise). Deterministic; width a multiple of 4.
std::vector<TestPicture> makeTestPictures(int32_t width = 480, int32_t height = 360);

}  // namespace textoril::quality
