#include "query/vocabulary.hpp"

#include "query/translate.hpp"

namespace tarvelo::query {
namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

struct DictionaryRow {
  std::string_view token;
  std::vector<std::string_view> words;
};

// Rows in dictionary order. "details" is listed on its own between the
// contact words and "info", which puts it at its place in the word order.
const std::vector<DictionaryRow>& dictionary_rows() {
  static const std::vector<DictionaryRow> rows = {
    {"CASH", {"cash", "rokda", "rokada", "naqad", "nakad", "nagad", "naqdi", "nakdi", "rokd", "tijori", "teejori"}},
    {"AMOUNT", {"paisa", "paise", "raqam", "rakam", "dhan", "rupya", "rupaye", "rupee", "rupees", "rs", "inr", "amount", "money"}},
    {"TOTAL", {"total", "kul"}},
    {"BANK", {"bank", "banks", "banking", "baink", "sbi", "hdfc", "icici", "pnb", "axis", "kotak", "bob", "canara"}},
    {"OUTSTANDING", {"outstanding", "outstandings", "baaki", "baki", "baqi", "bakaya", "bakayaa", "pending", "due", "dues", "balance", "bal", "udhari", "udhaar"}},
    {"RECEIVABLE", {"receivable", "receivables", "lena", "lene", "vasool", "vasuli", "debtors", "debtor"}},
    {"PAYABLE", {"payable", "payables", "dena", "dene", "creditors", "creditor", "bhugtan", "bhugtaan"}},
    {"SALES", {"sales", "sale", "sold", "selling", "bikri", "bikree", "bech", "becha", "bechi", "revenue", "turnover"}},
    {"PURCHASE", {"purchase", "purchases", "bought", "khareed", "kharid", "khareedi", "kharida"}},
    {"PAYMENT", {"payment", "payments", "paid", "pay", "diya"}},
    {"RECEIPT", {"receipt", "receipts", "received", "mila", "aaya", "jama"}},
    {"EXPENSE", {"expense", "expenses", "expenditure", "spent", "spend", "spending", "kharcha", "kharche", "kharch", "lagat", "laagat", "cost", "costs", "vyay"}},
    {"INCOME", {"income", "aay", "aamdani", "kamai"}},
    {"PROFIT", {"profit", "munafa", "labh", "faayda", "fayda", "margin"}},
    {"LOSS", {"loss", "nuksaan", "nuksan", "ghata"}},
    {"LEDGER", {"ledger", "ledgers", "account", "accounts", "khata", "khaata", "bahi", "hisaab", "hisab"}},
    {"TRIAL_BALANCE", {"trial", "trialbalance", "tb", "talpatri", "trial_balance"}},
    {"BALANCE_SHEET", {"balance_sheet", "balancesheet", "bs", "chittha", "chitta"}},
    {"PROFIT_LOSS", {"pl", "pnl", "profit_loss"}},
    {"DAYBOOK", {"daybook", "roznamcha", "rojnamcha"}},
    {"JOURNAL", {"journal"}},
    {"VOUCHER", {"voucher", "vouchers", "entry", "entries"}},
    {"CAPITAL", {"capital", "punji", "poonji", "equity"}},
    {"LOAN", {"loan", "loans", "karz", "qarz"}},
    {"STOCK", {"stock", "stocks", "inventory", "maal"}},
    {"GST", {"gst", "cgst", "sgst", "igst", "cess"}},
    {"TAX", {"tax", "taxes", "kar"}},
    {"TDS", {"tds"}},
    {"TCS", {"tcs"}},
    {"ITC", {"itc"}},
    {"GSTR1", {"gstr1"}},
    {"GSTR3B", {"gstr3b"}},
    {"GSTR9", {"gstr9"}},
    {"CONTACT_GST", {"gstin", "gst_number", "gst_no"}},
    {"CONTACT_EMAIL", {"email", "gmail", "mailid", "email_id", "mail"}},
    {"CONTACT_PHONE", {"phone", "mobile", "number", "phone_number", "mobile_number", "mob"}},
    {"CONTACT_INFO", {"contact", "contactinfo", "contact_info"}},
    {"DETAIL", {"details"}},
    {"CONTACT_INFO", {"info"}},
    {"CONTACT_PAN", {"pan", "pan_number", "pan_no"}},
    {"CONTACT_BANK", {"ifsc", "account_number", "account_no", "bank_account", "bank_details", "ac_no"}},
    {"CONTACT_ADDRESS", {"address", "pata", "pataa"}},
    {"SHOW", {"show", "dikhao", "dikha", "dikhaao", "dekho", "dekhna", "display", "open", "tell", "batao", "bata", "bolo"}},
    {"HOW_MUCH", {"how_much", "kitna", "kitne", "kitni"}},
    {"HOW_MANY", {"count", "ginti", "how_many"}},
    {"LIST", {"list", "suchi"}},
    {"TOP", {"top", "highest", "maximum", "sabse"}},
    {"BOTTOM", {"bottom", "lowest", "minimum"}},
    {"COMPARE", {"compare", "vs", "versus", "farak", "antar"}},
    {"PARTY", {"party", "parties"}},
    {"CUSTOMER", {"customer", "customers", "grahak", "buyer"}},
    {"SUPPLIER", {"supplier", "suppliers", "vendor"}},
    {"TODAY", {"today", "aaj"}},
    {"YESTERDAY", {"yesterday", "kal"}},
    {"WEEK", {"week", "hafta", "haftaa"}},
    {"MONTH", {"month", "mahina", "maheena", "maah"}},
    {"YEAR", {"year", "saal", "varsh"}},
    {"QUARTER", {"quarter"}},
    {"FY", {"fy", "financial_year"}},
    {"LAST", {"last", "previous", "pichle", "pichhle"}},
    {"THIS", {"this"}},
    {"REPORT", {"report", "reports"}},
    {"SUMMARY", {"summary", "saransh"}},
    {"DETAIL", {"detail"}},
    {"ANALYSIS", {"analysis"}},
    {"RATIO", {"ratio", "ratios"}},
    {"AGING", {"aging", "ageing"}},
    {"CMA", {"cma"}},
    {"CASH_FLOW", {"cashflow", "cash_flow"}},
    {"AUDIT", {"audit"}},
  };
  return rows;
}

}  // namespace

const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> words = {
    "ka", "ki", "ke", "ko", "se", "me", "mein", "hai", "hain", "ho", "tha", "thi",
    "the", "hoga", "na", "nahi", "ya", "aur", "par", "pe", "tak", "bhi", "hi", "to",
    "toh", "jo", "jab", "tab", "ab", "ye", "yeh", "wo", "woh", "is", "us", "iske",
    "uske", "iska", "uska", "kuch", "sab", "sabhi", "koi", "wala", "wali", "wale", "waala", "waali",
    "waale", "ji", "sahab", "sir", "a", "an", "are", "was", "were", "be", "been", "of",
    "in", "on", "at", "for", "with", "by", "from", "and", "or", "but", "if", "as",
    "it", "its", "i", "my", "we", "our", "you", "your", "that", "these", "those", "there",
    "here", "can", "will", "would", "could", "should", "may", "might", "do", "does", "did", "has",
    "have", "had", "please", "pls", "plz", "thanks", "thanx", "ok", "okay", "bhai", "bro", "yaar",
    "boss", "hey", "hello", "haan", "hmm", "achha", "accha", "thik", "theek", "bata", "bol", "dekh",
    "chal", "chalo", "zara", "jara", "thoda", "thodi", "jaldi", "abhi",
  };
  return words;
}

const Pairs& phrase_replacements() {
  static const Pairs pairs = {
    {"balance sheet", "balance_sheet"},
    {"trial balance", "trial_balance"},
    {"profit and loss", "profit_loss"},
    {"profit & loss", "profit_loss"},
    {"p&l", "pnl"},
    {"day book", "daybook"},
    {"how much", "how_much"},
    {"how many", "how_many"},
    {"financial year", "financial_year"},
    {"cash flow", "cash_flow"},
    {"sabse zyada", "top"},
    {"sabse kam", "bottom"},
    {"sabse bada", "top"},
    {"sabse chota", "bottom"},
  };
  return pairs;
}

const Pairs& dictionary_words() {
  static const Pairs words = [] {
    Pairs out;
    for (const auto& row : dictionary_rows()) {
      for (std::string_view word : row.words) out.emplace_back(word, row.token);
    }
    return out;
  }();
  return words;
}

const std::unordered_map<std::string_view, std::string_view>& dictionary() {
  static const std::unordered_map<std::string_view, std::string_view> map = [] {
    std::unordered_map<std::string_view, std::string_view> out;
    for (const auto& [word, token] : dictionary_words()) out[word] = token;
    return out;
  }();
  return map;
}

const std::unordered_set<std::string_view>& hindi_markers() {
  static const std::unordered_set<std::string_view> words = {
    "ka", "ke", "ki", "aaj", "hai", "kal", "hain", "saal", "sona",
    "baaki", "batao", "bikri", "khata", "kitna", "kitne", "kitni", "rokda", "chandi",
    "dikhao", "mahina", "munafa", "pichle", "kharcha", "khareed", "pichhle",
  };
  return words;
}

const Pairs& normalize_pairs() {
  static const Pairs pairs = {
    {"aa", "a"},
    {"ee", "i"},
    {"oo", "u"},
    {"sh", "s"},
    {"ph", "f"},
    {"q", "k"},
    {"z", "j"},
    {"chh", "ch"},
  };
  return pairs;
}

const std::vector<NormalizedEntry>& normalized_dictionary() {
  static const std::vector<NormalizedEntry> entries = [] {
    std::vector<NormalizedEntry> out;
    std::unordered_map<std::string, size_t> position;
    for (const auto& [word, token] : dictionary_words()) {
      std::string key = _normalize_spelling(word);
      auto [it, fresh] = position.emplace(key, out.size());
      if (fresh) {
        out.push_back({std::move(key), token});
      } else {
        out[it->second].token = token;  // first word's place, last word's token
      }
    }
    return out;
  }();
  return entries;
}

const std::unordered_map<std::string, std::string_view>& normalized_lookup() {
  static const std::unordered_map<std::string, std::string_view> map = [] {
    std::unordered_map<std::string, std::string_view> out;
    for (const auto& entry : normalized_dictionary()) out[entry.key] = entry.token;
    return out;
  }();
  return map;
}

}  // namespace tarvelo::query
