#pragma once
// Mail campaigns to the waitlist: the launch announcement and the correction
// of an earlier announcement.
//
// A campaign runs inside the request that started it, one message at a time
// over one logged-in SMTP connection, pausing one second after each message
// sent. Only one campaign runs at a time in the process; its progress can be
// read meanwhile. A row whose address is empty or has no "@" is skipped
// silently; a row whose address fails mail_address_ok() fails without
// anything being sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "site/mail.hpp"

namespace tarvelo::site {

using json = nlohmann::ordered_json;

struct LaunchOptions {
  bool only_unsent = false;           // rows never mailed successfully
  bool exclude_too_expensive = false;  // leave out "No, too expensive"
  bool dry_run = false;
};

// The rows the launch campaign would mail, oldest signup first ("empty"
// sent_at and would_pay mean NULL or "").
std::vector<json> launch_selection(const LaunchOptions& options);

// The rows mailed successfully before, by id.
std::vector<json> apology_selection();

// The first white-space-separated word of `name`, or "there".
std::string greeting_name(std::string_view name);

// The launch and correction messages for one signup, worded by the templates
// "mail/launch_*" and "mail/apology_*" (subject, text, html).
MailMessage launch_message(const std::string& name, const std::string& to, const std::string& sender);
MailMessage apology_message(const std::string& name, const std::string& to, const std::string& sender);

// Runs a campaign and returns the status message for the page.
std::string run_launch_campaign(const LaunchOptions& options);
std::string run_apology_campaign();

struct CampaignProgress {
  bool running = false;
  size_t done = 0;
  size_t total = 0;
};

CampaignProgress campaign_progress();

// The waitlist admin page's rows: the signups whose name, email, phone, firm
// or message contains `search` (literal, ASCII case ignored; "" for all),
// newest first, at most `limit` (-1: no limit) after the first `offset`, with
// `date`, `sent_shown`, `sent_label` and `sent_ok`.
std::vector<json> waitlist_rows(std::string_view search = "", int64_t limit = -1, int64_t offset = 0);

// Every signup, those not yet mailed (no `sent_at`) and those mailed,
// whatever the search; and how many waitlist_rows finds for `search`.
struct WaitlistCounts {
  int64_t total = 0;
  int64_t pending = 0;
  int64_t sent = 0;
  int64_t matching = 0;
};
WaitlistCounts waitlist_counts(std::string_view search);

}  // namespace tarvelo::site
