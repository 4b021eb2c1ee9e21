// The shape kernels: the copy for processors with AVX2 (built with -mavx2).
#define TEXTORIL_SHAPE_KERNELS_COPY ShapeKernelCopy::avx2
#define TEXTORIL_SHAPE_KERNELS_GETTER shapeKernelsAvx2
#include "engine/shape_kernels_body.h"
