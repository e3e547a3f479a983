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

// The waitlist admin page's rows, newest first, with `date`, `sent_shown`,
// `sent_label` and `sent_ok`; and the pending / already-mailed counts.
struct WaitlistOverview {
  std::vector<json> rows;
  size_t pending = 0;
  size_t sent = 0;
};
WaitlistOverview waitlist_overview();

}  // namespace tarvelo::site
