/*
 * Bytes fed in are parsed by libvterm, which keeps the cell grid and reports cursor moves and
 * property changes through callbacks into plain members. Cells, text, size and pen are asked of
 * libvterm at each call, so they follow the latest Feed, Resize or Reset. Replies to queries
 * gather in a buffer until TakeAnswers empties it. libvterm counts rows and columns from 0; CellAt
 * and the cursor accessors convert.
 */
#ifndef KESTRO_TESTS_SUPPORT_VTERM_SCREEN_H_
#define KESTRO_TESTS_SUPPORT_VTERM_SCREEN_H_

#include <vterm.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestro::test_support {

// One character cell as a terminal emulator shows it.
struct ScreenCell {
  std::string text;               // UTF-8; " " for a cell never written
  std::optional<int> foreground;  // palette index; none: the default colour
  std::optional<int> background;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

// A real terminal emulator (libvterm) in the test process: bytes go in,
// cells, cursor and modes come out. Positions count from 1.
class VtermScreen {
 public:
  // libvterm takes rows before columns, here and in Resize. The callbacks are set before the reset
  // so that the cursor and properties it reports already reach the members.
  VtermScreen(int columns, int rows) : vterm_(vterm_new(rows, columns)) {
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &VtermScreen::OnAnswer, this);
    screen_ = vterm_obtain_screen(vterm_);
    callbacks_.movecursor = &VtermScreen::OnMoveCursor;
    callbacks_.settermprop = &VtermScreen::OnTermProp;
    // libvterm keeps this pointer, not a copy of the table, so the table has to be a member; it
    // also keeps `this`, which is why the class cannot be copied.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without an alternate buffer libvterm refuses the switch to the alternate screen, and
    // alternate_screen() would stay false.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vterm_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // The parser keeps its state between calls, so an escape sequence or a UTF-8 character may be
  // split over two calls.
  void Feed(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void Resize(int columns, int rows) { vterm_set_size(vterm_, rows, columns); }
  // Blank, as a terminal is after a reset.
  void Reset() { vterm_screen_reset(screen_, 1); }

  int columns() const { return Size().col; }
  int rows() const { return Size().row; }

  ScreenCell CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    ScreenCell result;
    // A cell holds a base character and its combining marks, ended by 0 unless the array is full,
    // hence both bounds.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(result.text, cell.chars[i]);
    }
    if (result.text.empty()) result.text = " ";
    result.foreground = PaletteIndex(cell.fg);
    result.background = PaletteIndex(cell.bg);
    result.bold = cell.attrs.bold;
    // libvterm gives the underline as a style number; any style counts.
    result.underline = cell.attrs.underline != 0;
    result.blink = cell.attrs.blink;
    // Reverse is only a flag: the two colours above are not swapped for it.
    result.reverse = cell.attrs.reverse;
    return result;
  }

  std::string RowText(int row) const { return CellsText(row, 1, columns()); }
  // The text of `count` cells from `column` on, one glyph a cell.
  std::string CellsText(int row, int column, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) text += CellAt(c, row).text;
    return text;
  }
  bool Contains(std::string_view text) const {
    // Rows are searched one by one, so text that wraps onto the next row is not found.
    for (int row = 1; row <= rows(); ++row) {
      if (RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Text() const {
    std::string text;
    for (int row = 1; row <= rows(); ++row) text += RowText(row) + "\n";
    return text;
  }

  int cursor_column() const { return cursor_.col + 1; }
  int cursor_row() const { return cursor_.row + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_screen_; }

  // True while the rendition in force is the terminal's default.
  bool PenIsDefault() const {
    // The pen belongs to the state layer and applies to what is written next; cells already on the
    // screen say nothing about it.
    VTermState* state = vterm_obtain_state(vterm_);
    VTermValue value{};
    for (VTermAttr attribute : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE,
                                VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
      vterm_state_get_penattr(state, attribute, &value);
      // The flags are booleans and the underline a number, both ints in the same union, so one
      // test serves all four.
      if (value.number != 0) return false;
    }
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
  }

  // What the terminal answers to queries; a harness sends it back.
  std::string TakeAnswers() { return std::exchange(answers_, {}); }

 private:
  VTermPos Size() const {
    VTermPos size{};
    vterm_get_size(vterm_, &size.row, &size.col);
    return size;
  }

  // The default marks are tested first, because libvterm sets them beside the colour's kind: a
  // default colour also carries a concrete value, which would otherwise be returned.
  static std::optional<int> PaletteIndex(const VTermColor& colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) ||
        VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return std::nullopt;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -1;  // a direct colour: never sent by Kestro
  }

  // Shifts bind tighter than & and |. For example 0x2500 takes the three-byte branch: 0xE0 | 2,
  // 0x80 | 0x14, 0x80 | 0, giving E2 94 80.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Appends, since one reply may arrive in several pieces.
  static void OnAnswer(const char* bytes, size_t length, void* self) {
    static_cast<VtermScreen*>(self)->answers_.append(bytes, length);
  }
  static int OnMoveCursor(VTermPos position, VTermPos, int visible,
                          void* self) {
    auto* screen = static_cast<VtermScreen*>(self);
    screen->cursor_ = position;
    screen->cursor_visible_ = visible != 0;
    return 1;
  }
  // The 1 tells libvterm that the change is accepted, for properties not recorded here too; after
  // a 0 it would not store the new value.
  static int OnTermProp(VTermProp property, VTermValue* value, void* self) {
    auto* screen = static_cast<VtermScreen*>(self);
    if (property == VTERM_PROP_CURSORVISIBLE) {
      screen->cursor_visible_ = value->boolean != 0;
    }
    if (property == VTERM_PROP_ALTSCREEN) {
      screen->alternate_screen_ = value->boolean != 0;
    }
    return 1;
  }

  VTerm* vterm_;
  // Owned by vterm_ and freed with it.
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::string answers_;
  VTermPos cursor_{0, 0};
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
};

}  // namespace kestro::test_support

#endif  // KESTRO_TESTS_SUPPORT_VTERM_SCREEN_H_
