/*
 * Helpers that read a Scope: the company ids to add over, and the name labels put before
 * per-company lines. Without a scope they fall back to the single company id. With one, the
 * scope's order is kept and the passed id serves only as the lookup key.
 */
#include "query/scope.hpp"

namespace tarvelo::query {

std::vector<int64_t> _scope_ids(int64_t company_id, const Scope& scope) {
  if (!scope) return {company_id};
  std::vector<int64_t> ids;
  ids.reserve(scope->size());
  for (const auto& company : *scope) ids.push_back(company.id);
  return ids;
}

std::optional<std::string> scope_company_name(int64_t company_id, const Scope& scope) {
  if (!scope) return std::nullopt;
  for (const auto& company : *scope) {
    if (company.id == company_id) return company.name;
  }
  return std::nullopt;
}

// At least two companies are needed, so a single-company answer carries no prefix.
std::string _firm_prefix(int64_t company_id, const Scope& scope) {
  if (!scope || scope->size() < 2) return "";
  auto name = scope_company_name(company_id, scope);
  if (!name || name->empty()) return "";
  return "[" + *name + "] ";
}

std::string firm_label(int64_t company_id, const Scope& scope) {
  auto name = scope_company_name(company_id, scope);
  if (!name || name->empty()) return "Company " + std::to_string(company_id);
  return "[" + *name + "]";
}

}  // namespace tarvelo::query
