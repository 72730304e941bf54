// Records of the XML output shape that can be turned into JSON objects.
//
// A document is read as `Objects`: every child element named "Object" of the
// document's first element becomes one `Object`, and every child element named
// "Property" of such an "Object" becomes one `Property` with the value of its "Name"
// attribute (empty when missing) and the character data directly inside it. Names
// match exactly, letter case included. The records are plain values: they own their
// texts and may be copied, moved and read from any thread.
#pragma once

#include <string>
#include <vector>

namespace quillmere::xmltojson {

struct Property {
  std::string Name;
  std::string Value;
};

struct Object {
  std::vector<Property> Object;
};

struct Objects {
  std::vector<xmltojson::Object> Objects;
};

}  // namespace quillmere::xmltojson
