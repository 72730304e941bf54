// Process entry: create the process logger, run the command line, end the process.
//
// The process ends with std::_Exit so that a receiving thread still blocked on standard
// input neither holds the exit nor runs into destructed objects.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/app/action.h"
#include "common/format/format.h"
#include "main/action.h"
#include "model/logger.h"

int main(int argc, char** argv) {
  using namespace quillmere;
  // A closed standard output must be a write error, not the end of the process.
  ::signal(SIGPIPE, SIG_IGN);

  auto [log, err] = model::CreateLogger();
  if (err) {
    mainpkg::writeStdout(format::Sprintf("error while initializing a logger: %s", err->Error()));
    std::_Exit(1);
  }

  std::vector<std::string> args(argv, argv + argc);
  error runErr = app::Create([&args](const std::vector<std::string>&) { return mainpkg::DefaultAction(args); }, argc,
                             argv);
  if (runErr) log->Error("", runErr->Error(), "Unable to process Request");
  std::_Exit(0);
}
