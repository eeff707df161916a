#pragma once

#include <QLayout>
#include <QList>

#include "res/DialogTemplates.h"

namespace camflash {

// Lays a dialog's controls out at their template rectangles, converted from dialog units with
// the dialog font's metrics, so that the window looks the same in both languages. A control
// grows only where its text would otherwise be clipped, and the window with it.
class TemplateLayout : public QLayout {
  public:
    // Gives `dialog` the template's font size and installs itself as its layout.
    TemplateLayout(QWidget* dialog, const DialogTemplate& dialogTemplate);
    ~TemplateLayout() override;

    // Places `widget` at the rectangle of the template's control `controlId`.
    void Add(int controlId, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

  private:
    struct Entry {
        QLayoutItem* item;
        TemplateControl control;
    };

    // Where `entry` goes in a client area whose top left corner is (0, 0).
    QRect Place(const Entry& entry) const;

    const DialogTemplate& template_;
    QList<Entry> entries_;
};

}  // namespace camflash
