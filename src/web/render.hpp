#pragma once
// Page rendering with Google CTemplate.
//
// A page is rendered from a template file (named by its path under
// TEMPLATES_DIR, e.g. "reports/pl.html") and a JSON context. Every template
// starts with {{%AUTOESCAPE context="HTML"}}, so each value is escaped for the
// place it lands in. The context maps onto the template dictionary like this:
//
//   text, number        {{key}}                       (numbers in full precision)
//   true / non-empty    {{#key}}...{{/key}} is shown
//   false, null, empty  {{#no_key}}...{{/no_key}} is shown instead
//   object              {{#key}}{{field}}{{/key}}
//   list                {{#key}}...{{/key}} once per element; an element that
//                       is not an object is {{value}}; {{index}} counts from 1;
//                       a non-empty list also shows {{#has_key}}...{{/has_key}} once
//   top-level list/object  also {{key_json}}: the value as JSON text, for
//                       charts (put it in a data- attribute; escaping keeps it safe)
//   top-level object    also {{#key_items}}{{item_key}}={{item_value}}{{/key_items}}
//
// A name is looked up in the innermost section the template has opened, then
// outwards through the sections around it, up to the page's context. So a
// section opened inside a row on a page key ({{#is_date_filtered}},
// {{#search}}, {{#company}}) still reads the row's values, and a flag section
// inside {{#company}} still reads the company's {{id}}. A row's own key hides
// a page key of the same name.
//
// Amount modifiers: {{x:x-inr}} (format_indian), {{x:x-inr-full}}
// (format_indian_full), {{x:x-abs}}, {{x:x-fixed1}}, {{x:x-fixed2}}.
// {{x:x-drcr}} names the side of a signed stored amount: "Dr" below zero,
// "Cr" above, nothing for 0 (so {{x:x-abs:x-inr-full}} {{x:x-drcr}} reads
// "1,250.00 Dr"); {{x:x-debit}} / {{x:x-credit}} write the full amount only
// on its own side (a debit column and a credit column), else nothing.
// {{unit:x-unit}} writes a unit after a figure: a word with a space before it
// (" days"), a sign as it is ("%", "x").
// Link modifiers: {{x:x-url}} percent-encodes a query value or path segment;
// {{x:x-url2}} encodes twice, for the ledger detail path, which is decoded
// once more by its route so that a "/" in a ledger name survives.
// Page templates include {{>PAGE_HEAD}} and {{>PAGE_FOOT}}, and where they need
// them {{>PERIOD_FORM}} (the period form: form_action, extra_params and the
// period keys) and {{>INSIGHTS}} (the `insights` list of findings); each
// sees the page's own context wherever it is included. {{>DOWNLOADS}} writes a
// report's Excel and CSV links from its `downloads` key alone (see
// exports::download_links). {{>PAGER}} writes the page links of a long list
// from its `pager` key (see web/paging.hpp); {{>FINDING_GROUPS}} the findings
// of a GST check grouped by kind (gst/finding_groups.hpp).
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::web {

using json = nlohmann::ordered_json;

// Registers the template modifiers and sets the template folder. Call once
// before the first render.
void init_templates(const std::string& templates_dir);

// Renders a template with the context. Throws std::runtime_error when the
// template is missing or does not parse.
std::string render(const std::string& template_name, const json& context);

}  // namespace tarvelo::web
