#include "web/render.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <ctemplate/template.h>
#include <ctemplate/template_emitter.h>
#include <ctemplate/template_modifiers.h>
#include <fmt/format.h>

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
  if (value.is_null()) return "";
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d)) return "0";
    return fmt::format("{}", d);
  }
  return value.dump();
}

void fill(ctemplate::TemplateDictionary* dict, const json& object, bool top_level);

void set(ctemplate::TemplateDictionary* dict, const std::string& key, const json& value, bool top_level) {
  if (!truthy(value)) dict->ShowSection("no_" + key);
  if (value.is_object()) {
    if (!value.empty()) fill(dict->AddSectionDictionary(key), value, false);
    if (top_level) {
      // Members as a list, for forms that carry a map along as hidden fields.
      for (const auto& [member, member_value] : value.items()) {
        if (member_value.is_object() || member_value.is_array()) continue;
        auto* item = dict->AddSectionDictionary(key + "_items");
        item->SetValue("item_key", member);
        item->SetValue("item_value", scalar_text(member_value));
      }
    }
  } else if (value.is_array()) {
    if (!value.empty()) dict->ShowSection("has_" + key);
    int index = 1;
    for (const json& element : value) {
      auto* section = dict->AddSectionDictionary(key);
      section->SetIntValue("index", index++);
      if (element.is_object()) {
        fill(section, element, false);
      } else {
        set(section, "value", element, false);
      }
    }
  } else {
    dict->SetValue(key, scalar_text(value));
    if (truthy(value)) dict->ShowSection(key);
  }
  if (top_level && (value.is_object() || value.is_array())) {
    // JSON for scripts: "<" is written as \u003c so the text can never close a tag.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (char c : text) {
      if (c == '<') safe += "\\u003c";
      else safe.push_back(c);
    }
    dict->SetValue(key + "_json", safe);
  }
}

void fill(ctemplate::TemplateDictionary* dict, const json& object, bool top_level) {
  for (const auto& [key, value] : object.items()) set(dict, key, value, top_level);
}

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
  });
  ctemplate::mutable_default_template_cache()->SetTemplateRootDirectory(templates_dir);
}

std::string render(const std::string& template_name, const json& context) {
  ctemplate::TemplateDictionary dict(template_name);
  fill(&dict, context, true);
  // Shared page parts; each receives the whole context.
  static const std::pair<const char*, const char*> kIncludes[] = {{"PAGE_HEAD", "partials/head.html"},
                                                                  {"PAGE_FOOT", "partials/foot.html"},
                                                                  {"PERIOD_FORM", "partials/period_form.html"},
                                                                  {"INSIGHTS", "partials/insights.html"}};
  for (const auto& [name, file] : kIncludes) {
    auto* part = dict.AddIncludeDictionary(name);
    part->SetFilename(file);
    fill(part, context, true);
  }
  // The report pages' download links ({{>DOWNLOADS}}) need only their own key.
  auto* downloads = dict.AddIncludeDictionary("DOWNLOADS");
  downloads->SetFilename("partials/downloads.html");
  if (context.is_object() && context.contains("downloads")) fill(downloads, json{{"downloads", context["downloads"]}}, true);
  std::string output;
  if (!ctemplate::ExpandTemplate(template_name, ctemplate::DO_NOT_STRIP, &dict, &output)) {
    throw std::runtime_error("template could not be rendered: " + template_name);
  }
  return output;
}

}  // namespace tarvelo::web
