// Resolution of the configuration and log file paths from the process's arguments.
//
// One `ServiceInit` value is created on first use and kept for the process
// (`ServiceInitFactoryImpl::GetServiceInit`). It is set up once at start-up on the main
// thread and only read afterwards.
#pragma once

#include <string>
#include <vector>

namespace quillmere::clar {

class ServiceInit {
 public:
  virtual ~ServiceInit() = default;
  // The path at `configIndex` of `args` when the list reaches it and the argument is
  // not empty, else `defaultConfig`; the log path likewise from `logIndex`.
  virtual void SetupOsArgs(const std::string& defaultConfig, const std::string& defaultLog,
                           const std::vector<std::string>& args, size_t configIndex, size_t logIndex) = 0;
  virtual std::string GetConfigPath() const = 0;
  virtual std::string GetLogPath() const = 0;
};

class serviceInit final : public ServiceInit {
 public:
  void SetupOsArgs(const std::string& defaultConfig, const std::string& defaultLog,
                   const std::vector<std::string>& args, size_t configIndex, size_t logIndex) override;
  std::string GetConfigPath() const override { return configFilePath; }
  std::string GetLogPath() const override { return logFilePath; }

 private:
  std::string configFilePath;
  size_t configIndex = 0;
  std::string logFilePath;
  size_t logIndex = 0;
};

class ServiceInitFactoryImpl {
 public:
  // The process's one value, created on first use.
  static ServiceInit& GetServiceInit();
};

}  // namespace quillmere::clar
