#pragma once

#include <QComboBox>

namespace lumetra::platform {

// A combo box that says when its list is about to drop down, so that the list can be filled
// with what is there at that moment.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    void dropDown();
};

// A combo box that shows one of its items and takes no typing: its field is drawn in the edit
// colour, like the field of an editable box beside it, with the button face left to the arrow.
// Focused, the field shows its text highlighted.
class DropDownList : public ComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumetra::platform
