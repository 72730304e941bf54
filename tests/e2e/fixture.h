// The GoogleTest fixture of the end-to-end tests: one scratch root per test,
// the configuration file written into the agent folder before each run, and
// helpers that send one request and check the plugin's answer.
#ifndef QUILLMERE_TESTS_E2E_FIXTURE_H_
#define QUILLMERE_TESTS_E2E_FIXTURE_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "log_lines.h"
#include "wire.h"

namespace quillmere::e2e {

inline constexpr char kConfigName[] = "scripting_agent_plugin_cfg.json";

// {"pluginPath":{"command":"/scripting/command"},"agentPath":{"data":
// "/scripting/data"},"scriptTimeout":"10s","requestTimeout":"2s","logLevel":
// "DEBUG","validateScriptBody":false,"outOfScheduleMsg":"Task is out of
// schedule: "}
Json DefaultConfig();

// The head of an error answer of the request server, byte for byte.
std::string ErrorHead(int status, std::string_view code);

// The head of a successful result for the default configuration and "req-1".
inline constexpr char kSuccessHead[] =
    "HTTP/1.1 200 OK\r\n"
    "Connection: close\r\n"
    "Content-Type: text/json\r\n"
    "Velvane-Plugin-Broker-Path: /scripting/data\r\n"
    "Velvane-Plugin-Persist-Data: true\r\n"
    "X-Request-Id: req-1\r\n"
    "\r\n";

// One run of the plugin with its standard output split into responses.
struct Exchange {
  RunResult run;
  ParsedOutput parsed;
  SysTime started;  // wall clock just before the start
  SysTime ended;    // wall clock just after the end

  // Exit status 0, not killed, and exactly `count` well-formed responses.
  ::testing::AssertionResult Answered(size_t count = 1) const;
  const HttpResponse& response(size_t i = 0) const { return parsed.responses.at(i); }
  // The first response's body as JSON; a failure is recorded when it is not.
  Json Result() const;
  ParsedLog Log() const { return ParseLog(run.err); }
};

// Table rows print as their name in test output. A test file's rows live in
// its unnamed namespace, which brings this in with a using-declaration.
template <typename Row>
  requires requires(const Row& row) { std::string_view(row.name); }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class PluginTest : public ::testing::Test {
 protected:
  // Runs the plugin with `invocation`; writes `config_` as "<agent>/<kConfigName>"
  // first unless `write_config_` is false.
  Exchange Run(const RunSpec& invocation);
  // Runs the plugin with the configuration path as its one argument and
  // `input` on standard input.
  Exchange Send(const std::string& input, Stdin mode = Stdin::kWriteThenClose);
  Exchange SendWith(const std::string& input, RunSpec invocation);

  // Names of task folders ("scripts...") left in "<root>/tmp/scripting".
  std::vector<std::string> TaskFoldersLeft() const;

  ScratchRoot scratch_;
  Json config_ = DefaultConfig();
  bool write_config_ = true;
};

}  // namespace quillmere::e2e

#endif  // QUILLMERE_TESTS_E2E_FIXTURE_H_
