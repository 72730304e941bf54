/*
 * Runs the plugin once per call and checks what it answered. PluginTest::Run writes `config_` into
 * the scratch root's agent folder and runs the binary through ScratchRoot::Run. It stamps the wall
 * clock around that run and splits standard output into responses with ParseResponses. Send and
 * SendWith build the RunSpec with the configuration file name as the only argument.
 * Exchange::Answered and Result then check the stored run and attach run.Describe() to every
 * failure.
 */
#include "fixture.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace quillmere::e2e {

Json DefaultConfig() {
  return Json{{"pluginPath", {{"command", "/scripting/command"}}},
              {"agentPath", {{"data", "/scripting/data"}}},
              {"scriptTimeout", "10s"},
              {"requestTimeout", "2s"},
              {"logLevel", "DEBUG"},
              {"validateScriptBody", false},
              {"outOfScheduleMsg", "Task is out of schedule: "}};
}

std::string ErrorHead(int status, std::string_view code) {
  // Any status other than 404 gets the 500 line, so ErrorHead(403, code) still starts with
  // "HTTP/1.1 500 Internal Server Error".
  const std::string status_line = status == 404 ? "HTTP/1.1 404 Not Found\r\n"
                                                : "HTTP/1.1 500 Internal Server Error\r\n";
  // Tests compare these bytes exactly, so header order, the CRLF endings and the empty
  // X-Request-Id value all matter.
  return status_line +
         "Connection: close\r\n"
         "Content-Type: text/plain\r\n"
         "Velvane-Plugin-Broker-Path: /errors\r\n"
         "Velvane-Plugin-Error-Code: " +
         std::string(code) +
         "\r\n"
         "X-Request-Id: \r\n"
         "\r\n";
}

::testing::AssertionResult Exchange::Answered(size_t count) const {
  // A crash, signal or harness kill is reported before any problem with the output's format.
  if (run.killed_by_harness || !run.exited || run.exit_code != 0) {
    return ::testing::AssertionFailure() << "the plugin did not end with status 0: "
                                         << run.Describe();
  }
  if (!parsed.error.empty()) {
    return ::testing::AssertionFailure() << "malformed output (" << parsed.error
                                         << "): " << run.Describe();
  }
  if (parsed.responses.size() != count) {
    return ::testing::AssertionFailure() << parsed.responses.size() << " responses instead of "
                                         << count << ": " << run.Describe();
  }
  return ::testing::AssertionSuccess();
}

Json Exchange::Result() const {
  if (parsed.responses.empty()) {
    ADD_FAILURE() << "no response to read a result from: " << run.Describe();
    return Json::object();
  }
  std::string error;
  auto result = ParseResult(response().body, &error);
  // The test is marked failed but gets an empty object, so later checks still run without
  // throwing.
  if (!result || !result->is_object()) {
    ADD_FAILURE() << "the body is not a JSON object (" << error << "): " << run.Describe();
    return Json::object();
  }
  return *result;
}

Exchange PluginTest::Run(const RunSpec& invocation) {
  // The file is rewritten before every run, so a change to `config_` between runs takes effect.
  // With `write_config_` false, whatever file the test placed, or none, stays.
  if (write_config_) scratch_.WriteFile(std::string("agent/") + kConfigName, config_.dump());
  Exchange x;
  x.started = std::chrono::system_clock::now();
  x.run = scratch_.Run(invocation);
  x.ended = std::chrono::system_clock::now();
  x.parsed = ParseResponses(x.run.out);
  return x;
}

Exchange PluginTest::Send(const std::string& input, Stdin mode) {
  RunSpec invocation;
  invocation.stdin_mode = mode;
  return SendWith(input, invocation);
}

Exchange PluginTest::SendWith(const std::string& input, RunSpec invocation) {
  // Any args already in `invocation` are replaced, and only the configuration file name is passed.
  invocation.args = {kConfigName};
  invocation.input = input;
  return Run(invocation);
}

std::vector<std::string> PluginTest::TaskFoldersLeft() const {
  std::vector<std::string> left;
  for (const auto& name : scratch_.List("tmp/scripting")) {
    // Task folders are "scripts" followed by digits; the state file and its lock and
    // moved-aside copies share the prefix but are not task folders.
    const std::string_view digits = std::string_view(name).substr(std::min<size_t>(name.size(), 7));
    if (name.rfind("scripts", 0) == 0 && !digits.empty() &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
      left.push_back(name);
    }
  }
  return left;
}

}  // namespace quillmere::e2e
