// The sync routes over real HTTP without any Tally: guards, the status
// record, the manual sync's redirect and the silent trigger.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// One server is shared by the suite's tests; the pointer is reset after deletion so nothing can
// use it afterwards.
class SyncRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Server(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Server* server_;
};
Server* SyncRoutes::server_ = nullptr;

// The JSON routes answer 401 with an error body, while the /sync form route redirects to the login
// page instead.
TEST_F(SyncRoutes, SignedOutVisitorsAreRefused) {
  auto status = server_->get("/api/sync/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 401);
  EXPECT_EQ(json::parse(status->body), json({{"error", "unauthorized"}}));
  auto trigger = server_->post_form("/api/sync/trigger", "");
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->status, 401);
  auto sync = server_->post_form("/sync", "");
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->status, 303);
  EXPECT_EQ(sync->get_header_value("Location"), "/login");
}

// With no Tally reachable, the manual sync still redirects, to /dashboard, since there is no
// company to show.
TEST_F(SyncRoutes, StatusManualSyncAndTriggerWithoutTally) {
  const std::string token = server_->login("admin", "quilp905");
  ASSERT_FALSE(token.empty());

  auto sync = server_->post_form("/sync", "", token);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->status, 303);
  EXPECT_EQ(sync->get_header_value("Location"), "/dashboard");  // no company to show

  auto status = server_->get("/api/sync/status", token);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->status, 200);
  json s = json::parse(status->body);
  // A fresh store has never synced, so both timestamps are null, and auto-sync reports its
  // defaults of enabled and 30 minutes.
  EXPECT_TRUE(s["last_sync_at"].is_null());
  EXPECT_TRUE(s["minutes_ago"].is_null());
  EXPECT_EQ(s["auto_sync_enabled"], true);
  EXPECT_EQ(s["auto_sync_interval_minutes"], 30);
  EXPECT_TRUE(s["currently_syncing"].is_boolean());
  EXPECT_TRUE(s["running"].is_boolean());
  EXPECT_TRUE(s["progress_text"].is_string());

  // Nothing synced yet counts as stale: the first trigger starts a silent sync.
  auto trigger = server_->post_form("/api/sync/trigger", "", token);
  ASSERT_TRUE(trigger);
  ASSERT_EQ(trigger->status, 200);
  json t = json::parse(trigger->body);
  EXPECT_EQ(t["triggered"], true);
  EXPECT_TRUE(t["currently_syncing"].is_boolean());
  // The triggered pass found no Tally and logged that it skipped the sync.
  EXPECT_NE(server_->output().find("[SYNC] No Tally instances found. Skipping sync."), std::string::npos);
}

// /demo hands out a session cookie starting with "demo-"; with it, /sync only redirects, and the
// trigger reports false for both fields.
TEST_F(SyncRoutes, DemoSessionNeverSyncs) {
  auto demo = server_->get("/demo");
  ASSERT_TRUE(demo);
  const std::string token = session_cookie_of(demo);
  ASSERT_EQ(token.substr(0, 5), "demo-");
  auto sync = server_->post_form("/sync", "", token);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->status, 303);
  EXPECT_EQ(sync->get_header_value("Location"), "/dashboard");
  auto trigger = server_->post_form("/api/sync/trigger", "", token);
  ASSERT_TRUE(trigger);
  EXPECT_EQ(json::parse(trigger->body), json({{"triggered", false}, {"currently_syncing", false}}));
}

}  // namespace
}  // namespace tarvelo::itest
