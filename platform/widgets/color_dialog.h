#pragma once

#include <QColor>
#include <QObject>

#include <array>
#include <functional>

class QColorDialog;
class QWidget;

namespace lumetra::platform {

// A modal colour dialog, fully expanded with free colour choice. Its sixteen custom colours
// start empty (white) with each dialog object, whatever Qt may have read from its own
// settings, are kept after a dialog confirmed with OK, are dropped by a cancelled one, and are
// never written to any file (see isolateFromUserSettings).
class ColorDialog : public QObject {
    Q_OBJECT
public:
    static constexpr int customCount = 16;

    explicit ColorDialog(QObject* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& c) { color_ = c; }
    const std::array<QColor, customCount>& customColors() const { return custom_; }

    // Runs the dialog; true when confirmed with OK, and color() then holds the choice.
    bool execute(QWidget* parent);

    // Replaces running the dialog's own event loop: tests drive the dialog with this and
    // return whether it was accepted.
    using Runner = std::function<bool(QColorDialog& dialog)>;
    static Runner setRunner(Runner runner);

    // Keeps Qt from reading or writing its own colour-dialog settings file. Call once before
    // the first dialog opens.
    static void isolateFromUserSettings();

private:
    QColor color_ = Qt::black;
    std::array<QColor, customCount> custom_;
};

} // namespace lumetra::platform
