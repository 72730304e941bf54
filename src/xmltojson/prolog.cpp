#include "xmltojson/prolog.h"

namespace quillmere::xmltojson {
namespace {

constexpr size_t npos = std::string_view::npos;

// The position just past `terminator` at or after `from`, or npos.
size_t pastTerminator(std::string_view xml, size_t from, std::string_view terminator) {
  const size_t at = xml.find(terminator, from);
  return at == npos ? npos : at + terminator.size();
}

// The position just past the closing quote of the literal opened at `at`, or npos.
size_t pastLiteral(std::string_view xml, size_t at) {
  const size_t close = xml.find(xml[at], at + 1);
  return close == npos ? npos : close + 1;
}

// The position just past the document type declaration opened at `at`, or npos.
// Literals, comments and processing instructions of the internal subset may hold
// "]" and ">" without ending it.
size_t pastDoctype(std::string_view xml, size_t at) {
  bool inSubset = false;
  size_t i = at + 2;
  while (i < xml.size()) {
    const char c = xml[i];
    if (c == '"' || c == '\'') {
      i = pastLiteral(xml, i);
    } else if (inSubset && xml.substr(i, 4) == "<!--") {
      i = pastTerminator(xml, i + 4, "-->");
    } else if (inSubset && xml.substr(i, 2) == "<?") {
      i = pastTerminator(xml, i + 2, "?>");
    } else if (c == '[') {
      inSubset = true;
      ++i;
    } else if (c == ']') {
      inSubset = false;
      ++i;
    } else if (c == '>' && !inSubset) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return npos;
}

}  // namespace

std::vector<std::string_view> documentPieces(std::string_view xml) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (pos < xml.size()) {
    const size_t lt = xml.find('<', pos);
    if (lt == npos) break;  // only text is left: no element
    const std::string_view rest = xml.substr(lt);
    size_t end;
    if (rest.starts_with("<?")) {
      end = pastTerminator(xml, lt + 2, "?>");
    } else if (rest.starts_with("<!--")) {
      end = pastTerminator(xml, lt + 4, "-->");
    } else if (rest.starts_with("<!DOCTYPE")) {
      end = pastDoctype(xml, lt);
    } else {
      pieces.push_back(rest);  // the first element, or markup the parser will refuse
      break;
    }
    if (end == npos) {
      pieces.push_back(rest);
      break;
    }
    pieces.push_back(xml.substr(lt, end - lt));
    pos = end;
  }
  return pieces;
}

}  // namespace quillmere::xmltojson
