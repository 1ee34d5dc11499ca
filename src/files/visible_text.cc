#include "files/visible_text.h"

#include <cstdint>

namespace kestro {
namespace {

// The length of the valid UTF-8 sequence that starts `text`, or 0. Overlong
// forms, surrogates and code points above U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length;
  std::uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool overlong =
      (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

void AppendEscape(std::string& out, unsigned char byte, bool octal) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  if (octal) {
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  } else {
    out += 'x';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t taken = 1;
    if (lead < 32 || lead == 127) {
      AppendEscape(out, lead, true);
    } else if (lead < 128) {
      out += text[0];
    } else if (const std::size_t length = Utf8SequenceLength(text);
               length == 0) {
      AppendEscape(out, lead, false);
    } else if (lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      // A C1 control, which a UTF-8 terminal may obey as ESC [ and the
      // like: its two bytes escaped as they stand.
      AppendEscape(out, lead, false);
      AppendEscape(out, static_cast<unsigned char>(text[1]), false);
      taken = 2;
    } else {
      out.append(text.substr(0, length));
      taken = length;
    }
    text.remove_prefix(taken);
  }
  return out;
}

}  // namespace kestro
