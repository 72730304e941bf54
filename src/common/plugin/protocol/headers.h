// Header maps of protocol messages: names to lists of values.
//
// Names are compared exactly, letter case included; the map itself never changes a
// name (the HTTP transport puts request names into canonical form before storing
// them). Iteration runs in ascending byte order of the names. A Headers value is
// plain data: copyable, and not locked (one thread at a time).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::protocol {

using HeaderKey = std::string;

class Headers {
 public:
  using map_type = std::map<HeaderKey, std::vector<std::string>, std::less<>>;

  // Stores the one-element list [value] under `name`, replacing what was there.
  void SetKeyValue(std::string_view name, std::string value);
  // Stores `values` unchanged under `name` (an empty list included).
  void SetKeyValues(std::string_view name, std::vector<std::string> values);
  // Appends `value` to the list under `name`, creating the list when absent.
  void AddKeyValue(std::string_view name, std::string value);
  // The first value under `name`; empty when the name is absent or its list is empty.
  std::string GetKeyValue(std::string_view name) const;
  // The list under `name`, or null when the name is absent. The pointer stays valid
  // until the map is changed.
  const std::vector<std::string>* GetKeyValues(std::string_view name) const;
  // Removes `name` and its values.
  void Delete(std::string_view name);

  bool empty() const { return values_.empty(); }
  std::size_t size() const { return values_.size(); }
  map_type::const_iterator begin() const { return values_.begin(); }
  map_type::const_iterator end() const { return values_.end(); }

  bool operator==(const Headers&) const = default;

 private:
  map_type values_;
};

// Parameters of a request: names to lists of values.
using Parameters = std::map<std::string, std::vector<std::string>>;

}  // namespace quillmere::protocol
