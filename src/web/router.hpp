#pragma once
// Route registration with the checks every route shares.
//
// Before a handler runs, every query and form value is checked (valid UTF-8,
// at most kMaxFieldLength bytes).
//
// A POST body is read by the router, never by the server on its own: at most
// the route's limit whatever the framing (a larger one answers 413 and the
// connection closes), and for a route that needs a signed-in user only once
// the request carries a live session. Without one the handler runs with the
// body unread and empty, so its own guard answers (a redirect to the sign-in
// page, 401), and the connection closes. A demo session may only post to the
// routes that say so (questions that change nothing, signing out): any other
// POST answers 403 unread. A ParamError thrown by the handler answers
// 422 {"error": ...}; a BadRequest answers 400 (JSON under /api/, a small page
// elsewhere); any other exception is logged and answers 500.
#include <cstddef>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

#include "web/http.hpp"

namespace tarvelo::web {

using Handler = std::function<void(const Request&, Response&)>;
// A handler that reads the request body itself, in pieces, as it arrives.
using StreamedHandler = std::function<void(const Request&, Response&, const httplib::ContentReader&)>;

// The largest body of a URL-encoded or multipart form, and of any other body
// (JSON), unless the route says otherwise.
constexpr size_t kMaxFormBody = 8 * 1024;
constexpr size_t kMaxJsonBody = 64 * 1024;

// What a POST route reads before its handler runs.
struct BodyRules {
  // The largest body after any content coding is undone; 0 for the defaults above.
  size_t max_bytes = 0;
  // Read for anyone, signed in or not (the sign-in form, public endpoints).
  bool before_sign_in = false;
  // Form fields that may be longer than kMaxFieldLength (up to max_bytes).
  std::vector<std::string> long_fields = {};
  // A demo session may post here: the route changes nothing but that session.
  bool open_to_demo = false;
};

// The rules of the routes that take a body from anyone.
inline const BodyRules kPublicBody{0, true};
// The rules of routes that only read (a question as JSON) and so serve the demo too.
inline const BodyRules kReadOnlyBody{0, false, {}, true};

// Who a request's session belongs to, as the router needs to know it.
enum class Session { kNone, kUser, kDemo };

class Router {
 public:
  explicit Router(httplib::Server& server) : server_(server) {}

  // `pattern` is a regular expression over the path, as cpp-httplib takes it;
  // groups are available as request.matches.
  void get(const std::string& pattern, Handler handler);
  void post(const std::string& pattern, Handler handler, BodyRules rules = {});
  // A POST whose body is never held whole in memory (large uploads, for
  // signed-in users only). The same checks as post() apply, except that the
  // body is the handler's to read, up to `max_bytes` plus its form's framing
  // and at no deadline. A handler that answers without reading it calls
  // close_connection_after() (web/guarded_server.hpp).
  void post_streamed(const std::string& pattern, StreamedHandler handler, size_t max_bytes);

  // True when a POST route matches `path`.
  bool has_post_route(const std::string& path) const;

  // How the router tells that a request carries a live session; until set,
  // none does. Set once, before serving.
  void set_session_check(std::function<Session(const Request&)> check) { *session_check_ = std::move(check); }

  httplib::Server& server() { return server_; }

 private:
  static Handler wrap(Handler handler, std::vector<std::string> long_fields = {});
  httplib::Server& server_;
  std::vector<std::regex> post_patterns_;
  std::shared_ptr<std::function<Session(const Request&)>> session_check_ =
      std::make_shared<std::function<Session(const Request&)>>([](const Request&) { return Session::kNone; });
};

// A plain error page with a heading and one line of text.
std::string error_page(int status, const std::string& title, const std::string& message);

}  // namespace tarvelo::web
