/*
 * A dialog with three fields for the V, O and VO port numbers. The constructor builds the form and
 * fills each field through readPortSetting, which writes defaults for missing or unreadable
 * values. OK checks the fields in the order V, O, VO with parsePort and writes each valid port
 * before checking the next. The first invalid field gets an error box and the focus, and the
 * dialog stays open. Annuller rejects the dialog without writing anything.
 */
#include "netservice/gui/Serverport.h"

#include <algorithm>

#include "xlib/Guard.h"
#include "xlib/MsgBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace netservice {

TfrmServerport::TfrmServerport(IntSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("TfrmServerport"));
    setWindowTitle(QStringLiteral("Serverporte"));

    // Each field is given an object name equal to its member name.
    auto makeField = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    neServerVport = makeField("neServerVport");
    neServerOPort = makeField("neServerOPort");
    neServerVOPort = makeField("neServerVOPort");

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Valider"), neServerVport);
    form->addRow(QStringLiteral("Omsæt"), neServerOPort);
    form->addRow(QStringLiteral("Valider + Omsæt"), neServerVOPort);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnAnnuller = new QPushButton(QStringLiteral("&Annuller"), this);
    btnAnnuller->setObjectName(QStringLiteral("btnAnnuller"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAnnuller);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // OK goes through btnOKClick, which accepts the dialog only when all three fields hold ports;
    // Annuller closes it at once.
    connect(btnOK, &QPushButton::clicked, this, [this] { xlib::guard([this] { btnOKClick(); }); });
    connect(btnAnnuller, &QPushButton::clicked, this, &QDialog::reject);

    // Opening: stored values, defaults written for missing or unreadable ones.
    neServerVport->setText(QString::number(readPortSetting(m_settings, ServerVportName, DefaultVport)));
    neServerOPort->setText(QString::number(readPortSetting(m_settings, ServerOportName, DefaultOport)));
    neServerVOPort->setText(QString::number(readPortSetting(m_settings, ServerVOportName, DefaultVOport)));
}

bool TfrmServerport::parsePort(const QString &text, int &port)
{
    // port is set to 0 first, so every false return leaves it at 0.
    port = 0;
    if (text.isEmpty())
        return false;
    // Only the ASCII digits pass, so signs, spaces and any other character fail.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Leading zeros are still a digit string; beyond them more than five digits can never
    // be a port (and may not fit 32 bits).
    qsizetype first = 0;
    // Leading zeros are skipped, but the last character is always kept: "00080" becomes "80", and
    // "000" becomes "0", which the range test then rejects.
    while (first < text.size() - 1 && text.at(first) == QLatin1Char('0'))
        ++first;
    // For example, "123456" has six significant digits and fails here before toInt runs; a much
    // longer digit string could not fit an int.
    if (text.size() - first > 5)
        return false;
    const int value = text.mid(first).toInt();
    // Rejects 0 and the five-digit values from 65536 to 99999.
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

void TfrmServerport::btnOKClick()
{
    // Pairs each field with the label shown in its error message and with the setting it is
    // written to.
    const struct { QLineEdit *field; const char *label; const QString &setting; } fields[3] = {
        {neServerVport, "Valider", ServerVportName},
        {neServerOPort, "Omsæt", ServerOportName},
        {neServerVOPort, "Valider + Omsæt", ServerVOportName}};
    for (const auto &f : fields) {
        int port = 0;
        // The message tells a digit string out of range apart from text with other characters, and
        // shows the entered text after a blank line.
        if (!parsePort(f.field->text(), port)) {
            // A number that is no port says what a port may be.
            const QString text = f.field->text();
            const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
            xlib::xfMsgError(QString::fromUtf8(f.label)
                             + (digits ? QStringLiteral(" skal være et portnummer fra 1 til 65535\r\n\r\n")
                                       : QStringLiteral(" ikke numerisk\r\n\r\n"))
                             + text);
            f.field->setFocus();
            return;
        }
        // Written at once, so when a later field fails, the earlier ports are already stored.
        m_settings.writeInteger(f.setting, port);
    }
    // Reached only when all three fields parsed and were written.
    accept();
}

} // namespace netservice
