/*
 * Matches paths against templates that Add compiles into a list of literal and variable pieces. A
 * malformed template is still stored, marked unusable, so the indices Add returns stay aligned
 * with templates_. Match tries templates in insertion order with the recursive matcher matchFrom
 * and returns the first success with its captures.
 */
#include "common/plugin/protocol/http/router.h"

#include <algorithm>
#include <utility>

namespace quillmere::protocol::http {

// "/a/{id}/b" compiles to literal "/a/", variable "id", literal "/b"; the empty template yields no
// pieces, which matchFrom accepts only for an empty path.
router::compiled router::compile(std::string_view pathTemplate) {
  compiled out{true, {}};
  if (pathTemplate.empty()) return out;  // matches the empty path only
  if (pathTemplate.front() != '/') return {false, {}};
  std::size_t i = 0;
  while (i < pathTemplate.size()) {
    const std::size_t open = pathTemplate.find_first_of("{}", i);
    if (open == std::string_view::npos) {
      out.pieces.push_back({false, std::string(pathTemplate.substr(i))});
      break;
    }
    if (pathTemplate[open] == '}') return {false, {}};
    if (open > i) out.pieces.push_back({false, std::string(pathTemplate.substr(i, open - i))});
    const std::size_t close = pathTemplate.find('}', open);
    if (close == std::string_view::npos) return {false, {}};
    std::string_view name = pathTemplate.substr(open + 1, close - open - 1);
    if (name.empty() || name.find_first_of("{/") != std::string_view::npos) return {false, {}};
    out.pieces.push_back({true, std::string(name)});
    i = close + 1;
  }
  return out;
}

bool router::matchFrom(const std::vector<piece>& pieces, std::size_t k, std::string_view rest,
                       std::map<std::string, std::string>& params) {
  if (k == pieces.size()) return rest.empty();
  const piece& p = pieces[k];
  if (!p.variable) {
    if (rest.substr(0, p.text.size()) != p.text) return false;
    return matchFrom(pieces, k + 1, rest.substr(p.text.size()), params);
  }
  // A variable takes one or more bytes of the current segment; try the longest first.
  const std::size_t segment = std::min(rest.find('/'), rest.size());
  // With "/{a}{b}" on "/xyz", a first takes "xyz" and b fails on nothing left, then a takes "xy"
  // and b takes "z". A segment of length 0 runs no iteration and fails.
  for (std::size_t n = segment; n >= 1; --n) {
    if (matchFrom(pieces, k + 1, rest.substr(n), params)) {
      // Captures are written only on the way back from a full match, so failed attempts leave
      // nothing in params.
      params[p.text] = std::string(rest.substr(0, n));
      return true;
    }
  }
  return false;
}

std::size_t router::Add(std::string_view pathTemplate) {
  templates_.push_back(compile(pathTemplate));
  return templates_.size() - 1;
}

std::optional<router::match> router::Match(std::string_view path) const {
  for (std::size_t i = 0; i < templates_.size(); ++i) {
    const compiled& t = templates_[i];
    if (!t.usable) continue;
    std::map<std::string, std::string> params;
    if (matchFrom(t.pieces, 0, path, params)) return match{i, std::move(params)};
  }
  return std::nullopt;
}

}  // namespace quillmere::protocol::http
