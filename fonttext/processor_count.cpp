/*
 * Counts the processors in the affinity mask, else takes the standard library's figure, else 1
 * when that reports 0 for unknown.
 */
#include "fonttext/processor_count.h"

#include <sched.h>

#include <thread>

namespace textoril {

int usableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? static_cast<int>(reported) : 1;
}

}  // namespace textoril
