/*
 * Headers wraps a std::map whose std::less<> comparator lets every lookup take a string_view
 * directly. A key string is built only when a new name is inserted.
 */
#include "common/plugin/protocol/headers.h"

#include <utility>

namespace quillmere::protocol {

void Headers::SetKeyValue(std::string_view name, std::string value) {
  std::vector<std::string> values;
  values.push_back(std::move(value));
  SetKeyValues(name, std::move(values));
}

void Headers::SetKeyValues(std::string_view name, std::vector<std::string> values) {
  auto it = values_.find(name);
  if (it == values_.end()) {
    values_.emplace(HeaderKey(name), std::move(values));
  } else {
    it->second = std::move(values);
  }
}

void Headers::AddKeyValue(std::string_view name, std::string value) {
  auto it = values_.find(name);
  // An absent name first gets an empty list, so repeated calls keep every value in the order of
  // the calls.
  if (it == values_.end()) it = values_.emplace(HeaderKey(name), std::vector<std::string>()).first;
  it->second.push_back(std::move(value));
}

// Returns a copy of the first value; any later values under the same name are ignored.
std::string Headers::GetKeyValue(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return {};
  return it->second.front();
}

const std::vector<std::string>* Headers::GetKeyValues(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

void Headers::Delete(std::string_view name) {
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

}  // namespace quillmere::protocol
