// The findings block every report page includes: severity classes, icons,
// escaping of ledger names that reach the page, nothing at all when empty.
#include <string>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "web/render.hpp"

namespace tarvelo::web {
namespace {

// Loads the templates from the configured directory on every call, then renders the partial with
// the findings under the "insights" key.
std::string render_findings(const json& insights) {
  init_templates(config().TEMPLATES_DIR);
  return render("partials/insights.html", json{{"insights", insights}});
}

// An empty list must not produce the wrapping section element.
TEST(InsightsPartial, NoFindingsRenderNothing) {
  const std::string html = render_findings(json::array());
  EXPECT_EQ(html.find("<section"), std::string::npos);
}

// The type becomes the finding's second class and the icon an icon- class; the title goes in a
// span and the detail in the title attribute.
TEST(InsightsPartial, DashboardAndReportFindingsShowSeverityAndIcon) {
  const json insights = json::array({
      json{{"type", "negative"}, {"icon", "trending_down"}, {"title", "Sales declined 20.0% year-on-year"},
           {"detail", "Revenue dropped."}},
      json{{"type", "info"}, {"title", "Gross profit margin at 30.0%"}, {"detail", "Stable vs last year."}},
  });
  const std::string html = render_findings(insights);
  EXPECT_NE(html.find("class=\"insight negative\""), std::string::npos);
  EXPECT_NE(html.find("icon-trending_down"), std::string::npos);
  EXPECT_NE(html.find("class=\"insight info\""), std::string::npos);
  EXPECT_NE(html.find("<span class=\"insight-title\">Gross profit margin at 30.0%</span>"), std::string::npos);
  EXPECT_NE(html.find("title=\"Stable vs last year.\""), std::string::npos);
  // A report finding without an icon gets the severity glyph, not an "icon-" class.
  EXPECT_EQ(html.find("icon-\""), std::string::npos);
}

// Markup in titles and details must come out escaped in both text and attribute positions, while
// the dash and the rupee sign must pass through unchanged.
TEST(InsightsPartial, LedgerNamesAreEscapedInTextAndAttributes) {
  const json insights = json::array({json{{"type", "warning"},
                                          {"icon", "alert"},
                                          {"title", "<script>alert(1)</script> \u2014 outstanding \u20b9 1.0 L"},
                                          {"detail", "Owes \"a lot\" & <b>more</b>"}}});
  const std::string html = render_findings(insights);
  // The raw script and bold tags must not appear anywhere in the output.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>more"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; \u2014 outstanding \u20b9 1.0 L"), std::string::npos);
  EXPECT_EQ(html.find("title=\"Owes \"a lot\""), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::web
