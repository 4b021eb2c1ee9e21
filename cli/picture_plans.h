// The plan of the picture being loaded, handed from the loader's thread,
// which makes it as soon as the picture's size is known (for the rows its
// ring must keep), to the conversion, which then makes none of its own.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "engine/conversion_plan.h"

namespace textoril {

class PicturePlans {
 public:
  void put(ConversionPlan plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    plan_ = std::move(plan);
  }

  // The plan put last, when it was made for a picture of this size (a plan
  // depends on nothing else of the picture); nothing otherwise.
  std::optional<ConversionPlan> take(PictureSize picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<ConversionPlan> taken;
    if (plan_ && plan_->picture == picture) taken = std::move(plan_);
    plan_.reset();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::optional<ConversionPlan> plan_;
};

}  // namespace textoril
