// Lets a consumer start on a picture whose rows are still being filled in,
// top row first, by another thread.
#pragma once

#include <cstdint>

namespace textoril {

class SourceRowGate {
 public:
  virtual ~SourceRowGate() = default;

  // Blocks until the first `count` source rows hold their final pixels; false
  // when they never will (the consumer then gives up). May be called from
  // several threads at once.
  virtual bool waitForRows(int32_t count) = 0;
};

}  // namespace textoril
