#pragma once
// "Om": which program this is, its files and version record, and the maker's panel. Created
// for each opening, shown modally, destroyed when closed.
#include "xlib/VersionInfo.h"

#include <QDialog>

class QAction;
class QLabel;
class QMenuBar;
class QTextEdit;

namespace xlib {

class TxAboutF : public QDialog {
    Q_OBJECT
public:
    explicit TxAboutF(QWidget *parent = nullptr, const QList<VersionEntry> &info = programVersionInfo());

    // The text area's lines: a blank line, then "   <caption>: \t<value>" for each value that
    // is not empty (ProductVersion never).
    static QStringList textLines(const QList<VersionEntry> &info);
    // The caption of a version key ("Firmanavn" for CompanyName); empty for an unknown key.
    static QString keyCaption(const QString &key);

    // The maker's addresses (the web address is a bare domain).
    static QString makerDomain() { return QStringLiteral("pelk.example"); }
    static QString makerEmail() { return QStringLiteral("support@pelk.example"); }

    QLabel *labHead = nullptr;
    QTextEdit *RichEdit_ = nullptr;
    QLabel *labWWW = nullptr;
    QLabel *labEmailCaption = nullptr;
    QLabel *labEmail = nullptr;
    QMenuBar *MainMenu = nullptr;
    QAction *miSysInfo = nullptr;
    QAction *miExit = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace xlib
