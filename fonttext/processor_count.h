#pragma once

namespace textoril {

// Processors this process may run on (its CPU affinity, not the machine's
// total), at least 1.
int usableProcessorCount();

}  // namespace textoril
