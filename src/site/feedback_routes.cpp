// Feedback tickets: typed into this installation, forwarded from others, and
// the administrator's list of them.
#include "auth/auth.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "export/cells.hpp"
#include "site/feedback.hpp"
#include "site/forwarder.hpp"
#include "site/mail.hpp"
#include "site/route_groups.hpp"
#include "site/site_settings.hpp"
#include "web/client_ip.hpp"
#include "web/frame.hpp"
#include "web/paging.hpp"
#include "web/rate_window.hpp"

namespace tarvelo::site {
namespace {

using web::Request;
using web::Response;
using exports::first_characters;

// Forwarded tickets stored per client address in the window, whatever the
// installation ids they claim.
constexpr size_t kTicketsPerAddress = 20;
// The length of the per-address window for forwarded tickets.
constexpr std::chrono::minutes kTicketWindow{10};

// One window for the whole process, built on first use. Every request to /api/public-feedback
// counts against the same per-address tallies in it.
web::RateWindow& ticket_window() {
  static web::RateWindow window(kTicketsPerAddress, kTicketWindow);
  return window;
}

// Every refusal has the same shape, {"ok": false, "error": message}, with the given status, so a
// client reads one key whatever the cause.
void refuse(Response& response, int status, const std::string& message) {
  web::send_json(response, json{{"ok", false}, {"error", message}}, status);
}

// Text for a console line: one line, whatever the sender typed.
std::string one_line(const std::string& text) { return sanitize_header_text(text); }

// A key that is missing from the session user, or that holds a non-string value, gives an empty
// string instead of throwing.
std::string text_field(const json& user, const char* key) {
  return user.contains(key) && user[key].is_string() ? user[key].get<std::string>() : "";
}

// A cloud deployment forwards nothing. Elsewhere these keys identify the sender to the cloud. If
// building them throws, for example because the installation id cannot be read or written, the
// ticket is still stored locally but is not queued for forwarding.
std::optional<json> forward_keys(const json& user) {
  if (config().IS_CLOUD) return std::nullopt;
  try {
    return json{{"machine_id", installation_id()},
                {"version", config().APP_VERSION},
                {"username", text_field(user, "username")},
                {"display_name", text_field(user, "display_name")}};
  } catch (const std::exception& e) {
    log::linef("[FEEDBACK] Cloud-forward setup failed (non-fatal): {}", e.what());
    return std::nullopt;
  }
}

// Requires a signed-in session and answers 401 without one. It then reads and stores the ticket,
// wakes the forwarder only when an outbox entry was written, and mails the admin. Missing mail
// settings or a failed send never change the 200 answer.
void local_ticket(const Request& request, Response& response) {
  json user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) {
    refuse(response, 401, "Authentication required");
    return;
  }
  Ticket ticket;
  try {
    ticket = read_local_ticket(request.body);
  } catch (const FeedbackRefusal& refusal) {
    refuse(response, refusal.status, refusal.what());
    return;
  }
  std::optional<json> forward = forward_keys(user);
  // Storing the ticket and queuing it share one transaction, so the wake-up below finds the outbox
  // entry already committed.
  StoredTicket stored = store_ticket(ticket, forward);
  std::string username = text_field(user, "username");
  log::linef("[FEEDBACK] {} New {} from {}: {}", stored.ticket_id, one_line(ticket.category), username,
             one_line(first_characters(ticket.description, 80)));
  if (forward) wake_forwarder();
  auto settings = mail_settings();
  std::string to = admin_feedback_email();
  // No mail is tried without SMTP settings or an admin address; the ticket is stored either way.
  if (settings && !to.empty()) {
    std::string error = send_mail(local_ticket_notice(ticket, stored, username, text_field(user, "display_name"),
                                                      settings->sender, to));
    if (error.empty()) log::linef("[FEEDBACK] Email notification sent to {}", to);
    else log::linef("[FEEDBACK] Email notification failed (non-fatal): {}", error);
  }
  web::send_json(response, json{{"ok", true},
                                {"ticket_id", stored.ticket_id},
                                {"message", "Thank you! Your ticket ID is " + stored.ticket_id + "."}});
}

// Checks run in this order: body validity, then the per-machine 5-second rule against stored
// tickets, then the per-address window. Only the last one uses up a slot, so refused bodies and
// too-quick machines do not count against an address.
void remote_ticket(const Request& request, Response& response) {
  RemoteTicket remote;
  try {
    remote = read_remote_ticket(request.body);
  } catch (const FeedbackRefusal& refusal) {
    refuse(response, refusal.status, refusal.what());
    return;
  }
  // This 429 is the answer the forwarder treats as worth retrying, and its 6-second gap keeps
  // within this rule.
  if (machine_sent_recently(remote.machine_id, clock::now())) {
    refuse(response, 429, "Too many requests");
    return;
  }
  // A client address that cannot be found becomes "", so all such requests share one tally.
  std::string address = web::get_client_ip(request).value_or("");
  if (!ticket_window().try_take(address, clock::now())) {
    refuse(response, 429, "Too many requests");
    return;
  }
  // The stored row carries the tagged page, which is where machine_sent_recently later searches
  // for "mid=". The mailed notice still receives the untagged remote ticket.
  Ticket stored_form = remote.ticket;
  stored_form.page = tagged_page(remote);
  StoredTicket stored;
  try {
    stored = store_ticket(stored_form);
  } catch (...) {
    ticket_window().give_back(address);
    throw;
  }
  std::string mid = first_characters(remote.machine_id, 12);
  log::linef("[REMOTE-FEEDBACK] {} from mid={} v={}: {}", stored.ticket_id, one_line(mid), one_line(remote.version),
             one_line(first_characters(remote.ticket.description, 80)));
  auto settings = mail_settings();
  std::string to = admin_feedback_email();
  if (!settings || to.empty()) {
    log::line("[REMOTE-FEEDBACK] SMTP not configured — email skipped");
  } else if (std::string error = send_mail(remote_ticket_notice(remote, stored, settings->sender, to));
             error.empty()) {
    log::linef("[REMOTE-FEEDBACK] Email sent to {}", to);
  } else {
    log::linef("[REMOTE-FEEDBACK] Email failed (non-fatal): {}", error);
  }
  web::send_json(response, json{{"ok", true}});
}

}  // namespace

void register_feedback_routes(web::Router& router) {
  router.post("/api/feedback", local_ticket);
  router.post("/api/public-feedback", remote_ticket, web::kPublicBody);
  router.get("/admin/feedback", [](const Request& request, Response& response) {
    json user = web::_require_admin(request, response);
    if (user.is_null()) return;
    const std::string search = web::param(request, "search").value_or("");
    const TicketCounts counts = count_feedback(search);
    // Paging follows the matching count, so page numbers follow the search, while ticket_count
    // stays the total of all stored tickets.
    const web::Pager pager = web::paginate(counts.matching, web::page_param(request));
    json page{{"page_title", "Feedback"},
              {"ticket_count", counts.total},
              {"matching_count", counts.matching},
              {"search", search},
              {"tickets", feedback_rows(search, pager.size, pager.offset())},
              {"pager", web::pager_keys(pager, "/admin/feedback", {{"search", search}})}};
    web::render_page(response, "admin/feedback.html",
                     web::_ctx(request, user, auth::get_filtered_companies(user), page));
  });
}

}  // namespace tarvelo::site
