#include "web/render.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <ctemplate/template.h>
#include <ctemplate/template_dictionary_interface.h>
#include <ctemplate/template_emitter.h>
#include <ctemplate/template_modifiers.h>
#include <fmt/format.h>

#include "common/readable_time.hpp"
#include "format/indian.hpp"
#include "web/http.hpp"

namespace tarvelo::web {
namespace {

std::optional<double> number_of(const char* in, size_t length) {
  std::string text(in, length);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

class AmountModifier : public ctemplate::TemplateModifier {
 public:
  enum class Kind { kShort, kFull, kAbs, kFixed1, kFixed2, kSide, kDebit, kCredit };
  explicit AmountModifier(Kind kind) : kind_(kind) {}

  void Modify(const char* in, size_t length, const ctemplate::PerExpandData*, ctemplate::ExpandEmitter* out,
              const std::string&) const override {
    auto value = number_of(in, length);
    std::string text;
    switch (kind_) {
      case Kind::kShort:
        text = format::format_indian(value);
        break;
      case Kind::kFull:
        text = format::format_indian_full(value);
        break;
      case Kind::kAbs:
        text = value ? fmt::format("{}", std::fabs(*value)) : "0";
        break;
      case Kind::kFixed1:
        text = fmt::format("{:.1f}", value.value_or(0.0));
        break;
      case Kind::kFixed2:
        text = fmt::format("{:.2f}", value.value_or(0.0));
        break;
      case Kind::kSide:
        // Stored sign: a debit is negative, a credit positive.
        text = !value || *value == 0 ? "" : (*value < 0 ? "Dr" : "Cr");
        break;
      case Kind::kDebit:
        text = value && *value < 0 ? format::format_indian_full(-*value) : "";
        break;
      case Kind::kCredit:
        text = value && *value > 0 ? format::format_indian_full(*value) : "";
        break;
    }
    out->Emit(text);
  }

 private:
  Kind kind_;
};

bool truthy(const json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  if (value.is_number_float()) return value.get<double>() != 0.0;
  return value.get<int64_t>() != 0;
}

std::string scalar_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_null() || value.is_object() || value.is_array()) return "";
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d)) return "0";
    return fmt::format("{}", d);
  }
  return value.dump();
}

// JSON for scripts: "<" is written as \u003c so the text can never close a tag.
std::string script_json(const json& value) {
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (c == '<') safe += "\\u003c";
    else safe.push_back(c);
  }
  return safe;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

const std::pair<std::string_view, const char*> kIncludes[] = {{"PAGE_HEAD", "partials/head.html"},
                                                              {"PAGE_FOOT", "partials/foot.html"},
                                                              {"PERIOD_FORM", "partials/period_form.html"},
                                                              {"INSIGHTS", "partials/insights.html"},
                                                              {"DOWNLOADS", "partials/downloads.html"},
                                                              {"PAGER", "partials/pager.html"},
                                                              {"FINDING_GROUPS", "partials/finding_groups.html"}};
constexpr std::string_view kDownloads = "DOWNLOADS";

class Scope;

// Texts and records made while one page is expanded; they live until the
// page is written, so the engine may keep pointers into them.
struct Scratch {
  std::deque<std::string> texts;
  std::deque<json> records;
  const Scope* downloads = nullptr;  // what {{>DOWNLOADS}} sees: the `downloads` key alone
};

// The page context seen through CTemplate's dictionary interface.
//
// A Scope is one section the template has opened: the page itself, an object
// ({{#company}}), a list element ({{#ledgers}}) or a shown flag
// ({{#is_date_filtered}}). A name is looked up in the innermost open scope
// first and then outwards through every scope the template opened around it.
// So inside a row, a section opened on a page key (the period flag, the
// company) still reads the row's own values. (CTemplate's own dictionaries
// chain a section to the dictionary that holds it, which loses the row.)
class Scope final : public ctemplate::TemplateDictionaryInterface {
 public:
  Scope(Scratch* scratch, const Scope* outer, const json* fields, const json* element = nullptr, int index = 0)
      : scratch_(scratch), outer_(outer), fields_(fields), element_(element), index_(index) {}

 protected:
  ctemplate::TemplateString GetValue(const ctemplate::TemplateString& variable) const override {
    std::string_view name(variable.data(), variable.size());
    Found found = find(name);
    switch (found.kind) {
      case Kind::kValue:
        if (found.value->is_string()) {
          const auto& text = found.value->get_ref<const std::string&>();
          return ctemplate::TemplateString(text.data(), text.size());
        }
        return keep(scalar_text(*found.value));
      case Kind::kIndex:
        return keep(std::to_string(found.index));
      case Kind::kScriptJson:
        return keep(script_json(*found.value));
      default:
        return ctemplate::TemplateString("", 0);
    }
  }

  bool IsHiddenSection(const ctemplate::TemplateString& name) const override {
    return !shown(find(std::string_view(name.data(), name.size())));
  }
  bool IsUnhiddenSection(const ctemplate::TemplateString& name) const override { return !IsHiddenSection(name); }

  Iterator* CreateSectionIterator(const ctemplate::TemplateString& name) const override;

  // The shared page parts see the page's own context wherever they are
  // included ({{>DOWNLOADS}} only the `downloads` key).
  bool IsHiddenTemplate(const ctemplate::TemplateString& name) const override {
    return include_file(std::string_view(name.data(), name.size())) == nullptr;
  }
  const char* GetIncludeTemplateName(const ctemplate::TemplateString& name, int) const override {
    return include_file(std::string_view(name.data(), name.size()));
  }
  Iterator* CreateTemplateIterator(const ctemplate::TemplateString&) const override;

  void DumpToString(std::string* out, int level) const override {
    out->append(std::string(level * ctemplate::kIndent, ' '));
    out->append(fields_ ? fields_->dump() : element_ ? element_->dump() : "(shown section)");
    out->push_back('\n');
  }

 private:
  enum class Kind { kNone, kValue, kIndex, kFlag, kScriptJson, kItems };
  struct Found {
    Kind kind = Kind::kNone;
    const json* value = nullptr;
    bool flag = false;
    int index = 0;
  };

  class Rows;

  static const char* include_file(std::string_view name) {
    for (const auto& [include, file] : kIncludes) {
      if (include == name) return file;
    }
    return nullptr;
  }

  static bool shown(const Found& found) {
    switch (found.kind) {
      case Kind::kValue:
        return truthy(*found.value);
      case Kind::kIndex:
        return true;
      case Kind::kFlag:
        return found.flag;
      case Kind::kScriptJson:
        return true;
      case Kind::kItems:
        for (const auto& [member, value] : found.value->items()) {
          if (!value.is_object() && !value.is_array()) return true;
        }
        return false;
      case Kind::kNone:
        break;
    }
    return false;
  }

  const Scope& page() const { return outer_ ? outer_->page() : *this; }

  ctemplate::TemplateString keep(std::string text) const {
    const std::string& kept = scratch_->texts.emplace_back(std::move(text));
    return ctemplate::TemplateString(kept.data(), kept.size());
  }

  // A value held by this scope itself: a field, or "value" / "index" of a
  // list element.
  const json* own(std::string_view name) const {
    if (fields_) {
      auto it = fields_->find(std::string(name));
      if (it != fields_->end()) return &*it;
    }
    if (element_ && name == "value") return element_;
    return nullptr;
  }

  // What `name` means in this scope alone: the value itself; no_X (X is
  // false, zero, empty or null); has_X (X is a non-empty list); and on the
  // page, X_json (a list or object as JSON for scripts) and X_items (an
  // object's plain members as rows of item_key and item_value).
  Found find_here(std::string_view name) const {
    if (const json* value = own(name)) return {Kind::kValue, value};
    if (index_ > 0 && name == "index") return {Kind::kIndex, nullptr, false, index_};
    if (starts_with(name, "no_")) {
      if (const json* value = own(name.substr(3))) return {Kind::kFlag, value, !truthy(*value)};
    }
    if (starts_with(name, "has_")) {
      if (const json* value = own(name.substr(4))) return {Kind::kFlag, value, value->is_array() && !value->empty()};
    }
    if (!outer_ && ends_with(name, "_json")) {
      const json* value = own(name.substr(0, name.size() - 5));
      if (value && (value->is_object() || value->is_array())) return {Kind::kScriptJson, value};
    }
    if (!outer_ && ends_with(name, "_items")) {
      const json* value = own(name.substr(0, name.size() - 6));
      if (value && value->is_object()) return {Kind::kItems, value};
    }
    return {};
  }

  Found find(std::string_view name) const {
    for (const Scope* scope = this; scope; scope = scope->outer_) {
      Found found = scope->find_here(name);
      if (found.kind != Kind::kNone) return found;
    }
    return {};
  }

  Scratch* scratch_;
  const Scope* outer_;
  const json* fields_;
  const json* element_;
  int index_;
};

// The sections of one {{#name}}: scopes made for it, or the page scope for
// an include.
class Scope::Rows final : public Iterator {
 public:
  void add(Scratch* scratch, const Scope* outer, const json* fields, const json* element = nullptr, int index = 0) {
    order_.push_back(&owned_.emplace_back(scratch, outer, fields, element, index));
  }
  void add_existing(const Scope* scope) { order_.push_back(scope); }
  bool HasNext() const override { return next_ < order_.size(); }
  const TemplateDictionaryInterface& Next() override { return *order_[next_++]; }

 private:
  std::deque<Scope> owned_;
  std::vector<const Scope*> order_;
  size_t next_ = 0;
};

ctemplate::TemplateDictionaryInterface::Iterator* Scope::CreateSectionIterator(const ctemplate::TemplateString& name) const {
  auto* rows = new Rows;
  Found found = find(std::string_view(name.data(), name.size()));
  if (found.kind == Kind::kValue && found.value->is_object() && !found.value->empty()) {
    rows->add(scratch_, this, found.value);
  } else if (found.kind == Kind::kValue && found.value->is_array()) {
    int index = 1;
    for (const json& element : *found.value) {
      if (element.is_object()) rows->add(scratch_, this, &element, nullptr, index++);
      else rows->add(scratch_, this, nullptr, &element, index++);
    }
  } else if (found.kind == Kind::kItems) {
    // A map carried along as hidden form fields: one row per plain member.
    for (const auto& [member, value] : found.value->items()) {
      if (value.is_object() || value.is_array()) continue;
      json& item = scratch_->records.emplace_back(json{{"item_key", member}, {"item_value", scalar_text(value)}});
      rows->add(scratch_, this, &item);
    }
  }
  // No rows: the engine expands a shown flag with this scope itself.
  return rows;
}

ctemplate::TemplateDictionaryInterface::Iterator* Scope::CreateTemplateIterator(const ctemplate::TemplateString& name) const {
  auto* rows = new Rows;
  const bool downloads = std::string_view(name.data(), name.size()) == kDownloads && scratch_->downloads;
  rows->add_existing(downloads ? scratch_->downloads : &page());
  return rows;
}

// The unit after a figure: a word ("days") is set off by a space, a sign
// ("%", "x") follows the figure directly: "61 days", "12.8%", "1.52x".
class UnitModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char* in, size_t length, const ctemplate::PerExpandData*, ctemplate::ExpandEmitter* out,
              const std::string&) const override {
    if (length > 1 && std::isalpha(static_cast<unsigned char>(in[0]))) out->Emit(" ");
    out->Emit(in, length);
  }
};

// Percent-encodes a value for a link: once for a query value or a path
// segment, twice for a path segment the route decodes once more (ledger names
// may hold "/", which must survive the server's own decoding).
class UrlModifier : public ctemplate::TemplateModifier {
 public:
  explicit UrlModifier(int times) : times_(times) {}
  void Modify(const char* in, size_t length, const ctemplate::PerExpandData*, ctemplate::ExpandEmitter* out,
              const std::string&) const override {
    std::string text(in, length);
    for (int i = 0; i < times_; ++i) text = url_encode(text);
    out->Emit(text);
  }

 private:
  int times_;
};

// Stored dates and times as people read them: "14 Dec 2026, 3:16 pm".
class WhenModifier : public ctemplate::TemplateModifier {
 public:
  void Modify(const char* in, size_t length, const ctemplate::PerExpandData*, ctemplate::ExpandEmitter* out,
              const std::string&) const override {
    out->Emit(readable_time(std::string_view(in, length)));
  }
};

std::once_flag g_init_once;

}  // namespace

void init_templates(const std::string& templates_dir) {
  std::call_once(g_init_once, [] {
    static AmountModifier short_form(AmountModifier::Kind::kShort);
    static AmountModifier full_form(AmountModifier::Kind::kFull);
    static AmountModifier absolute(AmountModifier::Kind::kAbs);
    static AmountModifier fixed1(AmountModifier::Kind::kFixed1);
    static AmountModifier fixed2(AmountModifier::Kind::kFixed2);
    static AmountModifier side(AmountModifier::Kind::kSide);
    static AmountModifier debit(AmountModifier::Kind::kDebit);
    static AmountModifier credit(AmountModifier::Kind::kCredit);
    ctemplate::AddModifier("x-inr", &short_form);
    ctemplate::AddModifier("x-inr-full", &full_form);
    ctemplate::AddModifier("x-abs", &absolute);
    ctemplate::AddModifier("x-fixed1", &fixed1);
    ctemplate::AddModifier("x-fixed2", &fixed2);
    ctemplate::AddModifier("x-drcr", &side);
    ctemplate::AddModifier("x-debit", &debit);
    ctemplate::AddModifier("x-credit", &credit);
    static UrlModifier url_once(1);
    static UrlModifier url_twice(2);
    ctemplate::AddModifier("x-url", &url_once);
    ctemplate::AddModifier("x-url2", &url_twice);
    static UnitModifier unit;
    ctemplate::AddModifier("x-unit", &unit);
    static WhenModifier when;
    ctemplate::AddModifier("x-when", &when);
  });
  ctemplate::mutable_default_template_cache()->SetTemplateRootDirectory(templates_dir);
}

std::string render(const std::string& template_name, const json& context) {
  Scratch scratch;
  Scope page(&scratch, nullptr, context.is_object() ? &context : nullptr);
  // The report pages' download links need only their own key.
  const json downloads = context.is_object() && context.contains("downloads")
                             ? json{{"downloads", context["downloads"]}}
                             : json::object();
  Scope downloads_page(&scratch, nullptr, &downloads);
  scratch.downloads = &downloads_page;
  std::string output;
  if (!ctemplate::ExpandTemplate(template_name, ctemplate::DO_NOT_STRIP, &page, &output)) {
    throw std::runtime_error("template could not be rendered: " + template_name);
  }
  return output;
}

}  // namespace tarvelo::web
