#pragma once
// One worksheet of a download workbook in the house style, and the steps
// every report layout shares: the heading (_setup_sheet), the column widths
// (_auto_width) and the finishing settings and serialisation (_finalize).
//
// Rows and columns are counted from 1, as the layouts are written.
//
// libxlsxwriter writes a workbook only to a named file, so each Sheet owns a
// private temporary file (mode 0600, a unique name in the temporary folder)
// that it deletes when it is destroyed, whatever happened before. Not shared
// between threads; each request builds its own.
//
// The workbook is written in libxlsxwriter's constant-memory mode: a row is
// flushed to disk when a later row is begun, so rows must be written top to
// bottom (cells of the current row in any order). Writing to an earlier row,
// or merging cells over more than one row, throws std::runtime_error.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tarvelo::exports {

// The house style, Calibri throughout.
enum class Font {
  kNormal,       // 11 pt
  kBold,         // bold 11 pt
  kTitle,        // bold 14 pt, 1B2A4A
  kSubtitle,     // 11 pt, 666666
  kHeader,       // bold 11 pt, white
  kReportTitle,  // bold 12 pt, 333333
  kGrandTotal,   // bold 12 pt, 1B2A4A
  kNote,         // 10 pt, 666666
  kRed,          // 11 pt, CC0000
  kGreen,        // 11 pt, 008800
};
enum class Fill { kNone, kHeader /*1B2A4A*/, kHighlight /*E8F0FE*/, kTotal /*F0F4F8*/, kGrandTotal /*D4E6F1*/ };
enum class Rule {
  kNone,
  kThin,     // thin bottom, D0D0D0
  kBottom,   // medium bottom, 1B2A4A
  kDouble,   // double top and bottom, 1B2A4A
  kHeading,  // medium top and bottom, 1B2A4A
};
enum class Cell {
  kText,
  kRight,    // text aligned right (change texts)
  kCentre,   // text centred (units)
  kAmount,   // grouped in lakhs and crores (format::indian_number_format), aligned right
  kHeading,  // centred both ways, wrapped (the column headers)
  kWrapped,  // text wrapped at its line feeds, from the top (the lines under the title)
};

struct Style {
  Font font = Font::kNormal;
  Fill fill = Fill::kNone;
  Rule rule = Rule::kNone;
  Cell cell = Cell::kText;
  auto operator<=>(const Style&) const = default;
};

// Longest text per column, for _auto_width: a text counts its characters (a
// text of several lines its longest line), a number the characters it shows
// (grouped in lakhs and crores, two decimals, "-" before a negative); 0 and
// empty text are skipped. A column's width is that length + 3, clamped to
// [10, 45].
class ColumnWidths {
 public:
  void note_text(int column, std::string_view text);
  void note_number(int column, double value);
  // The width of a column (10 for a column with nothing noted).
  double width(int column, double min_width = 10, double max_width = 45) const;

 private:
  std::map<int, size_t> longest_;
};

class Sheet {
 public:
  // A workbook with one worksheet named `sheet_name`, laid out over `columns`
  // columns. Throws std::runtime_error when the temporary file or the
  // workbook cannot be made.
  Sheet(const std::string& sheet_name, int columns);
  ~Sheet();
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  int columns() const { return columns_; }

  // Rows 1 to 5: company name, report title, "Generated: {time}" (each
  // merged across the columns); row 4 the lines under the title (`lines`,
  // separated by line feeds: the company's GSTIN, the period, the comparison's
  // basis, the firm's letterhead) in one merged, wrapped cell a line high per
  // line, or empty without lines; the column headers, 28 points high. The
  // heading's texts count for column A's width. Returns 6.
  int _setup_sheet(std::string_view company_name, std::string_view report_title,
                   const std::vector<std::string>& headers, std::string_view lines = {});

  // Text goes in only as text: "=SUM(A1)" stays a string.
  void text(int row, int column, std::string_view value, Style style = {});
  // An amount cell (format::_write_indian_number) in the row's style; the
  // style's cell kind is made kAmount.
  void amount(int row, int column, std::optional<double> value, Style style = {});
  // Gives every cell of the row the style (before its values are written).
  void paint_row(int row, Style style);
  // Merges the row's cells first..last holding one text.
  void merge(int row, int first_column, int last_column, std::string_view value, Style style);

  // Column widths from the written cells.
  void _auto_width(double min_width = 10, double max_width = 45);
  // Freezes the panes at A6, sets the widths, A4 paper with rows 1-5 repeated
  // on every printed page and the printout centred horizontally, fitted to
  // one page wide (as many pages tall as it takes), in landscape when the
  // columns are wider than a portrait page's printable width; then closes
  // the workbook and returns its bytes. Throws std::runtime_error when
  // libxlsxwriter reports a failure. Call once.
  std::string _finalize();

 private:
  lxw_format* format(Style style, const std::string& number_format = {});
  // True when the columns at their widths are wider than an A4 portrait
  // page's printable width at full size.
  bool wider_than_portrait() const;

  std::string path_;
  std::string row_folder_;  // where libxlsxwriter keeps the rows written so far
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* worksheet_ = nullptr;
  int columns_;
  // One format per mix of style and number format, made once per workbook.
  std::map<std::pair<Style, std::string>, lxw_format*> formats_;
  ColumnWidths widths_;
};

}  // namespace tarvelo::exports
