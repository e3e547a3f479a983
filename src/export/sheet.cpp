#include "export/sheet.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <xlsxwriter.h>

#include "common/clock.hpp"
#include "export/cells.hpp"
#include "format/indian.hpp"
#include "platform/files.hpp"

namespace tarvelo::exports {
namespace {

constexpr lxw_color_t kNavy = 0x1B2A4A;

// One line of 11-point text, in points: the lines under the title.
constexpr double kLineHeight = 15;

// A4 portrait, 8.27 inches, less the default margins of 0.7 inch each side, at
// 96 pixels to the inch.
constexpr double kPortraitPrintablePixels = (8.27 - 2 * 0.7) * 96;

// The pixels a column of `width` characters takes in Calibri 11: 7 per
// character and 5 of padding.
double column_pixels(double width) { return 7 * width + 5; }

// A new private file for the workbook: its name is unique to this request.
std::string make_private_file() {
  try {
    return platform::make_private_temp_file("tarvelo-export-", ".xlsx");
  } catch (const std::runtime_error&) {
    throw std::runtime_error("could not create a temporary file for the workbook");
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error("could not read the finished workbook");
  return std::move(bytes).str();
}

void set_font(lxw_format* f, Font font) {
  struct FontSpec {
    bool bold;
    double size;
    lxw_color_t colour;  // 0: the default (black)
  };
  static const std::map<Font, FontSpec> kFonts = {
      {Font::kNormal, {false, 11, 0}},         {Font::kBold, {true, 11, 0}},
      {Font::kTitle, {true, 14, kNavy}},       {Font::kSubtitle, {false, 11, 0x666666}},
      {Font::kHeader, {true, 11, 0xFFFFFF}},   {Font::kReportTitle, {true, 12, 0x333333}},
      {Font::kGrandTotal, {true, 12, kNavy}},  {Font::kNote, {false, 10, 0x666666}},
      {Font::kRed, {false, 11, 0xCC0000}},     {Font::kGreen, {false, 11, 0x008800}},
  };
  const FontSpec& spec = kFonts.at(font);
  format_set_font_name(f, "Calibri");
  format_set_font_size(f, spec.size);
  if (spec.bold) format_set_bold(f);
  if (spec.colour != 0) format_set_font_color(f, spec.colour);
}

void set_fill(lxw_format* f, Fill fill) {
  static const std::map<Fill, lxw_color_t> kFills = {{Fill::kHeader, kNavy},
                                                     {Fill::kHighlight, 0xE8F0FE},
                                                     {Fill::kTotal, 0xF0F4F8},
                                                     {Fill::kGrandTotal, 0xD4E6F1}};
  if (fill == Fill::kNone) return;
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, kFills.at(fill));
}

void set_rule(lxw_format* f, Rule rule) {
  switch (rule) {
    case Rule::kNone: break;
    case Rule::kThin:
      format_set_bottom(f, LXW_BORDER_THIN);
      format_set_bottom_color(f, 0xD0D0D0);
      break;
    case Rule::kBottom:
      format_set_bottom(f, LXW_BORDER_MEDIUM);
      format_set_bottom_color(f, kNavy);
      break;
    case Rule::kDouble:
    case Rule::kHeading: {
      const uint8_t line = rule == Rule::kDouble ? LXW_BORDER_DOUBLE : LXW_BORDER_MEDIUM;
      format_set_top(f, line);
      format_set_top_color(f, kNavy);
      format_set_bottom(f, line);
      format_set_bottom_color(f, kNavy);
      break;
    }
  }
}

void set_cell(lxw_format* f, Cell cell) {
  switch (cell) {
    case Cell::kText: break;
    case Cell::kRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
    case Cell::kCentre: format_set_align(f, LXW_ALIGN_CENTER); break;
    case Cell::kAmount:
      // The number format is the amount's own (Sheet::format).
      format_set_align(f, LXW_ALIGN_RIGHT);
      break;
    case Cell::kHeading:
      format_set_align(f, LXW_ALIGN_CENTER);
      format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
      format_set_text_wrap(f);
      break;
    case Cell::kWrapped:
      format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
      format_set_text_wrap(f);
      break;
  }
}

void check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

}  // namespace

void ColumnWidths::note_text(int column, std::string_view text) {
  if (text.empty()) return;
  size_t& longest = longest_[column];
  for (size_t begin = 0; begin <= text.size();) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    longest = std::max(longest, character_count(text.substr(begin, end - begin)));
    begin = end + 1;
  }
}

void ColumnWidths::note_number(int column, double value) {
  if (value == 0) return;
  size_t& longest = longest_[column];
  // As the cell shows it: the grouping's commas take room too.
  longest = std::max(longest, format::_fmt_indian_amt(value).size() + (value < 0 ? 1 : 0));
}

double ColumnWidths::width(int column, double min_width, double max_width) const {
  auto it = longest_.find(column);
  const double wanted = it == longest_.end() ? 0 : static_cast<double>(it->second) + 3;
  return std::clamp(wanted, min_width, max_width);
}

Sheet::Sheet(const std::string& sheet_name, int columns)
    : path_(make_private_file()), row_folder_(std::filesystem::temp_directory_path().string()), columns_(columns) {
  // Constant memory: each finished row goes to a temporary file as soon as
  // the next row is begun, so a workbook of 100,000 ledgers holds one row in
  // memory, not 600,000 cells. The price: rows are written in order, top to
  // bottom (a write above the current row is refused, and check() says so),
  // and merges stay within one row.
  // Its row file goes where the workbook's own file is (TMPDIR), not to /tmp.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = row_folder_.data();
  workbook_ = workbook_new_opt(path_.c_str(), &options);
  if (workbook_ == nullptr) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    throw std::runtime_error("could not start a workbook");
  }
  worksheet_ = workbook_add_worksheet(workbook_, sheet_name.c_str());
  if (worksheet_ == nullptr) {
    lxw_workbook_free(workbook_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    throw std::runtime_error("could not add the worksheet");
  }
}

Sheet::~Sheet() {
  if (workbook_ != nullptr) lxw_workbook_free(workbook_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

lxw_format* Sheet::format(Style style, const std::string& number_format) {
  auto [it, added] = formats_.try_emplace(std::pair{style, number_format}, nullptr);
  if (added) {
    lxw_format* f = workbook_add_format(workbook_);
    set_font(f, style.font);
    set_fill(f, style.fill);
    set_rule(f, style.rule);
    set_cell(f, style.cell);
    if (!number_format.empty()) format_set_num_format(f, number_format.c_str());
    it->second = f;
  }
  return it->second;
}

int Sheet::_setup_sheet(std::string_view company_name, std::string_view report_title,
                        const std::vector<std::string>& headers, std::string_view lines) {
  merge(1, 1, columns_, company_name, {.font = Font::kTitle});
  merge(2, 1, columns_, report_title, {.font = Font::kReportTitle});
  merge(3, 1, columns_, "Generated: " + generated_stamp(clock::now()), {.font = Font::kSubtitle});
  if (!lines.empty()) {
    merge(4, 1, columns_, lines, {.font = Font::kSubtitle, .cell = Cell::kWrapped});
    const auto count = static_cast<double>(std::count(lines.begin(), lines.end(), '\n') + 1);
    check(worksheet_set_row(worksheet_, 3, kLineHeight * count, nullptr), "row height");
  }
  const Style heading{.font = Font::kHeader, .fill = Fill::kHeader, .rule = Rule::kHeading, .cell = Cell::kHeading};
  check(worksheet_set_row(worksheet_, 4, 28, nullptr), "row height");
  for (size_t i = 0; i < headers.size(); ++i) text(5, static_cast<int>(i) + 1, headers[i], heading);
  return 6;
}

void Sheet::text(int row, int column, std::string_view value, Style style) {
  const std::string owned(value);
  check(worksheet_write_string(worksheet_, row - 1, column - 1, owned.c_str(), format(style)), "text cell");
  widths_.note_text(column, value);
}

void Sheet::amount(int row, int column, std::optional<double> value, Style style) {
  style.cell = Cell::kAmount;
  lxw_format* f = format(style, format::indian_number_format(value.value_or(0)));
  check(static_cast<lxw_error>(format::_write_indian_number(workbook_, worksheet_, row, column, value, f)),
        "amount cell");
  if (value) widths_.note_number(column, *value);
}

void Sheet::paint_row(int row, Style style) {
  for (int column = 1; column <= columns_; ++column) {
    check(worksheet_write_blank(worksheet_, row - 1, column - 1, format(style)), "blank cell");
  }
}

void Sheet::merge(int row, int first_column, int last_column, std::string_view value, Style style) {
  const std::string owned(value);
  check(worksheet_merge_range(worksheet_, row - 1, first_column - 1, row - 1, last_column - 1, owned.c_str(),
                              format(style)),
        "merged cells");
  // A merged text counts for the merge's first column.
  widths_.note_text(first_column, value);
}

void Sheet::_auto_width(double min_width, double max_width) {
  for (int column = 1; column <= columns_; ++column) {
    check(worksheet_set_column(worksheet_, column - 1, column - 1, widths_.width(column, min_width, max_width),
                               nullptr),
          "column width");
  }
}

bool Sheet::wider_than_portrait() const {
  double pixels = 0;
  for (int column = 1; column <= columns_; ++column) pixels += column_pixels(widths_.width(column));
  return pixels > kPortraitPrintablePixels;
}

std::string Sheet::_finalize() {
  worksheet_freeze_panes(worksheet_, 5, 0);
  _auto_width();
  worksheet_set_paper(worksheet_, 9);  // A4
  check(worksheet_repeat_rows(worksheet_, 0, 4), "repeated rows");
  worksheet_center_horizontally(worksheet_);
  // Every column on one page width, as many pages tall as the rows take.
  worksheet_fit_to_pages(worksheet_, 1, 0);
  if (wider_than_portrait()) worksheet_set_landscape(worksheet_);
  // workbook_close frees the workbook whatever it returns.
  lxw_workbook* workbook = workbook_;
  workbook_ = nullptr;
  check(workbook_close(workbook), "workbook could not be written");
  return read_file(path_);
}

}  // namespace tarvelo::exports
