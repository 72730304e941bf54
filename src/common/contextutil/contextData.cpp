/*
 * Stores context values in a map keyed by the integer form of the key. GetData copies out the
 * request identity.
 */
#include "common/contextutil/contextData.h"

#include <utility>

namespace quillmere::contextutil {

void Context::SetValue(correlationIDType key, std::any value) { values_[static_cast<int>(key)] = std::move(value); }

const std::any* Context::Value(correlationIDType key) const {
  const auto it = values_.find(static_cast<int>(key));
  return it == values_.end() ? nullptr : &it->second;
}

contextData GetData(const Context* ctx) {
  if (ctx == nullptr) return {};
  const std::any* value = ctx->Value(kCorrelationIDKey);
  if (value == nullptr) return {};
  // The pointer form of any_cast yields null on a type mismatch, so a value of any other type
  // counts as absent.
  if (const auto* data = std::any_cast<contextData>(value)) return *data;
  return {};
}

}  // namespace quillmere::contextutil
