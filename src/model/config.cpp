/*
 * Decodes the plugin's JSON configuration into a ScriptingPluginConfig and keeps one copy per
 * process. LoadConfig guards a single slot and on first use calls ReadConfigFromJSON, which reads
 * the file whole and passes its text to DecodeConfig. That walks the top-level members and hands
 * each to decodeMember, which picks a field by lower-cased key and a reader by the field's type.
 * Each reader leaves its field alone on JSON null and turns a mistyped value into an error through
 * typeError.
 */
#include "model/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/runtime/logger/logger.h"
#include "common/textutil/fold.h"

namespace quillmere::model {
namespace {

using nlohmann::json;


// For example, key "ScriptTimeout" holding 30 gives: config: cannot use JSON number as text for
// key "ScriptTimeout".
std::string typeError(std::string_view key, std::string_view want, const json& v) {
  return std::string("config: cannot use JSON ") + v.type_name() + " as " + std::string(want) + " for key \"" +
         std::string(key) + "\"";
}

error readText(const json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return nullptr;
  if (!v.is_string()) return NewError(typeError(key, "text", v));
  out = v.get<std::string>();
  return nullptr;
}

error readInt(const json& v, std::string_view key, int64_t& out) {
  if (v.is_null()) return nullptr;
  if (v.is_number_integer()) {
    // An unsigned JSON integer above INT64_MAX, e.g. 9223372036854775808, is refused instead of
    // wrapping, and fractional numbers fall through to the integer error below.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return NewError(typeError(key, "64-bit integer", v));
    }
    out = v.get<int64_t>();
    return nullptr;
  }
  return NewError(typeError(key, "integer", v));
}

error readBool(const json& v, std::string_view key, bool& out) {
  if (v.is_null()) return nullptr;
  if (!v.is_boolean()) return NewError(typeError(key, "boolean", v));
  out = v.get<bool>();
  return nullptr;
}

// Reads an object with one text member `member` (matched case-insensitively).
error readPathObject(const json& v, std::string_view key, std::string_view member, std::string& out) {
  if (v.is_null()) return nullptr;
  if (!v.is_object()) return NewError(typeError(key, "object", v));
  // Every member is scanned, so when two keys match in different case the last one in the object's
  // iteration order wins; unmatched members are ignored.
  for (const auto& [k, item] : v.items()) {
    if (textutil::ToLower(k) == member) {
      if (error err = readText(item, std::string(key) + "." + std::string(member), out)) return err;
    }
  }
  return nullptr;
}

error decodeMember(const std::string& key, const json& v, ScriptingPluginConfig& cfg) {
  // Keys that differ only in case reach the same field, and the later one in iteration order
  // overwrites it.
  const std::string k = textutil::ToLower(key);
  if (k == "pluginpath") return readPathObject(v, key, "command", cfg.PluginPath.Command);
  if (k == "agentpath") return readPathObject(v, key, "data", cfg.AgentPath.Data);
  if (k == "scripttimeout") return readText(v, key, cfg.ScriptTimeout);
  if (k == "requesttimeout") return readText(v, key, cfg.RequestTimeout);
  if (k == "loglevel") {
    if (v.is_null()) {
      cfg.LogLevel.reset();
    } else {
      // The level's raw JSON text, quotes included for a string, is what the logger's parser
      // receives.
      cfg.LogLevel = logger::UnmarshalLevel(v.dump());
    }
    return nullptr;
  }
  if (k == "maxlogfilesizeinmb") return readInt(v, key, cfg.MaxLogFileSizeInMB);
  if (k == "oldlogfiletokeep") return readInt(v, key, cfg.OldLogFileToKeep);
  if (k == "validatescriptbody") return readBool(v, key, cfg.ValidateScriptBody);
  if (k == "outofschedulemsg") return readText(v, key, cfg.OutOfScheduleMsg);
  return nullptr;
}

std::pair<std::string, error> readWholeFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {{}, SysError("open " + path, errno)};
  std::string content;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may change it.
      int saved = errno;
      ::close(fd);
      return {{}, SysError("read " + path, saved)};
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {std::move(content), nullptr};
}

}  // namespace

std::pair<ScriptingPluginConfig, error> DecodeConfig(std::string_view content) {
  ScriptingPluginConfig cfg;
  json doc;
  try {
    std::istringstream in{std::string(content)};
    in >> doc;  // reads the first JSON value only
  } catch (const std::exception& e) {
    return {cfg, NewError(e.what())};
  }
  if (doc.is_null()) return {cfg, NewError("config: the configuration is JSON null")};
  if (!doc.is_object()) return {cfg, NewError(typeError("(document)", "object", doc))};
  for (const auto& [key, value] : doc.items()) {
    // A bad member discards everything decoded so far, so the caller gets an empty record rather
    // than a partial one.
    if (error err = decodeMember(key, value, cfg)) return {ScriptingPluginConfig{}, err};
  }
  return {cfg, nullptr};
}

std::pair<ConfigPtr, error> ReadConfigFromJSON(const std::string& path) {
  auto log = logger::Get();
  log->Debug("", "Looking for JSON config file (%s)", path);
  auto [content, err] = readWholeFile(path);
  if (!err) {
    auto [cfg, derr] = DecodeConfig(content);
    if (!derr) {
      log->Debug("", "Configuration has been read from JSON (%s) successfully\n", path);
      return {std::make_shared<const ScriptingPluginConfig>(std::move(cfg)), nullptr};
    }
    err = derr;
  }
  // Open, read and decode failures all reach this one Error line.
  log->Error("", err->Error(), "Reading configuration from JSON (%s) failed\n", path);
  return {nullptr, err};
}

std::pair<ConfigPtr, error> LoadConfig(const std::string& path) {
  // The one process-wide configuration slot: filled once, read-only afterwards.
  static std::mutex mu;
  static ConfigPtr held;
  // The lock is held through the read, so concurrent first calls read the file once. A failed read
  // leaves the slot empty and the next call retries, and after a success `path` is ignored.
  std::lock_guard<std::mutex> lock(mu);
  if (held) return {held, nullptr};
  auto [cfg, err] = ReadConfigFromJSON(path);
  if (err) return {nullptr, err};
  held = cfg;
  return {held, nullptr};
}

}  // namespace quillmere::model
