#pragma once
// The port dialog "Serverporte": the three port numbers of the service listeners.
#include "netservice/ServiceContext.h"
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace netservice {

class TfrmServerport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmServerport(IntSettings &settings, QWidget *parent = nullptr);

    QLineEdit *neServerVport = nullptr;
    QLineEdit *neServerOPort = nullptr;
    QLineEdit *neServerVOPort = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnAnnuller = nullptr;

    // Checks and stores the fields in the order V, O, VO; at the first bad field shows
    // "<label> ikke numerisk" and keeps the dialog open. Closes with OK when all pass.
    void btnOKClick();

    // A port field: a non-empty run of the digits 0 to 9 naming a port 1..65535.
    static bool parsePort(const QString &text, int &port);

private:
    IntSettings &m_settings;
};

} // namespace netservice
