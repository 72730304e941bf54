// The background thread that tidies the backups of one rotating log file.
//
// `Request` asks for one run of the task; the thread is started on the first request
// after construction or after `Stop`. Requests coalesce: at most one run is pending,
// and requests made while a run is going start exactly one more run after it.
//
// `Stop` (also run by the destructor) drops a pending run, tells a running task to
// end early through its `stop` flag, and joins the thread, so no thread outlives the
// object. All members may be called from any thread, but not from the task itself.
// Nothing is thrown: a thread that cannot be started, or a task that throws, means
// that tidying is skipped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmere::logger::rotation {

class backupTidier {
 public:
  using Task = std::function<void(const std::atomic<bool>& stop)>;

  explicit backupTidier(Task task);
  ~backupTidier();
  backupTidier(const backupTidier&) = delete;
  backupTidier& operator=(const backupTidier&) = delete;

  void Request();
  // Returns once no run is pending or going.
  void Wait();
  void Stop();

 private:
  void loop();

  const Task task_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;  // guarded by mu_
  bool running_ = false;  // guarded by mu_
  std::atomic<bool> stop_{false};
  std::thread thread_;  // started and joined under startStop_
  std::mutex startStop_;
};

}  // namespace quillmere::logger::rotation
