#include "xmltojson/convert.h"

// The system library is built with DTD support; this makes its header declare the
// entity-amplification limits.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "xmltojson/prolog.h"

namespace quillmere::xmltojson {
namespace {

// Bytes handed to the parser per call; the parser copies at most an unfinished token.
constexpr size_t kChunk = size_t{1} << 20;

// Once entity expansion has produced more than the threshold, the parsed text may be
// at most this many times the input read so far. The library's default factor (100)
// would let a large output grow a hundredfold in memory and parsing time; documents
// that scripts print have no use for more than the threshold of expanded text beyond
// their own size, so the factor is 2. The threshold is the library's default.
constexpr float kMaxAmplification = 2.0f;
constexpr unsigned long long kAmplificationThreshold = 8ull << 20;

struct parserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using parserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, parserDeleter>;

// Collects the records (for `Parse`).
struct recordSink {
  Objects result;
  void object() { result.Objects.emplace_back(); }
  void property(const char* name) { result.Objects.back().Object.push_back(Property{name, {}}); }
  void text(const char* data, size_t n) { result.Objects.back().Object.back().Value.append(data, n); }
  void propertyEnd() {}
};

// Collects one mapping per object (for `Convert`), without the records in between.
struct mappingSink {
  std::vector<std::map<std::string, std::string>> result;
  std::string name;
  std::string value;
  void object() { result.emplace_back(); }
  void property(const char* n) {
    name = n;
    value.clear();
  }
  void text(const char* data, size_t n) { value.append(data, n); }
  void propertyEnd() { result.back().insert_or_assign(std::move(name), std::move(value)); }
};

// What the handlers know while the first element is read. Depth 1 is the first
// element, depth 2 its children ("Object"), depth 3 theirs ("Property").
template <class Sink>
struct reader {
  XML_Parser parser = nullptr;
  int depth = 0;
  bool inObject = false;
  bool inProperty = false;
  bool finished = false;  // the first element has ended
  bool outOfMemory = false;
  Sink sink;

  void stop() { XML_StopParser(parser, XML_FALSE); }

  // Handlers run inside the C library: nothing may be thrown through it.
  static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* r = static_cast<reader*>(data);
    ++r->depth;
    try {
      if (r->depth == 2 && std::strcmp(name, "Object") == 0) {
        r->sink.object();
        r->inObject = true;
      } else if (r->depth == 3 && r->inObject && std::strcmp(name, "Property") == 0) {
        const char* propertyName = "";
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
          if (std::strcmp(a[0], "Name") == 0) propertyName = a[1];
        }
        r->sink.property(propertyName);
        r->inProperty = true;
      }
    } catch (const std::bad_alloc&) {
      r->outOfMemory = true;
      r->stop();
    }
  }

  static void onEnd(void* data, const XML_Char* /*name*/) {
    auto* r = static_cast<reader*>(data);
    try {
      if (r->depth == 3 && r->inProperty) {
        r->inProperty = false;
        r->sink.propertyEnd();
      }
    } catch (const std::bad_alloc&) {
      r->outOfMemory = true;
      r->stop();
    }
    if (r->depth == 2) r->inObject = false;
    if (--r->depth == 0) {
      r->finished = true;
      r->stop();  // whatever follows the first element is not read
    }
  }

  static void onText(void* data, const XML_Char* text, int length) {
    auto* r = static_cast<reader*>(data);
    if (!r->inProperty || r->depth != 3) return;  // only a Property's own text counts
    try {
      r->sink.text(text, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      r->outOfMemory = true;
      r->stop();
    }
  }
};

// Feeds `piece` in chunks; false once the parser has stopped, for any reason.
bool feed(XML_Parser parser, std::string_view piece) {
  while (!piece.empty()) {
    const size_t n = piece.size() < kChunk ? piece.size() : kChunk;
    if (XML_Parse(parser, piece.data(), static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) return false;
    piece.remove_prefix(n);
  }
  return true;
}

// Reads the first element of `xml` into a `Sink`; nullopt as `Parse` describes.
template <class Sink>
std::optional<Sink> read(std::string_view xml) {
  parserPtr parser(XML_ParserCreate(nullptr));
  if (!parser) return std::nullopt;
  XML_Parser p = parser.get();
  // External entities and DTDs stay unread: parameter entities are never parsed and
  // no external-entity handler is installed, so such references are skipped.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  if (!XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, kMaxAmplification) ||
      !XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kAmplificationThreshold)) {
    return std::nullopt;
  }

  reader<Sink> r;
  r.parser = p;
  XML_SetUserData(p, &r);
  XML_SetElementHandler(p, reader<Sink>::onStart, reader<Sink>::onEnd);
  XML_SetCharacterDataHandler(p, reader<Sink>::onText);

  bool running = true;
  for (const std::string_view piece : documentPieces(xml)) {
    if (!(running = feed(p, piece))) break;
  }
  if (running) XML_Parse(p, "", 0, XML_TRUE);  // reports a missing or unfinished element
  if (!r.finished || r.outOfMemory) return std::nullopt;
  return std::move(r.sink);
}

}  // namespace

std::optional<Objects> Parse(std::string_view xml) {
  try {
    std::optional<recordSink> sink = read<recordSink>(xml);
    if (!sink) return std::nullopt;
    return std::move(sink->result);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::map<std::string, std::string>>> Convert(std::string_view xml) {
  try {
    std::optional<mappingSink> sink = read<mappingSink>(xml);
    if (!sink) return std::nullopt;
    return std::move(sink->result);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace quillmere::xmltojson
