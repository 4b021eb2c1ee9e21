#include "cli/picture_read_ahead.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "imageio/picture_loader.h"

namespace textoril {

namespace {

Status loadFile(const std::string& path, Picture& picture, LoadProgress* progress) {
  try {
    return loadPicture(path, picture, progress);
  } catch (const std::exception&) {  // no memory on this thread (std::bad_alloc, std::length_error): not read
    picture.release();
    return Status::OutOfMemory();
  }
}

}  // namespace

PictureReadAhead::PictureReadAhead(Load load) : load_(load ? std::move(load) : Load(loadFile)) {}

PictureReadAhead::~PictureReadAhead() { finish(); }

void PictureReadAhead::finish() {
  if (busy()) take({});
}

void PictureReadAhead::start(const std::string& path, LoadProgress::RingRows ringRows) {
  auto job = std::make_shared<Job>();
  job->progress.setRingRows(std::move(ringRows));
  auto run = [job, path, load = load_] {
    Status status = load(path, job->picture, &job->progress);
    const bool loaded = status.ok();
    // A load that never published an end still ends the row waits.
    const int32_t state = job->progress.rowsReady();
    if (!loaded && state != LoadProgress::kFailed) job->progress.publish(LoadProgress::kFailed);
    if (loaded && state < job->picture.height()) job->progress.publish(job->picture.height());
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      job->status = std::move(status);
      job->done = true;
    }
    job->finished.notify_all();
  };
  job_ = job;
  try {
    std::thread(run).detach();
  } catch (const std::exception&) {
    run();  // no thread to be had (the system refused one, or its start found no memory): load now
  }
}

std::optional<Picture*> PictureReadAhead::picture(const Stop& stop) const {
  for (int32_t state = job_->progress.rowsReady();; state = job_->progress.waitBeyond(state, kStopPollInterval)) {
    if (state >= 0) return &job_->picture;
    if (state == LoadProgress::kFailed) return nullptr;
    if (stop && stop()) return std::nullopt;
  }
}

const LoadProgress& PictureReadAhead::progress() const { return job_->progress; }

std::optional<LoadedPicture> PictureReadAhead::take(const Stop& stop) {
  // No reader of the rows is left to let a held loader go on.
  job_->progress.releaseLoader();
  std::unique_lock<std::mutex> lock(job_->mutex);
  while (!job_->done) {
    if (stop && stop()) return std::nullopt;
    job_->finished.wait_for(lock, kStopPollInterval);
  }
  std::optional<LoadedPicture> result(LoadedPicture{std::move(job_->picture), std::move(job_->status)});
  lock.unlock();
  job_.reset();
  return result;
}

int32_t DecodedRowsGate::ringRowsFor(int32_t span) {
  const int64_t rows = static_cast<int64_t>(span) + kRowsAhead + kMaxRowsPerWrite;
  return rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
}

int32_t DecodedRowsGate::earlyRingRowsFor(int32_t span, int32_t width) {
  // Four bytes a pixel: the most a streamed picture's row holds.
  const int64_t rowBytes = std::max<int64_t>(int64_t{width} * 4, 1);
  const int64_t ahead = std::min<int64_t>(kRowsAheadOfALateReader, kLateReaderBytes / rowBytes);
  const int64_t rows = int64_t{ringRowsFor(span)} + ahead;
  return rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
}

int32_t DecodedRowsGate::rowsHeldAtOnce() const {
  if (picture_ == nullptr || picture_->ringRows() <= 0) return 0;
  return ringRoom(picture_->ringRows());
}

bool DecodedRowsGate::waitForRows(int32_t count) {
  progress_.readerNeeds(count);
  for (int32_t ready = progress_.rowsReady();;
       ready = progress_.waitForRows(count, PictureReadAhead::kStopPollInterval)) {
    if (ready >= count) return true;
    if (ready == LoadProgress::kFailed || (stop_ && stop_())) return false;
  }
}

void DecodedRowsGate::rowsNoLongerNeeded(int32_t count) {
  if (picture_ == nullptr || count <= givenUp_ || !progress_.streamed()) return;
  const int32_t firstRow = givenUp_;
  givenUp_ = count;
  if (picture_->ringRows() > 0) {
    // Blank the rows first: the decoder writes into their memory once let on.
    const size_t rowBytes = picture_->stride();
    for (int32_t y = firstRow; y < count && y < picture_->height(); ++y) std::memset(picture_->row(y), 0, rowBytes);
    const int64_t limit = static_cast<int64_t>(count) + ringRoom(picture_->ringRows());
    progress_.holdLoaderAt(limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit));
    return;
  }
  progress_.holdLoaderAt(count > INT32_MAX - kRowsAhead ? INT32_MAX : count + kRowsAhead);
  // Whole huge pages at a time: giving back part of one splits it, and each
  // call stops the other threads of the process for a moment.
  constexpr uintptr_t page = uintptr_t{2} << 20;
  const uintptr_t start = reinterpret_cast<uintptr_t>(picture_->data());
  const uintptr_t end = start + static_cast<uintptr_t>(count) * picture_->stride();
  const uintptr_t from = std::max(givenBackUpTo_, (start + page - 1) / page * page);
  const uintptr_t to = end / page * page;
  if (to <= from) return;
  // Only whole pages inside the picture's own rows: nothing else lives there.
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  givenBackUpTo_ = to;
}

}  // namespace textoril
