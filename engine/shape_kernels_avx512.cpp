// The shape kernels: the copy for processors with AVX-512 F (built with -mavx512f).
#define TEXTORIL_SHAPE_KERNELS_COPY ShapeKernelCopy::avx512
#define TEXTORIL_SHAPE_KERNELS_GETTER shapeKernelsAvx512
#include "engine/shape_kernels_body.h"
