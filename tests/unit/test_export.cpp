// Downloads: cell texts, column widths, file names and their header, the CSV
// writer and the CSV bodies of the reports.
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "export/cells.hpp"
#include "export/csv.hpp"
#include "export/downloads.hpp"
#include "export/heading.hpp"
#include "export/report_data.hpp"
#include "export/sheet.hpp"
#include "export/workbooks.hpp"
#include "report_fixtures.hpp"
#include "web/download.hpp"

namespace tarvelo::exports {
namespace {

// Change is taken against the magnitude of the previous value and shown with one decimal; a
// previous value of 0 gives "0%" with no decimal. For example, (−50 − (−100)) / 100 gives 50.0%,
// and 100 against 80 gives 25.0%.
TEST(ExportCells, ChangeTexts) {
  struct Case {
    double current, previous;
    const char* text;
  };
  const Case cases[] = {
      {500, 0, "0%"},       {100, 100, "0.0%"},  {100, 80, "25.0%"},   {70, 100, "-30.0%"},
      {401, 400, "0.2%"},   // 0.25 exactly: the half goes to the even digit
      {403, 400, "0.8%"},   // 0.75 exactly
      {-50, -100, "50.0%"}, // against the magnitude of the previous value
      {1000.0001, 1000, "0.0%"}, {999.9999, 1000, "0.0%"},  // never "-0.0%"
  };
  for (const Case& c : cases) EXPECT_EQ(change_text(c.current, c.previous), c.text) << c.current << " / " << c.previous;
}

// Numbers show at most two decimals and at least one, with trailing zeros trimmed and no exponent.
// Values that round to zero, such as −0.004, print "0.0" with no minus sign.
TEST(ExportCells, PlainNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{150000, "150000.0"},  {-158000, "-158000.0"}, {1234.567, "1234.57"},
                        {0.1 + 0.2, "0.3"},    {12.5, "12.5"},         {-0.004, "0.0"},
                        {1e20, "100000000000000000000.0"},              {2.5e-7, "0.0"}};
  for (const Case& c : cases) EXPECT_EQ(plain_number(c.value), c.text) << c.value;
}

// Against 1,000: 1,600 (+60%) is red and 700 (−30%) is green, while +50% (1,500), −10% (900) and
// −20% (800) stay normal.
TEST(ExportCells, ExpenseChangeColours) {
  struct Case {
    double current;  // against 1,000 the year before
    Font font;
  };
  const Case cases[] = {{1600, Font::kRed}, {700, Font::kGreen}, {900, Font::kNormal}, {1500, Font::kNormal},
                        {800, Font::kNormal}};
  for (const Case& c : cases) EXPECT_EQ(expense_change_font(c.current, 1000), c.font) << c.current;
  EXPECT_EQ(expense_change_font(5000, 0), Font::kNormal);  // nothing spent before: "0%"
}

// The width is the character count plus 3, clamped to 10..45. For example 19 characters give 22,
// "1,50,000.00" (11) gives 14, "-1,71,32,733.92" (15) gives 18, the longer line (27) gives 30, 60
// characters give 45 and "Rent" gives 10. Numbers are measured in Indian digit grouping with two
// decimals.
TEST(ExportCells, ColumnWidthsCountCharactersAndClamp) {
  ColumnWidths widths;
  widths.note_text(1, std::string(60, 'N'));     // a 60-character company name
  widths.note_text(2, "Rent");                   // 4 characters
  widths.note_text(3, "₹ ₹ ₹ ₹ ₹ ₹ ₹ ₹ ₹ ₹");    // 19 characters, 37 bytes
  widths.note_number(4, 150000.0);               // shown "1,50,000.00"
  widths.note_number(5, 0);                      // zero is skipped
  widths.note_text(5, "");                       // and so is empty text
  widths.note_number(7, -17132733.92);           // shown "-1,71,32,733.92"
  widths.note_text(8, "GSTIN: 27AAACH1234F1Z5\nPeriod: 1 Apr - 14 Dec 2026");  // the longer line, 27
  EXPECT_EQ(widths.width(1), 45);
  EXPECT_EQ(widths.width(2), 10);
  EXPECT_EQ(widths.width(3), 22);
  EXPECT_EQ(widths.width(4), 14);
  EXPECT_EQ(widths.width(5), 10);
  // A column that was never noted gets the minimum width of 10.
  EXPECT_EQ(widths.width(6), 10);  // nothing written
  EXPECT_EQ(widths.width(7), 18);
  EXPECT_EQ(widths.width(8), 30);
}

// The lines under a workbook's title for every kind of report, year and period.
TEST(ExportHeading, LinesSayWhatThePrintoutIs) {
  // Both years run from 1 Apr 2026 to 31 Mar 2027. The running year's third date is 14 Dec 2026
  // and the ended year's is the year end, which is where the "Period" and "As at" lines end.
  const reports::SyncedYear running{Date{2026, 4, 1}, Date{2027, 3, 31}, Date{2026, 12, 14}, true};
  const reports::SyncedYear ended{Date{2026, 4, 1}, Date{2027, 3, 31}, Date{2027, 3, 31}, true};
  // Only the first three fields of ExportPeriod are set; the last two stay empty.
  const auto period = [](const char* from, const char* to, const char* label) {
    return ExportPeriod{from, to, label, std::nullopt, std::nullopt};
  };
  struct Case {
    const char* report;
    std::optional<reports::SyncedYear> year;
    std::optional<ExportPeriod> period;
    const char* comparison;
    std::vector<std::string> lines;
  };
  // Flow reports (pl, dashboard_summary, expenses) get a "Period:" line and position reports (bs,
  // gst, party_directory, cashbank) get "As at" the end date. The start's year is left out when it
  // matches the end's. "Compared with" appears only for a non-empty comparison, and a case with
  // neither year nor period gives no lines.
  const Case cases[] = {
      {"pl", running, {}, "FY 2025-26, full year",
       {"Period: 1 Apr - 14 Dec 2026", "Compared with: FY 2025-26, full year"}},
      {"dashboard_summary", running, {}, "Same span of FY 2025-26",
       {"Period: 1 Apr - 14 Dec 2026", "Compared with: Same span of FY 2025-26"}},
      {"expenses", ended, {}, "FY 2025-26", {"Period: 1 Apr 2026 - 31 Mar 2027", "Compared with: FY 2025-26"}},
      {"bs", running, {}, "End of FY 2025-26", {"As at 14 Dec 2026", "Compared with: End of FY 2025-26"}},
      {"gst", ended, {}, "End of FY 2025-26", {"As at 31 Mar 2027", "Compared with: End of FY 2025-26"}},
      {"party_directory", running, {}, "", {"As at 14 Dec 2026"}},
      {"pl", running, period("2026-04-01", "2026-06-30", "1 Apr - 30 Jun 2026"), "1 Apr - 30 Jun 2025",
       {"Period: 1 Apr - 30 Jun 2026", "Compared with: 1 Apr - 30 Jun 2025"}},
      {"bs", running, period("2026-04-01", "2026-06-30", "1 Apr - 30 Jun 2026"), "As at 30 Jun 2025",
       {"As at 30 Jun 2026", "Compared with: As at 30 Jun 2025"}},
      {"cashbank", {}, period("2023-04-01", "2024-02-29", "1 Apr 2023 - 29 Feb 2024"), "", {"As at 29 Feb 2024"}},
      {"pl", {}, {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.report) + (c.period ? " " + c.period->label : ""));
    HeadingFacts facts;
    facts.year = c.year;
    facts.period = c.period;
    facts.comparison = c.comparison;
    EXPECT_EQ(heading_lines(c.report, facts), c.lines);
    // The company's GSTIN leads and the firm's letterhead closes, whatever the report.
    facts.gstin = "27AAACH1234F1Z5";
    facts.firm_name = "Sharma & Associates";
    facts.registration_number = "FRN 012345W";
    std::vector<std::string> full = c.lines;
    full.insert(full.begin(), "GSTIN: 27AAACH1234F1Z5");
    full.push_back("Sharma & Associates · Registration No. FRN 012345W");
    EXPECT_EQ(heading_lines(c.report, facts), full);
  }
  // The letterhead joins the firm name and designation with " · ". Without a firm name there is no
  // letterhead, even when a registration number is set.
  HeadingFacts firm;
  firm.firm_name = "Sharma & Associates";
  firm.designation = "Chartered Accountants";
  EXPECT_EQ(heading_lines("gst", firm), std::vector<std::string>{"Sharma & Associates · Chartered Accountants"});
  firm.firm_name.clear();  // no letterhead without the firm's name
  firm.registration_number = "FRN 012345W";
  EXPECT_TRUE(heading_lines("gst", firm).empty());
  // Lines are joined with "\n" and no newline is added at the end.
  EXPECT_EQ(joined_lines({"GSTIN: X", "As at 1 Apr 2026"}), "GSTIN: X\nAs at 1 Apr 2026");
}

// Names are company, report and YYYYMMDD joined by "_", plus the extension. In the company part,
// "/" becomes "-" and spaces become "_", "&" is kept, and the cut is 30 characters, as in
// "Forty_Character_Company_Name_T". Quotes, backslashes and CR/LF stay in the file name but become
// "_" in the quoted header form, with filename* holding the percent-encoded name.
TEST(ExportFileNames, NamesAndTheirHeader) {
  struct Case {
    std::string company;
    const char* report;
    const char* extension;
    std::string file_name;
    std::string disposition;
  };
  const Date april5{2026, 4, 5}, dec14{2026, 12, 14};
  const std::vector<Case> cases = {
      {"A/B Traders Pvt Ltd", "pl", "xlsx", "A-B_Traders_Pvt_Ltd_pl_20260405.xlsx",
       "attachment; filename=\"A-B_Traders_Pvt_Ltd_pl_20260405.xlsx\""},
      {"Forty Character Company Name Trading Co.", "pl", "xlsx", "Forty_Character_Company_Name_T_pl_20260405.xlsx",
       "attachment; filename=\"Forty_Character_Company_Name_T_pl_20260405.xlsx\""},
      {"A & B Traders", "pl", "xlsx", "A_&_B_Traders_pl_20261214.xlsx",
       "attachment; filename=\"A_&_B_Traders_pl_20261214.xlsx\""},
      // Devanagari: one "_" per character in the quoted stand-in, the true
      // name percent-encoded beside it; the cut counts characters, not bytes.
      {"राम ट्रेडर्स", "bs", "csv", "राम_ट्रेडर्स_bs_20261214.csv",
       "attachment; filename=\"_____________bs_20261214.csv\"; filename*=UTF-8''"
       "%E0%A4%B0%E0%A4%BE%E0%A4%AE_%E0%A4%9F%E0%A5%8D%E0%A4%B0%E0%A5%87%E0%A4%A1%E0%A4%B0%E0%A5%8D%E0%A4%B8"
       "_bs_20261214.csv"},
      {std::string(40, 'a') + "ा", "pl", "csv", std::string(30, 'a') + "_pl_20261214.csv",
       "attachment; filename=\"" + std::string(30, 'a') + "_pl_20261214.csv\""},
      {"Say \"Hi\"\\Co\r\n", "ledgers", "xlsx", "Say_\"Hi\"\\Co\r\n_ledgers_20261214.xlsx",
       "attachment; filename=\"Say__Hi__Co___ledgers_20261214.xlsx\"; "
       "filename*=UTF-8''Say_%22Hi%22%5CCo%0D%0A_ledgers_20261214.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.company);
    // The day is chosen by which date the expected name contains.
    const Date& day = c.file_name.find("20260405") != std::string::npos ? april5 : dec14;
    const std::string name = download_file_name(c.company, c.report, c.extension, day);
    EXPECT_EQ(name, c.file_name);
    EXPECT_EQ(web::attachment_disposition(name), c.disposition);
  }
  // Bytes that are not UTF-8 become "_" on both sides of the header.
  EXPECT_EQ(web::attachment_disposition("x\xff.csv"), "attachment; filename=\"x_.csv\"; filename*=UTF-8''x_.csv");
}

// A whole-year pl link carries only the company id. A date-filtered one adds from_date and to_date
// and then the extra parameters. The ledgers link ignores the period and is marked year_end.
TEST(ExportLinks, PeriodOnlyWhereTheReportHasOne) {
  const json year = {{"is_date_filtered", false}, {"from_date", "2026-04-01"}, {"to_date", "2027-03-31"}};
  const json period = {{"is_date_filtered", true}, {"from_date", "2026-04-01"}, {"to_date", "2026-06-30"}};
  EXPECT_EQ(download_links("pl", 7, year),
            (json{{"xlsx", "/api/export/pl?company_id=7"}, {"csv", "/api/export/pl?company_id=7&format=csv"},
                  {"year_end", false}}));
  EXPECT_EQ(download_links("pl", 7, period, {{"manual_close", "125000"}})["xlsx"],
            "/api/export/pl?company_id=7&from_date=2026-04-01&to_date=2026-06-30&manual_close=125000");
  const json ledgers = download_links("ledgers", 7, period);
  EXPECT_EQ(ledgers["csv"], "/api/export/ledgers?company_id=7&format=csv");
  EXPECT_TRUE(ledgers["year_end"].get<bool>());
}

// Fields containing a comma, quote or newline are quoted, with quotes doubled. Text starting with
// =, +, -, @ or a tab gets a leading apostrophe instead. Records end in CRLF after a UTF-8
// byte-order mark. Null is an empty field, arrays are written as compact JSON and quoted when
// needed, and an empty text is written as "" so that record differs from an empty one.
TEST(ExportCsv, FieldsAreQuotedAndFormulasDefused) {
  CsvWriter csv;
  csv.text("Sharma, Ramesh").text("Say \"Hi\"").text("two\nlines").text("=SUM(A1)").text("+91 98").text("-dash");
  csv.text("@home").text("\tTab").text("plain");
  csv.end_record();
  csv.number(-158000.0).number(150000.0).value(json(42)).value(json(nullptr)).value(json(true));
  csv.value(json::array({1, "a,b"})).value(json("=1+1"));
  csv.end_record();
  csv.end_record();
  csv.text("");
  csv.end_record();
  EXPECT_EQ(csv.take(),
            "\xEF\xBB\xBF"
            "\"Sharma, Ramesh\",\"Say \"\"Hi\"\"\",\"two\nlines\",'=SUM(A1),'+91 98,'-dash,'@home,'\tTab,plain\r\n"
            "-158000.0,150000.0,42,,true,\"[1,\"\"a,b\"\"]\",'=1+1\r\n"
            "\r\n"
            "\"\"\r\n");
}

// company_id_, add_ledger and freeze_on come from ReportTest; the second argument to freeze_on is
// the hour, as the "Generated:" lines show (15 → 03:00 PM, 0 → 12:00 AM).
class ExportCsvReports : public testing::ReportTest {};

// Debtor balances are stored negative and written positive. A debtor whose current balance is 0 is
// dropped even with a previous-year balance, and a party name that looks like a formula is
// defused.
TEST_F(ExportCsvReports, OutstandingListsDebtorsBeforeCreditors) {
  testing::freeze_on("2026-12-14", 15);
  add_ledger("Zed Creditor", "Sundry Creditors", 90000, 40000);
  add_ledger("Mehta, Sons", "Sundry Debtors", -5000, -2500.5);
  add_ledger("Quiet Debtor", "Sundry Debtors", 0, -100);  // settled: left out
  add_ledger("=cmd|' /C calc'!A0", "Sundry Debtors", -700);
  const json data = get_outstanding_balances(company_id_);
  // 5,000 + 700 = 5,700: the settled debtor adds nothing.
  EXPECT_DOUBLE_EQ(data["total_receivable"].get<double>(), 5700);
  EXPECT_DOUBLE_EQ(data["total_payable"].get<double>(), 90000);
  EXPECT_EQ(export_to_csv("outstanding", data, "Hand Made Traders"),
            "\xEF\xBB\xBF"
            "Hand Made Traders\r\n"
            "Report: outstanding\r\n"
            "Generated: 14-Dec-2026 03:00 PM\r\n"
            "\r\n"
            "Type,Party,Current Balance,Previous Year\r\n"
            "Debtor,\"Mehta, Sons\",5000.0,2500.5\r\n"
            "Debtor,'=cmd|' /C calc'!A0,700.0,0.0\r\n"
            "Creditor,Zed Creditor,90000.0,40000.0\r\n");
}

// Under the generic rule, top-level numbers become "name,value" rows, while strings, booleans,
// objects and empty arrays are skipped. A non-empty array of objects becomes a titled table headed
// by its keys, with nested arrays as JSON and null as an empty cell. The period line follows
// "Generated:", and the company name is defused too.
TEST_F(ExportCsvReports, GenericRuleWritesNumbersAndTablesWithAPeriodRecord) {
  testing::freeze_on("2026-12-14", 9);
  const json data = {{"sales", 150000.0},
                     {"count", 3},
                     {"label", "skipped"},
                     {"flag", true},
                     {"nested", {{"a", 1}}},
                     {"empty", json::array()},
                     {"income",
                      {{{"group", "Sales Accounts"}, {"closing", 150000.0}, {"ledgers", {{{"name", "Sales"}}}}},
                       {{"group", "-Other"}, {"closing", nullptr}, {"ledgers", json::array()}}}}};
  // The statements have rows of their own (below); ratios follow the rule.
  EXPECT_EQ(export_to_csv("ratios", data, "=Evil Co", "1 Apr - 30 Jun 2026"),
            "\xEF\xBB\xBF"
            "'=Evil Co\r\n"
            "Report: ratios\r\n"
            "Generated: 14-Dec-2026 09:00 AM\r\n"
            "Period: 1 Apr - 30 Jun 2026\r\n"
            "\r\n"
            "sales,150000.0\r\n"
            "count,3\r\n"
            "\r\n"
            "income\r\n"
            "group,closing,ledgers\r\n"
            "Sales Accounts,150000.0,\"[{\"\"name\"\":\"\"Sales\"\"}]\"\r\n"
            "'-Other,,[]\r\n");
}

// The comparison label heads the third column and gives the "Compared with" line. Group and profit
// rows carry Change %, while ledger rows are indented two spaces (quoted here for the comma) and
// carry none. Expense ledgers stored negative are written positive.
TEST_F(ExportCsvReports, ProfitAndLossHasTheWorkbooksRowsAndSaysWhatItComparesWith) {
  testing::freeze_on("2026-12-14", 9);
  const json data = {
      {"income", {{{"group", "Sales Accounts"}, {"closing", 150000.0}, {"prev_year", 100000.0},
                   {"ledgers", {{{"name", "Sales, Local"}, {"closing_balance", 150000.0}, {"prev_year_balance", 100000.0}}}}}}},
      {"expenses", {{{"group", "Purchase Accounts"}, {"closing", 90000.0}, {"prev_year", 60000.0},
                     {"ledgers", {{{"name", "Goods"}, {"closing_balance", -90000.0}, {"prev_year_balance", -60000.0}}}}}}},
      {"trading", {{"opening_stock_curr", 10000.0}, {"opening_stock_prev", 0.0}, {"closing_stock_curr", 25000.0},
                   {"closing_stock_prev", 10000.0}}},
      {"pnl", {{"gp_curr", 75000.0}, {"gp_prev", 50000.0}, {"np_curr", 75000.0}, {"np_prev", 50000.0}}}};
  EXPECT_EQ(export_to_csv("pl", data, "Hand Made Traders", "", "Same span of FY 2025-26"),
            "\xEF\xBB\xBF"
            "Hand Made Traders\r\n"
            "Report: pl\r\n"
            "Generated: 14-Dec-2026 09:00 AM\r\n"
            "Compared with: Same span of FY 2025-26\r\n"
            "\r\n"
            "Particulars,Current Year (\u20b9),Same span of FY 2025-26 (\u20b9),Change %\r\n"
            "INCOME\r\n"
            "Sales Accounts,150000.0,100000.0,50.0%\r\n"
            "\"  Sales, Local\",150000.0,100000.0\r\n"
            "TOTAL INCOME,150000.0,100000.0\r\n"
            "\r\n"
            "EXPENSES\r\n"
            "Purchase Accounts,90000.0,60000.0,50.0%\r\n"
            "  Goods,90000.0,60000.0\r\n"
            "TOTAL EXPENSES,90000.0,60000.0\r\n"
            "\r\n"
            "Opening Stock,10000.0,0.0\r\n"
            "Closing Stock,25000.0,10000.0\r\n"
            "\r\n"
            "GROSS PROFIT / (LOSS),75000.0,50000.0,50.0%\r\n"
            "NET PROFIT / (LOSS),75000.0,50000.0,50.0%\r\n");
}

// Unlike outstanding, ledgers keep the stored negative sign. A ledger whose closing and
// previous-year balances are both 0 is left out even with an opening balance.
TEST_F(ExportCsvReports, LedgersKeepTheStoredSign) {
  testing::freeze_on("2026-12-14", 0);
  add_ledger("Debtor A", "Sundry Debtors", -5000, 0, -1000);
  add_ledger("Dormant", "Sundry Debtors", 0, 0, 300);  // both balances 0: not listed
  const std::string csv = export_to_csv("ledgers", _get_report_data("ledgers", company_id_), "Hand Made Traders");
  EXPECT_NE(csv.find("Generated: 14-Dec-2026 12:00 AM\r\n"), std::string::npos);
  EXPECT_NE(csv.find("Ledger,Parent,Primary Group,Closing Balance,Previous Year,Opening Balance\r\n"
                     "Debtor A,,Sundry Debtors,-5000.0,0.0,-1000.0\r\n"),
            std::string::npos);
  EXPECT_EQ(csv.find("Dormant"), std::string::npos);
}

// Directory rows are sorted by party name, and each takes the balance of the ledger of the same
// name, in its stored sign, or 0 when there is none. NULL master fields are written blank.
// export_to_csv refuses this report, so party_directory_csv must be used.
TEST_F(ExportCsvReports, PartyDirectoryInNameOrderWithEachLedgersBalance) {
  testing::freeze_on("2026-12-14", 9);
  add_ledger("Zed Supplies", "Sundry Creditors", 42000.5);
  add_ledger("Amar Stores", "Sundry Debtors", -1500);
  auto db = store::get_db();
  // Masters out of name order; one party has no ledger of its name (balance 0).
  store::execute(db,
                 "INSERT INTO ledger_masters (company_id, ledger_name, primary_group, gstin, state_name, address, "
                 "credit_period, credit_limit) VALUES "
                 "(?, 'Zed Supplies', 'Sundry Creditors', '27AAACZ1234F1Z5', 'Maharashtra', 'Pune, MH', '30 Days', 0), "
                 "(?, 'Amar Stores', 'Sundry Debtors', '', 'Delhi', '', '', 50000), "
                 "(?, 'Gone Traders', 'Sundry Debtors', NULL, NULL, NULL, NULL, NULL)",
                 company_id_, company_id_, company_id_);
  const json data = _get_report_data("party_directory", company_id_);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[2]["balance"], 42000.5);
  EXPECT_EQ(data[0]["credit_limit"], 50000.0);
  EXPECT_THROW(export_to_csv("party_directory", data, "Hand Made Traders"), std::invalid_argument);
  EXPECT_EQ(party_directory_csv(company_id_, "Hand Made Traders"),
            "\xEF\xBB\xBF"
            "Hand Made Traders\r\n"
            "Report: party_directory\r\n"
            "Generated: 14-Dec-2026 09:00 AM\r\n"
            "\r\n"
            "Party Name,Group,GSTIN,PAN,State,Address,Phone,Email,GST Registration Type,Bank Name,Account Number,"
            "IFSC Code,Credit Period,Credit Limit,Balance\r\n"
            "Amar Stores,Sundry Debtors,,,Delhi,,,,,,,,,50000.0,-1500.0\r\n"
            "Gone Traders,Sundry Debtors,,,,,,,,,,,,0.0,0.0\r\n"
            "Zed Supplies,Sundry Creditors,27AAACZ1234F1Z5,,Maharashtra,\"Pune, MH\",,,,,,,30 Days,0.0,42000.5\r\n");
}

// A period is refused for the ledgers report. Report names are case-sensitive, so "PL" is unknown,
// and the message lists every available name.
TEST_F(ExportCsvReports, UnknownOrMissingReportsAreRefused) {
  EXPECT_THROW(_get_report_data("ledgers", company_id_, ExportPeriod{"2026-04-01", "2026-06-30", "x", {}, {}}),
               std::invalid_argument);
  try {
    export_to_excel("PL", json::object(), "X");
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unknown report: PL. Available: ['dashboard_summary', 'pl', 'bs', 'expenses', 'outstanding', "
              "'cashbank', 'ledgers', 'ratios', 'gst', 'party_directory']");
  }
}

}  // namespace
}  // namespace tarvelo::exports
