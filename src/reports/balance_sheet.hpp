#pragma once
// The balance sheet: the nine primary balance-sheet groups on three sides
// (capital, liabilities, assets) with current and comparison balances, plus
// computed capital lines for the profit or loss of the current period and,
// on the snapshot, the profit and loss balance brought forward, so that the
// sides agree as in Tally's own balance sheet.
//
// Record: {"assets": [...], "liabilities": [...], "capital": [...]}; a line is
// {group, closing, prev_year} signed as stored (assets negative, capital,
// liabilities and profit positive), computed lines also carry
// "is_computed": true. Group lines follow the order Capital Account, Current
// Liabilities, Loans (Liability), Suspense A/c, Fixed Assets, Current Assets,
// Investments, Misc. Expenses (ASSET), Branch / Divisions; a group whose two
// figures are both 0 is left out. Both functions open their own connection.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// At the end of the synced year, compared with its opening. The current
// period's profit includes the stock movement (closing - opening stock, from
// a ledger under "Stock-in-Hand", else from the stock items' values); the
// brought-forward line (minus the sum of all ledgers' opening balances) is
// shown when it exceeds 10 rupees either way.
json get_balance_sheet_data(int64_t company_id);

// On `date` ("YYYY-MM-DD"), compared with the same date a year earlier: per
// group, the opening balances of the ledgers filed directly under it plus
// their voucher lines dated on or before the date. Profit has no stock
// movement and there is no brought-forward line.
// Throws std::invalid_argument when the date is not "YYYY-MM-DD".
json get_balance_sheet_as_of(int64_t company_id, const std::string& date);

}  // namespace tarvelo::reports
