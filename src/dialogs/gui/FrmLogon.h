#pragma once
// The logon dialog: user name, password and database for the register session. The logon
// itself is the widget-free LogonController; this is its face.
#include "dialogs/LogonController.h"
#include "dialogs/LogonPrompt.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dialogs {

class TfrmLogon : public QDialog {
    Q_OBJECT
public:
    // Logs an open session off at once and fills the database list.
    explicit TfrmLogon(oracle::Session &session, QWidget *parent = nullptr);

    void SetUserName(const QString &v);
    void SetPassword(const QString &v);
    void SetDatabase(const QString &v);
    QString GetUserName() const;
    QString GetPassword() const;
    QString GetDatabase() const;

    // One logon with the field contents; true when the session is now logged on.
    bool LogonToRegister();

    // "&OK": closes with OK after a successful logon, otherwise stays open as it is.
    void btnOKClick();

    QLineEdit *ebrugernavn = nullptr;
    QLineEdit *ePassWord = nullptr;
    QComboBox *comboxDB = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnAnnuller = nullptr;

private:
    LogonController m_controller;
};

// The interactive logon prompt: the dialog shown modally until a logon or a cancel.
class GuiLogonPrompt : public LogonPrompt {
public:
    explicit GuiLogonPrompt(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    bool run(oracle::Session &session, const QString &user, const QString &password,
             const QString &database) override;

private:
    QWidget *m_parent = nullptr;
};

} // namespace dialogs
