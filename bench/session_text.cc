/*
 * Builds the text of a generated log by appending to a string the caller owns. AppendSession
 * writes the call line, then a random run of activity lines, the log-off and the separator, using
 * small helpers for numbers, clock times and dates. Random choices all come from the one
 * RandomSource passed down by reference, so the text depends on its state and on the order of the
 * draws. Adding, removing or reordering a draw changes everything generated after it for the same
 * seed.
 */
#include "bench/session_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace kestro::bench {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kSeparatorLength = 79;

constexpr std::array<std::string_view, 24> kFirstNames = {
    "JOHN",  "MARY",   "DAVID", "LINDA", "JAMES", "SUSAN", "BOB",  "KAREN",
    "MIKE",  "NANCY",  "STEVE", "DONNA", "TOM",   "LISA",  "GARY", "BETTY",
    "KEVIN", "SANDRA", "FRANK", "JOAN",  "RANDY", "CAROL", "DOUG", "PAT"};

constexpr std::array<std::string_view, 24> kLastNames = {
    "SMITH",  "JOHNSON",  "WILLIAMS", "BROWN",  "JONES",  "MILLER",
    "DAVIS",  "WILSON",   "ANDERSON", "TAYLOR", "THOMAS", "MOORE",
    "MARTIN", "JACKSON",  "THOMPSON", "WHITE",  "HARRIS", "CLARK",
    "LEWIS",  "ROBINSON", "WALKER",   "YOUNG",  "ALLEN",  "KING"};

// Name and state are drawn together as one entry, so a caller's city is always printed with its
// own state.
struct City {
  std::string_view name;
  std::string_view state;
};

constexpr std::array<City, 16> kCities = {{{"DALLAS", "TX"},
                                           {"FORT WORTH", "TX"},
                                           {"PHOENIX", "AZ"},
                                           {"DENVER", "CO"},
                                           {"COLORADO SPRINGS", "CO"},
                                           {"TULSA", "OK"},
                                           {"LITTLE ROCK", "AR"},
                                           {"KANSAS CITY", "MO"},
                                           {"OMAHA", "NE"},
                                           {"BOISE", "ID"},
                                           {"SPOKANE", "WA"},
                                           {"PORTLAND", "OR"},
                                           {"SACRAMENTO", "CA"},
                                           {"RENO", "NV"},
                                           {"ALBUQUERQUE", "NM"},
                                           {"SALT LAKE CITY", "UT"}}};

constexpr std::array<int, 12> kSpeeds = {300,   1200,  2400,  4800,
                                         9600,  12000, 14400, 16800,
                                         19200, 21600, 24000, 28800};

constexpr std::array<std::string_view, 12> kFiles = {
    "PKZ204G.EXE",  "LHA213.EXE",  "TLX402.ZIP", "QMODEM45.ZIP",
    "DOOM19S.ZIP",  "WC30UPD.ZIP", "TELIX.ZIP",  "NORTON.ZIP",
    "FRACTINT.ZIP", "SCAN102.ZIP", "ARJ241.EXE", "NEWFILES.TXT"};

constexpr std::array<std::string_view, 5> kProtocols = {
    "Xmodem", "Ymodem", "Zmodem", "Kermit", "Ymodem-G"};

constexpr std::array<std::string_view, 6> kConferences = {
    "Main Board", "Sysops", "Programming", "Games", "For Sale", "Ham Radio"};

// Uses exactly one draw. Below(N) stays within 0 to N - 1, so the index is valid for a pool of any
// size above 0.
template <typename T, std::size_t N>
const T& Pick(const std::array<T, N>& pool, RandomSource& random) {
  return pool[random.Below(N)];
}

// Keeps only the last two digits and pads with a zero: 7 gives "07" and 123 gives "23".
void AppendTwoDigits(unsigned value, std::string& out) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

void AppendNumber(std::uint64_t value, std::string& out) {
  // Twenty digits are enough for the largest 64-bit value, 18446744073709551615.
  char digits[20];
  int count = 0;
  // The digits come out lowest first and are appended in reverse below. Testing after the first
  // round makes 0 print as "0" instead of nothing.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

// Expects a minute of the day from 0 to 1439; 605 gives "10:05".
void AppendClock(int minute, std::string& out) {
  AppendTwoDigits(static_cast<unsigned>(minute / 60), out);
  out += ':';
  AppendTwoDigits(static_cast<unsigned>(minute % 60), out);
}

void AppendDate(std::chrono::sys_days date, std::string& out) {
  const std::chrono::year_month_day ymd(date);
  AppendTwoDigits(static_cast<unsigned>(ymd.month()), out);
  out += '/';
  AppendTwoDigits(static_cast<unsigned>(ymd.day()), out);
  out += '/';
  AppendTwoDigits(static_cast<unsigned>(static_cast<int>(ymd.year()) % 100),
                  out);
}

// Each draw is a statement of its own, which fixes the order: first name, last name, city, speed.
// Folding them into one function call's arguments would leave that order to the compiler.
void AppendCallLine(std::chrono::sys_days date, int minute,
                    RandomSource& random, std::string& out) {
  out += Pick(kFirstNames, random);
  out += ' ';
  out += Pick(kLastNames, random);
  const City& city = Pick(kCities, random);
  out += " from ";
  out += city.name;
  out += ", ";
  out += city.state;
  out += " called at ";
  AppendClock(minute, out);
  out += " at ";
  AppendNumber(static_cast<std::uint64_t>(Pick(kSpeeds, random)), out);
  out += " bps on ";
  AppendDate(date, out);
  out += kLineEnd;
}

void AppendTransfer(std::string_view verb, RandomSource& random,
                    std::string& out) {
  out += verb;
  out += " file ";
  out += Pick(kFiles, random);
  out += " (";
  // Sizes run from 1000 to 900999 bytes.
  AppendNumber(1000 + random.Below(900000), out);
  out += " bytes, ";
  out += Pick(kProtocols, random);
  out += ')';
}

void AppendActivity(RandomSource& random, std::string& out) {
  // The eight cases are equally likely, and default stands for 7 alone. Some cases draw again for
  // their details, so activities use up differing numbers of draws.
  switch (random.Below(8)) {
    case 0:
      out += "Read message #";
      AppendNumber(1 + random.Below(9999), out);
      out += " in conference ";
      // Prints a conference number from 0 to 5, the index range of kConferences, while case 5
      // prints a name from that pool.
      AppendNumber(random.Below(kConferences.size()), out);
      break;
    case 1:
      out += "Entered message #";
      AppendNumber(1 + random.Below(9999), out);
      out += " to ALL";
      break;
    case 2:
      AppendTransfer("Downloaded", random, out);
      break;
    case 3:
      AppendTransfer("Uploaded", random, out);
      break;
    case 4:
      // One page in three is answered.
      out += random.Below(3) == 0 ? "Chatted with the sysop"
                                  : "Paged the sysop, no answer";
      break;
    case 5:
      out += "Joined conference ";
      out += Pick(kConferences, random);
      break;
    case 6:
      out += "Viewed bulletin #";
      AppendNumber(1 + random.Below(20), out);
      break;
    default:
      out += "Listed new files since last call";
      break;
  }
}

}  // namespace

void AppendBanner(std::string& out) {
  out += "Wildcat! 3.0 Activity Log - The Kestro Test Board, Node 1";
  out += kLineEnd;
}

// The call line, the log-off and the separator are always written, which is why 3 is taken off
// both limits: 0 to 37 activities give 3 to 40 lines. A change in the number of fixed lines must
// change that 3 as well.
void AppendSession(std::chrono::sys_days date, int minute, RandomSource& random,
                   std::string& out) {
  AppendCallLine(date, minute, random, out);
  // Between the call line and the separator: activities, then the log-off.
  const int activities =
      random.Between(kMinSessionLines - 3, kMaxSessionLines - 3);
  int now = minute;
  for (int i = 0; i < activities; ++i) {
    // Each activity comes 0 to 2 minutes after the one before, so times never run backwards. The
    // cap holds them at 23:59, since the lines carry no date that could show a session passing
    // midnight: from 1438, a step of 2 gives 1439, not 1440.
    now = std::min(now + static_cast<int>(random.Below(3)), kMinutesPerDay - 1);
    out += "     ";
    AppendClock(now, out);
    out += "  ";
    AppendActivity(random, out);
    out += kLineEnd;
  }
  // The log-off comes one minute after the last activity, or after the call itself if there were
  // none, under the same cap.
  now = std::min(now + 1, kMinutesPerDay - 1);
  out += "     ";
  AppendClock(now, out);
  // About one session in twenty ends with a lost carrier.
  out += random.Below(20) == 0 ? "  Carrier lost" : "  Logged off normally";
  out += kLineEnd;
  out.append(kSeparatorLength, '-');
  out += kLineEnd;
}

}  // namespace kestro::bench
