/*
 * Links controls into a Tab order, lists the controls Tab stops at and scrolls an area after the
 * focus. The first two share takes_tab, so a list from focus_stops can go straight to chain_focus.
 */
#include "gui/focus_chain.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

namespace {

bool takes_tab(const QWidget* widget) {
    return widget && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

} // namespace

void chain_focus(const QList<QWidget*>& widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (!takes_tab(widget))
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        // Only a widget that takes Tab becomes the previous one, so the chain closes over those
        // skipped.
        previous = widget;
    }
}

QList<QWidget*> focus_stops(const QWidget* container) {
    QList<QWidget*> stops;
    for (QWidget* widget : container->findChildren<QWidget*>()) {
        if (!takes_tab(widget) || widget->isWindow())
            continue;
        // A part of a control already listed (or one that hands its focus on) is reached through it.
        bool inner = widget->focusProxy() != nullptr;
        // findChildren lists a parent before its children, so an enclosing control is already in
        // stops when its parts are met.
        for (QWidget* up = widget->parentWidget(); up && up != container && !inner; up = up->parentWidget())
            inner = stops.contains(up);
        if (!inner)
            stops.append(widget);
    }
    return stops;
}

void keep_focus_in_view(QAbstractScrollArea* area) {
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        QWidget* viewport = area->viewport();
        if (!now || !viewport->isAncestorOf(now))
            return;
        const QRect visible = viewport->rect();
        const QRect shown(now->mapTo(viewport, QPoint(0, 0)), now->size());
        int shift = 0;
        if (shown.bottom() > visible.bottom())
            shift = shown.bottom() - visible.bottom() + 8;
        // A control taller than the view is aligned by its top instead. In a view 200 high, one
        // from 50 to 349 first gets a shift of 158, then 42, leaving its top 8 pixels down.
        if (shown.top() - shift < visible.top())
            shift = shown.top() - visible.top() - 8;
        if (shift != 0)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + shift);
    });
}
