#pragma once
// The companies a question is asked about: one company, or a scope of several
// (every company the user may see, in their list order) when the user asked
// for all of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::query {

struct ScopeCompany {
  int64_t id = 0;
  std::string name;
};

// Absent for a single-company question.
using Scope = std::optional<std::vector<ScopeCompany>>;

// The scope's company ids in order when a scope is given, else the one id.
std::vector<int64_t> _scope_ids(int64_t company_id, const Scope& scope);

// "[{name}] " when the scope holds at least two companies and this company is
// among them with a non-empty name; otherwise empty text.
std::string _firm_prefix(int64_t company_id, const Scope& scope);

// The company's name in the scope, or nothing.
std::optional<std::string> scope_company_name(int64_t company_id, const Scope& scope);

// The firm label of a per-company line: "[{name}]", or "Company {id}" when the
// scope holds no name for the company.
std::string firm_label(int64_t company_id, const Scope& scope);

}  // namespace tarvelo::query
