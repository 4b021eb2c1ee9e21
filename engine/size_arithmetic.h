// The numbers behind the size and brightness sliders' labels and the
// automatic size, kept apart from the window so they can be checked exactly.
#pragma once

#include <cstdint>
#include <string>

namespace textoril {

// Square of (position / 10) in single precision: the linear size in percent.
float sizePercent(int32_t position);

// "1.0%" .. "9.6%" below 10 (one decimal, halves away from zero on the
// float's own decimal digits), whole numbers from 10 on: "10%", "100%".
std::string sizeLabelText(int32_t position);

// Slider position at which a picture of this width becomes about 32 pixels
// wide: trunc(sqrt(float(3200 / width)) * 10). Not clamped to the slider's
// range. A width below 1 gives 100 (no picture to shrink).
int32_t autoSizePosition(int32_t width);

// Brightness slider position / 100, in double, rounded to float (1 .. 200 -> 0.01 .. 2.0).
float brightnessFactorFromPosition(int32_t position);

// "N%" for the brightness slider position N.
std::string brightnessLabelText(int32_t position);

}  // namespace textoril
