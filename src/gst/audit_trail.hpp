#pragma once
// The GST audit trail of one month: every voucher that carries output tax
// (the sales register) and every voucher that carries input tax (the purchase
// register), each with its party, taxable value and tax per head, plus the
// totals of each register and the net tax payable. Computed on request from
// the month's voucher lines; nothing is stored.
//
// Vouchers are the month's lines grouped by (date, type, number) and sorted
// into kinds as return_vouchers.hpp gives it. Settlement vouchers (the
// monthly set-off, tax paid to the government) are in neither register.
//
// A line is a tax line when its ledger is a GST ledger (tax_ledgers.hpp) whose
// upper-cased name names a head: CGST; else SGST or UTGST (the SGST head);
// else IGST. Its value is the stored amount (output) on a sales voucher, the
// negated amount (input) on a purchase voucher, and on any other voucher
// decided by the name: "OUTPUT" / "PAYABLE" output, else "INPUT" /
// "RECEIVABLE" / "RCM" input, else the line is ignored. So a credit to output
// tax and a debit to input tax both come out positive.
//
// A reverse-charge voucher is one row of the purchase register only, marked
// reverse_charge: its tax is the input credit it books (the debits on GST
// ledgers), or, when it books none, the credits on its reverse-charge
// ledgers; its taxable value is the supplier's whole invoice.
//
// Party and invoice value, among the lines that are neither GST nor other
// duties and whose upper-cased names hold none of "ROUND OFF", "PURCHASE",
// "SALES": on a sales voucher the largest debit (the customer); otherwise,
// or when a sales voucher has no such debit, the line on a Sundry Creditors
// ledger, else a line on a party whose master carries a GSTIN, else the
// largest credit. So freight paid in cash inside a purchase invoice does not
// hide the supplier. Without one the party is empty and the value 0.
//
// A row is listed only when one of its CGST, SGST, IGST is above 0 (a credit
// note whose output tax lines are debits is not). taxable = invoice value less
// tax, never below 0, and 0 without an invoice value. Row figures are rounded
// to 2 decimals; totals are sums of the rounded figures.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "gst/tax_ledgers.hpp"

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

// {output_rows, input_rows, output_totals, input_totals, net_payable}.
// Rows: date, voucher_number, voucher_type, party, taxable, cgst, sgst, igst,
// total, reverse_charge; each register by date. Totals: taxable, cgst, sgst, igst, total.
// net_payable = output tax - input tax from the rounded totals. Opens its own
// store connection; store errors propagate.
json get_gst_audit_trail(int64_t company_id, const ReturnMonth& month);

// The record with both registers empty and every total 0.
json empty_audit_trail();

}  // namespace tarvelo::gst
