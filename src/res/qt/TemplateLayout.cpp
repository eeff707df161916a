#include "res/qt/TemplateLayout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "res/qt/DialogUnits.h"

namespace camflash {
namespace {

// The width `widget` needs to show its text unclipped, or 0 for a control whose size is its
// rectangle's whatever it holds (edit boxes, lists, the progress bar, wrapped text).
int NeededWidth(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->wordWrap() ? 0 : label->minimumSizeHint().width();
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
        return check->sizeHint().width();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        // The text and the button's own frame, not the style's minimum button width.
        const QStyle* style = button->style();
        return button->fontMetrics().horizontalAdvance(button->text()) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    return 0;
}

// The height `widget` needs for its text. Chinese text is drawn in a fallback font taller than
// the dialog font the units come from, so a one-line label may need more than its 8 units.
int NeededHeight(const QWidget* widget, int width) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->wordWrap() ? label->heightForWidth(width) : label->minimumSizeHint().height();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const QStyle* style = button->style();
        const int text = button->fontMetrics().boundingRect(button->text()).height();
        if (qobject_cast<const QCheckBox*>(widget) != nullptr) {
            return std::max(text, style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, button));
        }
        return text + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + 2;
    }
    if (qobject_cast<const QLineEdit*>(widget) != nullptr) {
        return widget->minimumSizeHint().height();
    }
    return 0;
}

}  // namespace

TemplateLayout::TemplateLayout(QWidget* dialog, const DialogTemplate& dialogTemplate)
    : QLayout(dialog), template_(dialogTemplate) {
    QFont font = dialog->font();
    font.setPointSize(dialogTemplate.pointSize);
    dialog->setFont(font);
    setContentsMargins(0, 0, 0, 0);
    setSizeConstraint(QLayout::SetFixedSize);
}

TemplateLayout::~TemplateLayout() {
    for (const Entry& entry : entries_) {
        delete entry.item;
    }
}

void TemplateLayout::Add(int controlId, QWidget* widget) {
    const TemplateControl* control = FindTemplateControl(template_, controlId);
    if (control == nullptr) {
        return;
    }
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), *control});
    invalidate();
}

void TemplateLayout::addItem(QLayoutItem* item) {
    // Only template controls have a place; anything else is parked at the origin, unsized.
    entries_.append({item, TemplateControl{0, 0, 0, 0, 0}});
    invalidate();
}

QLayoutItem* TemplateLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* TemplateLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) {
        return nullptr;
    }
    QLayoutItem* item = entries_[index].item;
    entries_.removeAt(index);
    invalidate();
    return item;
}

int TemplateLayout::count() const {
    return static_cast<int>(entries_.size());
}

QRect TemplateLayout::Place(const Entry& entry) const {
    const DialogUnits units(parentWidget()->font());
    const TemplateControl& control = entry.control;
    QRect rect = units.ToPixels(control.x, control.y, control.cx, control.cy);
    QWidget* widget = entry.item->widget();
    if (widget == nullptr) {
        return rect;
    }
    rect.setWidth(std::max(rect.width(), NeededWidth(widget)));
    if (qobject_cast<QComboBox*>(widget) != nullptr) {
        // The template's height is that of the open list; closed, it is one line high.
        rect.setHeight(widget->sizeHint().height());
    } else if (const int extra = NeededHeight(widget, rect.width()) - rect.height(); extra > 0) {
        // Grown about its middle, so that it stays in line with its row.
        rect.adjust(0, -(extra / 2), 0, extra - extra / 2);
    }
    return rect;
}

QSize TemplateLayout::sizeHint() const {
    const DialogUnits units(parentWidget()->font());
    QSize client(units.ToPixelsX(template_.cx), units.ToPixelsY(template_.cy));
    // A control that had to grow past the right or bottom edge keeps a margin beyond it.
    const int marginX = units.ToPixelsX(7);
    const int marginY = units.ToPixelsY(7);
    for (const Entry& entry : entries_) {
        QWidget* widget = entry.item->widget();
        if (widget == nullptr || widget->isHidden()) {
            continue;
        }
        const QRect rect = Place(entry);
        client.setWidth(std::max(client.width(), rect.right() + 1 + marginX));
        client.setHeight(std::max(client.height(), rect.bottom() + 1 + marginY));
    }
    const QMargins margins = contentsMargins();
    return client.grownBy(margins);
}

QSize TemplateLayout::minimumSize() const {
    return sizeHint();
}

void TemplateLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect client = rect.marginsRemoved(contentsMargins());
    for (const Entry& entry : entries_) {
        const QRect place = Place(entry).translated(client.topLeft());
        // Exactly the rectangle: a layout item would shave it by the style's layout margins.
        if (QWidget* widget = entry.item->widget()) {
            widget->setGeometry(place);
        } else {
            entry.item->setGeometry(place);
        }
    }
}

}  // namespace camflash
