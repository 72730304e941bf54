/*
 * Builds an entry's request identity from a context and joins it with a message and data into one
 * LogContent.
 */
#include "common/runtime/logger/entity.h"

#include <utility>

namespace quillmere::logger {

Resource getResourceFromContext(const contextutil::Context* ctx, std::string_view transactionID) {
  Resource r;
  if (ctx == nullptr) {
    r.CorrelationID = std::string(transactionID);
    return r;
  }
  // `data` is a local value, so its strings are moved out. A context with an empty TransactionID,
  // called with transactionID "tx1", gives CorrelationID "tx1"; a non-empty TransactionID wins
  // over the argument.
  contextutil::contextData data = contextutil::GetData(ctx);
  if (data.TransactionID.empty()) data.TransactionID = std::string(transactionID);
  r.ClientID = std::move(data.ClientID);
  r.PartnerID = std::move(data.PartnerID);
  r.CorrelationID = std::move(data.TransactionID);
  r.RequestID = std::move(data.RequestID);
  r.UserID = std::move(data.UserID);
  r.CompanyID = std::move(data.CompanyID);
  r.SiteID = std::move(data.SiteID);
  r.AgentID = std::move(data.AgentID);
  r.EndpointID = std::move(data.EndpointID);
  return r;
}

LogContent structureLogData(std::string message, std::map<std::string, std::any> data, const contextutil::Context* ctx,
                            std::string_view transactionID) {
  LogContent content;
  content.Event.Message = std::move(message);
  content.Event.Data = std::move(data);
  content.Resource = getResourceFromContext(ctx, transactionID);
  return content;
}

}  // namespace quillmere::logger
