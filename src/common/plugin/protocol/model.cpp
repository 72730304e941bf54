/*
 * Turns a response into an error response and builds default requests and responses.
 */
#include "common/plugin/protocol/model.h"

#include "common/codec/base64.h"

namespace quillmere::protocol {

void Response::SetError(ResponseStatus status, const error& err) {
  Status = status;
  Headers.SetKeyValue(kHeaderErrorCode, ErrorText(err));
  Headers.SetKeyValue(kHeaderContentType, "text/plain");
  std::string body = err ? err->Detailed() : ErrorText(err);
  // The old body is read and encoded before Body is replaced below, so its bytes end up in base64
  // after the error text.
  if (Body) {
    body += "\nContent (Base64 Encoded):\n";
    body += codec::EncodeBase64(*Body);
  }
  Body = std::move(body);
}

Request NewRequest() { return Request{}; }

Response NewResponse() { return Response{}; }

}  // namespace quillmere::protocol
