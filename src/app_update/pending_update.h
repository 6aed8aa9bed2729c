// The update found by the latest check, kept for the following install.
#pragma once

#include <mutex>

namespace orvik_lib::app_update {

struct PendingUpdate {
  std::mutex lock;
};

}  // namespace orvik_lib::app_update
