#include "common/exec/with/recover.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/exception/symbolize.h"
#include "common/format/format.h"
#include "common/runtime/logger/logger.h"

namespace quillmere::with {
namespace {

constexpr int kMaxStackFrames = 64;

// The call stack of the calling thread, without this function's own frame.
std::string stackText() {
  void* pcs[kMaxStackFrames];
  const int n = ::backtrace(pcs, kMaxStackFrames);
  std::vector<std::uintptr_t> addresses;
  for (int i = 1; i < n; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(pcs[i]));
  std::string out;
  for (const exception::frame& f : exception::describeFrames(addresses)) {
    out += f.function;
    out += "\n\t";
    out += f.file;
    out.push_back(':');
    out += std::to_string(f.line);
    out.push_back('\n');
  }
  return out;
}

// The text of the exception being handled. REQUIRES: called inside a catch block.
std::string failureText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? s : "unknown failure";
  } catch (...) {
    return "unknown failure";
  }
}

std::shared_ptr<logger::Log> executeWithLogger() {
  logger::Config cfg;
  cfg.Name = "ExecuteWith";
  cfg.LogLevel = logger::kOFF;
  cfg.Destination = logger::kDISCARD;
  // An existing "ExecuteWith" logger is returned with an error; it is the one to use.
  auto [log, err] = logger::Create(std::move(cfg));
  (void)err;
  return log;
}

void handle(std::string_view name, std::string_view transactionID, const error& err, const Handler& handler) {
  const auto log = executeWithLogger();
  log->Info(transactionID, "%s Recovered and Handler called", name);
  try {
    if (handler) {
      handler(transactionID, err);
    } else {
      log->Fatal(transactionID, "%s-Recovered-No-Handler", "%v", name, err);
    }
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (...) {
    log->Fatal(transactionID, "%s-handlerRecovered", "handleRecovered : Routine %s, error %v, trace : %s", name, name,
               failureText(), stackText());
  }
}

}  // namespace

void Recover(std::string_view name, std::string_view transactionID, const std::function<void()>& fn,
             const Handler& handler) {
  try {
    fn();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must finish unwinding
  } catch (...) {
    const error err = NewError(format::Sprintf("%s-Recovered:%v Stack Trace :: %s", name, failureText(), stackText()));
    handle(name, transactionID, err, handler);
  }
}

}  // namespace quillmere::with
