#pragma once
// Feedback tickets: reading them from JSON, numbering and storing them, the
// per-installation limit of forwarded tickets, and the notices mailed about
// them.
//
// A ticket number is "TR-" and the count of stored tickets plus one, at
// least four digits (TR-0001, TR-12345). Numbering and the insert share one
// write transaction, so no two tickets get the same number.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "site/mail.hpp"

namespace tarvelo::site {

using json = nlohmann::ordered_json;

// A refused ticket: the answer's status and its `error` text.
class FeedbackRefusal : public std::runtime_error {
 public:
  FeedbackRefusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// The longest description a ticket may carry, in characters.
constexpr size_t kMaxDescriptionCharacters = 5000;

struct Ticket {
  std::string description;
  std::string category;  // never empty: "general" when none was given
  std::string page;
  std::string company_name;
  std::string email;
};

// A ticket forwarded by an installation, with who sent it.
struct RemoteTicket {
  Ticket ticket;
  std::string machine_id;
  std::string version;
  std::string username;
  std::string display_name;
};

// A ticket typed into this installation. Throws FeedbackRefusal(400) with
// "Invalid JSON" (the body is not a JSON object), "Description is required"
// or "Description too long". Values that are not text count as missing;
// every value is trimmed and cut like a forwarded ticket's, so it can be
// forwarded unchanged.
Ticket read_local_ticket(std::string_view body);

// A forwarded ticket. Throws FeedbackRefusal(400) with "Invalid JSON",
// "Description required" or "Description too long". Values are trimmed and
// cut to 50 (category), 200 (page, company, email), 128 (machine id), 32
// (version), 64 (user name) and 128 (display name) characters.
RemoteTicket read_remote_ticket(std::string_view body);

// "TR-" and `n`, zero-padded to at least four digits.
std::string ticket_number(int64_t n);

// "feature_request" -> "Feature Request".
std::string category_title(std::string_view category);

// The page of a forwarded ticket behind its source tag:
// "[REMOTE v{version or ?} mid={first 12 of machine id}[ u={user}]] {page}",
// cut to 500 characters.
std::string tagged_page(const RemoteTicket& remote);

// True when a ticket whose page holds "mid=" and `machine_id`'s first 12
// characters (matched literally) was stored less than 5 seconds before
// `now`. A stored time that cannot be read does not limit.
bool machine_sent_recently(const std::string& machine_id, clock::time_point now);

struct StoredTicket {
  std::string ticket_id;
  std::string created_at;
};

// Numbers and stores a ticket (status "open", an empty email stored as
// NULL). With `forward`, the ticket also enters the outbox of forwards to the
// cloud deployment, in the same transaction: the payload is `forward`
// completed with the ticket's own keys.
StoredTicket store_ticket(const Ticket& ticket, const std::optional<json>& forward = std::nullopt);

// The notices mailed to the administrator for a local and a forwarded ticket.
MailMessage local_ticket_notice(const Ticket& ticket, const StoredTicket& stored, const std::string& username,
                                const std::string& display_name, const std::string& sender, const std::string& to);
MailMessage remote_ticket_notice(const RemoteTicket& remote, const StoredTicket& stored, const std::string& sender,
                                 const std::string& to);

// Tickets whose number, category, status, description, email, page or
// company contains `search` (literal, ASCII case ignored; "" for all), newest
// first: at most `limit` (-1: no limit) after the first `offset`, with the
// admin page's display keys: `ticket_label`, `status_label`/`status_class`,
// `category_label`/`category_class`, `email_shown`, `page_shown`,
// `company_shown`, `date`.
std::vector<json> feedback_rows(std::string_view search = "", int64_t limit = -1, int64_t offset = 0);

// How many tickets are stored, and how many feedback_rows finds for `search`.
struct TicketCounts {
  int64_t total = 0;
  int64_t matching = 0;
};
TicketCounts count_feedback(std::string_view search);

}  // namespace tarvelo::site
