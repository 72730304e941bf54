// JSON string escaping, in one pass straight from the caller's bytes.
//
// Guarantees for the text written between the quotes:
//   - '"' and '\' are escaped; control characters U+0000..U+001F are written as
//     \n \r \t \b \f where such a short form exists and as \u00XX otherwise;
//   - U+2028 and U+2029 are always written as \u2028 and \u2029;
//   - with `escapeHTML`, '<', '>' and '&' are written as \u003c, \u003e, \u0026;
//   - every byte that does not begin a well-formed UTF-8 sequence (stray
//     continuation bytes, truncated sequences, overlong forms, surrogates, code
//     points above U+10FFFF) is replaced by one U+FFFD, written as the escape
//     \ufffd, and decoding resumes at the next byte;
//   - everything else, valid multi-byte UTF-8 included, is copied unchanged.
// A reader of the JSON therefore gets the input back, apart from that replacement.
//
// Runs of bytes that need no escape are appended in bulk; the output is reserved
// for at least the input's size up front, so a large plain text costs one scan and
// one copy. Pure functions over the caller's string; safe on any thread for
// distinct outputs.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::jsonwriter {

// Appends `text` escaped as above, without the surrounding quotes.
void AppendEscaped(std::string& out, std::string_view text, bool escapeHTML = true);

// Appends `text` as a complete JSON string: quotes and escaped contents.
void AppendString(std::string& out, std::string_view text, bool escapeHTML = true);

}  // namespace quillmere::jsonwriter
