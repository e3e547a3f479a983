#pragma once
// Route registration with the checks every route shares.
//
// Before a handler runs, every query and form value is checked (valid UTF-8,
// at most kMaxFieldLength bytes). A ParamError thrown by the handler answers
// 422 {"error": ...}; a BadRequest answers 400 (JSON under /api/, a small page
// elsewhere); any other exception is logged and answers 500.
#include <functional>
#include <string>

#include <httplib.h>

#include "web/http.hpp"

namespace tarvelo::web {

using Handler = std::function<void(const Request&, Response&)>;
// A handler that reads the request body itself, in pieces, as it arrives.
using StreamedHandler = std::function<void(const Request&, Response&, const httplib::ContentReader&)>;

class Router {
 public:
  explicit Router(httplib::Server& server) : server_(server) {}

  // `pattern` is a regular expression over the path, as cpp-httplib takes it;
  // groups are available as request.matches.
  void get(const std::string& pattern, Handler handler);
  void post(const std::string& pattern, Handler handler);
  // A POST whose body is never held whole in memory (large uploads). The
  // same checks as post() apply, except that the body is the handler's to
  // read; the server's whole-body limit does not apply to it either.
  void post_streamed(const std::string& pattern, StreamedHandler handler);

  httplib::Server& server() { return server_; }

 private:
  static Handler wrap(Handler handler);
  httplib::Server& server_;
};

// A plain error page with a heading and one line of text.
std::string error_page(int status, const std::string& title, const std::string& message);

}  // namespace tarvelo::web
