/*
 * Turns command-line words into a LogShape, a request for help or an error message.
 * ParseLogOptions splits each option into name and value, and Apply checks the value and stores it
 * in the shape; the first one refused ends the parse. Fields without an option keep LogShape's
 * defaults, except the end date, which starts as the caller's today.
 */
#include "bench/log_options.h"

#include <charconv>

namespace kestro::bench {
namespace {

// Takes decimal digits only, and they must fill the whole text: from_chars accepts no sign or
// leading space for an unsigned type, "12x" stops before the end, and a number too large for 64
// bits is an error.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

OptionsError BadValue(std::string_view name, std::string_view value) {
  return OptionsError{"invalid value for " + std::string(name) + ": '" +
                      std::string(value) + "'"};
}

// Applies one option to the shape; an empty result means it was accepted.
std::optional<OptionsError> Apply(std::string_view name, std::string_view value,
                                  LogShape& shape) {
  if (name == "--days") {
    const auto days = ParseUnsigned(value);
    // The range is checked on the 64-bit value, before the cast to int could cut it down.
    if (!days || *days < 1 || *days > kMaxDays) return BadValue(name, value);
    shape.days = static_cast<int>(*days);
  } else if (name == "--end") {
    const auto end = ParseIsoDate(value);
    if (!end) return BadValue(name, value);
    shape.end = *end;
  } else if (name == "--bytes") {
    const auto bytes = ParseByteCount(value);
    if (!bytes || *bytes < 1 || *bytes > kMaxBytes) {
      return BadValue(name, value);
    }
    shape.bytes = *bytes;
  } else if (name == "--seed") {
    const auto seed = ParseUnsigned(value);
    if (!seed) return BadValue(name, value);
    shape.seed = *seed;
  } else if (name == "--out") {
    if (value.empty()) return BadValue(name, value);
    shape.out = std::string(value);
  } else {
    return OptionsError{"unknown option '" + std::string(name) + "'"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> ParseByteCount(std::string_view text) {
  int shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        break;
    }
  }
  // A suffix alone, such as "G", leaves an empty text, which ParseUnsigned refuses.
  if (shift > 0) text.remove_suffix(1);
  const auto count = ParseUnsigned(text);
  // Compares before shifting, so the shift cannot overflow. For T the limit is 2^50 >> 40 = 1024:
  // 1024T passes and 1025T does not.
  if (!count || *count > (kMaxBytes >> shift)) return std::nullopt;
  return *count << shift;
}

std::optional<std::chrono::sys_days> ParseIsoDate(std::string_view text) {
  // The fixed length and dashes keep the substrings below in range and refuse short forms such as
  // 26-12-22.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  const auto year = ParseUnsigned(text.substr(0, 4));
  const auto month = ParseUnsigned(text.substr(5, 2));
  const auto day = ParseUnsigned(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{
      std::chrono::year(static_cast<int>(*year)),
      std::chrono::month(static_cast<unsigned>(*month)),
      std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses dates that are well written but not in the calendar, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date);
}

LogOptions ParseLogOptions(const std::vector<std::string>& arguments,
                           std::chrono::sys_days today) {
  LogShape shape;
  shape.end = today;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    // Looked for only where an option name is due: a help word that follows an option without "="
    // is taken as its value.
    if (name == "--help" || name == "-h") return HelpRequested{};
    std::string_view value;
    // Splits at the first "=", so a value may contain more of them, and "--out=" has an empty
    // value instead of taking the next word.
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return OptionsError{"option '" + std::string(name) + "' needs a value"};
    }
    // An option given twice keeps its last value, since Apply overwrites the field.
    if (auto error = Apply(name, value, shape)) return *error;
  }
  return shape;
}

std::string UsageText() {
  return "usage: kestro_make_log [--days N] [--end YYYY-MM-DD] [--bytes N]\n"
         "                       [--seed N] [--out FILE]\n"
         "Writes a Wildcat!-style activity log: a banner line, then caller\n"
         "sessions day by day over N days (default 60) ending on --end\n"
         "(default today). With --bytes (suffix K, M, G or T allowed) the\n"
         "sessions are spread evenly over the days and the log ends at the\n"
         "first session boundary past that size; without it each day gets\n"
         "8 to 60 calls. The same --seed gives the same log. Lines end in\n"
         "CR LF. Without --out the log goes to standard output.\n";
}

}  // namespace kestro::bench
