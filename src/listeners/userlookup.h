// Finding the user logged in at the machine.
//
// The logged-in users are those that the system's `who` command lists: it is started
// through the plugin's own search path with no arguments, and the first field of each
// non-empty line of its output is a user name. Of all names the smallest in byte order
// is chosen, so the choice does not depend on the order of the sessions. That name is
// looked up in the system's user database through the C library (getpwnam_r), so users
// of a directory service configured on the machine are found as well as local ones.
//
// A user name read from `who` is outside input: it is only ever looked up, never
// passed to a program, a shell or a path.
//
// Stateless; safe on any thread (each call starts its own `who`). Failures are error
// values with the texts given below; nothing is logged here.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "listeners/staging.h"

namespace quillmere::listeners {

// The user for the per-user staging layout. Errors:
//   "failed to execute 'who' command: <cause>"  `who` could not be started or failed
//   "no logged-in user found"                    `who` listed nobody
//   the look-up's error unchanged                the name is not in the user database
[[nodiscard]] std::pair<UserRecord, error> getCurrentUserForTempDir();

// The user to run a script as when staging passed none. Errors:
//   "failed to execute 'who' command: <cause>"  `who` could not be started or failed
//   "failed to get current user: <nil>"          `who` listed nobody
//   "failed to get current user: <look-up error>"
//   "failed to get home directory for user: <name>"  the record's home folder is empty
[[nodiscard]] std::pair<UserRecord, error> getCurrentUserInfo();

// The name chosen from `who` output: the first field (fields are separated by runs of
// blanks, tabs and other ASCII white space) of every line that has one, the smallest
// in byte order. Empty when no line has a field.
[[nodiscard]] std::string smallestLoggedInName(std::string_view whoOutput);

// Looks `name` up in the user database. On success the record holds the user and
// group ID as decimal text, the database's own spelling of the name, the display name
// (the comment field up to its first comma) and the home folder. Errors:
// "unknown user <name>" when there is no such user (also for a name holding a NUL
// byte, which no user name can hold), or the system's text of a failed look-up.
[[nodiscard]] std::pair<UserRecord, error> lookupUser(const std::string& name);

}  // namespace quillmere::listeners
