/*
 * Paints a progress bar from the ProgressRange it holds: each setter that changes what shows
 * stores its value and asks for a repaint, and paintEvent draws either the style's own progress
 * bar (when there is no tile) or the skinned form, which is background, frame, tiled filled part
 * and centred percentage. The filled rectangle comes from the inner rectangle and the range's
 * FilledExtent. It grows rightward, or upward from the bottom when vertical.
 */
#include "ui/controls/CProgressCtrlST.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace launcher::ui {

CProgressCtrlST::CProgressCtrlST(QWidget* parent) : QWidget(parent) {}

void CProgressCtrlST::SetBarBitmap(QImage image, bool redraw) {
    // A null or empty image is stored as a null QImage, which paintEvent reads as no tile and
    // answers with the style's bar.
    tile = image.isNull() || image.width() <= 0 || image.height() <= 0 ? QImage() : image;
    if (redraw) {
        update();
    }
}

void CProgressCtrlST::SetRange(int lower, int upper) {
    range.SetRange(lower, upper);
    update();
}

void CProgressCtrlST::SetStep(int step) {
    // No repaint here: the step changes only what a later StepIt adds, not the position shown now.
    range.SetStep(step);
}

void CProgressCtrlST::SetPos(int position) {
    range.SetPos(position);
    update();
}

void CProgressCtrlST::StepIt() {
    range.StepIt();
    update();
}

void CProgressCtrlST::SetPercentColor(QColor color) {
    percentColor = color;
    update();
}

void CProgressCtrlST::ShowPercent(bool on) {
    showPercent = on;
    update();
}

void CProgressCtrlST::SetBackgroundColor(QColor color) {
    backgroundColor = color;
    update();
}

void CProgressCtrlST::SetBorder(bool on) {
    border = on;
    update();
}

void CProgressCtrlST::SetVertical(bool on) {
    vertical = on;
    update();
}

// Example: a 100×20 bar with a border has inset 2, so the inner rectangle is 96×16 at (2,2).
QRect CProgressCtrlST::InnerRect() const {
    // Inside the frame when there is one, and one pixel more in any case.
    const int inset = border ? 2 : 1;
    return rect().adjusted(inset, inset, -inset, -inset);
}

QRect CProgressCtrlST::FilledRect() const {
    QRect filled = InnerRect();
    if (vertical) {
        // Vertical bars fill from the bottom. With an inner height of 16 and an extent of 4, the
        // top moves down by 12 and the bottom stays put.
        filled.setTop(filled.top() + filled.height() - range.FilledExtent(filled.height()));
    } else {
        // Horizontal bars keep their left edge and shrink to the filled extent.
        filled.setWidth(range.FilledExtent(filled.width()));
    }
    return filled;
}

void CProgressCtrlST::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (tile.isNull()) {
        QStyleOptionProgressBar option;
        option.initFrom(this);
        // The bounds are ordered so that minimum never exceeds maximum, whichever order SetRange
        // got them in.
        option.minimum = std::min(range.Lower(), range.Upper());
        option.maximum = std::max(range.Lower(), range.Upper());
        option.progress = range.Pos();
        option.textVisible = showPercent;
        option.text = QString("%1%").arg(range.Percent());
        style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
        return;
    }
    if (backgroundColor.isValid()) {
        painter.fillRect(rect(), backgroundColor);
    }
    if (border) {
        painter.setPen(Qt::black);
        // adjusted(0, 0, -1, -1) keeps the one-pixel outline inside the widget, since a pen-drawn
        // rectangle reaches one pixel past its right and bottom edges.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QRect filled = FilledRect();
    // Nothing is tiled while the filled extent is zero.
    if (!filled.isEmpty()) {
        // Tiled from the filled rectangle's corner, as one piece.
        painter.drawTiledPixmap(filled, QPixmap::fromImage(tile));
    }
    if (showPercent) {
        painter.setPen(percentColor);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         QString("%1%").arg(range.Percent()));
    }
}

}  // namespace launcher::ui
