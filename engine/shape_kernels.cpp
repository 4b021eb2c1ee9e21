/*
 * Decides which copy of the shape kernels runs on this processor. shapeKernelsOf hands out a copy
 * only if runs() accepts it, and both the listing and the default choice ask it. The default is
 * chosen once per process, so changing TEXTORIL_SHAPE_KERNELS after the first call to
 * defaultShapeKernels has no effect.
 */
#include "engine/shape_kernels.h"

#include <cstdlib>
#include <string>

namespace textoril {

// One per shape_kernels_COPY.cpp; the wider ones only where CMake builds them.
const ShapeKernels& shapeKernelsGeneric();
#if defined(TEXTORIL_SHAPE_KERNELS_X86)
const ShapeKernels& shapeKernelsAvx2();
const ShapeKernels& shapeKernelsAvx512();
#endif

namespace {

// Whether the processor (and the system, for the wider registers' state) runs a copy.
bool runs(ShapeKernelCopy copy) {
  switch (copy) {
    case ShapeKernelCopy::generic:
      return true;
#if defined(TEXTORIL_SHAPE_KERNELS_X86)
    case ShapeKernelCopy::avx2:
      return __builtin_cpu_supports("avx2");
    case ShapeKernelCopy::avx512:
      return __builtin_cpu_supports("avx512f");
#else
    case ShapeKernelCopy::avx2:
    case ShapeKernelCopy::avx512:
      return false;
#endif
  }
  return false;
}

// Widest first.
constexpr ShapeKernelCopy kWidestFirst[] = {ShapeKernelCopy::avx512, ShapeKernelCopy::avx2, ShapeKernelCopy::generic};

// The variable sets a ceiling, not a demand: "avx2" on a processor without it falls through to
// generic, and an unknown name leaves the ceiling at the widest. REQUIRES: the enumerators' values
// rise with width, since they are compared as integers.
const ShapeKernels* chooseOnce() {
  int32_t widest = static_cast<int32_t>(ShapeKernelCopy::avx512);
  if (const char* named = std::getenv("TEXTORIL_SHAPE_KERNELS"); named != nullptr) {
    for (const ShapeKernelCopy copy : kWidestFirst) {
      // Compares the characters, case included, so "AVX2" counts as unknown.
      if (shapeKernelCopyName(copy) == named) widest = static_cast<int32_t>(copy);
    }
  }
  for (const ShapeKernelCopy copy : kWidestFirst) {
    if (static_cast<int32_t>(copy) > widest) continue;
    if (const ShapeKernels* kernels = shapeKernelsOf(copy)) return kernels;
  }
  return &shapeKernelsGeneric();
}

}  // namespace

const ShapeKernels* shapeKernelsOf(ShapeKernelCopy copy) {
  if (!runs(copy)) return nullptr;
  switch (copy) {
    case ShapeKernelCopy::generic:
      return &shapeKernelsGeneric();
#if defined(TEXTORIL_SHAPE_KERNELS_X86)
    case ShapeKernelCopy::avx2:
      return &shapeKernelsAvx2();
    case ShapeKernelCopy::avx512:
      return &shapeKernelsAvx512();
#else
    default:
      return nullptr;
#endif
  }
  return nullptr;
}

// Walks the list backwards, so the narrowest comes first: generic, then avx2 where it runs.
std::vector<ShapeKernelCopy> availableShapeKernelCopies() {
  std::vector<ShapeKernelCopy> copies;
  for (auto it = std::rbegin(kWidestFirst); it != std::rend(kWidestFirst); ++it) {
    if (shapeKernelsOf(*it) != nullptr) copies.push_back(*it);
  }
  return copies;
}

const ShapeKernels& defaultShapeKernels() {
  // Concurrent first callers wait for this one initialisation; chooseOnce never returns null, so
  // the result can be dereferenced unchecked.
  static const ShapeKernels* const chosen = chooseOnce();
  return *chosen;
}

// These names are also the values TEXTORIL_SHAPE_KERNELS is matched against, so renaming one
// changes the setting.
std::string_view shapeKernelCopyName(ShapeKernelCopy copy) {
  switch (copy) {
    case ShapeKernelCopy::generic:
      return "generic";
    case ShapeKernelCopy::avx2:
      return "avx2";
    case ShapeKernelCopy::avx512:
      return "avx512";
  }
  return "generic";
}

}  // namespace textoril
