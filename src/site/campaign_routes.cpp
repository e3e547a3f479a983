// The waitlist administration page and its two campaigns.
#include "auth/auth.hpp"
#include "site/campaigns.hpp"
#include "site/route_groups.hpp"
#include "web/frame.hpp"
#include "web/paging.hpp"

namespace tarvelo::site {
namespace {

using web::Request;
using web::Response;

// A box counts as ticked only when its value is exactly "1"; an absent parameter, as an unticked
// checkbox sends, is false.
bool ticked(const Request& request, const char* name) { return web::param(request, name).value_or("") == "1"; }

// The 303 makes the browser fetch the waitlist page with GET, where the status text comes back as
// the status parameter.
void back_to_page(Response& response, const std::string& status) {
  web::redirect(response, "/admin/waitlist?status=" + web::url_encode(status), 303);
}

}  // namespace

void register_campaign_routes(web::Router& router) {
  router.get("/admin/waitlist", [](const Request& request, Response& response) {
    json user = web::_require_admin(request, response);
    if (user.is_null()) return;
    const std::string search = web::param(request, "search").value_or("");
    const WaitlistCounts counts = waitlist_counts(search);
    // Pages are counted over the signups matching the search, not over all signups.
    const web::Pager pager = web::paginate(counts.matching, web::page_param(request));
    // A snapshot of the campaign progress, so a page loaded while a campaign runs shows how far it
    // got.
    CampaignProgress progress = campaign_progress();
    json page{{"page_title", "Waitlist"},
              {"signup_count", counts.total},
              {"matching_count", counts.matching},
              {"search", search},
              {"pager", web::pager_keys(pager, "/admin/waitlist", {{"search", search}})},
              {"pending", counts.pending},
              {"sent", counts.sent},
              {"status", web::param(request, "status").value_or("")},
              {"campaign_running", progress.running},
              {"progress_done", progress.done},
              {"progress_total", progress.total},
              {"signups", waitlist_rows(search, pager.size, pager.offset())}};
    web::render_page(response, "admin/waitlist.html",
                     web::_ctx(request, user, auth::get_filtered_companies(user), page));
  });

  router.post("/admin/waitlist/blast", [](const Request& request, Response& response) {
    json user = web::_require_admin(request, response);
    if (user.is_null()) return;
    // Aggregate fields in declaration order: only_unsent, exclude_too_expensive, dry_run.
    LaunchOptions options{ticked(request, "only_unsent"), ticked(request, "exclude_too_expensive"),
                          ticked(request, "dry_run")};
    // The whole campaign runs before the redirect is sent, so this request stays open until the
    // last message.
    back_to_page(response, run_launch_campaign(options));
  });

  router.post("/admin/waitlist/apology", [](const Request& request, Response& response) {
    json user = web::_require_admin(request, response);
    if (user.is_null()) return;
    // Takes no form options: the apology always goes to the rows apology_selection returns.
    back_to_page(response, run_apology_campaign());
  });
}

}  // namespace tarvelo::site
