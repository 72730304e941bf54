#include "common/exception/exception.h"

#include <unwind.h>

#include <new>
#include <utility>

#include "common/exception/symbolize.h"

namespace quillmere::exception {
namespace {

// Frames of the capture machinery above the caller of New: callers, newException, New.
constexpr std::size_t kSkipFrames = 3;

struct unwindState {
  stack* frames;
  std::size_t skip;
};

_Unwind_Reason_Code collectFrame(struct _Unwind_Context* context, void* arg) {
  auto* state = static_cast<unwindState*>(arg);
  if (state->skip > 0) {
    --state->skip;
    return _URC_NO_REASON;
  }
  std::uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) return _URC_END_OF_STACK;
  state->frames->push_back(pc);
  return state->frames->size() >= kMaxFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// Kept out of line and followed by a compiler barrier so that neither it nor New is
// folded into its caller or left by a tail call: the skip count above relies on both
// frames being on the stack.
[[gnu::noinline]] std::shared_ptr<const Exception> newException(std::string errorCode, error inner) {
  std::shared_ptr<const stack> frames = callers();
  asm volatile("" ::: "memory");
  return std::make_shared<exceptionImpl>(std::move(errorCode), std::move(inner), std::move(frames), nullptr);
}

void writeStack(std::string& out, const stack& frames, bool all) {
  if (frames.empty()) return;
  const std::size_t n = all ? frames.size() : 1;
  std::vector<frame> described = describeFrames(std::span<const std::uintptr_t>(frames.data(), n));
  for (const frame& f : described) {
    out += "\t\t";
    out += f.function;
    out += "\n\t";
    out += f.file;
    out.push_back(':');
    out += std::to_string(f.line);
    out.push_back('\n');
  }
}

void writeData(std::string& out, const Data& data) {
  out += "\tdata-{";
  bool first = true;
  for (const auto& [key, value] : data) {
    if (!first) out.push_back(' ');
    first = false;
    out += key;
    out.push_back(':');
    out += value;
  }
  out += "}\n";
}

}  // namespace

exceptionImpl::exceptionImpl(std::string errorCode, error inner, std::shared_ptr<const stack> callers,
                             std::shared_ptr<const Data> data)
    : errorCode_(std::move(errorCode)),
      inner_(std::move(inner)),
      callers_(callers ? std::move(callers) : std::make_shared<const stack>()),
      data_(std::move(data)) {}

void exceptionImpl::Format(std::string& out, char verb, bool plus) const {
  try {
    if (verb == 's') {
      out += errorCode_;
      out.push_back('\n');
      return;
    }
    if (verb != 'v') return;
    out += errorCode_;
    out.push_back('\n');
    if (data_ && !data_->empty()) writeData(out, *data_);
    writeStack(out, *callers_, plus);
    if (inner_) {
      inner_->Format(out, 'v', plus);
      out.push_back('\n');
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: what was appended so far stays; formatting reports no failure.
  }
}

[[gnu::noinline]] std::shared_ptr<const stack> callers() {
  auto frames = std::make_shared<stack>();
  frames->reserve(kMaxFrames);
  unwindState state{frames.get(), kSkipFrames};
  _Unwind_Backtrace(collectFrame, &state);
  asm volatile("" ::: "memory");
  return frames;
}

[[gnu::noinline]] std::shared_ptr<const Exception> New(std::string errorCode, error inner) {
  std::shared_ptr<const Exception> made = newException(std::move(errorCode), std::move(inner));
  asm volatile("" ::: "memory");
  return made;
}

}  // namespace quillmere::exception
