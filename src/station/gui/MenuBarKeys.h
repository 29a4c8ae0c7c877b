#pragma once
// The keyboard's ways into the window's menu bar, as on the operators' desks: a lone Alt
// press or F10 puts the keyboard on the first title, the arrow keys, Enter and Esc work it,
// and leaving it (F10 again, Esc, a closed menu) gives the keyboard back to the field that
// had it.
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QMainWindow;
class QMenu;
class QWidget;

class TMenuBarKeys : public QObject {
    Q_OBJECT
public:
    // menus: the bar's menus, the first one the title the keyboard lands on. fallbackFocus
    // places the keyboard when the field it came from can no longer take it.
    TMenuBarKeys(QMainWindow &window, const QList<QMenu *> &menus, std::function<void()> fallbackFocus);

    // F10: into the menu bar; again leaves it.
    void toggle();

private:
    void leaveMenuBar();
    void menuClosed();

    QMainWindow &m_window;
    QMenu *m_firstMenu;
    std::function<void()> m_fallbackFocus;
    QPointer<QWidget> m_returnFocus;
    bool m_entering = false;
};
