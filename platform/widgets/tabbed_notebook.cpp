/*
 * Keeps a tab bar and a list of page widgets in step by index. A tab change reaches showPage
 * through currentChanged, which makes that page the visible one and announces it. Resizing lays
 * out the bar and every page, hidden ones included.
 */
#include "platform/widgets/tabbed_notebook.h"

#include <QPainter>
#include <QTabBar>
#include <qdrawutil.h>

#include <algorithm>

namespace lumetra::platform {

namespace {

// Tabs as tall as the row above the notebook's frame, whatever height the style would give.
class TabRow : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        return {QTabBar::tabSizeHint(index).width(), TabbedNotebook::tabRowHeight};
    }
};

} // namespace

TabbedNotebook::TabbedNotebook(QWidget* parent) : QWidget(parent), tabs_(new TabRow(this)) {
    tabs_->setDrawBase(false);
    tabs_->setExpanding(true);
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    connect(tabs_, &QTabBar::currentChanged, this, &TabbedNotebook::showPage);
}

QWidget* TabbedNotebook::addPage(const QString& title) {
    auto* page = new QWidget(this);
    page->setGeometry(clientRect());
    // Hidden explicitly, so that showing the notebook does not show this page with it.
    page->hide();
    // Listed before its tab exists: addTab may call showPage at once, which ignores an index
    // beyond the list.
    pages_.append(page);
    // The first tab added makes the bar emit currentChanged(0), which shows the page.
    tabs_->addTab(title);
    return page;
}

int TabbedNotebook::pageCount() const {
    return int(pages_.size());
}

QWidget* TabbedNotebook::page(int index) const {
    return index >= 0 && index < pageCount() ? pages_[index] : nullptr;
}

QString TabbedNotebook::pageTitle(int index) const {
    return tabs_->tabText(index);
}

int TabbedNotebook::pageIndex() const {
    return current_;
}

void TabbedNotebook::setPageIndex(int index) {
    if (index < 0 || index >= pageCount()) {
        return;
    }
    tabs_->setCurrentIndex(index);
    // If the tab changed, the signal has already run showPage and this call returns early.
    showPage(index);
}

void TabbedNotebook::showPage(int index) {
    if (index < 0 || index >= pageCount() || index == current_) {
        return;
    }
    // Stored before the signal goes out, so a handler reading pageIndex() gets the new page.
    current_ = index;
    for (int i = 0; i < pageCount(); ++i) {
        pages_[i]->setVisible(i == index);
    }
    emit pageIndexChanged(index);
}

void TabbedNotebook::setTabFont(const QFont& font) {
    tabs_->setFont(font);
}

QRect TabbedNotebook::clientRect() const {
    // A 200 by 100 notebook gives 192 by 72; the floor of 0 covers one smaller than its margins.
    return {clientLeft, clientTop, std::max(0, width() - 2 * clientMargin),
            std::max(0, height() - clientTop - clientMargin)};
}

void TabbedNotebook::resizeEvent(QResizeEvent*) {
    layoutPages();
}

void TabbedNotebook::layoutPages() {
    tabs_->setGeometry(0, 0, width(), tabRowHeight);
    for (QWidget* page : pages_) {
        page->setGeometry(clientRect());
    }
}

void TabbedNotebook::paintEvent(QPaintEvent*) {
    QPainter p(this);
    qDrawWinPanel(&p, QRect(0, tabRowHeight, width(), height() - tabRowHeight), palette());
}

} // namespace lumetra::platform
