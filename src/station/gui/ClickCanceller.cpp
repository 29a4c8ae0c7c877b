/*
 * Installs itself as an application-wide event filter while armed and swallows one mouse press or
 * double click on the target or inside it, then disarms. The target taking the focus also disarms
 * it, and a deleted target reads as null in QPointer, so nothing is eaten.
 */
#include "station/gui/ClickCanceller.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

void TClickCanceller::cancelClickOn(QWidget *target)
{
    // Removing the old filter first means re-arming or passing nullptr leaves at most one
    // installation behind.
    if (m_target)
        qApp->removeEventFilter(this);
    m_target = target;
    if (target)
        qApp->installEventFilter(this);
}

bool TClickCanceller::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_target || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && (w == m_target || m_target->isAncestorOf(w))) {
        cancelClickOn(nullptr);
        return true;
    }
    // The target taking the focus after all is a later click that goes ahead.
    if (event->type() == QEvent::FocusIn && w == m_target)
        cancelClickOn(nullptr);
    return false;
}
