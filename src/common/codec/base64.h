// Standard base64 (RFC 4648 section 4: alphabet A-Z a-z 0-9 + /, "=" padding).
//
// `EncodeBase64` writes the padded form with no line breaks.
//
// `DecodeBase64` accepts the padded form and skips CR and LF bytes anywhere (line
// breaks inserted by mail-style encoders). It refuses, with the error
// "illegal base64 data at input byte N": any other byte outside the alphabet, a
// group cut short without padding, padding in the first two places of a group or
// an incomplete "==", and any data after the padding. N is the byte offset in the
// input of the offending byte, or the input's length when the input ends in the
// middle of a group. Unused low bits of the last group are not checked.
//
// Both are pure and safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"

namespace quillmere::codec {

std::string EncodeBase64(std::string_view bytes);

// On success: the decoded bytes and no error. On failure: empty bytes and the error.
[[nodiscard]] std::pair<std::string, error> DecodeBase64(std::string_view text);

}  // namespace quillmere::codec
