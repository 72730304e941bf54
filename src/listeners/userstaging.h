// The per-user staging layout: task folders under "<home>/tmp/scripting".
//
// The plugin creates these folders with its own identity (normally root) inside a
// home folder that the user controls, so everything below the home folder is made
// and opened relative to directory descriptors: "tmp" and "scripting" are opened with
// O_NOFOLLOW, a missing one is created with mode 0755 (reduced by the file-creation
// mask), and a symbolic link in their place is refused. The task folder is created
// exclusively, opened without following links, must belong to the plugin's user, and
// is then set to exactly 0755 so that the user can enter it and read the script but
// not change it. Nothing is ever created or written outside the home folder, whatever
// links the user planted there.
//
// The home folder itself comes from the user database, which the administrator
// controls; its path is followed as it is, and missing folders on it are created with
// mode 0755.
//
// Stateless; safe on any thread. Nothing is logged.
#pragma once

#include <utility>

#include "common/errors/error.h"
#include "listeners/folder.h"
#include "listeners/staging.h"

namespace quillmere::listeners {

// Creates a new task folder "scripts<random>" in `user.HomeDir` + "/tmp/scripting",
// creating the missing folders on the way. On success the returned folder holds the
// base and task folders open; its path is the home folder joined with "tmp",
// "scripting" and the task folder's name (relative when the home folder is, "" being
// the working directory). On failure nothing is held and the error text is the
// system's text followed by " ; error while creating folder" (home, "tmp" or
// "scripting", including a refused symbolic link) or " ; error while creating script"
// (the task folder).
[[nodiscard]] std::pair<StagedFolder, error> makeUserTaskFolder(const UserRecord& user);

}  // namespace quillmere::listeners
