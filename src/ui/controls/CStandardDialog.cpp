#include "ui/controls/CStandardDialog.h"

#include "ui/controls/CTranslucentDialog.h"

namespace launcher::ui {

CStandardDialog::CStandardDialog(QColor colorKey, CTranslucentDialog* owner)
    : QWidget(owner), colorKey(colorKey), owner(owner) {
    // Nothing of its own is painted: the owner's picture shows through around the controls.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CStandardDialog::Accept() {
    owner->accept();
}

void CStandardDialog::Reject() {
    owner->reject();
}

}  // namespace launcher::ui
