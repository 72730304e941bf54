/*
 * Walks the search path entry by entry, builds "<entry>/<program>" for each absolute entry and
 * checks it with stat; the first match wins, and an empty program goes straight to the not-found
 * error.
 */
#include "common/process/lookup.h"

#include <sys/stat.h>

namespace quillmere::process {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;  // missing or unreachable: try the next entry
  // Any one of the three execute bits is enough, and stat follows symbolic links, so a link to
  // such a file also matches.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

std::pair<std::string, error> FindProgram(std::string_view program, std::string_view searchPath) {
  if (program.find('/') != std::string_view::npos) return {std::string(program), nullptr};
  if (!program.empty()) {
    std::string candidate;
    while (true) {
      const size_t colon = searchPath.find(':');
      const std::string_view dir = searchPath.substr(0, colon);
      if (!dir.empty() && dir.front() == '/') {
        candidate.assign(dir);
        if (candidate.back() != '/') candidate.push_back('/');
        candidate.append(program);
        if (isExecutableFile(candidate)) return {std::move(candidate), nullptr};
      }
      if (colon == std::string_view::npos) break;
      searchPath.remove_prefix(colon + 1);
    }
  }
  return {std::string(), NewError("executable file not found in search path")};
}

}  // namespace quillmere::process
