// The posix_spawn path of Launch: used when the program keeps the plugin's identity.
#include "common/process/launch.h"

#include <signal.h>
#include <spawn.h>

#include <cstring>

namespace quillmere::process {
namespace {

// Owns initialised file actions and attributes for the length of one spawn.
class spawnSetup {
 public:
  spawnSetup() = default;
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
  ~spawnSetup() {
    if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
    if (attrReady_) posix_spawnattr_destroy(&attr_);
  }

  // Returns 0 or an errno value.
  int init() {
    int rc = posix_spawn_file_actions_init(&actions_);
    if (rc != 0) return rc;
    actionsReady_ = true;
    rc = posix_spawnattr_init(&attr_);
    if (rc != 0) return rc;
    attrReady_ = true;
    return 0;
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;

 private:
  bool actionsReady_ = false;
  bool attrReady_ = false;
};

}  // namespace

std::pair<pid_t, error> spawnProgram(const launchPlan& plan) {
  spawnSetup s;
  int rc = s.init();
  if (rc != 0) return {-1, SysError("posix_spawn setup", rc)};

  // The sources are all >= kFirstSourceFd, so no placement overwrites a later source;
  // dup2 onto a new number leaves the copy open across exec.
  int firstClosed = 3;
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions_, plan.in, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions_, plan.out, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions_, plan.err, 2);
  if (rc == 0 && plan.pass >= 0) {
    rc = posix_spawn_file_actions_adddup2(&s.actions_, plan.pass, kPassedFd);
    firstClosed = kPassedFd + 1;
  }
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions_, firstClosed);

  sigset_t none;
  sigemptyset(&none);
  // Every bit set, not sigfillset: the C library leaves its two internal signals out
  // of sigfillset, and posix_spawn then starts the program with them ignored. With
  // them in the set they are reset to the default like all others.
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);
  if (rc == 0) rc = posix_spawnattr_setflags(&s.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr_, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr_, &all);
  if (rc != 0) return {-1, SysError("posix_spawn setup", rc)};

  pid_t pid = -1;
  rc = posix_spawn(&pid, plan.path, &s.actions_, &s.attr_, plan.argv, plan.envp);
  // A child whose exec failed has already been reaped by posix_spawn.
  if (rc != 0) return {-1, SysError("posix_spawn", rc)};
  return {pid, nullptr};
}

}  // namespace quillmere::process
