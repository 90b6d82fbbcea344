#pragma once

#include <QList>
#include <QWidget>

class QTabBar;

namespace lumetra::platform {

// A notebook of pages with one row of tabs above a frame; each page fills the client area
// inside the frame (its top-left corner at 4, 24 in the notebook, 4 px from the other edges).
// Only the current page is visible.
class TabbedNotebook : public QWidget {
    Q_OBJECT
public:
    explicit TabbedNotebook(QWidget* parent = nullptr);

    // Adds a page with the given tab text; the notebook owns it. The first page added becomes
    // the current one.
    QWidget* addPage(const QString& title);
    int pageCount() const;
    QWidget* page(int index) const;
    QString pageTitle(int index) const;
    // -1 while there is no page.
    int pageIndex() const;
    // An index outside 0..pageCount()-1 is ignored.
    void setPageIndex(int index);
    void setTabFont(const QFont& font);
    QTabBar* tabBar() const { return tabs_; }
    QRect clientRect() const;

    static constexpr int clientLeft = 4;
    static constexpr int clientTop = 24;
    static constexpr int clientMargin = 4;
    static constexpr int tabRowHeight = clientTop - clientMargin;

signals:
    // The current page changed, by a tab click or by setPageIndex.
    void pageIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutPages();
    void showPage(int index);

    QTabBar* tabs_;
    QList<QWidget*> pages_;
    int current_ = -1;
};

} // namespace lumetra::platform
