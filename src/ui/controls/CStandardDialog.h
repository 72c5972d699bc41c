#pragma once

#include <QColor>
#include <QWidget>

namespace launcher::ui {

class CTranslucentDialog;

// The companion of a translucent window: it lies exactly over the window's picture with an
// invisible background, so only its controls show. Ending it ends its owner.
class CStandardDialog : public QWidget {
    Q_OBJECT

public:
    // colorKey is the background colour that stands for "invisible" in the skin's terms.
    CStandardDialog(QColor colorKey, CTranslucentDialog* owner);

    QColor ColorKey() const { return colorKey; }
    CTranslucentDialog* Owner() const { return owner; }

    // End the owner with OK or Cancel.
    void Accept();
    void Reject();

    // Called by the owner right before it closes, while every control still exists.
    virtual void OnOwnerClosing() {}

private:
    const QColor colorKey;
    CTranslucentDialog* const owner;
};

}  // namespace launcher::ui
