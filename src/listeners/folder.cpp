/*
 * Move and release of the two descriptors; a moved-from folder holds -1 in both and closes
 * nothing.
 */
#include "listeners/folder.h"

#include <unistd.h>

namespace quillmere::listeners {

StagedFolder& StagedFolder::operator=(StagedFolder&& o) noexcept {
  if (this != &o) {
    // Closes this object's own descriptors first, or they would leak.
    reset();
    path_ = std::move(o.path_);
    taskName_ = std::move(o.taskName_);
    baseFd_ = std::exchange(o.baseFd_, -1);
    taskFd_ = std::exchange(o.taskFd_, -1);
  }
  return *this;
}

void StagedFolder::reset() {
  if (taskFd_ >= 0) ::close(taskFd_);
  if (baseFd_ >= 0) ::close(baseFd_);
  taskFd_ = baseFd_ = -1;
}

}  // namespace quillmere::listeners
