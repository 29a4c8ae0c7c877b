#pragma once
// Eats the mouse press that follows a refused move of the focus, application-wide while
// armed, so the clicked widget never acts on it.
#include <QObject>
#include <QPointer>

class QWidget;

class TClickCanceller : public QObject {
public:
    using QObject::QObject;

    // Arms for a click on target (or inside it); nullptr disarms.
    void cancelClickOn(QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_target;
};
