#pragma once
// Answering one question of the query bar: translate it, pick the intent, run
// the intent's handler and wrap its result in the reply envelope.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "query/scope.hpp"

namespace tarvelo::query {

using json = nlohmann::ordered_json;

// The reply envelope: ok, intent ("unknown", "disambiguate" or a handler's
// intent), lang, scope ("all" / "single"), tokens, answer, and the handler's
// data, link, redirect, candidates, copyable. A blank question gives
// {"ok": false, "error": "empty_query"}. Questions that are not understood
// get ordinary "unknown" replies and a line in the unknown-question log.
// Store errors are not caught.
json process_query(int64_t company_id, const std::string& question, const Scope& scope = std::nullopt);

}  // namespace tarvelo::query
