/*
 * Draws the whole panel anew from the model on each call and keeps no state of its own. Layout
 * first works out the scale and the box from the canvas size, then draw_panel paints from back to
 * front: dimmed frame, box, title, rows, and the footer line. When a page has more rows than fit,
 * a window of rows is chosen around the cursor, so scrolling follows from the cursor alone. The
 * model is only read; values come through value_text, and a failure message takes the place of the
 * help.
 */
#include "display/panel/panel_view.h"

#include <algorithm>

namespace ks::display::panel {
namespace {

constexpr Colour dim{0, 0, 0, 150};
constexpr Colour box{18, 22, 30, 235};
constexpr Colour frame{90, 110, 140, 255};
constexpr Colour title{240, 244, 250, 255};
constexpr Colour heading{120, 180, 255, 255};
constexpr Colour label{215, 220, 228, 255};
constexpr Colour value{255, 214, 120, 255};
constexpr Colour chosen{48, 70, 110, 255};
constexpr Colour chosen_edge{120, 170, 255, 255};
constexpr Colour hint{150, 158, 170, 255};
constexpr Colour failure{255, 120, 110, 255};

// The panel is laid out for a 720-pixel-high window and scaled from there.
struct Layout {
    // At 1920 by 1080 the unit is 1.5, the width is max(960, 1056) = 1056 within the limit of
    // 1884, the height is 990, and the box starts at 432, 45. The lower bound of 0.5 stops the
    // shrinking for windows under 360 pixels high.
    explicit Layout(const Canvas& canvas)
        : unit(std::max(0.5, canvas.height() / 720.0)),
          width(std::min(canvas.width() - scaled(24),
                         std::max(scaled(640), canvas.width() * 11 / 20))),
          height(canvas.height() - scaled(60)),
          x((canvas.width() - width) / 2),
          y((canvas.height() - height) / 2) {}

    // Adding 0.5 before the cast rounds to the nearest pixel for the positive sizes used here: 19
    // at a unit of 1.5 is 28.5 and becomes 29.
    int scaled(int pixels) const { return static_cast<int>(pixels * unit + 0.5); }

    // The order of these members matters, since they are initialised in the order declared: scaled
    // needs unit, and x and y need width and height.
    double unit;
    int width, height, x, y;
};

std::string_view help_of(const PanelModel& model) {
    // Asked before the page, because a capture runs on the keys page and would otherwise get that
    // page's ordinary help.
    if (model.capturing())
        return "Press the new key, or Esc to keep the old one";
    switch (model.page()) {
    case Page::main:
        return "Up/Down choose   Left/Right change   A select   B or F1 back to the game";
    case Page::keys: return "A: choose a key to bind   B: back";
    case Page::pad_buttons: return "Left/Right: the button that does the job   B: back";
    }
    return {};
}

}  // namespace

void draw_panel(Canvas& canvas, const PanelModel& model) {
    const Layout at(canvas);
    canvas.fill({0, 0, canvas.width(), canvas.height()}, dim);
    canvas.fill({at.x, at.y, at.width, at.height}, box);
    canvas.outline({at.x, at.y, at.width, at.height}, std::max(1, at.scaled(2)), frame);

    const int margin = at.scaled(20);
    const int left = at.x + margin, right = at.x + at.width - margin;
    const int text_size = at.scaled(19), heading_size = at.scaled(16);
    canvas.text(left, at.y + at.scaled(14), "Settings", at.scaled(28), title);
    const int bar = at.y + at.scaled(54);
    canvas.fill({left, bar, right - left, std::max(1, at.scaled(1))}, frame);

    // The rows that fit, with the chosen one kept in view.
    const int row_height = at.scaled(30);
    // At 720 pixels high, top is 94 and footer 646, so 552 / 30 gives 18 whole rows. At least one
    // row is kept however small the window is.
    const int top = bar + at.scaled(10);
    const int footer = at.y + at.height - at.scaled(44);
    const auto fitting = static_cast<std::size_t>(std::max(1, (footer - top) / row_height));
    const std::vector<Row>& rows = model.rows();
    std::size_t first = 0;
    // Puts the cursor about halfway down, without going past either end of the list. With 27 rows
    // and 18 fitting, cursor 12 starts at row 3, while cursor 20 would start at 11 and is held at
    // 9. The comparison comes first because an unsigned subtraction below zero would wrap to a
    // huge number.
    if (rows.size() > fitting)
        first = std::min(model.cursor() > fitting / 2 ? model.cursor() - fitting / 2 : 0,
                         rows.size() - fitting);
    const std::size_t last = std::min(rows.size(), first + fitting);

    for (std::size_t index = first; index < last; ++index) {
        const Row& row = rows[index];
        const int row_y = top + static_cast<int>(index - first) * row_height;
        if (row.kind == Row::Kind::heading) {
            const int text_y = row_y + row_height - heading_size - at.scaled(4);
            // The width that text returns places the thin line, which runs from just after the
            // heading to the right margin.
            const int width = canvas.text(left, text_y, row.label, heading_size, heading);
            canvas.fill({left + width + at.scaled(10), text_y + heading_size / 2,
                         right - left - width - at.scaled(10), std::max(1, at.scaled(1))},
                        {heading.r, heading.g, heading.b, 90});
            continue;
        }
        const bool is_chosen = index == model.cursor();
        if (is_chosen) {
            const Rect mark{left - at.scaled(8), row_y + at.scaled(2), right - left + at.scaled(16),
                            row_height - at.scaled(4)};
            canvas.fill(mark, chosen);
            canvas.outline(mark, std::max(1, at.scaled(1)), chosen_edge);
        }
        const int text_y = row_y + (row_height - text_size) / 2;
        const int indent = row.kind == Row::Kind::back ? 0 : at.scaled(12);
        canvas.text(left + indent, text_y, row.label, text_size, label);

        std::string shown = model.value_text(row);
        // An empty value here belongs to a row that opens another page, and the arrow says so.
        if (shown.empty() && row.kind != Row::Kind::back)
            shown = ">";
        if (!shown.empty()) {
            const bool steps = row.kind == Row::Kind::setting || row.kind == Row::Kind::pad_button;
            // The arrows are added before the text is measured, so the longer string still ends at
            // the right margin. Key slots get none, as left and right do nothing on them.
            if (steps && is_chosen)
                shown = "<  " + shown + "  >";
            canvas.text(right - canvas.text_width(shown, text_size), text_y, shown, text_size,
                        row.kind == Row::Kind::setting || row.kind == Row::Kind::pad_button ||
                                row.kind == Row::Kind::key_slot
                            ? value
                            : hint);
        }
    }

    // Where the page goes on beyond the box.
    const std::string_view more = first > 0 && last < rows.size() ? "more above and below"
                                  : first > 0                     ? "more above"
                                  : last < rows.size()            ? "more below"
                                                                  : "";
    const int more_size = at.scaled(15);
    canvas.text(right - canvas.text_width(more, more_size), bar - more_size - at.scaled(8), more,
                more_size, hint);

    canvas.fill({left, footer + at.scaled(6), right - left, std::max(1, at.scaled(1))}, frame);
    // The model clears its message at the next successful write, so a failure stays in view until
    // then, even while the cursor moves.
    const bool failed = !model.message().empty();
    canvas.text(left, footer + at.scaled(14), failed ? model.message() : help_of(model),
                at.scaled(16), failed ? failure : hint);
}

}  // namespace ks::display::panel
