// Plugin processes started together, for the tests of state that several plugin
// processes share.
//
// RunTogether() spawns one plugin process per input before it waits for any of
// them, so that they run at the same time. Each process gets the configuration
// path as its one argument, "<root>/agent" as its working directory, its input
// in a file as standard input (end of stream after the request), standard
// output and standard error into files, a process group of its own, an empty
// signal mask and default signal dispositions. When an identity is given, the
// processes run under that user and group with no supplementary groups (this
// needs root).
//
// While any process still runs, `while_running` is called about once a
// millisecond (to watch shared files). A process still running at the hard
// time-out is killed with its group; whatever a group still holds after its
// plugin ended is killed and reaped.
//
// Thread-safety: call from one thread at a time. Set-up failures (files,
// spawn, fork) throw std::runtime_error, which GoogleTest reports as a failed
// test.
#ifndef QUILLMERE_TESTS_E2E_BATCH_H_
#define QUILLMERE_TESTS_E2E_BATCH_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "harness.h"

namespace quillmere::e2e {

struct Identity {
  uid_t uid;
  gid_t gid;
};

struct BatchOptions {
  std::optional<Identity> identity;  // nullopt: the test's own
  std::chrono::milliseconds hard_timeout{60000};
  std::function<void()> while_running;
};

// One Exchange per input, in the same order. `elapsed` is measured to within a
// few milliseconds; `started` and `ended` bracket the whole batch.
std::vector<Exchange> RunTogether(const ScratchRoot& scratch, const std::vector<std::string>& inputs,
                                  const BatchOptions& options = {});

}  // namespace quillmere::e2e

#endif  // QUILLMERE_TESTS_E2E_BATCH_H_
