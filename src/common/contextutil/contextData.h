// The request identity a request context may carry, and the request context itself.
//
// A `Context` is a small value bag: values are stored under typed keys and read back
// by key. The logger looks for a `contextData` record under the key
// `correlationIDType` 0; a value of any other type under that key counts as absent.
//
// Ownership: a Context owns copies of its values. Thread-safety: a Context must not
// be changed while other threads read it; reading from several threads is safe.
// Nothing here fails.
#pragma once

#include <any>
#include <map>
#include <string>

namespace quillmere::contextutil {

// The request identity; every field is text and may be empty.
struct contextData {
  std::string PartnerID;
  std::string UserID;
  std::string CompanyID;
  std::string SiteID;
  std::string EndpointID;
  std::string AgentID;
  std::string ClientID;
  std::string TransactionID;
  std::string RequestID;
  friend bool operator==(const contextData&, const contextData&) = default;
};

// The key type under which a context carries its `contextData`; the key is the value 0.
enum class correlationIDType : int {};
inline constexpr correlationIDType kCorrelationIDKey{0};

class Context {
 public:
  Context() = default;

  // Stores `value` under `key`, replacing any earlier value.
  void SetValue(correlationIDType key, std::any value);

  // The value under `key`, or null when there is none. The pointer stays valid until
  // the value is replaced or the context is destroyed.
  const std::any* Value(correlationIDType key) const;

 private:
  std::map<int, std::any> values_;
};

// The record carried under `correlationIDType` 0, or an empty record when `ctx` is
// null or carries no `contextData` there.
contextData GetData(const Context* ctx);

}  // namespace quillmere::contextutil
