/*
 * Holds the fixed word tables of the query bar as function-local statics, each built on its first
 * call: the dictionary rows of canonical tokens, stop words, phrase replacements, Hindi markers,
 * name words and spelling rewrites. dictionary_words flattens the rows in order, and dictionary,
 * normalized_dictionary and normalized_lookup are all built from that list. The last two go
 * through _normalize_spelling from translate.cpp, which in turn reads normalize_pairs here. Every
 * view points into a string literal, and each table is returned only as a const reference.
 */
#include "query/vocabulary.hpp"

#include "query/translate.hpp"

namespace tarvelo::query {
namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// One canonical token with the words that mean it. A token may have more than one row
// (CONTACT_INFO, DETAIL), and its words count the same wherever they sit.
struct DictionaryRow {
  std::string_view token;
  std::vector<std::string_view> words;
};

// Rows in dictionary order. "details" is listed on its own between the
// contact words and "info", which puts it at its place in the word order.
const std::vector<DictionaryRow>& dictionary_rows() {
  // Row order becomes the order of dictionary_words and of the normalised entries, which decides
  // ties in the fuzzy scan. The month rows give M01..M12, which is_period_token recognises by the
  // M and the digit.
  static const std::vector<DictionaryRow> rows = {
    {"CASH", {"cash", "rokda", "rokada", "naqad", "nakad", "nagad", "naqdi", "nakdi", "rokd", "tijori", "teejori"}},
    {"AMOUNT", {"paisa", "paise", "raqam", "rakam", "dhan", "rupya", "rupaye", "rupee", "rupees", "rs", "inr", "amount", "money"}},
    {"TOTAL", {"total", "kul"}},
    {"BANK", {"bank", "banks", "banking", "baink", "sbi", "hdfc", "icici", "pnb", "axis", "kotak", "bob", "canara"}},
    {"OUTSTANDING", {"outstanding", "outstandings", "baaki", "baki", "baqi", "bakaya", "bakayaa", "pending", "due", "dues", "balance", "bal", "udhari", "udhaar"}},
    {"RECEIVABLE", {"receivable", "receivables", "lena", "lene", "vasool", "vasuli", "debtors", "debtor"}},
    {"PAYABLE", {"payable", "payables", "dena", "dene", "creditors", "creditor", "bhugtan", "bhugtaan", "liability", "bharna"}},
    {"SALES", {"sales", "sale", "sold", "selling", "bikri", "bikree", "bech", "becha", "bechi", "revenue", "turnover",
               "sell", "vikri", "billing"}},
    {"PURCHASE", {"purchase", "purchases", "bought", "buy", "khareed", "kharid", "khareedi", "kharida"}},
    {"PAYMENT", {"payment", "payments", "paid", "pay", "diya"}},
    {"RECEIPT", {"receipt", "receipts", "received", "mila", "aaya", "jama"}},
    {"EXPENSE", {"expense", "expenses", "expenditure", "spent", "spend", "spending", "kharcha", "kharche", "kharch", "lagat", "laagat", "cost", "costs", "vyay"}},
    {"INCOME", {"income", "aay", "aamdani", "kamai"}},
    {"PROFIT", {"profit", "profits", "munafa", "munafe", "labh", "faayda", "fayda", "margin"}},
    {"GROSS", {"gross", "gp"}},
    {"NET", {"net", "np"}},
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
    {"TDS", {"tds", "tds_payable"}},
    {"TCS", {"tcs"}},
    {"ITC", {"itc"}},
    {"GSTR1", {"gstr1"}},
    {"GSTR3B", {"gstr3b"}},
    {"GSTR9", {"gstr9"}},
    {"CONTACT_GST", {"gstin", "gst_number", "gst_no", "gstn"}},
    {"CONTACT_EMAIL", {"email", "gmail", "mailid", "email_id", "mail"}},
    {"CONTACT_PHONE", {"phone", "mobile", "number", "phone_number", "mobile_number", "mob"}},
    {"CONTACT_INFO", {"contact", "contactinfo", "contact_info"}},
    {"DETAIL", {"details"}},
    {"CONTACT_INFO", {"info"}},
    {"CONTACT_PAN", {"pan", "pan_number", "pan_no", "pan_card"}},
    {"CONTACT_BANK", {"ifsc", "account_number", "account_no", "bank_account", "bank_details", "ac_no"}},
    {"CONTACT_ADDRESS", {"address", "pata", "pataa"}},
    {"SHOW", {"show", "dikhao", "dikha", "dikhaao", "dekho", "dekhna", "display", "open", "tell", "batao", "bata", "bolo"}},
    {"HOW_MUCH", {"how_much", "kitna", "kitne", "kitni"}},
    {"HOW_MANY", {"count", "ginti", "how_many"}},
    {"LIST", {"list", "suchi"}},
    {"TOP", {"top", "highest", "maximum", "sabse", "biggest", "largest", "bade", "bada"}},
    {"OWE", {"owe", "owes", "owed", "owing"}},
    {"BOTTOM", {"bottom", "lowest", "minimum"}},
    {"COMPARE", {"compare", "vs", "versus", "farak", "antar"}},
    {"PARTY", {"party", "parties"}},
    {"CUSTOMER", {"customer", "customers", "grahak", "buyer", "buyers", "clients", "client"}},
    {"SUPPLIER", {"supplier", "suppliers", "vendor", "vendors"}},
    {"TODAY", {"today", "aaj"}},
    {"YESTERDAY", {"yesterday", "kal"}},
    {"WEEK", {"week", "weeks", "hafta", "haftaa", "hafte", "saptah"}},
    {"MONTH", {"month", "months", "mahina", "maheena", "mahine", "maah"}},
    {"YEAR", {"year", "years", "saal", "sal", "varsh", "yearly"}},
    {"QUARTER", {"quarter", "quarterly", "timahi", "qtr"}},
    {"FY", {"fy", "financial_year"}},
    {"LAST", {"last", "previous", "prev", "pichle", "pichhle", "pichla", "pichli", "pichhla", "pichhli"}},
    {"THIS", {"this", "current", "chalu", "chaalu"}},
    {"SINCE", {"since", "from"}},
    {"NEXT", {"next", "agle", "agla", "agli", "coming", "upcoming"}},
    {"TILL_NOW", {"till_now"}},
    {"YTD", {"ytd", "year_to_date"}},
    {"MONTHWISE", {"monthwise", "monthly", "mahinewar"}},
    {"REPORT", {"report", "reports"}},
    {"SUMMARY", {"summary", "saransh"}},
    {"DETAIL", {"detail"}},
    {"ANALYSIS", {"analysis"}},
    {"RATIO", {"ratio", "ratios"}},
    {"AGING", {"aging", "ageing"}},
    {"CMA", {"cma"}},
    {"CASH_FLOW", {"cashflow", "cash_flow"}},
    {"AUDIT", {"audit"}},
    {"M01", {"january", "jan", "janvari"}},
    {"M02", {"february", "feb", "farvari"}},
    {"M03", {"march", "mar"}},
    {"M04", {"april", "apr", "aprail"}},
    {"M05", {"may"}},
    {"M06", {"june", "jun"}},
    {"M07", {"july", "jul", "julai"}},
    {"M08", {"august", "aug", "agast"}},
    {"M09", {"september", "sept", "sep", "sitambar"}},
    {"M10", {"october", "oct", "aktubar", "aktoobar"}},
    {"M11", {"november", "nov", "navambar"}},
    {"M12", {"december", "dec", "disambar"}},
  };
  return rows;
}

}  // namespace

// tokenize drops these only after the phrase replacements. A phrase can still use them: "how much"
// becomes how_much, and "till date" and "to date" become till_now, although "much", "till", "to"
// and "date" alone are dropped. A word that is both here and in a dictionary row, such as "bata"
// (SHOW), never reaches the dictionary.
const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> words = {
    "ka", "ki", "ke", "ko", "se", "me", "mein", "hai", "hain", "ho", "tha", "thi",
    "the", "hoga", "na", "nahi", "ya", "aur", "par", "pe", "tak", "bhi", "hi", "to",
    "toh", "jo", "jab", "tab", "ab", "ye", "yeh", "wo", "woh", "is", "us", "iske",
    "uske", "iska", "uska", "kuch", "sab", "sabhi", "koi", "wala", "wali", "wale", "waala", "waali",
    "waale", "ji", "sahab", "sir", "a", "an", "are", "was", "were", "be", "been", "of",
    "in", "on", "at", "for", "with", "by", "or", "but", "if", "as",
    "it", "its", "i", "my", "we", "our", "you", "your", "that", "these", "those", "there",
    "here", "can", "will", "would", "could", "should", "might", "do", "does", "did", "has",
    "have", "had", "please", "pls", "plz", "thanks", "thanx", "ok", "okay", "bhai", "bro", "yaar",
    "boss", "hey", "hello", "haan", "hmm", "achha", "accha", "thik", "theek", "bata", "bol", "dekh",
    "chal", "chalo", "zara", "jara", "thoda", "thodi", "jaldi", "abhi",
    // Question and filler words of everyday typing.
    "what", "whats", "which", "who", "whom", "hand", "kya", "hui", "hua", "hue", "gaya", "gayi", "gaye",
    "give", "get", "got", "about", "all", "much", "many", "know", "want", "need", "see", "check", "find",
    "let", "till", "until", "upto", "karo", "kariye", "kijiye", "dijiye", "liye",
    "ne", "mujhe", "hume", "humein", "hamara", "hamari", "hamare", "mera", "meri", "mere", "apna", "apni",
    "apne", "kaun", "kaunsa", "kaunse", "kis", "rakha", "raha", "rahi", "rahe", "than", "so", "far",
    "am", "other", "others", "anya", "lage", "laga", "lagi", "karna", "karni", "karne", "batana", "bataiye", "bataye", "dikhaiye", "date", "like", "any",
  };
  return words;
}

// replace_words runs each pair over the whole text in list order. A longer phrase therefore has to
// come before a shorter one it contains: "bank account number" must become account_number before
// "bank account" could turn its start into bank_account. What one pair writes can feed a later
// pair: "financial year" becomes financial_year before "is financial_year" is tried.
const Pairs& phrase_replacements() {
  // "is mahine" turns into "this month", two words the dictionary reads as THIS and MONTH, where
  // the stop word "is" would have been lost. "may i" keeps "may" from reading as M05, and the "i"
  // left over is itself a stop word.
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
    {"sabse bade", "top"},
    {"p & l", "pnl"},
    {"may i", "i"},
    {"may we", "we"},
    {"cash in hand", "cash"},
    {"cash-in-hand", "cash"},
    {"bank account number", "account_number"},
    {"bank details", "bank_details"},
    {"bank detail", "bank_details"},
    {"bank a/c", "bank_account"},
    {"bank account", "bank_account"},
    {"account number", "account_number"},
    {"account no", "account_no"},
    {"a/c number", "ac_no"},
    {"a/c no", "ac_no"},
    {"gst registration number", "gst_number"},
    {"gstin number", "gstin"},
    {"gst number", "gst_number"},
    {"gst no", "gst_no"},
    {"pan number", "pan_number"},
    {"pan no", "pan_no"},
    {"pan card", "pan_card"},
    {"tds payable", "tds_payable"},
    {"year to date", "year_to_date"},
    {"aaj tak", "till_now"},
    {"ab tak", "till_now"},
    {"abhi tak", "till_now"},
    {"till date", "till_now"},
    {"till now", "till_now"},
    {"to date", "till_now"},
    {"so far", "till_now"},
    {"is mahine", "this month"},
    {"is month", "this month"},
    {"is hafte", "this week"},
    {"is week", "this week"},
    {"is saal", "this year"},
    {"is sal", "this year"},
    {"is year", "this year"},
    {"is quarter", "this quarter"},
    {"is timahi", "this quarter"},
    {"is financial_year", "this financial_year"},
    {"is fy", "this fy"},
    {"first quarter", "q1"},
    {"1st quarter", "q1"},
    {"quarter 1", "q1"},
    {"pehli timahi", "q1"},
    {"pahli timahi", "q1"},
    {"second quarter", "q2"},
    {"2nd quarter", "q2"},
    {"quarter 2", "q2"},
    {"dusri timahi", "q2"},
    {"doosri timahi", "q2"},
    {"third quarter", "q3"},
    {"3rd quarter", "q3"},
    {"quarter 3", "q3"},
    {"teesri timahi", "q3"},
    {"tisri timahi", "q3"},
    {"fourth quarter", "q4"},
    {"4th quarter", "q4"},
    {"quarter 4", "q4"},
    {"chauthi timahi", "q4"},
    {"month wise", "monthwise"},
    {"month-wise", "monthwise"},
    {"mahine wise", "monthwise"},
    {"mahina wise", "monthwise"},
    {"har mahine", "monthwise"},
    {"month by month", "monthwise"},
  };
  return pairs;
}

// Each word is paired with its row's token, with rows and words kept in table order; a word listed
// twice appears twice.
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
    // Built by assignment, so for a word found in two rows the later row's token is kept.
    for (const auto& [word, token] : dictionary_words()) out[word] = token;
    return out;
  }();
  return map;
}

// Only detect_language reads these, counting them over all words of the raw text. A marker need
// not be a dictionary word: "zyada" reaches the tokens only inside the phrase "sabse zyada".
const std::unordered_set<std::string_view>& hindi_markers() {
  static const std::unordered_set<std::string_view> words = {
    "ka", "ke", "ki", "aaj", "hai", "kal", "hain", "saal", "sona",
    "baaki", "batao", "bikri", "khata", "kitna", "kitne", "kitni", "rokda", "chandi",
    "dikhao", "mahina", "munafa", "pichle", "kharcha", "khareed", "pichhle",
    "kya", "hui", "hua", "mahine", "hafte", "bakaya", "labh", "nakad", "kharid", "aur", "mein", "tak",
    "se", "ko", "kaun", "kaunsa", "batana", "bataiye", "lena", "dena", "sabse", "zyada", "kisse", "kisko",
    "kab", "kaisa", "kaise", "wala", "wali", "bacha", "bachi",
  };
  return words;
}

const std::unordered_set<std::string_view>& name_words() {
  // translate checks these before _fuzzy_lookup, so they are kept as possible names and never
  // matched to a keyword by spelling or distance. "and" and "&" land in entity_words with the
  // words around them, unless a phrase such as "profit & loss" has already joined them.
  static const std::unordered_set<std::string_view> words = {
      "shree", "shri", "sri", "shrimati", "smt", "and", "&", "sons", "son", "traders", "trading", "trader",
      "lakh", "lakhs", "lac", "crore", "crores", "pvt", "ltd", "limited", "co", "company", "brothers", "bros",
      "enterprises", "stores", "store", "agencies", "agency", "industries", "kirana", "mr", "mrs", "ms",
  };
  return words;
}

const Pairs& normalize_pairs() {
  // _normalize_spelling applies these in order, each over the whole word. So "poonji" and "punji"
  // share the key "punji", "teejori" and "tijori" share "tijori", and "khareed" and "kharid" share
  // "kharid".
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
  // Keeps one entry per distinct normalised key, at the place of the first word with that key;
  // later words only overwrite the token. "baaki", "baki" and "baqi" (all OUTSTANDING) become one
  // entry "baki". This order is what lets _fuzzy_lookup's tie rule prefer earlier rows.
  static const std::vector<NormalizedEntry> entries = [] {
    std::vector<NormalizedEntry> out;
    std::unordered_map<std::string, size_t> position;
    for (const auto& [word, token] : dictionary_words()) {
      std::string key = _normalize_spelling(word);
      // position maps each key to its index in out, so a repeated key finds its entry without a
      // scan.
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
  // Keys are already unique in normalized_dictionary, so this map holds exactly its entries. It
  // lets _fuzzy_lookup answer a normalised spelling without the distance scan, and lets translate
  // tell such a match from an edit-distance one.
  static const std::unordered_map<std::string, std::string_view> map = [] {
    std::unordered_map<std::string, std::string_view> out;
    for (const auto& entry : normalized_dictionary()) out[entry.key] = entry.token;
    return out;
  }();
  return map;
}

}  // namespace tarvelo::query
