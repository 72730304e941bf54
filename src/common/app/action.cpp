#include "common/app/action.h"

#include <exception>
#include <new>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "common/app/metadata.h"
#include "common/app/output.h"
#include "common/app/version.h"
#include "common/timeutil/timetext.h"

namespace quillmere::app {
namespace {

// CLI::App with access to how the arguments it did not use were classified.
class cliApp : public CLI::App {
 public:
  using CLI::App::App;

  // The unknown options met before the first positional argument. (From the first
  // positional argument on, the application passes every argument through as it is.)
  std::vector<std::string> UnknownOptions() const {
    std::vector<std::string> unknown;
    for (const auto& [kind, arg] : missing_) {
      if (kind == CLI::detail::Classifier::LONG || kind == CLI::detail::Classifier::SHORT ||
          kind == CLI::detail::Classifier::WINDOWS_STYLE) {
        unknown.push_back(arg);
      }
    }
    return unknown;
  }
};

error run(const Execute& action, int argc, const char* const* argv, int out) {
  auto [m, merr] = GetMetadata();
  (void)merr;  // the record is always present; a decoding error shows in its empty fields
  const StringFileInfo& info = m.StringFileInfo;

  cliApp app(info.Description, info.Filename);
  app.set_version_flag("--version", info.ProductVersion, "Print the version and exit");
  app.footer("Compiled: " + timeutil::FormatTimeText(m.CompiledOn) + "\n" + info.Copyright);
  app.failure_message(CLI::FailureMessage::help);

  CLI::App* version = app.add_subcommand("Version", "Binary Version Information");
  version->alias("Version");  // the same word again: help lists the command under both
  version->group(info.ProductName);
  // Set after the command is added, so that the command does not inherit it and
  // refuses arguments of its own.
  app.prefix_command();

  try {
    app.parse(argc, argv);
    if (auto unknown = app.UnknownOptions(); !unknown.empty()) throw CLI::ExtrasError(std::move(unknown));
  } catch (const CLI::ParseError& e) {
    std::ostringstream text;
    const int code = app.exit(e, text, text);
    const error werr = WriteAll(out, text.str());
    if (code != static_cast<int>(CLI::ExitCodes::Success)) return NewError(e.what());
    return werr;
  }

  if (version->parsed()) {
    const error err = WriteVersion(out);
    const error cerr = CloseOutput(out);
    return err ? err : cerr;
  }
  return action(app.remaining());
}

}  // namespace

error Create(const Execute& action, int argc, const char* const* argv, int out) {
  try {
    return run(action, argc, argv, out);
  } catch (const std::bad_alloc&) {
    return NewError("command line: out of memory");
  } catch (const std::exception& e) {
    return NewError(std::string("command line: ") + e.what());
  }
}

}  // namespace quillmere::app
