/*
 * Computes a company's money-at-risk report for the financial year to date from the stored books.
 * compute_money_at_risk builds one Context and hands it to seven checks in a fixed sequence. The
 * Context holds the connection, company, period, today and classified ledger kinds. Each check
 * queries voucher_ledger_entries, ledgers or groups_tally and appends JSON findings, shaped by
 * risk_record or detail, to the risks, recoverable or due arrays. result_of then totals the
 * rounded tax figures by category and sets the level. A positive amount or closing balance is read
 * as a credit and a negative one as a debit, which is how the checks tell cash in from cash out.
 */
#include "risk/engine.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "format/indian.hpp"
#include "gst/summary.hpp"
#include "gst/tax_ledgers.hpp"
#include "risk/cash_payments.hpp"
#include "risk/ledger_kinds.hpp"
#include "store/db.hpp"

namespace tarvelo::risk {
namespace {

// Section labels stored in each finding's section field. The statutory-dues label is shared by the
// PF/ESI, professional tax, gratuity and GST findings.
constexpr const char* kSectionCashPayments = "Sec 41(3) [old 40A(3)]";
constexpr const char* kSectionStatutoryDues = "Sec 42 [old 43B]";
constexpr const char* kSectionLoansTaken = "Sec 271/272 [old 269SS]";
constexpr const char* kSectionLoansRepaid = "Sec 271/272 [old 269T]";

constexpr double kCashLoanLimit = 20000;
// Caps on the detail lines kept per finding. Totals and counts in titles still cover every item,
// not just the listed ones.
constexpr size_t kCashPaymentDetails = 20;
constexpr size_t kCashLoanDetails = 15;
constexpr size_t kTdsDetails = 15;

// How each kind of finding is priced, said beside its figures.
constexpr const char* kBasisTaxEffect = "estimated tax effect at 30 %";
constexpr const char* kBasisPenalty = "penalty equal to the amount";

// Renders an amount for titles, fix texts and basis strings through format::_fmt_inr. Callers add
// the rupee sign themselves.
std::string inr(double amount) { return format::_fmt_inr(amount); }

// Lower-cases byte by byte through unsigned char, so bytes above 127 in ledger names are never
// passed to tolower as negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// True when has_word_start finds any of the words starting a word in the text. The keywords are
// lower case, so callers must pass text that lower has already processed.
bool any_word_start(const std::string& lowered, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has_word_start(lowered, w); });
}

// State shared by every check: the connection, the company, the year-to-date period as ISO
// strings, today's date for the GST and depreciation month counts, and the ledger classification
// used to spot cash, loan and expense ledgers. The connection is held by reference, so the Context
// must not outlive it.
struct Context {
  SQLite::Database& db;
  int64_t company_id;
  Period period;
  Date today;
  LedgerKinds kinds;
};

// Binds the named parameters :company, :from and :to. It only suits statements that declare all
// three names.
void bind_period(SQLite::Statement& s, const Context& c) {
  s.bind(":company", c.company_id);
  s.bind(":from", c.period.from);
  s.bind(":to", c.period.to);
}

// One line behind a finding: where to find it in Tally, and the ledger whose
// drill-down shows it.
json detail(const std::string& voucher_type, const std::string& voucher, const std::string& date,
            const std::string& party, double amount, const std::string& ledger) {
  // ordered_json keeps insertion order, so every detail serialises with voucher first and ledger
  // last.
  return json{{"voucher", voucher}, {"voucher_type", voucher_type}, {"date", date},
              {"party", party},     {"amount", amount},             {"ledger", ledger}};
}

// Builds one risk finding. Both money figures are rounded to whole rupees here, so sum_of can
// later read them as integers. Severity is only critical or warning, chosen by the caller's flag.
// Details are left out entirely when passed as null.
json risk_record(const char* category, const std::string& section, const std::string& title, double at_risk,
                 double tax_impact, bool critical, json details, const std::string& fix, json deadline,
                 const std::string& basis) {
  json r = json::object();
  r["category"] = category;
  r["section"] = section;
  r["title"] = title;
  r["amount_at_risk"] = round_rupees(at_risk);
  r["tax_impact"] = round_rupees(tax_impact);
  r["severity"] = critical ? "critical" : "warning";
  if (!details.is_null()) r["details"] = std::move(details);
  r["fix"] = fix;
  r["deadline"] = std::move(deadline);
  r["basis"] = basis;
  return r;
}

// Comma-joins the voucher numbers of one payee-day in the given order; for example, numbers 12 and
// 15 give "12, 15".
std::string joined_vouchers(const std::vector<CashVoucher>& vouchers) {
  std::string text;
  for (const CashVoucher& v : vouchers) {
    if (!text.empty()) text += ", ";
    text += v.number;
  }
  return text;
}

// 1. Cash paid out above the limit, per payee per day (cash_payments.hpp).
void check_cash_payments(Context& c, json& risks) {
  // Each item is one payee's cash on one date that is already above the limit. Its detail line
  // takes the voucher type of its first voucher.
  const auto payments = cash_payments_above_limit(c.db, c.company_id, c.period.from, c.period.to);
  if (payments.empty()) return;
  double total = 0;
  json entries = json::array();
  for (const CashPayment& p : payments) {
    total += p.amount;
    if (entries.size() < kCashPaymentDetails) {
      entries.push_back(detail(p.vouchers.front().type, joined_vouchers(p.vouchers), p.date, p.payee, p.amount, p.payee));
    }
  }
  // Priced at 30 % of the disallowed total. The finding turns critical once that tax passes
  // ₹50,000, which means total cash above about ₹1,66,667.
  const double extra_tax = total * TAX_RATE;
  risks.push_back(risk_record(
      "tax_compliance", kSectionCashPayments, fmt::format("{} cash payments above ₹10,000", payments.size()), total,
      extra_tax, extra_tax > 50000, std::move(entries),
      "These payments will be disallowed as business expenditure. Use bank transfers for payments above ₹10,000 "
      "(₹35,000 to a transporter for freight).",
      nullptr, kBasisTaxEffect));
}

// 2. Statutory dues other than GST left unpaid: credit balances of ledgers
// whose name holds one of the due's phrases as whole words. GST has its own
// check, by due date.
void check_statutory_dues(Context& c, json& risks) {
  struct Due {
    const char* name;
    std::regex pattern;
  };
  // Wraps the alternatives in word boundaries and ignores case. So "ESIC Payable" matches, but
  // "Resin" does not, because its esi has no boundary in front. The static regexes are compiled
  // once and reused on every call.
  static const auto make = [](const char* phrases) {
    return std::regex(std::string(R"(\b()") + phrases + R"()\b)", std::regex::ECMAScript | std::regex::icase);
  };
  static const std::array<Due, 3> kDues = {{
      {"PF/ESI", make(R"(provident\s+fund|pf\s+contribution|epf|employer\s+pf|esi|esic)")},
      {"Professional Tax", make(R"(profession\s+tax|professional\s+tax)")},
      {"Gratuity", make(R"(gratuity)")},
  }};
  // Positive closing balances are credits, meaning amounts still owed. This one list is scanned
  // once for each of the three dues.
  auto credits = store::query(c.db, "SELECT name, closing_balance FROM ledgers WHERE company_id = ? AND closing_balance > 0",
                              c.company_id);
  for (const Due& due : kDues) {
    double unpaid = 0;
    json lines = json::array();
    for (const json& ledger : credits) {
      const std::string name = ledger["name"].get<std::string>();
      if (!std::regex_search(name, due.pattern)) continue;
      unpaid += ledger["closing_balance"].get<double>();
      // These lines come from a balance rather than from vouchers, so they carry no voucher and
      // are dated at the period end.
      lines.push_back(detail("", "", c.period.to, name, ledger["closing_balance"].get<double>(), name));
    }
    // Balances totalling up to ₹1,000 per due are ignored. Above ₹1,00,000 the finding is
    // critical.
    if (unpaid <= 1000) continue;
    risks.push_back(risk_record(
        "tax_compliance", kSectionStatutoryDues, fmt::format("{} — ₹{} outstanding", due.name, inr(unpaid)), unpaid,
        unpaid * TAX_RATE, unpaid > 100000, std::move(lines),
        fmt::format("Pay before return filing date. If unpaid by due date, ₹{} will be disallowed as deduction.",
                    inr(unpaid)),
        "31-Jul or 31-Oct (audit cases)", kBasisTaxEffect));
  }
}

// The GST raised in one month: output tax credited less input credit taken.
// Settlements (an output ledger debited or an input ledger credited, other
// than by a credit or debit note) are payments, not tax raised.
struct GstMonth {
  Date first;  // the month's first day
  double raised = 0;

  std::string label() const { return fmt::format("{} {}", gst::month_name(first.month), first.year); }
  // The return date is the 20th of the following month, so December's tax falls due on 20 January
  // of the next year.
  Date due() const { return first.month == 12 ? Date{first.year + 1, 1, 20} : Date{first.year, first.month + 1, 20}; }
};

// Months from 1 April of last financial year to today's month, oldest first.
std::vector<GstMonth> gst_months(Context& c, const json& summary) {
  // Sorts the summary's tax ledgers into output and input sides using gst::summary_side. A ledger
  // placed on neither side is left out of the monthly figures.
  json output = json::array(), input = json::array();
  for (const json& row : summary["tax_ledgers"]) {
    const std::string name = row["name"].get<std::string>();
    const double closing = row["closing_balance"].is_number() ? row["closing_balance"].get<double>() : 0.0;
    const gst::SummarySide side = gst::summary_side(name, closing);
    if (side == gst::SummarySide::kOutput) output.push_back(name);
    if (side == gst::SummarySide::kInput) input.push_back(name);
  }
  // Starts on 1 April of the previous financial year, so tax raised late last year can still be
  // traced to its month.
  const Date start{c.today.financial_year_start() - 1, 4, 1};
  std::vector<GstMonth> months;
  // Adds one entry per calendar month, up to the month holding today. Since start is never after
  // today, the list always has at least one month.
  for (Date m = start; m <= c.today; m = m.month == 12 ? Date{m.year + 1, 1, 1} : Date{m.year, m.month + 1, 1}) {
    months.push_back(GstMonth{m, 0});
  }
  // The fourth column flags lines on an output ledger. The ledger name lists are sent as JSON
  // arrays and read back through json_each.
  SQLite::Statement s(c.db,
                      "SELECT date, lower(COALESCE(voucher_type, '')), amount,"
                      " ledger_name IN (SELECT value FROM json_each(:output)) FROM voucher_ledger_entries"
                      " WHERE company_id = :company AND date BETWEEN :from AND :to"
                      " AND (ledger_name IN (SELECT value FROM json_each(:output))"
                      "      OR ledger_name IN (SELECT value FROM json_each(:input)))");
  s.bind(":company", c.company_id);
  s.bind(":from", start.iso());
  s.bind(":to", c.today.iso());
  s.bind(":output", output.dump());
  s.bind(":input", input.dump());
  while (s.executeStep()) {
    auto date = Date::parse(s.getColumn(0).getString());
    if (!date) continue;
    const std::string type = s.getColumn(1).getString();
    const double amount = s.getColumn(2).getDouble();
    const bool is_output = s.getColumn(3).getInt() != 0;
    double raised = 0;
    if (is_output) {
      // On the output side, credits are tax raised. Debits count only in credit notes, where they
      // lower the tax. Any other debit is a settlement and is skipped.
      if (amount > 0 || type.find("credit note") != std::string::npos) raised = amount;
    } else if (amount < 0 || type.find("debit note") != std::string::npos) {
      raised = amount;  // input credit taken is a debit: it lowers the tax raised
    }
    // This is the month offset from April of the start year. A date in May of the following year
    // gives (y+1)*12+5 - (y*12+4) = 13. The guard drops any index past the list.
    const size_t index = static_cast<size_t>((date->year * 12 + date->month) - (start.year * 12 + 4));
    if (index < months.size()) months[index].raised += raised;
  }
  return months;
}

// 3. GST: the summary's net payable (output tax less input credit), at risk
// only for the months whose return fell due (the 20th of the next month)
// before today; the tax of the months not yet due is listed as due, not as a
// penalty. The payable is laid against the latest months first: payments
// clear the oldest tax.
void check_gst_dues(Context& c, json& risks, json& due) {
  // The summary's net payable is the amount to be placed. The month figures only decide which
  // months it is laid against.
  const json summary = gst::get_gst_summary(c.company_id);
  const double net = summary["net_payable"].is_number() ? summary["net_payable"].get<double>() : 0.0;
  if (net <= 0) return;
  const std::vector<GstMonth> months = gst_months(c, summary);
  // The first month whose return is not yet late: last month until its 20th.
  size_t first_open = months.size() - 1;
  // On the 15th of a month, first_open steps back to the previous month, so both that month and
  // the current one count as not yet due. On the 25th, only the current month does.
  if (c.today.day <= 20 && first_open > 0) --first_open;
  double not_due = 0;
  for (size_t i = first_open; i < months.size(); ++i) not_due += months[i].raised;
  // Clamped so that negative months cannot push it below zero and it never exceeds the net
  // payable. With net ₹50,000 and the open months raising ₹60,000, all ₹50,000 is listed as due
  // and nothing is overdue.
  not_due = std::clamp(not_due, 0.0, net);
  double left = not_due;
  // Each open month lists at most its own positive tax, oldest open month first. The loop stops
  // once the not-yet-due amount is placed. The 0.005 margin absorbs floating remainders below half
  // a paisa.
  for (size_t i = first_open; i < months.size() && left > 0.005; ++i) {
    const double take = std::min(left, std::max(0.0, months[i].raised));
    if (take <= 0) continue;
    left -= take;
    due.push_back(json{{"title", "GST for " + months[i].label()},
                       {"amount", round_rupees(take)},
                       {"due_date", gst::day_month_year(months[i].due())}});
  }
  // The rest of the net payable is treated as late. Up to ₹1,000 of it raises no finding.
  const double overdue = net - not_due;
  if (overdue <= 1000) return;
  json lines = json::array();
  left = overdue;
  // Walks back from the month before first_open, latest first, so the overdue amount lands on
  // recent months. For example, overdue ₹10,000, with the latest closed month raising ₹6,000 and
  // the one before it ₹8,000, gives lines of ₹6,000 and ₹4,000.
  for (size_t i = first_open; i-- > 0 && left > 0.005;) {
    const double take = std::min(left, std::max(0.0, months[i].raised));
    if (take <= 0) continue;
    left -= take;
    lines.push_back(detail("GSTR-3B", months[i].label(), months[i].due().iso(), "Net GST payable", take, ""));
  }
  // Whatever the traced months cannot absorb becomes one line, labelled as before the list's first
  // month and dated on that month's first day.
  if (left > 0.005) {
    lines.push_back(detail("GSTR-3B", "Before " + months.front().label(), months.front().first.iso(),
                           "Net GST payable", left, ""));
  }
  risks.push_back(risk_record(
      "gst", kSectionStatutoryDues, fmt::format("GST payable past its due date — ₹{} outstanding", inr(overdue)),
      overdue, overdue * TAX_RATE, overdue > 100000, std::move(lines),
      fmt::format("File GSTR-3B and pay ₹{} now: interest runs at 18% a year from the due date, and tax unpaid by "
                  "the return filing date is disallowed.",
                  inr(overdue)),
      "20th of the following month", kBasisTaxEffect));
}

// 4. Loans and deposits taken (269SS) or repaid (269T) in cash at or above
// ₹20,000: a line on a loan ledger (liabilities only) in a voucher whose cash
// lines move the other way. Each loan line counts once, under one section,
// for the cash it was matched with.
void check_cash_loans(Context& c, json& risks) {
  // Nothing can match without both loan and cash ledgers. Otherwise the names are sent to SQL as
  // JSON arrays.
  if (c.kinds.loans_taken.empty() || c.kinds.cash.empty()) return;
  json cash_names = json::array(), loan_names = json::array();
  for (const std::string& name : c.kinds.cash) cash_names.push_back(name);
  for (const std::string& name : c.kinds.loans_taken) loan_names.push_back(name);
  // The CTE keeps numbered vouchers that hold both a cash line and a loan line. The outer query
  // returns all lines of those vouchers, ordered so that each voucher's lines are adjacent.
  SQLite::Statement s(
      c.db,
      "WITH v AS (SELECT date, voucher_type, voucher_number FROM voucher_ledger_entries"
      "   WHERE company_id = :company AND date BETWEEN :from AND :to AND COALESCE(voucher_number, '') <> ''"
      "   GROUP BY date, voucher_type, voucher_number"
      "   HAVING SUM(ledger_name IN (SELECT value FROM json_each(:cash))) > 0"
      "      AND SUM(ledger_name IN (SELECT value FROM json_each(:loans))) > 0)"
      " SELECT e.date, e.voucher_type, e.voucher_number, e.ledger_name, e.amount FROM voucher_ledger_entries e"
      " JOIN v ON e.date = v.date AND e.voucher_type = v.voucher_type AND e.voucher_number = v.voucher_number"
      " WHERE e.company_id = :company ORDER BY e.date, e.voucher_type, e.voucher_number, e.id");
  bind_period(s, c);
  s.bind(":cash", cash_names.dump());
  s.bind(":loans", loan_names.dump());
  struct Row {
    std::string date, type, number, ledger;
    double amount;
  };
  std::vector<Row> lines;
  while (s.executeStep()) {
    lines.push_back(Row{s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString(),
                        s.getColumn(3).getString(), s.getColumn(4).getDouble()});
  }
  json taken = json::array(), repaid = json::array();
  double taken_total = 0, repaid_total = 0;
  // Splits the rows into runs sharing the same date, type and number. The ORDER BY makes each
  // voucher exactly one run.
  for (size_t first = 0; first < lines.size();) {
    size_t last = first;
    while (last < lines.size() && lines[last].date == lines[first].date && lines[last].type == lines[first].type &&
           lines[last].number == lines[first].number) {
      ++last;
    }
    double cash = 0;  // positive: cash went out
    for (size_t i = first; i < last; ++i) {
      if (c.kinds.is_cash(lines[i].ledger)) cash += lines[i].amount;
    }
    // A voucher whose cash lines net to zero is skipped. A loan credit with net cash coming in is
    // a loan taken, and a loan debit with net cash going out is a repayment. Loan lines moving the
    // same way as the cash are ignored.
    for (size_t i = first; i < last && cash != 0; ++i) {
      const Row& l = lines[i];
      if (!c.kinds.loans_taken.count(l.ledger)) continue;
      const bool took = l.amount > 0 && cash < 0, paid_back = l.amount < 0 && cash > 0;
      if (!took && !paid_back) continue;
      // Counts only the cash that could have funded the line. For example, a ₹50,000 loan credit
      // against ₹30,000 of net cash in counts ₹30,000.
      const double amount = std::min(std::fabs(l.amount), std::fabs(cash));
      if (std::round(amount * 100) < kCashLoanLimit * 100) continue;
      (took ? taken_total : repaid_total) += amount;
      (took ? taken : repaid).push_back(detail(l.type, l.number, l.date, l.ledger, amount, l.ledger));
    }
    first = last;
  }
  // Keeps only the first 15 detail lines, while the total and the title's count cover all of them.
  // tax_impact equals the total because the penalty is the amount itself, and every such finding
  // is critical.
  auto add = [&](json rows, double total, const char* section, const std::string& title) {
    if (rows.empty()) return;
    if (rows.size() > kCashLoanDetails) rows.erase(rows.begin() + kCashLoanDetails, rows.end());
    risks.push_back(risk_record(
        "tax_compliance", section, title, total, total, true, std::move(rows),
        "Penalty equal to loan amount (100%). All loans above ₹20,000 must be via banking channels.", nullptr,
        kBasisPenalty));
  };
  // The counts are read before the arrays are moved into add, where they may be trimmed.
  const size_t n_taken = taken.size(), n_repaid = repaid.size();
  add(std::move(taken), taken_total, kSectionLoansTaken,
      fmt::format("{} loans or deposits taken in cash at or above ₹20,000", n_taken));
  add(std::move(repaid), repaid_total, kSectionLoansRepaid,
      fmt::format("{} loans or deposits repaid in cash at or above ₹20,000", n_repaid));
}

// 5. Expense heads whose payments in the year cross a TDS threshold with no
// deduction booked against the head or its payees. What was deducted is read
// from the credit lines of TDS ledgers in the year, not from their balance,
// which falls to nothing at each deposit.
void check_tds(Context& c, json& risks) {
  // One TDS rule: keywords matched at word starts in the lower-cased head name, the yearly total
  // the head must exceed, the rate, and whether the rent exclusions apply.
  struct Check {
    const char* section;
    std::initializer_list<std::string_view> keywords;
    double threshold;
    int rate;  // percent
    bool rent = false;
  };
  // Every check is tried against every head. A head whose name matches two keyword lists is
  // therefore reported once under each rule it exceeds.
  static const std::array<Check, 5> kChecks = {{
      {"Sec 393 [old 194J]",
       {"professional", "legal", "consultancy", "technical", "architect", "ca fees", "audit fee", "lawyer", "advocate"},
       50000,
       10},
      {"Sec 393 [old 194C]",
       {"labour", "labor", "manpower", "cartage", "coolie", "loading", "unloading", "wages to contractor"},
       100000,
       1},
      {"Sec 393 [old 194C]", {"transport", "freight", "gta", "lorry hire", "truck hire", "vehicle hire"}, 100000, 1},
      {"Sec 393 [old 194C]",
       {"contractor", "contract", "sub-contract", "courier", "catering", "housekeeping", "security service", "amc"},
       100000,
       2},
      {"Sec 393 [old 194I]", {"rent", "lease"}, 240000, 10, true},
  }};
  // Rent is rent: the landlord's electricity, water or upkeep recovered with it is not.
  static const std::initializer_list<std::string_view> kNotRent = {"electric", "power", "water", "maintenance"};

  // Ledgers of the vouchers that credit a TDS ledger: the heads and payees a
  // deduction was booked against.
  std::set<std::string> deducted_for;
  {
    // Collects every ledger of any voucher in the year that credits a ledger whose name contains
    // "tds" or "tax deducted". A head or payee in this set is taken as having had TDS deducted.
    SQLite::Statement s(
        c.db,
        "WITH d AS (SELECT DISTINCT date, voucher_type, voucher_number FROM voucher_ledger_entries"
        "   WHERE company_id = :company AND date BETWEEN :from AND :to AND amount > 0"
        "     AND (instr(lower(ledger_name), 'tds') > 0 OR instr(lower(ledger_name), 'tax deducted') > 0))"
        " SELECT DISTINCT e.ledger_name FROM voucher_ledger_entries e"
        " JOIN d ON e.date = d.date AND e.voucher_type = d.voucher_type"
        "   AND COALESCE(e.voucher_number, '') = COALESCE(d.voucher_number, '')"
        " WHERE e.company_id = :company");
    bind_period(s, c);
    while (s.executeStep()) deducted_for.insert(s.getColumn(0).getString());
  }

  // Sorted so that each rule's findings come out in alphabetical order of head.
  std::vector<std::string> heads(c.kinds.expense.begin(), c.kinds.expense.end());
  std::sort(heads.begin(), heads.end());
  for (const Check& check : kChecks) {
    for (const std::string& head : heads) {
      const std::string lowered = lower(head);
      if (!any_word_start(lowered, check.keywords)) continue;
      if (check.rent && any_word_start(lowered, kNotRent)) continue;
      // The head's vouchers in the year: its payments and who they went to.
      SQLite::Statement s(
          c.db,
          "WITH h AS (SELECT date, voucher_type, COALESCE(voucher_number, '') AS number, -SUM(amount) AS paid"
          "   FROM voucher_ledger_entries WHERE company_id = :company AND ledger_name = :head"
          "     AND date BETWEEN :from AND :to GROUP BY date, voucher_type, number)"
          " SELECT h.date, h.voucher_type, h.number, h.paid, e.ledger_name, e.amount FROM h"
          " LEFT JOIN voucher_ledger_entries e ON e.company_id = :company AND e.date = h.date"
          "   AND e.voucher_type = h.voucher_type AND COALESCE(e.voucher_number, '') = h.number"
          "   AND e.ledger_name <> :head AND e.amount > 0"
          " ORDER BY h.paid DESC, h.date, h.voucher_type, h.number");
      bind_period(s, c);
      s.bind(":head", head);
      // Rows arrive once per other credit line of a voucher. h.paid is the negative of the head's
      // summed amount, so payments (debits) are positive. Consecutive rows with the same date,
      // type and number are folded into one HeadVoucher here.
      struct HeadVoucher {
        std::string date, type, number;
        double paid = 0;
        std::vector<std::pair<std::string, double>> credits;  // the voucher's other credit lines
      };
      std::vector<HeadVoucher> vouchers;
      while (s.executeStep()) {
        std::string date = s.getColumn(0).getString(), type = s.getColumn(1).getString(),
                    number = s.getColumn(2).getString();
        if (vouchers.empty() || vouchers.back().date != date || vouchers.back().type != type ||
            vouchers.back().number != number) {
          vouchers.push_back(HeadVoucher{std::move(date), std::move(type), std::move(number), s.getColumn(3).getDouble(), {}});
        }
        // A voucher with no other credit line comes from the LEFT JOIN as a single row with a null
        // ledger, which leaves its credits empty.
        if (!s.getColumn(4).isNull()) vouchers.back().credits.emplace_back(s.getColumn(4).getString(), s.getColumn(5).getDouble());
      }
      double total = 0;
      // A deduction booked directly against the head clears it for the whole year.
      bool deducted = deducted_for.count(head) > 0;
      json lines = json::array();
      for (const HeadVoucher& v : vouchers) {
        total += v.paid;
        // The payee: the credit of the head's own amount (freight paid in
        // cash inside a purchase went to the transporter, not the supplier),
        // else every credit of the voucher.
        std::vector<std::string> payees;
        for (const auto& [ledger, amount] : v.credits) {
          // A credit equal to the head's payment, within half a paisa, names the payee outright.
          // If several credits match, the last one is kept.
          if (std::fabs(amount - v.paid) < 0.005) payees = {ledger};
        }
        if (payees.empty()) {
          for (const auto& [ledger, amount] : v.credits) payees.push_back(ledger);
        }
        for (const std::string& payee : payees) {
          // Ledgers accepted by is_own_money_or_tax never count as a payee with deduction. So a
          // voucher that credits both cash and TDS cannot clear the head through its cash ledger.
          if (!c.kinds.is_own_money_or_tax(payee) && deducted_for.count(payee)) deducted = true;
        }
        // Only payments are listed, largest first from the query order, up to 15 lines. Negative
        // vouchers still reduce the total.
        if (v.paid > 0 && lines.size() < kTdsDetails) {
          lines.push_back(detail(v.type, v.number, v.date, payees.empty() ? head : payees.front(), v.paid, head));
        }
      }
      // The threshold applies to the year's net payment and must be exceeded. Legal fees of
      // exactly ₹50,000 are not flagged.
      if (deducted || total <= check.threshold) continue;
      // For example, ₹80,000 of legal fees at 10 % expects ₹8,000 of TDS. The reported impact adds
      // 12 % for interest, giving ₹8,960. The finding is critical only when the expected TDS
      // passes ₹50,000.
      const double expected = total * check.rate / 100;
      risks.push_back(risk_record(
          "tds_default", check.section, fmt::format("TDS likely not deducted: {} (₹{})", head, inr(total)), total,
          expected * 1.12, expected > 50000, std::move(lines),
          fmt::format("Deduct TDS @ {}% and deposit by 7th of next month. Interest @ 1%/month on late deduction. "
                      "30% disallowance under Sec 41(1) if not deducted.",
                      check.rate),
          "7th of following month", fmt::format("TDS at {} % plus 12 % interest", check.rate)));
    }
  }
}

// 6. Depreciation not booked for the part of the year that has passed (whole
// months). A group's balance already includes its sub-groups, so a listed
// group counts only when no group above it is listed too. A firm that books
// depreciation only at the year end (none before 31 March last year, none yet
// this year) hears nothing before the year's last quarter.
void check_depreciation(Context& c, json& recoverable) {
  // Group names are matched exactly, and a listed group's size is the absolute value of its
  // closing balance.
  static const std::set<std::string> kAssetGroups = {"Fixed Assets", "Plant & Machinery", "Furniture & Fixtures",
                                                     "Vehicles",     "Office Equipment",  "Computer",
                                                     "Building",     "Intangible Assets"};
  // Parent links for every group of the company, used to tell whether a listed group sits below
  // another asset group.
  std::unordered_map<std::string, std::string> parent_of;
  std::vector<std::pair<std::string, double>> listed;
  for (const json& g :
       store::query(c.db, "SELECT name, COALESCE(parent, '') AS parent, closing_balance FROM groups_tally WHERE company_id = ?",
                    c.company_id)) {
    const std::string name = g["name"].get<std::string>();
    parent_of[name] = g["parent"].get<std::string>();
    const double closing = g["closing_balance"].is_number() ? g["closing_balance"].get<double>() : 0.0;
    if (kAssetGroups.count(name) && closing != 0) listed.emplace_back(name, std::fabs(closing));
  }
  // Climbs the parent chain and returns true when any ancestor's name is in kAssetGroups. It stops
  // at an empty parent, a parent missing from the table, or a repeat. For example, Vehicles under
  // Fixed Assets is left out, because the parent's balance already includes it.
  auto under_listed_group = [&](const std::string& name) {
    std::set<std::string> visited{name};
    for (auto it = parent_of.find(name); it != parent_of.end() && !it->second.empty();
         it = parent_of.find(it->second)) {
      if (kAssetGroups.count(it->second)) return true;
      if (!visited.insert(it->second).second) break;  // a loop in the stored parents
    }
    return false;
  };
  if (listed.empty()) return;
  double assets = 0;
  for (const auto& [name, closing] : listed) {
    if (!under_listed_group(name)) assets += closing;
  }
  // With under ₹50,000 of assets, no depreciation check is made.
  if (assets < 50000) return;

  // The period start is the 1 April built by financial_year_to_date.
  const Date fy_start = *Date::parse(c.period.from);
  // Counts whole months since April: in August this gives 8 - 4 = 4. In April it is 0, so nothing
  // is checked.
  const int months = (c.today.year * 12 + c.today.month) - (fy_start.year * 12 + 4);
  if (months <= 0) return;
  // Runs one aggregate over Journal lines whose ledger name contains "depreciation" or "dep "
  // followed by a space. The caller supplies the aggregate expression and the date range.
  auto depreciation_lines = [&](const std::string& from, const std::string& to, const char* what) {
    SQLite::Statement s(c.db, std::string("SELECT ") + what +
                                  " FROM voucher_ledger_entries WHERE company_id = ? AND date BETWEEN ? AND ?"
                                  " AND voucher_type = 'Journal'"
                                  " AND (instr(lower(ledger_name), 'depreciation') > 0"
                                  "      OR instr(lower(ledger_name), 'dep ') > 0)");
    s.bind(1, c.company_id);
    s.bind(2, from);
    s.bind(3, to);
    s.executeStep();
    return s.getColumn(0).getDouble();
  };
  // TOTAL returns 0.0 rather than null when no line matches, so booked is exactly 0 for a year
  // with no entries.
  const double booked = depreciation_lines(c.period.from, c.period.to, "TOTAL(abs(amount))");
  // The previous year's window ends on 30 March. Entries dated on 31 March therefore count as
  // year-end booking, not as booking during the year.
  const std::string last_march_30 = Date{fy_start.year, 3, 30}.iso();
  // A year-end booker has nothing booked this year and nothing between 1 April and 30 March of the
  // last year.
  const bool year_end_booker =
      booked == 0 && depreciation_lines(Date{fy_start.year - 1, 4, 1}.iso(), last_march_30, "COUNT(*)") == 0;
  if (year_end_booker && months < 9) return;  // before 1 January

  // The estimate is 15 % a year, pro rata. Assets of ₹10,00,000 over 4 months give ₹50,000. A
  // finding needs booked below 30 % of that, ₹15,000, and then reports the gap; with ₹5,000
  // booked, ₹45,000 is recoverable.
  const double estimated = assets * 0.15 * months / 12;
  if (booked >= 0.3 * estimated) return;
  const double missed = estimated - booked;
  // Recoverable findings carry amount_recoverable and tax_saving instead of the risk fields, and
  // have no severity, section or details.
  json r = json::object();
  r["category"] = "missed_deduction";
  r["title"] = fmt::format("Depreciation not fully booked (assets: ₹{})", inr(assets));
  r["amount_recoverable"] = round_rupees(missed);
  r["tax_saving"] = round_rupees(missed * TAX_RATE);
  r["fix"] = fmt::format("Book depreciation journal entry. Estimated ₹{} deduction available — saves ₹{} in tax.",
                         inr(missed), inr(missed * TAX_RATE));
  r["basis"] = fmt::format("15 % a year on ₹{} of fixed assets for {} of 12 months is ₹{}; ₹{} booked so far; "
                           "estimated tax effect at 30 %",
                           inr(assets), months, inr(estimated), inr(booked));
  recoverable.push_back(std::move(r));
}

// 7. Cash ledgers in credit: cash cannot go below nothing.
void check_negative_cash(Context& c, json& risks) {
  // Positive balances are credits. A credit over ₹100 on a ledger accepted by is_cash is reported,
  // one finding per ledger, in ledger id order.
  for (const json& ledger : store::query(c.db,
                                         "SELECT name, closing_balance FROM ledgers WHERE company_id = ?"
                                         " AND closing_balance > 100 ORDER BY id",
                                         c.company_id)) {
    const std::string name = ledger["name"].get<std::string>();
    if (!c.kinds.is_cash(name)) continue;
    const double closing = ledger["closing_balance"].get<double>();
    // Priced at no tax, so it adds to risk_count but not to total_risk or tax_risk. It is still
    // always critical.
    risks.push_back(risk_record(
        "tax_compliance", "Data Integrity", fmt::format("Negative cash balance: {} (₹{} Cr)", name, inr(closing)),
        closing, 0, true, json::array({detail("", "", c.period.to, name, closing, name)}),
        "Physically impossible — cash cannot have a credit balance. Indicates unrecorded receipts or wrong entries. "
        "Fix before audit.",
        nullptr, "no tax figure: a fault in the books"));
  }
}

// Adds the integer field key over the findings, optionally only those of one category. It relies
// on risk_record having stored whole rupees, since get<int64_t> is used.
int64_t sum_of(const json& list, const char* key, const char* category = nullptr) {
  int64_t total = 0;
  for (const json& r : list) {
    if (category == nullptr || r["category"] == category) total += r[key].get<int64_t>();
  }
  return total;
}

// The thresholds are strict: exactly ₹1,00,000 is a warning and exactly ₹10,000 is info.
std::string level_of(int64_t total_risk) {
  if (total_risk > 100000) return "critical";
  if (total_risk > 10000) return "warning";
  return "info";
}

// Every total is taken before the lists are moved into the result.
json result_of(json risks, json recoverable, json due) {
  const int64_t total_risk = sum_of(risks, "tax_impact");
  const int64_t total_recoverable = sum_of(recoverable, "tax_saving");
  json r = json::object();
  r["total_risk"] = total_risk;
  r["total_recoverable"] = total_recoverable;
  r["risk_level"] = level_of(total_risk);
  r["risk_count"] = risks.size();
  r["recoverable_count"] = recoverable.size();
  const int64_t tax_risk = sum_of(risks, "tax_impact", "tax_compliance");
  const int64_t gst_risk = sum_of(risks, "tax_impact", "gst");
  const int64_t tds_risk = sum_of(risks, "tax_impact", "tds_default");
  r["risks"] = std::move(risks);
  r["recoverable"] = std::move(recoverable);
  r["tax_risk"] = tax_risk;
  r["gst_risk"] = gst_risk;
  r["tds_risk"] = tds_risk;
  r["missed_deductions"] = total_recoverable;
  r["basis"] = kBasisTaxEffect;
  r["due"] = std::move(due);
  return r;
}

}  // namespace

// From 1 April of the financial year holding today, through today, with both ends as ISO date
// strings.
Period financial_year_to_date(const Date& today) {
  return Period{Date{today.financial_year_start(), 4, 1}.iso(), today.iso()};
}

// nearbyint rounds by the current floating-point mode. The default mode gives the even neighbour
// for exact halves.
int64_t round_rupees(double amount) { return static_cast<int64_t>(std::nearbyint(amount)); }

// Each check appends in call order, so findings appear in risks in this sequence. The connection
// obtained here is held for the whole call.
json compute_money_at_risk(int64_t company_id) {
  auto db = store::get_db();
  const Date now = today();
  Context c{db, company_id, financial_year_to_date(now), now, ledger_kinds(db, company_id)};
  json risks = json::array();
  json recoverable = json::array();
  json due = json::array();
  check_cash_payments(c, risks);
  check_statutory_dues(c, risks);
  check_gst_dues(c, risks, due);
  check_cash_loans(c, risks);
  check_tds(c, risks);
  check_depreciation(c, recoverable);
  check_negative_cash(c, risks);
  json result = result_of(std::move(risks), std::move(recoverable), std::move(due));
  // computed_at is stamped only here, after every check has run, which is why zero_result carries
  // none.
  result["computed_at"] = local_iso(clock::now());
  return result;
}

// Keeps the first 16 characters, YYYY-MM-DDTHH:MM, and turns the T into a space. A missing or
// non-string computed_at gives an empty label.
std::string computed_at_label(const json& result) {
  if (!result.is_object() || !result.contains("computed_at") || !result["computed_at"].is_string()) return "";
  std::string text = result["computed_at"].get<std::string>().substr(0, 16);
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  return text;
}

// Has the same shape as a computed result with all three lists empty, so every total is 0 and the
// level is info.
json zero_result() { return result_of(json::array(), json::array(), json::array()); }

}  // namespace tarvelo::risk
