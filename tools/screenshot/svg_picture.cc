#include "svg_picture.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestro {
namespace {

using test_support::ScreenCell;
using test_support::VtermScreen;

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
// DejaVu Sans Mono's ascent and descent together are 1.164 em; at this size
// they fill the cell's height, so box-drawing lines join from row to row.
// Its advance is then 9.3 pixels: a glyph overlaps the next cell by a third
// of a pixel, so that horizontal lines join too.
constexpr double kFontSize = 15.46;
constexpr double kBaseline = 14.35;  // the ascent, from the cell's top

// The VGA text-mode colours, indexed as the terminal's palette (ANSI order).
constexpr std::array<std::string_view, 16> kVgaPalette = {
    "#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA",
    "#00AAAA", "#AAAAAA", "#555555", "#FF5555", "#55FF55", "#FFFF55",
    "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"};
constexpr int kDefaultForeground = 7;
constexpr int kDefaultBackground = 0;

struct CellColours {
  int foreground;
  int background;
};

int PaletteIndexOr(const std::optional<int>& index, int fallback) {
  return index && *index >= 0 && *index < 16 ? *index : fallback;
}

CellColours ColoursOf(const ScreenCell& cell) {
  CellColours colours{PaletteIndexOr(cell.foreground, kDefaultForeground),
                      PaletteIndexOr(cell.background, kDefaultBackground)};
  if (cell.reverse) std::swap(colours.foreground, colours.background);
  return colours;
}

std::string XmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string Fill(int colour) {
  return "fill=\"" + std::string(kVgaPalette[colour]) + "\"";
}

// One rect for each run of cells with the same background on a row.
std::string BackgroundRects(const VtermScreen& screen, int row) {
  std::string svg;
  const int y = (row - 1) * kCellHeight;
  int start = 1;
  for (int column = 2; column <= screen.columns() + 1; ++column) {
    const int colour = ColoursOf(screen.CellAt(start, row)).background;
    if (column <= screen.columns() &&
        ColoursOf(screen.CellAt(column, row)).background == colour) {
      continue;
    }
    svg += "<rect x=\"" + std::to_string((start - 1) * kCellWidth) + "\" y=\"" +
           std::to_string(y) + "\" width=\"" +
           std::to_string((column - start) * kCellWidth) + "\" height=\"" +
           std::to_string(kCellHeight) + "\" " + Fill(colour) + "/>\n";
    start = column;
  }
  return svg;
}

// A text element for each visible glyph of a row, at its cell; glyphs of
// one colour in a row share a group that gives the colour. A single text
// with a list of x positions would be shorter, but renderers such as
// librsvg take only its first position and space the rest by the font.
std::string Glyphs(const VtermScreen& screen, int row) {
  std::string svg;
  const std::string baseline = Decimal((row - 1) * kCellHeight + kBaseline);
  int colour = -1;
  for (int column = 1; column <= screen.columns(); ++column) {
    const ScreenCell cell = screen.CellAt(column, row);
    if (cell.text == " ") continue;
    const int foreground = ColoursOf(cell).foreground;
    if (foreground != colour) {
      if (colour >= 0) svg += "</g>\n";
      svg += "<g " + Fill(foreground) + ">\n";
      colour = foreground;
    }
    svg += "<text x=\"" + std::to_string((column - 1) * kCellWidth) +
           "\" y=\"" + baseline + "\">" + XmlEscaped(cell.text) + "</text>\n";
  }
  if (colour >= 0) svg += "</g>\n";
  return svg;
}

}  // namespace

std::string SvgFromScreen(const VtermScreen& screen) {
  const int width = screen.columns() * kCellWidth;
  const int height = screen.rows() * kCellHeight;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height) +
      "\" viewBox=\"0 0 " + std::to_string(width) + " " +
      std::to_string(height) + "\">\n<g shape-rendering=\"crispEdges\">\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    svg += BackgroundRects(screen, row);
  }
  svg += "</g>\n<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"" +
         Decimal(kFontSize) + "\">\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    svg += Glyphs(screen, row);
  }
  return svg + "</g>\n</svg>\n";
}

}  // namespace kestro
