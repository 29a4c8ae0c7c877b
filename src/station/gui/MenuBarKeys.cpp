#include "station/gui/MenuBarKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>

namespace {

// The menu bar of the operators' desks: a lone Alt press puts the keyboard on it and the
// arrow keys, Enter and Esc work it. Only the menu bar uses this style.
class MenuKeysStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    // The title that has the keyboard is highlighted as an open one is, so F10 or a lone
    // Alt press shows where the keyboard went.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuBarItem && (option->state & State_Selected)) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                QStyleOptionMenuItem selected = *item;
                selected.state |= State_Sunken;
                QProxyStyle::drawControl(element, &selected, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

TMenuBarKeys::TMenuBarKeys(QMainWindow &window, const QList<QMenu *> &menus, std::function<void()> fallbackFocus)
    : m_window(window), m_firstMenu(menus.first()), m_fallbackFocus(std::move(fallbackFocus))
{
    QMenuBar *bar = window.menuBar();
    auto *keys = new MenuKeysStyle(QStyleFactory::create(QApplication::style()->name()));
    keys->setParent(bar);
    bar->setStyle(keys);
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    f10->setObjectName(QStringLiteral("scF10"));
    connect(f10, &QShortcut::activated, this, &TMenuBarKeys::toggle);
    for (QMenu *m : menus) {
        connect(m, &QMenu::aboutToHide, this, [this] {
            if (!m_entering)
                QTimer::singleShot(0, this, &TMenuBarKeys::menuClosed);
        });
    }
    // The field the menu bar took the keyboard from, to give it back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == m_window.menuBar() && old && old != m_window.menuBar() && m_window.isAncestorOf(old))
            m_returnFocus = old;
    });
}

void TMenuBarKeys::toggle()
{
    QMenuBar *bar = m_window.menuBar();
    if (bar->hasFocus()) {
        leaveMenuBar();
        return;
    }
    // F10 leaves the bar as a lone Alt press does: the first title highlighted, its menu
    // closed. Opening that menu and closing it by Esc puts the bar in that state.
    m_returnFocus = QApplication::focusWidget();
    m_entering = true;
    bar->setActiveAction(m_firstMenu->menuAction());
    if (QApplication::activePopupWidget() == m_firstMenu) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(m_firstMenu, &esc);
    }
    m_entering = false;
}

void TMenuBarKeys::leaveMenuBar()
{
    QMenuBar *bar = m_window.menuBar();
    // Esc ends the bar's keyboard mode; the field that had the focus gets it back.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &esc);
    QWidget *now = QApplication::focusWidget();
    if (now && now != bar)
        return;
    QWidget *back = m_returnFocus;
    if (back && back->isVisible() && back->isEnabled() && back->focusPolicy() != Qt::NoFocus)
        back->setFocus(Qt::MenuBarFocusReason);
    else
        m_fallbackFocus();
}

void TMenuBarKeys::menuClosed()
{
    // A menu closed by Esc would leave the menu bar holding the keyboard, and the digits
    // typed next would be lost. A command that placed the focus itself keeps it.
    if (QApplication::activePopupWidget())
        return;
    QWidget *now = QApplication::focusWidget();
    if (now && now != m_window.menuBar())
        return;
    leaveMenuBar();
}
