// Loads the batch tool's pictures one ahead on a thread of its own, so that
// decoding the next file overlaps the font set-up or the conversion of the
// current one. One load at a time, as the decoders require. While a load
// runs, its picture can already be read row by row as the decoder finishes
// them (DecodedRowsGate). Every wait ends early when the caller's stop
// answers true (Ctrl+C).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/source_row_gate.h"
#include "imageio/load_progress.h"
#include "imageio/picture.h"

namespace textoril {

struct LoadedPicture {
  Picture picture;
  bool ok = false;
};

class PictureReadAhead {
 public:
  using Stop = std::function<bool()>;
  // Fills the picture, publishing its rows; true when it was read.
  using Load = std::function<bool(const std::string& path, Picture& picture, LoadProgress* progress)>;

  // How long a wait goes before it asks the stop again.
  static constexpr auto kStopPollInterval = std::chrono::milliseconds(10);

  // `load` reads the files (tests replace it; by default the picture loader).
  explicit PictureReadAhead(Load load = {});
  // Waits for a load still going: its picture and the decoders are ours.
  ~PictureReadAhead();
  PictureReadAhead(const PictureReadAhead&) = delete;
  PictureReadAhead& operator=(const PictureReadAhead&) = delete;

  // Starts loading `path`. REQUIRES: !busy(): the load started before was taken.
  void start(const std::string& path);

  // Waits until the picture started last has been made (its rows then follow
  // as progress() tells) and answers it, or nullptr when its load failed.
  // Nothing when `stop` answers true first. The picture must not be changed
  // and may be read only as far as progress() allows, until it is taken.
  // REQUIRES: busy().
  std::optional<const Picture*> picture(const Stop& stop) const;
  // REQUIRES: busy().
  const LoadProgress& progress() const;

  // Waits for the load started last to end and hands out its picture; nothing
  // when `stop` answers true first (the load itself cannot be stopped, so a
  // stop does not wait for it and the load stays busy).
  std::optional<LoadedPicture> take(const Stop& stop);

  // Waits for a load still going, if any, and drops its picture.
  void finish();

  // A load was started and not taken.
  bool busy() const { return job_ != nullptr; }

 private:
  struct Job {
    LoadProgress progress;
    Picture picture;  // written by the load alone until done
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
  };

  Load load_;
  std::shared_ptr<Job> job_;
};

// Lets the resize read the rows of a picture still being decoded as they are
// finished; gives up when the load fails or `stop` answers true.
class DecodedRowsGate final : public SourceRowGate {
 public:
  // With `rows` (the top row of the picture being decoded, rows `stride`
  // bytes apart) and a load whose rows stream (LoadProgress::streamed()),
  // rows the consumer no longer needs give their memory back, and the decoder
  // is held a little ahead of the consumer. Other loads run freely.
  DecodedRowsGate(const LoadProgress& progress, PictureReadAhead::Stop stop, const uint8_t* rows = nullptr,
                  size_t stride = 0)
      : progress_(progress), stop_(std::move(stop)), rows_(rows), stride_(stride) {}
  // The decoder runs freely again: whatever the consumer did, the load ends.
  ~DecodedRowsGate() override { progress_.releaseLoader(); }
  DecodedRowsGate(const DecodedRowsGate&) = delete;
  DecodedRowsGate& operator=(const DecodedRowsGate&) = delete;

  // Rows the decoder may decode beyond those the consumer still reads.
  static constexpr int32_t kRowsAhead = 128;

  bool waitForRows(int32_t count) override;
  // The whole 2 MiB blocks below row `count` go back to the system (reading
  // them again would give zeros), and the decoder may go on to kRowsAhead
  // rows past `count`: the picture then costs only the rows in between.
  void rowsNoLongerNeeded(int32_t count) override;

 private:
  const LoadProgress& progress_;
  PictureReadAhead::Stop stop_;
  const uint8_t* rows_;
  size_t stride_;
  uintptr_t givenBackUpTo_ = 0;  // address up to which pages were given back
};

}  // namespace textoril
