// Matches decoded URL paths against path templates.
//
// A template is matched against the whole path, byte for byte, letter case included;
// there is no trailing-slash tolerance and no cleaning of the path. The empty template
// matches only the empty path; any other template must begin with "/" or it never
// matches. "{name}" in a template is a variable: it matches one or more bytes other
// than "/" and the matched bytes are captured under `name`. A template with an
// unbalanced brace or an empty variable name never matches. Templates are tried in
// the order they were added; the first match wins.
//
// Matching is read-only and safe on any thread once the templates are added.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::protocol::http {

class router {
 public:
  router() = default;
  router(const router&) = delete;
  router& operator=(const router&) = delete;

  // Adds `pathTemplate` after the earlier ones; returns its index (0, 1, ...).
  std::size_t Add(std::string_view pathTemplate);

  struct match {
    std::size_t index;                          // of the matching template
    std::map<std::string, std::string> params;  // captured variables
  };

  // The first template that matches `path`, or none.
  std::optional<match> Match(std::string_view path) const;

 private:
  struct piece {
    bool variable;
    std::string text;  // literal bytes, or the variable's name
  };
  struct compiled {
    bool usable;
    std::vector<piece> pieces;
  };

  static compiled compile(std::string_view pathTemplate);
  static bool matchFrom(const std::vector<piece>& pieces, std::size_t k, std::string_view rest,
                        std::map<std::string, std::string>& params);

  std::vector<compiled> templates_;
};

}  // namespace quillmere::protocol::http
