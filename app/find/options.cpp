/*
 * Parses qelix-find's arguments into a FindOptions: flags set booleans, valued options are checked
 * and stored as they come, and every other argument becomes a query word. The parse fills a local
 * copy and hands it over only when the whole line is valid, so a failed call leaves the caller's
 * options untouched and sets only error.
 */
#include "app/find/options.h"

#include <charconv>
#include <string_view>

namespace qelix::find {

const char* const kUsage =
    "usage: qelix-find [--db NAME[;NAME...]] [--distance N] [--ordered] [--text-only]\n"
    "                  [--pictures] [--filter FIELD=VALUE]... [--sort rank|date|number]\n"
    "                  [--limit N] [--json] QUERY\n";

const char* const kHelp =
    "\n"
    "Searches QELIX databases through the engine host: every form of the query\n"
    "words, near each other; (a b) makes alternatives.\n"
    "\n"
    "  --db NAME[;NAME...]  the databases to search (default: all of the catalogue)\n"
    "  --distance N         at most N words between the query words (default 5)\n"
    "  --ordered            the words in the query's order\n"
    "  --text-only          leave out hits in the documents' properties\n"
    "  --pictures           find pages with pictures\n"
    "  --filter FIELD=VALUE keep documents whose property FIELD holds VALUE\n"
    "  --sort rank|date|number\n"
    "  --limit N            show at most N documents (0: all)\n"
    "  --json               print one JSON object\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 on success (also when nothing is found), 1 for an engine\n"
    "error, 2 for bad usage. See qelix-find(1).\n";

namespace {

// from_chars rejects signs, blanks and empty text, and the whole text must be consumed, so "5x"
// and "" fail; the value must also lie in [low, high].
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t* out) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return false;
  *out = value;
  return true;
}

// Splits on ';', trims spaces at both ends and skips empty items, appending so that repeated --db
// options add up: " a; ;b;" yields a and b.
void AddDatabases(std::string_view list, std::vector<std::string>* names) {
  while (!list.empty()) {
    const size_t semicolon = list.find(';');
    std::string_view item = list.substr(0, semicolon);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) names->emplace_back(item);
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
}

// Empty text counts as blank.
bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

bool ParseOptions(int argc, const char* const* argv, FindOptions* options, std::string* error) {
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  FindOptions parsed;
  std::vector<std::string_view> words;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Anything not starting with "--", single-dash text included, is a query word, as is
    // everything after a bare "--".
    if (options_end || !arg.starts_with("--")) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string_view name = arg;
    std::string_view value;
    bool has_value = false;
    // The split is at the first '=', so "--filter=A=B" gives the name --filter and the value A=B.
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const bool flag = name == "--ordered" || name == "--text-only" || name == "--pictures" ||
                      name == "--json" || name == "--help" || name == "--version";
    if (flag) {
      // Flags take no inline value; repeating one is harmless.
      if (has_value) return fail(std::string(name) + " takes no value");
      if (name == "--ordered") parsed.modes.ordered = true;
      if (name == "--text-only") parsed.modes.text_only = true;
      if (name == "--pictures") parsed.modes.pictures = true;
      if (name == "--json") parsed.json = true;
      if (name == "--help") parsed.help = true;
      if (name == "--version") parsed.version = true;
      continue;
    }
    // The next argument is taken as the value even when it starts with "--".
    if (!has_value) {
      if (i + 1 >= argc) return fail(std::string(name) + " needs a value");
      value = argv[++i];
    }
    if (name == "--db") {
      AddDatabases(value, &parsed.databases);
    } else if (name == "--distance") {
      if (!ParseNumber(value, 1, kMaxDistance, &parsed.modes.distance))
        return fail("--distance takes a number from 1 to 255");
    } else if (name == "--filter") {
      const size_t eq = value.find('=');
      // An empty field is refused; an empty value is accepted here and skipped later by
      // FormRequest.
      if (eq == 0 || eq == std::string_view::npos) return fail("--filter takes FIELD=VALUE");
      parsed.modes.filter.emplace_back(std::string(value.substr(0, eq)),
                                       std::string(value.substr(eq + 1)));
    } else if (name == "--sort") {
      // A later --sort overrides an earlier one.
      if (value == "rank") parsed.sort = SortOrder::kRank;
      else if (value == "date") parsed.sort = SortOrder::kDate;
      else if (value == "number") parsed.sort = SortOrder::kNumber;
      else return fail("--sort takes rank, date or number");
    } else if (name == "--limit") {
      if (!ParseNumber(value, 0, UINT32_MAX, &parsed.limit))
        return fail("--limit takes a number");
    } else {
      return fail("unknown option " + std::string(name));
    }
  }
  // Checked once after the loop, so every filter is collected before the count is judged.
  if (parsed.modes.filter.size() > kMaxFilterPairs) return fail("at most 256 filters");
  // Words are joined with single blanks, so the arguments "a" "b" and the single argument "a b"
  // give the same query.
  for (std::string_view w : words) {
    if (!parsed.query.empty()) parsed.query += ' ';
    parsed.query += w;
  }
  // Help and version runs skip this check, and a filter with an empty value still counts as a
  // filter here.
  if (!parsed.help && !parsed.version && IsBlank(parsed.query) && parsed.modes.filter.empty() && !parsed.modes.pictures)
    return fail("no query given");
  *options = std::move(parsed);
  return true;
}

}  // namespace qelix::find
