/*
 * Runs the tidying task on one background thread, started at the first Request. loop waits on cv_,
 * clears pending_, runs the task with mu_ released, and then notifies waiters. A Request made
 * during a run sets pending_ again and gives exactly one more run afterwards. startStop_ keeps
 * thread start and Stop from interleaving.
 */
#include "common/runtime/logger/rotating_tidier.h"

#include <utility>

namespace quillmere::logger::rotation {

backupTidier::backupTidier(Task task) : task_(std::move(task)) {}

backupTidier::~backupTidier() { Stop(); }

void backupTidier::Request() {
  std::lock_guard<std::mutex> guard(startStop_);
  {
    std::lock_guard<std::mutex> lk(mu_);
    pending_ = true;
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&backupTidier::loop, this);
    } catch (...) {
      // No thread, no tidying this time; waiters must not wait for a run that never comes.
      std::lock_guard<std::mutex> lk(mu_);
      pending_ = false;
      cv_.notify_all();
      return;
    }
  }
  cv_.notify_all();
}

void backupTidier::Wait() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return !pending_ && !running_; });
}

void backupTidier::Stop() {
  std::lock_guard<std::mutex> guard(startStop_);
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_.store(true);
    pending_ = false;
  }
  cv_.notify_all();
  thread_.join();
  // stop_ is cleared after the join, so a later Request starts a new thread that is not told to
  // stop at once.
  stop_.store(false);
  cv_.notify_all();
}

void backupTidier::loop() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    // Several requests made before the thread wakes merge into a single run.
    cv_.wait(lk, [this] { return pending_ || stop_.load(); });
    if (stop_.load()) return;
    pending_ = false;
    running_ = true;
    lk.unlock();
    try {
      task_(stop_);
    } catch (...) {
      // Tidying failures are not reported; the next request tries again.
    }
    lk.lock();
    running_ = false;
    cv_.notify_all();
  }
}

}  // namespace quillmere::logger::rotation
