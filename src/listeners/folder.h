// A staged task folder held by open directory descriptors.
//
// Every file operation on a staged task (writing the script, removing it and the
// folder) goes through these descriptors, never through the path again, so a folder
// that another user controls (a home folder) cannot redirect the plugin through a
// symbolic link or a replaced folder once staging has opened it.
//
// Owns both descriptors; move-only.
#pragma once

#include <string>
#include <utility>

namespace quillmere::listeners {

class StagedFolder {
 public:
  StagedFolder() = default;
  StagedFolder(std::string path, int baseFd, std::string taskName, int taskFd)
      : path_(std::move(path)), baseFd_(baseFd), taskName_(std::move(taskName)), taskFd_(taskFd) {}
  ~StagedFolder() { reset(); }
  StagedFolder(StagedFolder&& o) noexcept { *this = std::move(o); }
  StagedFolder& operator=(StagedFolder&& o) noexcept;
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  bool valid() const { return taskFd_ >= 0; }
  // The task folder's path (as used in the staged record).
  const std::string& path() const { return path_; }
  // Descriptor of the base folder, and the task folder's name inside it.
  int baseFd() const { return baseFd_; }
  const std::string& taskName() const { return taskName_; }
  // Descriptor of the task folder.
  int taskFd() const { return taskFd_; }

 private:
  void reset();

  std::string path_;
  int baseFd_ = -1;
  std::string taskName_;
  int taskFd_ = -1;
};

}  // namespace quillmere::listeners
