// Report downloads over real HTTP: every workbook read back by a real reader
// (openpyxl under /usr/bin/python3), the CSV files, the refusals, the page
// links and concurrent downloads leaving no temporary file behind; amounts
// grouped in lakhs and crores, and the P&L and balance sheet of the
// simulator's sample company printed to PDF by LibreOffice.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/auth.hpp"
#include "export/sheet.hpp"
#include "format/indian.hpp"
#include "harness.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// Prints what a workbook holds as JSON: the sheet settings and, per cell with
// a value or a fill, its value, type, number format, the text a spreadsheet
// shows for a number under that format, font, fill, rules and alignment.
//
// shown() applies a number format the way spreadsheets do: sections split at
// ";"; with conditions ("[>=99999.995]") the first section whose condition
// holds, else the section without one, a negative value there getting "-";
// without conditions the second section for a negative value (its own text,
// no "-" added) and the first otherwise. In a section, "0" and "#" are digit
// places (extra digits go to the leftmost), "\x" and quoted text are shown as
// they stand wherever they are, a bare "," among the digit places groups the
// digits in threes, and the places after "." give the decimals (rounded half
// to even on the exact binary value).
constexpr const char* kReader = R"PY(
import json, re, sys, openpyxl
from decimal import Decimal, ROUND_HALF_EVEN

def sections(fmt):
    out, cur, i = [], '', 0
    while i < len(fmt):
        ch = fmt[i]
        if ch == '\\':
            cur += fmt[i:i + 2]; i += 2
        elif ch == '"':
            j = fmt.index('"', i + 1); cur += fmt[i:j + 1]; i = j + 1
        elif ch == ';':
            out.append(cur); cur = ''; i += 1
        else:
            cur += ch; i += 1
    return out + [cur]

CONDITION = re.compile(r'^\[(>=|<=|<>|>|<|=)(-?[0-9.]+)\]')
TESTS = {'>=': lambda a, b: a >= b, '<=': lambda a, b: a <= b, '<>': lambda a, b: a != b,
         '>': lambda a, b: a > b, '<': lambda a, b: a < b, '=': lambda a, b: a == b}

def render(section, value):
    tokens, i = [], 0
    while i < len(section):
        ch = section[i]
        if ch == '\\':
            tokens.append(('text', section[i + 1])); i += 2
        elif ch == '"':
            j = section.index('"', i + 1); tokens.append(('text', section[i + 1:j])); i = j + 1
        else:
            tokens.append(('digit' if ch in '#0' else ch if ch in '.,' else 'text', ch)); i += 1
    point = next((k for k, t in enumerate(tokens) if t[0] == '.'), len(tokens))
    whole_part, fraction = tokens[:point], tokens[point + 1:]
    grouped = any(t[0] == ',' for t in whole_part)
    whole_part = [t for t in whole_part if t[0] != ',']
    decimals = sum(1 for t in fraction if t[0] == 'digit')
    text = format(Decimal(value).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_EVEN), 'f')
    whole, _, frac = text.partition('.')
    digits = '' if whole == '0' else whole
    places = [k for k, t in enumerate(whole_part) if t[0] == 'digit']
    out = ['' if t[0] == 'digit' else t[1] for t in whole_part]
    for n, k in enumerate(reversed(places)):
        if n == len(places) - 1:
            out[k], digits = digits, ''
        elif digits:
            out[k], digits = digits[-1], digits[:-1]
        if not out[k] and whole_part[k][1] == '0':
            out[k] = '0'
    shown_whole = ''.join(out)
    if grouped:
        run = shown_whole
        shown_whole = ''
        while len(run) > 3:
            shown_whole = ',' + run[-3:] + shown_whole; run = run[:-3]
        shown_whole = run + shown_whole
    return shown_whole + ('.' + frac if decimals else '')

def shown(fmt, value):
    parts = sections(fmt)
    found = [CONDITION.match(p) for p in parts]
    if any(found):
        for part, match in zip(parts, found):
            if match and TESTS[match.group(1)](value, float(match.group(2))):
                return render(part[match.end():], value)
        rest = next(p for p, m in zip(parts, found) if not m)
        return ('-' if value < 0 else '') + render(rest, abs(value))
    if value < 0 and len(parts) > 1:
        return render(parts[1], abs(value))
    return ('-' if value < 0 else '') + render(parts[0], abs(value))

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def rgb(colour):
    return colour.rgb if colour is not None and isinstance(colour.rgb, str) else None
cells = {}
for row in ws.iter_rows():
    for c in row:
        filled = c.fill is not None and c.fill.fill_type == 'solid'
        if c.value is None and not filled:
            continue
        cells[c.coordinate] = {
            'v': c.value, 't': c.data_type, 'fmt': c.number_format,
            'bold': bool(c.font.b), 'size': c.font.sz, 'colour': rgb(c.font.color), 'font': c.font.name,
            'fill': rgb(c.fill.fgColor) if filled else None,
            'bottom': c.border.bottom.style, 'top': c.border.top.style,
            'align': c.alignment.horizontal, 'wrap': bool(c.alignment.wrap_text)}
        if c.data_type == 'n' and isinstance(c.value, (int, float)):
            cells[c.coordinate]['shown'] = shown(c.number_format, c.value)
print(json.dumps({
    'sheets': len(wb.worksheets), 'title': ws.title, 'freeze': ws.freeze_panes,
    'merges': sorted(str(r) for r in ws.merged_cells.ranges),
    'widths': {k: v.width for k, v in ws.column_dimensions.items()},
    'row4_height': ws.row_dimensions[4].height, 'row5_height': ws.row_dimensions[5].height,
    'centred': bool(ws.print_options.horizontalCentered), 'paper': ws.page_setup.paperSize,
    'fit': bool(ws.sheet_properties.pageSetUpPr is not None and ws.sheet_properties.pageSetUpPr.fitToPage),
    # An absent fitToWidth or fitToHeight is 1, the file format's default.
    'fit_wide': int(ws.page_setup.fitToWidth if ws.page_setup.fitToWidth is not None else 1),
    'fit_tall': int(ws.page_setup.fitToHeight if ws.page_setup.fitToHeight is not None else 1),
    'orientation': ws.page_setup.orientation or 'portrait',
    'title_rows': ws.print_title_rows, 'max_row': ws.max_row, 'cells': cells}))
)PY";

// The workbook as openpyxl reads it, through files in `dir`.
json read_workbook_in(const std::filesystem::path& dir, const std::string& bytes) {
  // Numbers the workbook files so two reads never share a name in this process; the script is
  // written again on every call, so a caller only needs a directory it may write to.
  static int counter = 0;
  const std::string script = (dir / "read_workbook.py").string();
  const std::string file = (dir / ("book-" + std::to_string(counter++) + ".xlsx")).string();
  std::ofstream(script) << kReader;
  std::ofstream(file, std::ios::binary) << bytes;
  // Standard error joins the output, so a Python traceback lands in the failure message below
  // instead of being lost.
  FILE* pipe = popen(("/usr/bin/python3 " + script + " " + file + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[65536];
  // Reads the pipe to end of file; the whole JSON is collected before parsing.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  // Only the workbook is removed; the script stays in `dir` and is overwritten by the next call.
  std::filesystem::remove(file);
  // Output that is not JSON records a failure and gives an empty object, so the test can go on and
  // report its other differences.
  try {
    return json::parse(out);
  } catch (const std::exception&) {
    ADD_FAILURE() << "openpyxl could not read the workbook: " << out;
    return json::object();
  }
}

// The row (counted from 1) whose column A holds `label`, or 0.
int row_of(const json& book, const std::string& label) {
  // Only cells of column A are compared, by exact value, so indented labels must be given with
  // their leading spaces. The parsed object keeps its keys in text order, so when two rows hold
  // the label the one whose address sorts first wins ("A10" before "A6"). The row is the digits
  // after the letter.
  for (const auto& [address, cell] : book["cells"].items()) {
    if (address[0] == 'A' && cell["v"] == label) return std::stoi(address.substr(1));
  }
  return 0;
}
// An empty object for an address the reader left out, which it does for each cell with no value
// and no solid fill.
json cell(const json& book, const std::string& address) {
  return book["cells"].contains(address) ? book["cells"][address] : json::object();
}
// Null when the cell is absent or holds no value; the address is the column letter and the row,
// e.g. 'B' and 7 give "B7".
json value(const json& book, char column, int row) { return cell(book, column + std::to_string(row)).value("v", json()); }

// The three companies are written straight into the store: one with a loss year, last year's
// figures, voucher lines and hostile ledger names, one with stock, and one with nothing. The tests
// share them and mostly read; BadInputIsRefusedClearly adds two users.
class ExportDownloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // TMPDIR points the server's temporary files into a directory of the suite's own, which the
    // concurrency test expects to find empty. The clock starts at a fixed moment, which fixes the
    // date in file names and the "Generated" line.
    tmp_ = new std::filesystem::path(make_temp_dir("tarvelo-export-tmp"));
    server_ = new Server(std::map<std::string, std::string>{
        {"DISABLE_AUTO_SYNC", "1"}, {"TMPDIR", tmp_->string()}, {"TARVELO_CLOCK_START", "2026-12-14T15:30:00"}});
    token_ = server_->login("admin", "quilp905");
    auto db = store::open_db(server_->db_path());
    traders_ = add_company(db, "A & B <Traders>");
    stock_ = add_company(db, "Stock & Co");
    empty_ = add_company(db, "Empty Books");
    // A loss year that balances: capital 4,60,000 (5,00,000 less drawings of
    // 40,000), last year's profit of 40,000 brought forward, less this year's
    // loss of 80,000, plus liabilities of 2,00,000 against assets of 6,20,000.
    // The year before: capital 5,00,000, a profit of 40,000, liabilities of
    // 1,50,000 and assets of 6,90,000, which open this year.
    add_group(db, traders_, "Capital Account", 460000, 500000);
    // Credits are stored positive and debits negative: capital, liabilities and sales above zero,
    // assets, purchases and expenses below. The stock company keeps its 5,00,000 of capital in
    // both years.
    add_group(db, stock_, "Capital Account", 500000, 500000);
    // Both companies get the same groups: income of 4,00,000 less purchases of 3,80,000 and
    // expenses of 1,00,000 gives the trading company's loss of 80,000.
    for (const auto& [name, closing, prev] : std::vector<std::tuple<std::string, double, double>>{
             {"Current Liabilities", 200000, 150000},
             {"Fixed Assets", -300000, -350000},
             {"Current Assets", -320000, -340000},
             {"Sales Accounts", 400000, 350000},
             {"Purchase Accounts", -380000, -250000},
             {"Indirect Expenses", -100000, -60000}}) {
      add_group(db, traders_, name, closing, prev);
      add_group(db, stock_, name, closing, prev);
    }
    // Stock-in-Hand closes at 50,000 and stood at 20,000 a year before; the stock company's P&L
    // shows them as closing and opening stock.
    add_group(db, stock_, "Stock-in-Hand", -50000, -20000);
    add_ledger(db, stock_, "Closing Stock", "Stock-in-Hand", -50000, -20000);
    // Hostile names: a formula, markup, control characters, a comma.
    add_ledger(db, traders_, "=HYPERLINK(\"http://x\",\"y\")", "Sundry Debtors", -150000, -100000);
    // With the debtor above, receivables total 1,80,000.
    add_ledger(db, traders_, "<b>Mehta & Sons</b>", "Sundry Debtors", -30000, 0);
    // The one creditor, 90,000: the net position is 1,80,000 less 90,000, that is 90,000.
    add_ledger(db, traders_, "Tab\tBell\x07, Ltd", "Sundry Creditors", 90000, 40000);
    add_ledger(db, traders_, "Cash", "Cash-in-Hand", -25000, -10000);
    // Last year's closing balances open this year: a debit of 40,000 more
    // than the credits, last year's profit brought forward.
    for (const auto& [name, group, closing, prev] : std::vector<std::tuple<std::string, std::string, double, double>>{
             {"Proprietor's Capital", "Capital Account", 460000, 500000},
             {"Furniture", "Fixed Assets", -300000, -350000},
             {"Bills Payable", "Current Liabilities", 200000, 150000},
             {"Deposits", "Current Assets", -320000, -340000}}) {
      add_ledger(db, traders_, name, group, closing, prev);
      // Each opening balance is set to last year's closing after the insert, since add_ledger
      // writes none.
      store::execute(db, "UPDATE ledgers SET opening_balance = ? WHERE company_id = ? AND name = ?", prev, traders_,
                     name);
    }
    add_ledger(db, traders_, "HDFC Bank", "Bank Accounts", -140000, -120000);
    add_ledger(db, traders_, "Sales", "Sales Accounts", 400000, 350000);
    add_ledger(db, traders_, "Office Rent", "Indirect Expenses", -64000, -40000);   // +60%: red
    add_ledger(db, traders_, "Travel", "Indirect Expenses", -14000, -20000);        // -30%: green
    add_ledger(db, traders_, "Stationery", "Indirect Expenses", -22000, -0.0);      // no previous: "0%"
    add_ledger(db, traders_, "Goods", "Purchase Accounts", -380000, -250000);
    // Output tax of 18,000 and input of 5,000, stored as -5,000, net to 13,000 payable in the GST
    // report.
    add_ledger(db, traders_, "Output CGST", "Duties & Taxes", 18000, 12000);
    add_ledger(db, traders_, "Input IGST", "Duties & Taxes", -5000, -3000);
    // Two party masters: the formula-like debtor and a supplier with no ledger.
    store::execute(db,
                   "INSERT INTO ledger_masters (company_id, ledger_name, primary_group, gstin, state_name, credit_limit) "
                   "VALUES (?, '=HYPERLINK(\"http://x\",\"y\")', 'Sundry Debtors', '27AAACH1234F1Z5', 'Maharashtra', "
                   "200000), (?, 'Absent Supplier', 'Sundry Creditors', '', 'Delhi', NULL)",
                   traders_, traders_);
    // A sale received in cash and a later one paid into the bank; a period export ending between
    // them sees cash of 1,20,000 from the first line alone.
    add_line(db, traders_, "2026-05-10", "Sales", 120000);
    add_line(db, traders_, "2026-05-10", "Cash", -120000);
    add_line(db, traders_, "2026-11-10", "Sales", 280000);
    add_line(db, traders_, "2026-11-10", "HDFC Bank", -280000);
    // Spending by voucher line, this financial year and the one before.
    for (const auto& [date, ledger, amount] : std::vector<std::tuple<std::string, std::string, double>>{
             {"2026-06-15", "Office Rent", -64000}, {"2025-06-15", "Office Rent", -40000},
             {"2026-07-01", "Travel", -14000},      {"2025-07-01", "Travel", -20000},
             {"2026-08-01", "Stationery", -22000},  {"2026-09-01", "Goods", -380000},
             {"2025-09-01", "Goods", -250000}}) {
      // One line per ledger for each of the two years, which the expenses report compares.
      add_line(db, traders_, date, ledger, amount);
    }
  }
  // remove_all takes an error code so teardown never throws.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(*tmp_, ec);
    delete tmp_;
  }

  static int64_t add_company(SQLite::Database& db, const std::string& name) {
    store::execute(db, "INSERT INTO companies (name) VALUES (?)", name);
    // Reads the id of the insert just made on this same connection.
    return db.getLastInsertRowid();
  }
  static void add_group(SQLite::Database& db, int64_t company, const std::string& name, double closing, double prev) {
    // Each group sits directly under 'Primary'.
    store::execute(db,
                   "INSERT INTO groups_tally (company_id, name, parent, closing_balance, prev_year_balance) "
                   "VALUES (?, ?, 'Primary', ?, ?)",
                   company, name, closing, prev);
  }
  static void add_ledger(SQLite::Database& db, int64_t company, const std::string& name, const std::string& group,
                         double closing, double prev) {
    // The group is written as both the parent and the primary group.
    store::execute(db,
                   "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, prev_year_balance) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   company, name, group, group, closing, prev);
  }
  static void add_line(SQLite::Database& db, int64_t company, const std::string& date, const std::string& ledger,
                       double amount) {
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type) "
                   "VALUES (?, ?, ?, ?, 'Journal')",
                   company, date, ledger, amount);
    // The month totals are rebuilt after every line, so they never lag behind the lines; the demo
    // test checks the same agreement with ledger_month_totals_differing_from_lines.
    store::rebuild_ledger_month_totals(db, company);
  }

  // `query` is appended after company_id and so must start with '&'; the token defaults to the
  // administrator's.
  static httplib::Result download(const std::string& report, int64_t company, const std::string& query = "",
                                  const std::string& token = token_) {
    return server_->get("/api/export/" + report + "?company_id=" + std::to_string(company) + query, token);
  }

  // Reads through files in the server's directory.
  static json read_workbook(const std::string& bytes) { return read_workbook_in(server_->dir(), bytes); }

  static inline Server* server_ = nullptr;
  static inline std::filesystem::path* tmp_ = nullptr;
  static inline std::string token_;
  static inline int64_t traders_ = 0, stock_ = 0, empty_ = 0;
};

// Each of the ten reports is downloaded for the loss-year company and held to one frame: company,
// title, "Generated" line and basis in rows 1 to 4, each merged across the used columns, headers
// in row 5, frozen panes and print titles, and printing one page wide.
TEST_F(ExportDownloads, EveryWorkbookOpensInTheHouseStyle) {
  struct Case {
    std::string report, sheet, title;
    std::vector<std::string> headers;
    std::string last_column;
    std::string under_title;  // row 4
  };
  // The synced year runs on 14 December 2026 and last year's lines are
  // stored: the dashboard compares with that span, the other period reports
  // with last year's stored whole-year column, balances with the end of FY 2025-26.
  const std::string period = "Period: 1 Apr - 14 Dec 2026\nCompared with: ";
  const std::string balances = "As at 14 Dec 2026\nCompared with: End of FY 2025-26";
  const std::vector<Case> cases = {
      // The synced year runs on 14 December 2026 and last year's lines are
      // stored: the dashboard compares with the same span of last year; the
      // statements and spending with last year in full; balances with last
      // year's end. Each comparison column says so.
      {"dashboard_summary", "Dashboard Summary", "Dashboard Summary",
       {"Metric", "Current Year", "Same span of FY 2025-26", "Change %"}, "D", period + "Same span of FY 2025-26"},
      {"pl", "Profit and Loss", "Profit & Loss Statement",
       {"Particulars", "Current Year (₹)", "FY 2025-26, full year (₹)", "Change %"}, "D", period + "FY 2025-26, full year"},
      {"bs", "Balance Sheet", "Balance Sheet", {"Particulars", "Current Year (₹)", "End of FY 2025-26 (₹)"}, "C", balances},
      {"expenses", "Expense Comparison", "Expense Comparison Report",
       {"Ledger Name", "Group", "Current Year (₹)", "FY 2025-26, full year (₹)", "Change (₹)", "Change %"}, "F",
       period + "FY 2025-26, full year"},
      {"outstanding", "Outstanding", "Outstanding Report — Debtors & Creditors",
       {"Party Name", "Current Balance (₹)", "End of FY 2025-26 (₹)", "Change (₹)"}, "D", balances},
      {"cashbank", "Cash and Bank", "Cash & Bank Position",
       {"Account Name", "Current Balance (₹)", "End of FY 2025-26 (₹)", "Quarter Balance (₹)"}, "D", balances},
      {"ledgers", "All Ledgers", "All Ledgers",
       {"Ledger Name", "Parent Group", "Primary Group", "Closing Balance (₹)", "End of FY 2025-26 (₹)",
        "Opening Balance (₹)"},
       "F", balances},
      {"ratios", "Ratio Analysis", "Financial Ratio Analysis",
       {"Ratio", "Current Year", "FY 2025-26, full year", "Unit", "Ideal Direction"}, "E", period + "FY 2025-26, full year"},
      {"gst", "GST Summary", "GST Summary", {"Particulars", "Amount (₹)", "End of FY 2025-26 (₹)", "Counted as"}, "D",
       balances},
      {"party_directory", "Party Directory", "Party Directory",
       {"Party Name", "Group", "GSTIN", "PAN", "State", "Address", "Phone", "Email", "GST Registration Type",
        "Bank Name", "Account Number", "IFSC Code", "Credit Period", "Credit Limit (Rs)", "Balance (Rs)"},
       "O", "As at 14 Dec 2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    auto r = download(c.report, traders_);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // The company name keeps '&', '<' and '>', its spaces become '_', and the date is the clock's
    // day.
    EXPECT_EQ(r->get_header_value("Content-Disposition"),
              "attachment; filename=\"A_&_B_<Traders>_" + c.report + "_20261214.xlsx\"");
    const json book = read_workbook(r->body);
    EXPECT_EQ(book["sheets"], 1);
    EXPECT_EQ(book["title"], c.sheet);
    EXPECT_EQ(value(book, 'A', 1), "A & B <Traders>");
    EXPECT_EQ(cell(book, "A1")["size"], 14);
    EXPECT_EQ(cell(book, "A1")["colour"], "FF1B2A4A");
    EXPECT_EQ(cell(book, "A1")["font"], "Calibri");
    EXPECT_EQ(value(book, 'A', 2), c.title);
    // The clock's 15:30 shown on a 12-hour clock as 03:30 PM.
    EXPECT_EQ(value(book, 'A', 3).get<std::string>(), "Generated: 14-Dec-2026 03:30 PM");
    EXPECT_EQ(value(book, 'A', 4), c.under_title);
    EXPECT_TRUE(cell(book, "A4")["wrap"].get<bool>());
    // One more line than newlines: the period cases have two lines, so row 4 must be 30 high.
    const auto lines = std::count(c.under_title.begin(), c.under_title.end(), '\n') + 1;
    // One line keeps the default height, which the file leaves unwritten.
    if (lines == 1 && book["row4_height"].is_null()) {
      EXPECT_EQ(c.report, "party_directory");
    } else {
      EXPECT_EQ(book["row4_height"], 15 * lines);
    }
    for (int row = 1; row <= 4; ++row) {
      // For example "A4:D4" for a report whose last column is D.
      const std::string range = "A" + std::to_string(row) + ":" + c.last_column + std::to_string(row);
      EXPECT_NE(std::find(book["merges"].begin(), book["merges"].end(), range), book["merges"].end()) << range;
    }
    for (size_t i = 0; i < c.headers.size(); ++i) {
      // 'A' + i names the columns up to the fifteenth, 'O'.
      const json header = cell(book, std::string(1, static_cast<char>('A' + i)) + "5");
      EXPECT_EQ(header["v"], c.headers[i]);
      EXPECT_EQ(header["fill"], "FF1B2A4A");
      EXPECT_EQ(header["colour"], "FFFFFFFF");
      EXPECT_EQ(header["top"], "medium");
      EXPECT_EQ(header["align"], "center");
    }
    // Data starts at row 6 below five frozen rows, and the same five rows repeat on each printed
    // page.
    EXPECT_EQ(book["freeze"], "A6");
    EXPECT_EQ(book["row5_height"], 28);
    EXPECT_TRUE(book["centred"].get<bool>());
    EXPECT_EQ(book["paper"], 9);
    EXPECT_EQ(book["title_rows"], "$1:$5");
    // Widths count characters; Excel stores them with its cell padding
    // (34 characters are 34.71), so the whole part is the count.
    double pixels = 0;
    for (const auto& [column, width] : book["widths"].items()) {
      EXPECT_GE(width.get<double>(), 10) << column;
      EXPECT_LT(width.get<double>(), 46) << column;
      // A width becomes pixels as 7 per character plus 5 of padding: a column 34.71 wide counts 7
      // × 34 + 5 = 243. The sum is then compared with a portrait A4 page's 6.87 × 96, about 659.5
      // pixels.
      pixels += 7 * std::floor(width.get<double>()) + 5;
    }
    // One page wide, as many tall as it takes; landscape only when the
    // columns are wider than a portrait A4 page prints (6.87 inches at 96 pixels).
    EXPECT_TRUE(book["fit"].get<bool>());
    EXPECT_EQ(book["fit_wide"], 1);
    EXPECT_EQ(book["fit_tall"], 0);
    EXPECT_EQ(book["orientation"], pixels > 6.87 * 96 ? "landscape" : "portrait") << pixels;
    // Every amount is a number that shows grouped in lakhs and crores, as the
    // pages write it.
    int amounts = 0;
    for (const auto& [address, data] : book["cells"].items()) {
      if (!data["v"].is_number()) continue;
      const double v = data["v"].get<double>();
      // The reader computes each number's shown text from the cell's own format; it must equal the
      // page formatter's, with "-" before a negative.
      EXPECT_EQ(data["shown"], (v < 0 ? "-" : "") + format::_fmt_indian_amt(v)) << address << " " << data["fmt"];
      // Only non-negative cells must carry kIndianAmountFormat itself; a negative one passes under
      // any format whose shown text matches.
      if (v >= 0) {
        EXPECT_EQ(data["fmt"], format::kIndianAmountFormat) << address;
      }
      ++amounts;
    }
    // At least one amount, so a report of text alone fails.
    EXPECT_GT(amounts, 0);
  }
}

// The loss-year company's workbooks cell by cell: hostile names stay text, figures follow the
// fixture's numbers, and totals and bands get their fills and borders.
TEST_F(ExportDownloads, SheetFiguresStylesAndHostileNames) {
  const json outstanding = read_workbook(download("outstanding", traders_)->body);
  // The formula-like name is a string cell, the markup stays as typed.
  const int formula = row_of(outstanding, "=HYPERLINK(\"http://x\",\"y\")");
  ASSERT_GT(formula, 0);
  // Type "s" is a text cell, so no spreadsheet runs the name as a formula.
  EXPECT_EQ(cell(outstanding, "A" + std::to_string(formula))["t"], "s");
  // The stored debit of -1,50,000 shows as a receivable of 1,50,000; the change is 1,50,000 less
  // last year's 1,00,000.
  EXPECT_EQ(value(outstanding, 'B', formula), 150000);
  EXPECT_EQ(value(outstanding, 'D', formula), 50000);
  EXPECT_EQ(cell(outstanding, "A" + std::to_string(formula))["bottom"], "thin");
  EXPECT_GT(row_of(outstanding, "<b>Mehta & Sons</b>"), formula);
  const int receivable = row_of(outstanding, "Total Receivable");
  // 1,50,000 from the formula-like debtor plus 30,000 from the markup one.
  EXPECT_EQ(value(outstanding, 'B', receivable), 180000);
  EXPECT_EQ(cell(outstanding, "C" + std::to_string(receivable))["fill"], "FFF0F4F8");
  EXPECT_EQ(cell(outstanding, "C" + std::to_string(receivable))["bottom"], "medium");
  const int net = row_of(outstanding, "NET POSITION (Receivable - Payable)");
  // Receivable 1,80,000 less payable 90,000.
  EXPECT_EQ(value(outstanding, 'B', net), 90000);
  EXPECT_EQ(cell(outstanding, "D" + std::to_string(net))["fill"], "FFD4E6F1");
  EXPECT_EQ(cell(outstanding, "A6")["fill"], "FFE8F0FE");  // the debtors band

  // The party directory in name order, each with its ledger's stored balance.
  const json parties = read_workbook(download("party_directory", traders_)->body);
  // '=' sorts before letters, so the formula-like name is the first party, in row 6, and it too is
  // a text cell.
  EXPECT_EQ(value(parties, 'A', 6), "=HYPERLINK(\"http://x\",\"y\")");
  EXPECT_EQ(cell(parties, "A6")["t"], "s");
  EXPECT_EQ(value(parties, 'C', 6), "27AAACH1234F1Z5");
  // The master's credit limit, then the ledger's stored closing balance with its sign.
  EXPECT_EQ(value(parties, 'N', 6), 200000);
  EXPECT_EQ(value(parties, 'O', 6), -150000);
  EXPECT_EQ(value(parties, 'A', 7), "Absent Supplier");
  // The supplier has a master but no ledger, so its balance is 0.
  EXPECT_EQ(value(parties, 'O', 7), 0);

  // All ledgers keep the stored sign: a debtor in debit is negative.
  const json ledgers = read_workbook(download("ledgers", traders_)->body);
  EXPECT_EQ(value(ledgers, 'D', row_of(ledgers, "=HYPERLINK(\"http://x\",\"y\")")), -150000);
  EXPECT_EQ(std::floor(ledgers["widths"]["A"].get<double>()), 35);  // "Compared with: End of FY 2025-26": 32 + 3
  EXPECT_EQ(std::floor(ledgers["widths"]["F"].get<double>()), 22);  // "Opening Balance (₹)": 19 characters + 3

  // Expenses: change colours and the "0%" of a ledger with nothing before.
  const json expenses = read_workbook(download("expenses", traders_)->body);
  EXPECT_EQ(value(expenses, 'A', 6), "Indirect Expenses");
  EXPECT_EQ(cell(expenses, "F6")["fill"], "FFF0F4F8");
  const int rent = row_of(expenses, "Office Rent"), travel = row_of(expenses, "Travel"),
            stationery = row_of(expenses, "Stationery");
  // Office Rent: 64,000 against 40,000 is a change of 24,000, 60.0%, in red; Travel: 14,000
  // against 20,000 is -6,000, -30.0%, in green. The percentages are text cells.
  EXPECT_EQ(value(expenses, 'F', rent), "60.0%");
  EXPECT_EQ(cell(expenses, "F" + std::to_string(rent))["colour"], "FFCC0000");
  EXPECT_EQ(value(expenses, 'E', rent), 24000);
  EXPECT_EQ(value(expenses, 'F', travel), "-30.0%");
  EXPECT_EQ(cell(expenses, "F" + std::to_string(travel))["colour"], "FF008800");
  // Stationery had -0.0 the year before; with nothing to compare, the change is the text "0%",
  // right-aligned like the numbers.
  EXPECT_EQ(value(expenses, 'F', stationery), "0%");
  EXPECT_EQ(cell(expenses, "F" + std::to_string(stationery))["align"], "right");

  // GST: output and input tax with the net on the grand-total rows.
  const json gst = read_workbook(download("gst", traders_)->body);
  // The section totals are positive: 18,000 collected, 5,000 paid, 13,000 net.
  EXPECT_EQ(value(gst, 'B', row_of(gst, "Output Tax (Collected)")), 18000);
  EXPECT_EQ(value(gst, 'B', row_of(gst, "Input Tax (Paid)")), 5000);
  const int payable = row_of(gst, "Net GST Payable / (Receivable)");
  EXPECT_EQ(value(gst, 'B', payable), 13000);
  EXPECT_EQ(cell(gst, "C" + std::to_string(payable))["bottom"], "double");
  // A single ledger's row keeps the stored sign: Input IGST's -3,000 of last year.
  EXPECT_EQ(value(gst, 'C', row_of(gst, "Input IGST")), -3000);

  // The dashboard's merged section rows.
  const json dashboard = read_workbook(download("dashboard_summary", traders_)->body);
  const int debtors = row_of(dashboard, "Top Debtors (Receivable)");
  ASSERT_GT(debtors, 0);
  // The section heading is merged across columns A to D.
  const std::string merged = "A" + std::to_string(debtors) + ":D" + std::to_string(debtors);
  EXPECT_NE(std::find(dashboard["merges"].begin(), dashboard["merges"].end(), merged), dashboard["merges"].end());
  EXPECT_EQ(value(dashboard, 'B', row_of(dashboard, "Total Sales")), 400000);
  // The synced year runs on 14 December 2026, so the change is against the
  // same span of last year, summed from its stored lines: no sales line.
  EXPECT_EQ(value(dashboard, 'D', row_of(dashboard, "Total Sales")), "0%");
}

// This year: 4,60,000 + 40,000 brought forward - 80,000 + 2,00,000 = 6,20,000. Last year: 5,00,000
// + 40,000 + 1,50,000 = 6,90,000. The assets give the same totals, shown positive.
TEST_F(ExportDownloads, LossYearBalanceSheetBalances) {
  const json book = read_workbook(download("bs", traders_)->body);
  // The label starts with two spaces, as an indented row does.
  const int loss = row_of(book, "  Profit & Loss A/c (Current Period)");
  ASSERT_GT(loss, 0);
  // The loss stands negative on the liabilities side.
  EXPECT_EQ(value(book, 'B', loss), -80000);
  const int liabilities = row_of(book, "TOTAL LIABILITIES"), assets = row_of(book, "TOTAL ASSETS");
  EXPECT_EQ(value(book, 'B', liabilities), 620000);
  EXPECT_EQ(value(book, 'B', assets), 620000);
  EXPECT_EQ(value(book, 'C', liabilities), 690000);
  EXPECT_EQ(value(book, 'C', assets), 690000);
  EXPECT_EQ(value(book, 'B', row_of(book, "  Fixed Assets")), 300000);
  // The grand total has a double top border.
  EXPECT_EQ(cell(book, "C" + std::to_string(assets))["top"], "double");
  EXPECT_EQ(value(book, 'B', row_of(book, "Total Capital & Reserves")), 420000);
}

TEST_F(ExportDownloads, ProfitAndLossWithStockAgreesWithThePage) {
  const json book = read_workbook(download("pl", stock_)->body);
  EXPECT_EQ(value(book, 'B', row_of(book, "Opening Stock")), 20000);
  EXPECT_EQ(value(book, 'B', row_of(book, "Closing Stock")), 50000);
  const int net = row_of(book, "NET PROFIT / (LOSS)");
  EXPECT_EQ(value(book, 'B', net), -50000);  // 4,00,000 - (20,000 + 3,80,000 - 50,000) - 1,00,000
  EXPECT_EQ(cell(book, "D" + std::to_string(net))["bold"], true);
  auto page = server_->get("/reports/pl?company_id=" + std::to_string(stock_), token_);
  ASSERT_TRUE(page);
  const size_t row = page->body.find("data-row=\"net-profit\"");
  ASSERT_NE(row, std::string::npos);
  // The page writes the loss in parentheses, and the search starts at the net-profit row's marker
  // so an equal figure elsewhere cannot match.
  EXPECT_NE(page->body.find("(50,000.00)", row), std::string::npos);

  // Without stock the net row is income less expenses, as the groups give it.
  const json plain = read_workbook(download("pl", traders_)->body);
  // No stock ledger: no stock rows at all.
  EXPECT_EQ(row_of(plain, "Opening Stock"), 0);
  // 4,00,000 - 3,80,000 - 1,00,000.
  EXPECT_EQ(value(plain, 'B', row_of(plain, "NET PROFIT / (LOSS)")), -80000);
  EXPECT_EQ(value(plain, 'B', row_of(plain, "TOTAL INCOME")), 400000);
}

// The empty company still gets its section bands and zero totals, with TOTAL CASH & BANK in row
// 12.
TEST_F(ExportDownloads, EmptyCompanyGivesHeadingBandsAndZeroTotals) {
  const json book = read_workbook(download("cashbank", empty_)->body);
  EXPECT_EQ(value(book, 'A', 6), "CASH ACCOUNTS");
  EXPECT_EQ(value(book, 'A', 7), "Total Cash");
  EXPECT_EQ(value(book, 'B', 7), 0);
  EXPECT_EQ(value(book, 'A', 12), "TOTAL CASH & BANK");
  // "Current Balance (₹)" is 19 characters, plus 3.
  EXPECT_EQ(std::floor(book["widths"]["B"].get<double>()), 22);
  // Ratios with no figures still produce their sheet.
  const json ratios = read_workbook(download("ratios", empty_)->body);
  EXPECT_EQ(ratios["title"], "Ratio Analysis");
}

// The CSV downloads: a guard against formulas, CRLF lines, the period and comparison in the
// heading, and the format value matched exactly.
TEST_F(ExportDownloads, CsvFilesAreSafeAndFollowThePeriod) {
  auto r = download("outstanding", traders_, "&format=csv");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv");
  EXPECT_EQ(r->get_header_value("Content-Disposition"),
            "attachment; filename=\"A_&_B_<Traders>_outstanding_20261214.csv\"");
  // rfind(..., 0) == 0 tests that the body starts with this text: a UTF-8 byte order mark, CRLF
  // lines of company, report, clock and comparison, a blank line, then the header record.
  EXPECT_EQ(r->body.rfind("\xEF\xBB\xBF" "A & B <Traders>\r\nReport: outstanding\r\nGenerated: 14-Dec-2026 03:30 PM\r\n"
                          "Compared with: End of FY 2025-26\r\n\r\nType,Party,Current Balance,End of FY 2025-26\r\n",
                          0),
            0u);
  // The formula-like name gets a leading apostrophe and is quoted for its comma, each inner quote
  // doubled; amounts are written with one decimal place and the receivable shown positive.
  EXPECT_NE(r->body.find("Debtor,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",150000.0,100000.0\r\n"), std::string::npos);
  // Tab and bell stay as typed; the comma alone makes the field quoted.
  EXPECT_NE(r->body.find("Creditor,\"Tab\tBell\x07, Ltd\",90000.0,40000.0\r\n"), std::string::npos);

  // The page's period: the figures over it, and the period in the heading.
  auto period = download("expenses", traders_, "&format=csv&from_date=2026-04-01&to_date=2026-06-30");
  ASSERT_TRUE(period);
  ASSERT_EQ(period->status, 200) << period->body;
  // A period is compared with the same dates a year earlier.
  EXPECT_NE(period->body.find("Period: 1 Apr - 30 Jun 2026\r\nCompared with: 1 Apr - 30 Jun 2025\r\n\r\n"
                              "Ledger,Group,Primary Group,Current Year,1 Apr - 30 Jun 2025\r\n"),
            std::string::npos);
  auto workbook = download("cashbank", traders_, "&from_date=2026-04-01&to_date=2026-06-30");
  const json book = read_workbook(workbook->body);
  EXPECT_EQ(value(book, 'A', 4), "As at 30 Jun 2026\nCompared with: End of FY 2025-26");
  // A balances workbook with a period is as at its to_date yet still compared with last year's
  // end; cash then is the 1,20,000 of the first sale.
  EXPECT_EQ(value(book, 'B', row_of(book, "Cash")), 120000);  // the May receipt, on 30 June

  auto gst = download("gst", traders_, "&format=csv");
  // The CSV's per-ledger rows keep the stored sign, unlike the workbook's section totals, and say
  // how each ledger is counted.
  EXPECT_NE(gst->body.find("\r\n\r\nLedger,Current Balance,End of FY 2025-26,Counted as\r\n"
                           "Output CGST,18000.0,12000.0,Output tax\r\nInput IGST,-5000.0,-3000.0,Input credit\r\n"),
            std::string::npos);

  // "CSV" in capitals is not "csv": a workbook.
  auto capitals = download("pl", traders_, "&format=CSV");
  // An xlsx file is a ZIP archive, which starts with "PK"; the format value is matched by case.
  EXPECT_EQ(capitals->body.rfind("PK", 0), 0u);
}

// Reads a workbook with openpyxl and a CSV file with Python's csv module and
// prints the cells that differ: the workbook from its header row (row 5), the
// CSV from its header record, row for row, empty trailing cells left off, a
// number equal to the paisa. The one difference allowed is the CSV's
// apostrophe before a text a spreadsheet would run as a formula.
constexpr const char* kCompareCsv = R"PY(
import csv, json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
book = [list(r) for r in ws.iter_rows(min_row=5, values_only=True)]
with open(sys.argv[2], newline='', encoding='utf-8-sig') as f:
    records = list(csv.reader(f))
first = next(i for i, r in enumerate(records) if r and r[0] == book[0][0])
records = records[first:]
def trim(cells):
    cells = ['' if c is None else c for c in cells]
    while cells and cells[-1] == '':
        cells.pop()
    return cells
diffs = []
for i in range(max(len(book), len(records))):
    w = trim(book[i]) if i < len(book) else None
    c = trim(records[i]) if i < len(records) else None
    same = w is not None and c is not None and len(w) == len(c)
    if same:
        for a, b in zip(w, c):
            if isinstance(a, (int, float)):
                same = same and b != '' and round(float(b), 2) == round(a, 2)
            else:
                same = same and (b == a or (a[:1] in '=+-@\t\r' and b == "'" + a))
    if not same:
        diffs.append({'row': i + 5, 'workbook': w, 'csv': c})
print(json.dumps({'rows': len(book), 'diffs': diffs}, default=str))
)PY";

TEST_F(ExportDownloads, StatementCsvsReadBackAsTheirWorkbooks) {
  const auto dir = server_->dir();
  // The comparison script is written once per test, then run for each case on two files that are
  // overwritten each time.
  std::ofstream(dir / "compare_csv.py") << kCompareCsv;
  struct Case {
    std::string report;
    int64_t company;
    std::string query;
    std::vector<std::string> labels;  // rows both must have
  } cases[] = {
      {"pl", traders_, "", {"Indirect Expenses", "  Office Rent", "GROSS PROFIT / (LOSS)", "NET PROFIT / (LOSS)"}},
      {"pl", stock_, "", {"Opening Stock", "Closing Stock", "GROSS PROFIT / (LOSS)"}},
      {"pl", traders_, "&from_date=2026-04-01&to_date=2026-09-30", {"  Office Rent", "NET PROFIT / (LOSS)"}},
      {"bs", traders_, "", {"  Profit & Loss A/c (Current Period)", "TOTAL LIABILITIES", "TOTAL ASSETS"}},
      {"bs", traders_, "&from_date=2026-04-01&to_date=2026-09-30", {"TOTAL ASSETS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + c.query);
    auto workbook = download(c.report, c.company, c.query);
    auto csv = download(c.report, c.company, c.query + "&format=csv");
    ASSERT_TRUE(workbook && csv);
    ASSERT_EQ(workbook->status, 200) << workbook->body;
    ASSERT_EQ(csv->status, 200) << csv->body;
    // Each label must begin a CSV record, and is quoted when it holds a comma.
    for (const std::string& label : c.labels) {
      EXPECT_NE(csv->body.find("\r\n" + (label.find(',') == std::string::npos ? label : "\"" + label + "\"")),
                std::string::npos)
          << label;
    }
    // No cell may hold a serialized list of objects.
    EXPECT_EQ(csv->body.find("[{"), std::string::npos) << "no JSON in a cell";
    const std::string book_file = (dir / "statement.xlsx").string(), csv_file = (dir / "statement.csv").string();
    std::ofstream(book_file, std::ios::binary) << workbook->body;
    std::ofstream(csv_file, std::ios::binary) << csv->body;
    FILE* pipe = popen(("/usr/bin/python3 " + (dir / "compare_csv.py").string() + " " + book_file + " " + csv_file +
                        " 2>&1").c_str(), "r");
    std::string out;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    json compared;
    try {
      compared = json::parse(out);
    } catch (const std::exception&) {
      // FAIL ends the test here, so a run that failed is not read as showing no differences.
      FAIL() << "the comparison did not run: " << out;
    }
    // More than eight rows, so a near-empty table cannot pass.
    EXPECT_GT(compared["rows"].get<int>(), 8);
    EXPECT_TRUE(compared["diffs"].empty()) << compared["diffs"].dump(1);
  }
}

TEST_F(ExportDownloads, BadInputIsRefusedClearly) {
  auto db = store::open_db(server_->db_path());
  // Two users are written straight into the store with hashed passwords: "loner" with no company,
  // "client" with only the stock company.
  store::execute(db,
                 "INSERT INTO users (username, password_hash, role, is_active) VALUES ('loner', ?, 'client', 1), "
                 "('client', ?, 'client', 1)",
                 auth::hash_password("loner-pass"), auth::hash_password("client-pass"));
  store::execute(db, "INSERT INTO user_companies (user_id, company_id) SELECT id, ? FROM users WHERE username = 'client'",
                 stock_);
  const std::string loner = server_->login("loner", "loner-pass"), client = server_->login("client", "client-pass");
  ASSERT_FALSE(loner.empty());
  ASSERT_FALSE(client.empty());

  struct Case {
    std::string path, token;
    int status;
    std::string error;
  };
  const std::string id = std::to_string(traders_);
  const std::vector<Case> cases = {
      {"/api/export/pl", "", 401, "Authentication required"},
      {"/api/export/PL", token_, 400,
       "Unknown report 'PL'. Available: ['dashboard_summary', 'pl', 'bs', 'expenses', 'outstanding', 'cashbank', "
       "'ledgers', 'ratios', 'gst', 'party_directory']"},
      {"/api/export/nope?company_id=abc", "", 401, "Authentication required"},
      {"/api/export/pl?company_id=abc", token_, 422, "company_id must be a whole number"},
      {"/api/export/pl", loner, 404, "No company found. Sync Tally data first."},
      {"/api/export/pl?company_id=" + id + "&from_date=2026-13-01", token_, 400, "from_date"},
      {"/api/export/bs?company_id=" + id + "&to_date=31-03-2026", token_, 400, "to_date"},
      {"/api/export/pl?company_id=" + id + "&from_date=2026-06-30&to_date=2026-04-01", token_, 400,
       "The period ends on 2026-04-01 before it starts on 2026-06-30"},
      {"/api/export/dashboard_summary?company_id=" + id + "&format=csv&from_date=2026-06-30&to_date=2026-04-01",
       token_, 400, "before it starts"},
      {"/api/export/ledgers?company_id=" + id + "&from_date=2026-04-01&to_date=2026-06-30", token_, 400,
       "Report 'ledgers' is available for the year end only"},
      {"/api/export/party_directory?company_id=" + id + "&from_date=2026-04-01&to_date=2026-06-30", token_, 400,
       "Report 'party_directory' is available for the year end only"},
  };
  // The cases show the order of checks: a session is required before the report name or company id
  // are looked at, so an unknown report with a bad id still gets 401; the report name is matched
  // by case; a reversed period is refused for the CSV too; and the two year-end reports refuse any
  // period.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = server_->get(c.path, c.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which fails
    // is_object() and prints the body instead of throwing.
    const json body = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << r->body;
    EXPECT_NE(body.value("error", "").find(c.error), std::string::npos) << r->body;
  }

  // Another client's company: the user's own first company instead.
  auto r = server_->get("/api/export/pl?format=csv&company_id=" + id, client);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.rfind("\xEF\xBB\xBF" "Stock & Co\r\n", 0), 0u);
}

TEST_F(ExportDownloads, ReportPagesLinkTheirDownloads) {
  const std::string id = std::to_string(traders_);
  auto pl = server_->get("/reports/pl?company_id=" + id + "&from_date=2026-04-01&to_date=2026-06-30&manual_close=500",
                         token_);
  ASSERT_TRUE(pl);
  // The download link repeats the page's query, manual_close included, with '&' escaped as &amp;
  // and format=csv last.
  EXPECT_NE(pl->body.find("href=\"/api/export/pl?company_id=" + id +
                          "&amp;from_date=2026-04-01&amp;to_date=2026-06-30&amp;manual_close=500&amp;format=csv\""),
            std::string::npos);
  auto ledgers = server_->get("/reports/ledgers?company_id=" + id + "&from_date=2026-04-01", token_);
  ASSERT_TRUE(ledgers);
  // The year-end report's link drops the page's from_date and is labelled as year-end.
  EXPECT_NE(ledgers->body.find("href=\"/api/export/ledgers?company_id=" + id + "\""), std::string::npos);
  EXPECT_NE(ledgers->body.find("Excel (year-end)"), std::string::npos);
  for (const char* page : {"/dashboard", "/reports/bs", "/reports/outstanding", "/reports/expenses",
                           "/reports/cashbank", "/reports/ratios", "/reports/gst", "/party-directory"}) {
    auto r = server_->get(std::string(page) + "?company_id=" + id, token_);
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("data-downloads"), std::string::npos) << page;
    // Each other page has download links and no year-end label.
    EXPECT_EQ(r->body.find("(year-end)"), std::string::npos) << page;
  }
  auto parties = server_->get("/party-directory?company_id=" + id, token_);
  EXPECT_NE(parties->body.find("href=\"/api/export/party_directory?company_id=" + id + "&amp;format=csv\""),
            std::string::npos);
}

TEST_F(ExportDownloads, ConcurrentDownloadsLeaveNoTemporaryFile) {
  std::vector<std::string> bodies(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // i is captured by value and each thread writes only its own slot; a failed download leaves
    // its slot empty for the check below.
    threads.emplace_back([&, i] {
      auto r = download(i % 2 ? "ledgers" : "pl", traders_);
      if (r && r->status == 200) bodies[i] = r->body;
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& body : bodies) {
    ASSERT_FALSE(body.empty());
    EXPECT_FALSE(read_workbook(body)["cells"].empty());
  }
  // The server removed every temporary file it made for the downloads, since TMPDIR points at this
  // directory.
  EXPECT_TRUE(std::filesystem::is_empty(*tmp_));
}

// Amount cells through a real reader: each shows its digits grouped in lakhs
// and crores under its own number format, and stays a number.
TEST(ExportNumberFormat, AmountsShowGroupedInLakhsAndCrores) {
  struct Case {
    double value;
    const char* shown;
  };
  // Around the thresholds, 99,999.994 stays under a lakh while 99,999.996 rounds to 1,00,000.00
  // and must take the lakh grouping; the long values show the grouping by twos above a thousand,
  // and each negative value shows a leading "-".
  const Case cases[] = {
      {0, "0.00"},
      {5, "5.00"},
      {999.99, "999.99"},
      {1000, "1,000.00"},
      {99999.994, "99,999.99"},
      {99999.996, "1,00,000.00"},  // rounds up to a lakh: grouped as one
      {123456.78, "1,23,456.78"},
      {17132733.92, "1,71,32,733.92"},
      {999999999.99, "99,99,99,999.99"},
      {1234567890.12, "1,23,45,67,890.12"},
      {-5, "-5.00"},
      {-1234.5, "-1,234.50"},
      {-123456.78, "-1,23,456.78"},
      {-17132733.92, "-1,71,32,733.92"},
      {-1234567890.12, "-1,23,45,67,890.12"},
  };
  // A directory of its own, since no server runs in this test.
  const auto dir = make_temp_dir("tarvelo-number-format");
  exports::Sheet sheet("Amounts", 2);
  int row = 6;
  // The amounts go in column 2, that is B, from row 6, one per row.
  for (const Case& c : cases) sheet.amount(row++, 2, c.value);
  const json book = read_workbook_in(dir, sheet._finalize());
  row = 6;
  for (const Case& c : cases) {
    const json amount = cell(book, "B" + std::to_string(row++));
    SCOPED_TRACE(amount["fmt"].dump());
    EXPECT_EQ(amount["t"], "n") << c.value;
    // The value read back equals the input exactly; only the shown text is rounded.
    EXPECT_EQ(amount["v"], c.value);
    EXPECT_EQ(amount["shown"], c.shown) << c.value;
  }
  std::filesystem::remove_all(dir);
}

// The simulator's sample company as a CA prints its workbooks: synced from
// Tally, its GSTIN and the firm's letterhead saved.
class PrintedWorkbooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The simulator's sample books on a fixed day; the server is given a port range whose start
    // and end are both the simulator's port, and the same fixed clock as the other suite.
    sim_ = new Simulator({"--sample", "--today", "2026-12-14"});
    const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
    server_ = new Server(std::map<std::string, std::string>{
        {"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", "2026-12-14T15:30:00"}});
    token_ = server_->login("admin", "quilp905");
    ASSERT_FALSE(token_.empty());
    // The tests need the synced company, so setup blocks until the first sync has ended.
    wait_for_first_sync();
    auto db = store::open_db(server_->db_path());
    // The first company row, which the sample sync created.
    company_ = store::query_one(db, "SELECT id FROM companies")["id"].get<int64_t>();
    // The GSTIN and the letterhead are written after the sync, and both appear in row 4 of the
    // workbooks.
    store::execute(db, "INSERT INTO company_profile (company_id, gstin) VALUES (?, '27AAACS1234F1Z5')", company_);
    store::execute(db,
                   "INSERT INTO firm_branding (firm_name, designation, registration_number, updated_at) "
                   "VALUES ('Mehta & Iyer', 'Chartered Accountants', 'FRN 012345W', '2026-12-01T10:00:00')");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete sim_;
    server_ = nullptr;
    sim_ = nullptr;
  }
  static void wait_for_first_sync() {
    // Up to 3000 polls 100 ms apart, about five minutes: first the log must say Tally was found,
    // then the sync status must answer and report it is no longer running.
    for (int i = 0; i < 3000; ++i) {
      if (server_->output().find("[TALLY] Found Tally on port") != std::string::npos) {
        auto r = server_->get("/api/sync/status", token_);
        if (r && r->status == 200 && !json::parse(r->body)["running"].get<bool>()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the first sync did not end:\n" << server_->output();
  }
  static std::string workbook(const std::string& report) {
    auto r = server_->get("/api/export/" + report + "?company_id=" + std::to_string(company_), token_);
    EXPECT_TRUE(r && r->status == 200) << report;
    // Empty bytes on failure, with the failure already recorded above.
    return r ? r->body : "";
  }

  static inline Simulator* sim_ = nullptr;
  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_ = 0;
};

TEST_F(PrintedWorkbooks, UnderTheTitleTheCompanyPeriodBasisAndFirm) {
  // The firm line joins name, designation and registration with middle dots.
  const std::string firm = "Mehta & Iyer · Chartered Accountants · Registration No. FRN 012345W";
  const json pl = read_workbook_in(server_->dir(), workbook("pl"));
  EXPECT_EQ(value(pl, 'A', 4), "GSTIN: 27AAACS1234F1Z5\nPeriod: 1 Apr - 14 Dec 2026\n"
                               "Compared with: FY 2025-26, full year\n" + firm);
  // Four lines at 15 each.
  EXPECT_EQ(pl["row4_height"], 60);
  const json bs = read_workbook_in(server_->dir(), workbook("bs"));
  EXPECT_EQ(value(bs, 'A', 4), "GSTIN: 27AAACS1234F1Z5\nAs at 14 Dec 2026\nCompared with: End of FY 2025-26\n" + firm);

  // The workbook's net profit shows exactly as the P&L page writes it.
  const int net = row_of(pl, "NET PROFIT / (LOSS)");
  ASSERT_GT(net, 0);
  const double profit = value(pl, 'B', net).get<double>();
  const std::string shown = cell(pl, "B" + std::to_string(net))["shown"].get<std::string>();
  EXPECT_EQ(shown, (profit < 0 ? "-" : "") + format::_fmt_indian_amt(profit));
  auto page = server_->get("/reports/pl?company_id=" + std::to_string(company_), token_);
  ASSERT_TRUE(page);
  const size_t row = page->body.find("data-row=\"net-profit\"");
  ASSERT_NE(row, std::string::npos);
  // The page writes a loss in parentheses without the minus: "-12,345.00" in the workbook becomes
  // "(12,345.00)" on the page.
  const std::string on_page = profit < 0 ? "(" + shown.substr(1) + ")" : shown;
  EXPECT_NE(page->body.find(on_page, row), std::string::npos) << on_page;
}

// LibreOffice prints the P&L and the balance sheet to PDF: every page carries
// the repeated heading and both the first and the last column.
TEST_F(PrintedWorkbooks, PrintedByLibreOfficeOnePageWide) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/soffice"))
      << "LibreOffice Calc is missing: scripts/install-deps installs libreoffice-calc-nogui";
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/pdfinfo")) << "poppler-utils is missing: scripts/install-deps installs it";
  const auto dir = server_->dir() / "print";
  std::filesystem::create_directories(dir);
  const auto run = [](const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
  };
  std::map<std::string, json> books;
  for (const char* report : {"pl", "bs"}) {
    const std::string bytes = workbook(report);
    std::ofstream(dir / (std::string(report) + ".xlsx"), std::ios::binary) << bytes;
    // Each workbook is also read back, for its orientation and its header row.
    books[report] = read_workbook_in(server_->dir(), bytes);
  }
  // A profile of its own, so no other LibreOffice on the machine interferes.
  const std::string converted =
      run("cd " + dir.string() + " && /usr/bin/soffice -env:UserInstallation=file://" + (dir / "profile").string() +
          " --headless --convert-to pdf --outdir " + dir.string() + " pl.xlsx bs.xlsx");
  for (const auto& [report, book] : books) {
    SCOPED_TRACE(report);
    const std::string pdf = (dir / (report + ".pdf")).string();
    ASSERT_TRUE(std::filesystem::exists(pdf)) << converted;
    const std::string info = run("/usr/bin/pdfinfo " + pdf);
    const size_t pages_at = info.find("Pages:");
    ASSERT_NE(pages_at, std::string::npos) << info;
    // "Pages:" is six characters, and stoi skips the spaces after it.
    const int pages = std::stoi(info.substr(pages_at + 6));
    // A4, turned as the workbook asks: "Page size: 595.304 x 841.89 pts (A4)".
    const size_t size_at = info.find("Page size:");
    ASSERT_NE(size_at, std::string::npos) << info;
    std::istringstream size(info.substr(size_at + 10));
    double width = 0, height = 0;
    std::string by, unit, paper;
    // Reads "595.304 x 841.89 pts (A4)" as width, "x", height, "pts" and "(A4)"; a landscape page
    // is wider than tall.
    size >> width >> by >> height >> unit >> paper;
    EXPECT_EQ(paper, "(A4)") << info;
    EXPECT_EQ(width > height, book["orientation"] == "landscape") << info;
    // Every page: the company, the first column's heading and the last column's.
    std::string last_header;
    // The last column with a text header in row 5, searched from A to Z.
    for (char column = 'A'; column <= 'Z'; ++column) {
      const json header = value(book, column, 5);
      if (header.is_string()) last_header = header.get<std::string>();
    }
    ASSERT_FALSE(last_header.empty());
    // Only its first word is sought, e.g. "Change" of "Change %".
    const std::string last_word = last_header.substr(0, last_header.find(' '));
    const std::string text = run("/usr/bin/pdftotext -layout " + pdf + " -");
    int page_count = 0;
    // pdftotext ends each page with a form feed; pages of blanks only are skipped.
    for (size_t begin = 0; begin < text.size();) {
      size_t end = text.find('\f', begin);
      if (end == std::string::npos) end = text.size();
      const std::string page = text.substr(begin, end - begin);
      begin = end + 1;
      if (page.find_first_not_of(" \n") == std::string::npos) continue;
      ++page_count;
      EXPECT_NE(page.find(value(book, 'A', 1).get<std::string>()), std::string::npos) << "page " << page_count;
      EXPECT_NE(page.find(value(book, 'A', 5).get<std::string>()), std::string::npos) << "page " << page_count;
      EXPECT_NE(page.find(last_word), std::string::npos) << "page " << page_count << ": " << page;
    }
    // The counted pages must be all the PDF has, so no page was without text.
    EXPECT_EQ(page_count, pages);
  }
}

}  // namespace
}  // namespace tarvelo::itest
