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
#include "common/status.h"
#include "imageio/load_progress.h"
#include "imageio/picture.h"

namespace textoril {

struct LoadedPicture {
  Picture picture;
  Status status;  // why it was not read, OK when it was
};

class PictureReadAhead {
 public:
  using Stop = std::function<bool()>;
  // Fills the picture, publishing its rows; OK when it was read, else why not.
  using Load = std::function<Status(const std::string& path, Picture& picture, LoadProgress* progress)>;

  // How long a wait goes before it asks the stop again.
  static constexpr auto kStopPollInterval = std::chrono::milliseconds(10);

  // `load` reads the files (tests replace it; by default the picture loader).
  explicit PictureReadAhead(Load load = {});
  // Waits for a load still going: its picture and the decoders are ours.
  ~PictureReadAhead();
  PictureReadAhead(const PictureReadAhead&) = delete;
  PictureReadAhead& operator=(const PictureReadAhead&) = delete;

  // Starts loading `path`. With `ringRows` (LoadProgress::setRingRows), a
  // picture whose rows stream keeps only a ring of them: its rows must then be
  // read through a DecodedRowsGate made with the picture, or not at all.
  // REQUIRES: !busy(): the load started before was taken.
  void start(const std::string& path, LoadProgress::RingRows ringRows = {});

  // Waits until the picture started last has been made (its rows then follow
  // as progress() tells) and answers it, or nullptr when its load failed.
  // Nothing when `stop` answers true first. The picture may be read only as
  // far as progress() allows, and changed only by a DecodedRowsGate, until it
  // is taken.
  // REQUIRES: busy().
  std::optional<Picture*> picture(const Stop& stop) const;
  // REQUIRES: busy().
  const LoadProgress& progress() const;

  // Waits for the load started last to end and hands out its picture; nothing
  // when `stop` answers true first (the load itself cannot be stopped, so a
  // stop does not wait for it and the load stays busy). A loader held for a
  // reader of its rows runs freely from here on: a picture that keeps a ring
  // of rows comes out with rows of no use.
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
    Status status;
  };

  Load load_;
  std::shared_ptr<Job> job_;
};

// Lets the resize read the rows of a picture still being decoded as they are
// finished; gives up when the load fails or `stop` answers true.
class DecodedRowsGate final : public SourceRowGate {
 public:
  // With `picture` (the picture being decoded) and a load whose rows stream
  // (LoadProgress::streamed()), rows the consumer no longer needs give their
  // memory back, or in a picture that keeps a ring of rows are blanked for
  // the rows that come in their place, and the decoder is held a little ahead
  // of the consumer. Other loads run freely.
  DecodedRowsGate(const LoadProgress& progress, PictureReadAhead::Stop stop, Picture* picture = nullptr)
      : progress_(progress), stop_(std::move(stop)), picture_(picture) {}
  // The decoder runs freely again: whatever the consumer did, the load ends.
  ~DecodedRowsGate() override { progress_.releaseLoader(); }
  DecodedRowsGate(const DecodedRowsGate&) = delete;
  DecodedRowsGate& operator=(const DecodedRowsGate&) = delete;

  // Rows the decoder may decode beyond those the consumer still reads.
  static constexpr int32_t kRowsAhead = 128;

  // The rows a picture's ring keeps for a consumer that reads `span` rows at
  // once: those, kRowsAhead more for the decoder, and what it writes at a time.
  static int32_t ringRowsFor(int32_t span);
  // The same for a ring sized before the consumer's recipe is worked out
  // (the font's repertoire is being measured): room too for the decoder to
  // go on meanwhile, up to kRowsAheadOfALateReader rows of a picture `width`
  // px wide and kLateReaderBytes more.
  static constexpr int32_t kRowsAheadOfALateReader = 640;
  static constexpr int64_t kLateReaderBytes = int64_t{8} << 20;
  static int32_t earlyRingRowsFor(int32_t span, int32_t width);

  bool waitForRows(int32_t count) override;
  // The decoder may go on to kRowsAhead rows past `count` (to the end of the
  // ring in a picture that keeps one), so the picture costs only the rows in
  // between: the whole 2 MiB blocks below row `count` go back to the system
  // (reading them again gives zeros), or in a ring the rows below `count`
  // are blanked, so a row the decoder never reaches is black as in a whole picture.
  void rowsNoLongerNeeded(int32_t count) override;
  int32_t rowsHeldAtOnce() const override;

 private:
  const LoadProgress& progress_;
  PictureReadAhead::Stop stop_;
  Picture* picture_;
  int32_t givenUp_ = 0;          // rows below which the consumer reads no more
  uintptr_t givenBackUpTo_ = 0;  // address up to which pages were given back
};

}  // namespace textoril
