#pragma once
// Responses that the browser saves as a file.
//
// Every download goes through attachment_disposition, so a file name taken
// from the books (a company or ledger name) can never break out of the
// Content-Disposition header or reach the browser mangled.
#include <string>
#include <string_view>

#include "web/http.hpp"

namespace tarvelo::web {

// The Content-Disposition value for saving the body as `file_name` (UTF-8).
//
// A name of printable ASCII without '"' or '\' is sent as it stands:
//   attachment; filename="A_&_B_pl_20261214.xlsx"
// Any other name gets an ASCII stand-in in the quoted form, each character
// that cannot stand there (non-ASCII, '"', '\', control characters, invalid
// UTF-8 bytes) becoming one "_", followed by the true name percent-encoded
// as RFC 6266 / RFC 5987 give it (invalid UTF-8 bytes encoded as "_"):
//   attachment; filename="____-_pl.csv"; filename*=UTF-8''%E0%A4...
std::string attachment_disposition(std::string_view file_name);

// Writes `body` with status 200, its content type and the attachment header.
void send_download(Response& response, std::string body, const std::string& content_type,
                   std::string_view file_name);

}  // namespace tarvelo::web
