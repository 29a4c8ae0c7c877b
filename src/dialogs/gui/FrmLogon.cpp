/*
 * The logon dialog collects user name, password and database, hands them to a LogonController that
 * performs the logon, and closes with OK only when the session is connected afterwards.
 * GuiLogonPrompt::run builds the dialog over the given session, fills the fields through the Set*
 * methods and runs it modally. Each OK click reads the fields back through the Get* methods and
 * tries one logon, so the user can correct a field and try again until the logon works or they
 * cancel.
 */
#include "dialogs/gui/FrmLogon.h"

#include "oracle/Session.h"
#include "xlib/Guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialogs {

// m_controller is built from the session in the initializer list, before the body asks it for the
// database list.
TfrmLogon::TfrmLogon(oracle::Session &session, QWidget *parent)
    : QDialog(parent), m_controller(session)
{
    setObjectName(QStringLiteral("frmLogon"));
    setWindowTitle(QStringLiteral("Tyrmo kontrol logon"));
    setModal(true);

    ebrugernavn = new QLineEdit(this);
    ebrugernavn->setObjectName(QStringLiteral("ebrugernavn"));
    ePassWord = new QLineEdit(this);
    ePassWord->setObjectName(QStringLiteral("ePassWord"));
    ePassWord->setEchoMode(QLineEdit::Password);
    // '*' for every character, whatever the style's own mask character is.
    ePassWord->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    comboxDB = new QComboBox(this);
    comboxDB->setObjectName(QStringLiteral("comboxDB"));
    // Editable with NoInsert: a typed name stays in the edit line only and is never added to the
    // list.
    comboxDB->setEditable(true);
    comboxDB->setInsertPolicy(QComboBox::NoInsert);
    // A name typed by hand is used as typed: no completion to a longer listed name.
    comboxDB->setCompleter(nullptr);
    comboxDB->addItems(m_controller.databaseList());
    comboxDB->setMinimumWidth(200);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Brugernavn"), ebrugernavn);
    form->addRow(QStringLiteral("Password"), ePassWord);
    form->addRow(QStringLiteral("Database"), comboxDB);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnAnnuller = new QPushButton(QStringLiteral("&Annuller"), this);
    btnAnnuller->setObjectName(QStringLiteral("btnAnnuller"));
    // Enter on the focused cancel button cancels; in the fields it stays "&OK".
    btnAnnuller->setAutoDefault(true);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(btnOK, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnAnnuller, QDialogButtonBox::RejectRole);
    // OK never accepts directly: the dialog closes only through btnOKClick after a logon.
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // Cancel rejects at once, without trying a logon.
    connect(btnAnnuller, &QPushButton::clicked, this, &QDialog::reject);

    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(buttons);
    setTabOrder(ebrugernavn, ePassWord);
    setTabOrder(ePassWord, comboxDB);
}

void TfrmLogon::SetUserName(const QString &v) { ebrugernavn->setText(v); }
void TfrmLogon::SetPassword(const QString &v) { ePassWord->setText(v); }
// setEditText shows the given name even when it is not in the list.
void TfrmLogon::SetDatabase(const QString &v) { comboxDB->setEditText(v); }
QString TfrmLogon::GetUserName() const { return ebrugernavn->text(); }
QString TfrmLogon::GetPassword() const { return ePassWord->text(); }
// On the editable combo box, currentText is the edit line's text, so a hand-typed name is returned
// as typed.
QString TfrmLogon::GetDatabase() const { return comboxDB->currentText(); }

bool TfrmLogon::LogonToRegister()
{
    // All three fields are copied into the controller before each attempt, so the logon uses what
    // is on screen now.
    m_controller.SetUserName(GetUserName());
    m_controller.SetPassword(GetPassword());
    m_controller.SetDatabase(GetDatabase());
    return m_controller.LogonToRegister();
}

void TfrmLogon::btnOKClick()
{
    // A refused logon is shown by the guard; the dialog stays open with its fields.
    bool ok = false;
    // If the logon throws, ok keeps its false value and the dialog is not accepted.
    xlib::guard([&] { ok = LogonToRegister(); });
    // Both the return value and the session state must say logged on before the dialog closes.
    if (ok && m_controller.session().connected())
        accept();
}

bool GuiLogonPrompt::run(oracle::Session &session, const QString &user, const QString &password,
                         const QString &database)
{
    // The dialog lives on the stack, so it is destroyed when run returns.
    TfrmLogon dialog(session, m_parent);
    dialog.SetUserName(user);
    dialog.SetPassword(password);
    dialog.SetDatabase(database);
    // A cancelled dialog gives false, whatever state the session is in.
    return dialog.exec() == QDialog::Accepted && session.connected();
}

} // namespace dialogs
