// The shape kernels: the plain copy, for any processor.
#define TEXTORIL_SHAPE_KERNELS_COPY ShapeKernelCopy::generic
#define TEXTORIL_SHAPE_KERNELS_GETTER shapeKernelsGeneric
#include "engine/shape_kernels_body.h"
