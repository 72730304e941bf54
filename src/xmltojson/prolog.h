// Division of an output buffer into the pieces an XML parser has to see.
//
// Script output may carry text before its first element (a banner line, say). The
// parser must not see that text, since text is not allowed before the first element
// of a well-formed document, but it must see the markup there: the XML declaration,
// processing instructions, comments and the document type declaration, which may
// declare entities used later. `documentPieces` keeps that markup, drops the text, and
// ends with the piece that runs from the "<" of the first element to the end of the
// buffer.
//
// The pieces are views into `xml`, which must outlive them. Markup that is not
// closed becomes the last piece as it is, so the parser reports it. When the buffer
// holds no element, no piece starts one, and the parser reports that too. Safe on
// any thread; never fails.
#pragma once

#include <string_view>
#include <vector>

namespace quillmere::xmltojson {

std::vector<std::string_view> documentPieces(std::string_view xml);

}  // namespace quillmere::xmltojson
