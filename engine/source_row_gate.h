// Lets a consumer start on a picture whose rows are still being filled in,
// top row first, by another thread.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace textoril {

// What a consumer reports when the gate gave up before the rows it needs were there.
inline Status sourceIncomplete() { return Status::Error(Status::Code::corrupt, translate("unvollständig")); }

class SourceRowGate {
 public:
  virtual ~SourceRowGate() = default;

  // Blocks until the first `count` source rows hold their final pixels; false
  // when they never will (the consumer then gives up). May be called from
  // several threads at once.
  virtual bool waitForRows(int32_t count) = 0;

  // The consumer will read none of the first `count` source rows again, so
  // their memory may go (a one-shot conversion holds no more of the picture
  // than the rows in flight). Called with growing counts, from any of the
  // consumer's threads, one call at a time.
  virtual void rowsNoLongerNeeded(int32_t count) { (void)count; }

  // How many rows, from the first one not given up, the source holds at once
  // (a picture that keeps only a ring of its rows); 0 when it holds them all.
  // The consumer then waits for no row at or past that many beyond the rows
  // given up.
  virtual int32_t rowsHeldAtOnce() const { return 0; }
};

}  // namespace textoril
