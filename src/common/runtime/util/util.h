// Process facts used by the logger: the host name, the process name and the folder
// of the path the program was started by.
//
// The process name and the invocation folder come from the first entry of the
// process's argument list (/proc/self/cmdline), read once and remembered for the life
// of the process. The host name is remembered only once it has been read
// successfully; a failed read returns the caller's fallback and is retried next time.
//
// Thread-safety: every function may be called from any thread. None fails: where the
// system cannot answer, the documented fallback is returned.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::util {

// The host name, or `fallback` when the system cannot report one.
std::string Hostname(std::string_view fallback);

// The last element of the path the program was started by; trailing separators are
// ignored ("." for an empty path, "/" for a path of separators only).
std::string ProcessName();

// The folder part of the path the program was started by, cleaned ("." when the path
// has no folder part).
std::string InvocationPath();

// The last element of `path` (see ProcessName).
std::string BaseName(std::string_view path);

// The folder part of `path`, cleaned (see InvocationPath).
std::string DirName(std::string_view path);

// `path` in its shortest equivalent form: repeated separators joined, "." elements
// removed, ".." elements removed with the element before them (a rooted path never
// rises above "/"); "." for an empty result.
std::string CleanPath(std::string_view path);

}  // namespace quillmere::util
