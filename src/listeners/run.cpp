/*
 * Carries out the steps of one script run and records their results in a RunOutcome. applyWaitTime
 * and runSyntaxCheck each return true when they have already settled the outcome. runScript starts
 * a detached worker thread that starts and collects the interpreter and hands back one Report
 * through a shared Channel. The run waits until the deadline plus five seconds; the first report
 * wins and later ones are dropped. guardRun turns an exception escaping a run into a logged, empty
 * outcome.
 */
#include "listeners/run.h"

#include <execinfo.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/exec/with/recover.h"
#include "common/format/format.h"
#include "common/timeutil/timetext.h"
#include "common/timeutil/timeutil.h"

namespace quillmere::listeners {
namespace {

// Appends `more` to `dst`, moving when `dst` is empty so large outputs are never copied.
void appendOwned(std::string& dst, std::string&& more) {
  // Moving into an empty destination avoids copying a large buffer. A non-empty destination, such
  // as the syntax check's output, gets the new text appended after it.
  if (dst.empty()) {
    dst = std::move(more);
  } else {
    dst += more;
  }
}

using Clock = std::chrono::steady_clock;

// The worker's report: owned buffers, the process (for the kill) and how it ended.
struct Report {
  std::string out;
  std::string err;
  error failure;  // start failure or failure status; null for status 0
  bool deadline = false;
  // The process is kept in the report so the run, not the worker, decides whether to kill it on a
  // time-out. Resetting it reaps the interpreter.
  std::unique_ptr<process::Child> child;
};

// The completion channel: carries one report from the worker to the run.
struct Channel {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Report> report;

  void send(Report r) {
    {
      std::lock_guard<std::mutex> lock(mu);
      // Both the worker and the recovery handler may send, and the run itself plants an empty
      // report after giving up. The check makes each of these after the first a no-op.
      if (report) return;  // only the first report counts
      report = std::move(r);
    }
    cv.notify_one();
  }
};

// `from` + `d`, saturating at the clock's range.
Clock::time_point addSaturating(Clock::time_point from, Clock::duration d) {
  Clock::duration::rep sum;
  // The count is added as raw ticks so an overflow is detected instead of wrapping. A budget near
  // the duration maximum added to now gives time_point::max(), an effectively endless deadline.
  // Negative overflow gives min().
  if (__builtin_add_overflow(from.time_since_epoch().count(), d.count(), &sum)) {
    return d.count() > 0 ? Clock::time_point::max() : Clock::time_point::min();
  }
  return Clock::time_point(Clock::duration(sum));
}

Clock::time_point deadlineAfter(timeutil::Duration budget) {
  return addSaturating(Clock::now(), std::chrono::duration_cast<Clock::duration>(budget));
}

// Every path sends exactly one report: not started because the deadline has passed, a failure to
// start, or a collected process. Only the collected case carries output and the child.
void worker(std::shared_ptr<Channel> channel, process::Invocation invocation, Clock::time_point deadline) {
  Report r;
  if (Clock::now() >= deadline) {
    // The budget is spent before the interpreter could start: it is not started.
    r.deadline = true;
    channel->send(std::move(r));
    return;
  }
  auto [child, err] = process::Child::Start(invocation);
  if (err) {
    r.failure = err;
    channel->send(std::move(r));
    return;
  }
  // Collect stops at the deadline itself. A deadline status marks the report as timed out;
  // otherwise `exitErr` is null for status 0.
  auto [status, exitErr] = child->Collect(r.out, r.err, deadline);
  r.deadline = status == process::Child::Status::deadline;
  r.failure = exitErr;
  r.child = std::move(child);
  channel->send(std::move(r));
}

std::string describeDeadline(Clock::time_point deadline) {
  // The difference is signed, so a deadline already passed shows as a negative duration.
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
  return "deadline in " + timeutil::FormatDuration(left);
}

std::string describeSpec(const process::Invocation& invocation) {
  std::string out = invocation.program;
  for (const auto& a : invocation.args) {
    out.push_back(' ');
    out += a;
  }
  return out;
}

}  // namespace

bool validateWaitTime(const timeutil::Time& waitTime) {
  // The zero time means no wait time was set, so it never counts as exceeded.
  if (waitTime.IsZero()) return false;
  return timeutil::Now() > waitTime;
}

bool applyWaitTime(const Command& cmd, const tasking::ScriptPluginInputMessage& task, RunOutcome& outcome) {
  if (!validateWaitTime(task.Script.WaitTime)) return false;
  const timeutil::Time now = timeutil::Now();
  cmd.logger->Error(cmd.transactionID, "ErrorOutOfSchedule",
                    "WaitTime exceeded for the executionID=%v, OriginID=%v, currentTime=%v and WaitTime=%v",
                    task.ExecutionID, task.OriginID, timeutil::FormatTimeText(now),
                    timeutil::FormatTimeText(task.Script.WaitTime));
  // Any earlier output is discarded. The stderr text is the configured out-of-schedule message,
  // the current time and how far past the wait time the run is.
  outcome.out.clear();
  outcome.err = cmd.cfg->OutOfScheduleMsg + timeutil::FormatTimeText(now) + ", currently ahead by " +
                timeutil::FormatDuration(timeutil::Sub(now, task.Script.WaitTime));
  outcome.failure = NewError("OutOfScheduleOccured: ");
  outcome.category = tasking::kCategoryOutOfSchedule;
  return true;
}

bool runSyntaxCheck(const Command& cmd, const tasking::ScriptPluginInputMessage& task, const process::Invocation& check,
                    RunOutcome& outcome) {
  process::Result r = process::Run(check);
  // Output on standard error counts as a failure even when the check exits with status 0. In that
  // case `outcome.failure` becomes null while the category is still set.
  const bool failed = r.exitErr || !r.err.empty();
  appendOwned(outcome.out, std::move(r.out));
  appendOwned(outcome.err, std::move(r.err));
  if (!failed) return false;
  cmd.logger->Error(cmd.transactionID, "ErrorValidateScriptBody",
                    "returning from validating scriptBody and Scriptarguments err=%v for the executionID=%v, "
                    "OriginID=%v",
                    r.exitErr ? r.exitErr->Error() : std::string(), task.ExecutionID, task.OriginID);
  outcome.failure = r.exitErr;
  outcome.category = tasking::kCategoryExecutionCompleted;
  return true;
}

void runScript(const Command& cmd, const tasking::ScriptPluginInputMessage& task, const process::Invocation& script,
               timeutil::Duration budget, RunOutcome& outcome, const std::function<void()>& beforeStart) {
  const auto& log = cmd.logger;
  const std::string& txid = cmd.transactionID;
  log->Debug(txid, "setting context timeout : %v", timeutil::FormatDuration(budget));
  // The deadline is fixed once, before the worker starts. The worker and the final failure check
  // both measure against this same point.
  const Clock::time_point deadline = deadlineAfter(budget);
  log->Debug(txid, "ctx details: %v", describeDeadline(deadline));
  log->Debug(txid, "path and arg=%s %s", script.program, script.args);
  if (beforeStart) beforeStart();
  log->Debug(txid, "command context details: %v", describeSpec(script));
  log->Debug(txid, "process state=%v", "<nil>");

  auto channel = std::make_shared<Channel>();
  // Everything the thread needs is captured by value, and the channel is shared through its
  // pointer. The detached thread can therefore outlive this call without touching its locals.
  std::thread([channel, script, deadline, txid, execID = task.ExecutionID, originID = task.OriginID] {
    with::Recover(
        kRunWorkerName, txid, [&] { worker(channel, script, deadline); },
        [&](std::string_view tx, const error& err) {
          // After a failure in the worker, an empty report wakes the run at once instead of
          // leaving it waiting until the grace period ends.
          channel->send(Report{});
          logger::Get()->Error(tx, "ErrorWorkerPanic",
                               "script worker panicked: transactionID=%v, error=%v, executionID=%v, OriginID=%v", tx,
                               err, execID, originID);
        });
  }).detach();

  // The worker honours the deadline itself; the grace only guards against a worker
  // that never reports.
  const auto graceEnd = addSaturating(deadline, std::chrono::seconds(5));
  std::optional<Report> report;
  {
    std::unique_lock<std::mutex> lock(channel->mu);
    // The wait ends as soon as a report is present, or at the grace end if none arrives.
    channel->cv.wait_until(lock, graceEnd, [&] { return channel->report.has_value(); });
    report = std::move(channel->report);
    channel->report.reset();
    // Planting an empty report after giving up makes any late send from the worker return early.
    // Its buffers are then dropped with it and never reach the outcome.
    if (!report) channel->report = Report{};  // later reports are dropped
  }
  // Both a missing report and a report marked deadline count as a time-out. Standard output
  // collected before the deadline is kept; stderr is replaced by the time-out text.
  const bool timedOut = !report || report->deadline;
  if (!timedOut) {
    appendOwned(outcome.out, std::move(report->out));
    appendOwned(outcome.err, std::move(report->err));
    if (report->failure) {
      log->Error(txid, "ErrorOccured", "Error occured while context done=%v for the executionID=%v, OriginID=%v",
                 report->failure, task.ExecutionID, task.OriginID);
    }
    outcome.category = tasking::kCategoryExecutionCompleted;
  } else {
    log->Debug(txid, "Timeout exceeded");
    if (report) appendOwned(outcome.out, std::move(report->out));
    outcome.err = "Task execution ran out of time " + timeutil::FormatDuration(budget);
    // Only a started interpreter can be killed. A kill failure is logged and reaping still
    // follows.
    if (report && report->child) {
      if (error kerr = report->child->Kill()) {
        log->Error(txid, "ErrorKillProcess", "Unable to kill process for executionID=%v, OriginID=%v with error %v",
                   task.ExecutionID, task.OriginID, kerr);
      }
      log->Debug(txid, "Process killed successfully for executionID=%v, OriginID=%v", task.ExecutionID,
                 task.OriginID);
      report->child.reset();  // reaps the interpreter
    }
    outcome.category = tasking::kCategoryEndpointExecutionTimeout;
  }
  // The error depends only on the clock when this line runs. A run that ended normally but after
  // the deadline also gets "context deadline exceeded".
  outcome.failure = Clock::now() >= deadline ? NewError("context deadline exceeded") : nullptr;
}

RunOutcome guardRun(const Command& cmd, const std::function<RunOutcome()>& body) {
  auto recovered = [&](std::string_view what) {
    void* frames[32];
    // Up to 32 frames are captured. If symbol names cannot be produced, the trace stays empty.
    int n = ::backtrace(frames, 32);
    std::string trace;
    char** symbols = ::backtrace_symbols(frames, n);
    for (int i = 0; symbols && i < n; ++i) {
      trace += symbols[i];
      trace.push_back('\n');
    }
    ::free(symbols);
    cmd.logger->Error(cmd.transactionID, "Panic-Recovered", "Panic recovered with StackTrace=%s", what, trace);
    // The empty outcome has no output, no error and an empty category.
    return RunOutcome{};
  };
  try {
    return body();
  } catch (const std::exception& e) {
    return recovered(e.what());
  } catch (...) {
    return recovered("unknown failure");
  }
}

}  // namespace quillmere::listeners
