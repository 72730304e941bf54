/*
 * Tests how a record's Resource is filled from the correlation data stored in a context, and how
 * structureLogData builds a LogContent from a message, event data and a transaction ID.
 */
#include "common/runtime/logger/entity.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::logger {
namespace {

// Gives every correlation field its own short value, so each Resource slot can be told apart; only
// the transaction ID is chosen by the caller.
contextutil::contextData fullData(std::string transactionID) {
  contextutil::contextData d;
  d.PartnerID = "p";
  d.UserID = "u";
  d.CompanyID = "co";
  d.SiteID = "s";
  d.EndpointID = "e";
  d.AgentID = "a";
  d.ClientID = "cl";
  d.TransactionID = std::move(transactionID);
  d.RequestID = "r";
  return d;
}

TEST(ResourceFromContext, Cases) {
  contextutil::Context withT1;
  withT1.SetValue(contextutil::kCorrelationIDKey, fullData("T1"));
  contextutil::Context withoutTransaction;
  withoutTransaction.SetValue(contextutil::kCorrelationIDKey, fullData(""));
  contextutil::Context wrongType;
  wrongType.SetValue(contextutil::kCorrelationIDKey, std::string("T9"));
  const contextutil::Context empty;

  // Positional order: ClientID, PartnerID, CorrelationID, RequestID, UserID, CompanyID, SiteID,
  // AgentID, EndpointID.
  const Resource full{"cl", "p", "T1", "r", "u", "co", "s", "a", "e"};
  const Resource fullFromArgument{"cl", "p", "tx", "r", "u", "co", "s", "a", "e"};
  Resource onlyTx;
  onlyTx.CorrelationID = "tx";
  struct Row {
    const char* name;
    const contextutil::Context* ctx;
    const Resource& want;
  };
  const Row rows[] = {
      {"no context", nullptr, onlyTx},
      {"context transaction ID wins", &withT1, full},
      {"empty context transaction ID takes the argument", &withoutTransaction, fullFromArgument},
      {"a value of another type counts as absent", &wrongType, onlyTx},
      {"empty context", &empty, onlyTx},
  };
  // The argument tx fills CorrelationID only when the context gives no non-empty transaction ID; a
  // value of another type stored under the key is ignored entirely.
  for (const Row& r : rows) EXPECT_EQ(getResourceFromContext(r.ctx, "tx"), r.want) << r.name;
}

// With no context only CorrelationID is filled, and the event's level and error stay empty.
TEST(StructureLogData, MessageDataAndResource) {
  const LogContent c = structureLogData("hello", {{"k", std::any(5)}}, nullptr, "tx-1");
  EXPECT_EQ(c.Event.Message, "hello");
  ASSERT_EQ(c.Event.Data.size(), 1u);
  EXPECT_EQ(std::any_cast<int>(c.Event.Data.at("k")), 5);
  EXPECT_EQ(c.Event.LogLevel, "");
  EXPECT_FALSE(c.Event.Error.has_value());
  EXPECT_EQ(c.Resource.CorrelationID, "tx-1");
  EXPECT_EQ(c.Resource.ClientID, "");
}

}  // namespace
}  // namespace quillmere::logger
