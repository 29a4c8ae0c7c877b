/*
 * Decides from the target whether it goes to the desktop's URL handler or to DesktopStarter.
 */
#include "xlib/gui/GuiStarter.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace xlib {

int GuiStarter::open(const QString &target, const QString &parameters, const QString &folder)
{
    // A scheme of a letter followed by at least one more scheme character before ':' counts as an
    // address, e.g. "mailto:". One letter, as in "C:", does not match, so a drive path falls
    // through to the file test.
    const QString name = target.trimmed().toLower();
    QUrl url;
    // For "wordpad.exe" the first word of the parameters is the document, made absolute; with no
    // parameters the result is 2.
    if (name == QLatin1String("wordpad.exe")) {
        const QStringList args = QProcess::splitCommand(parameters);
        if (args.isEmpty())
            return 2;
        url = QUrl::fromLocalFile(QFileInfo(args.first()).absoluteFilePath());
    } else if (QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:")).match(target).hasMatch()) {
        url = QUrl(target);
    } else if (QFileInfo(target).isFile()) {
        url = QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    } else {
        // Neither an address nor an existing file: the base class starts it.
        return DesktopStarter::open(target, parameters, folder);
    }
    // No handler for it: the shell's "no application associated".
    return QDesktopServices::openUrl(url) ? StartedCode : 31;
}

void installGuiStarter()
{
    setProcessStarter(std::make_unique<GuiStarter>());
}

} // namespace xlib
