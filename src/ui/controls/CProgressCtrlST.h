#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "ui/model/ProgressRange.h"

namespace launcher::ui {

// A progress bar whose filled part is tiled from a small picture, with the percentage printed
// over it. Without a picture it paints as the style's ordinary progress bar.
class CProgressCtrlST : public QWidget {
    Q_OBJECT

public:
    explicit CProgressCtrlST(QWidget* parent);

    // Replaces the tile; a null image removes it.
    void SetBarBitmap(QImage tile, bool redraw = true);
    void SetRange(int lower, int upper);
    void SetStep(int step);
    void SetPos(int position);
    void StepIt();
    void SetPercentColor(QColor color);
    void ShowPercent(bool on);
    // What lies behind the unfilled part.
    void SetBackgroundColor(QColor color);
    // A one-pixel black frame inside the bar's edge.
    void SetBorder(bool on);
    void SetVertical(bool on);

    const ProgressRange& Range() const { return range; }
    // The rectangle the tile fills now.
    QRect FilledRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect InnerRect() const;

    ProgressRange range;
    QImage tile;
    QColor percentColor = Qt::white;
    QColor backgroundColor;
    bool showPercent = false;
    bool border = false;
    bool vertical = false;
};

}  // namespace launcher::ui
