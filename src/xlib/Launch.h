#pragma once
// Handing files, programs and addresses to the desktop: one replaceable starter that returns
// the shell's result codes (> 32 or negative: started; 0..32: the failure's reason), and the
// operations that report a failure in one error box.
#include <QString>
#include <memory>

namespace xlib {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Opens target (a program name, a document or an address) with the verb "open", the
    // parameter text and the working folder (empty: none). Does not wait for it to finish.
    virtual int open(const QString &target, const QString &parameters, const QString &folder) = 0;
    // The program that opens target on this desktop, as a failure names it (target itself
    // unless the desktop stands in for it).
    virtual QString programName(const QString &target) const { return target; }
    // How the operator makes a program for target available after open failed with code;
    // empty when there is nothing to add.
    virtual QString missingHint(const QString &target, int code) const
    {
        Q_UNUSED(target);
        Q_UNUSED(code);
        return QString();
    }
};

// The Linux desktop: "wordpad.exe" is the desktop's default handler (xdg-open), "notepad.exe"
// the first text editor found ($TYRMO_TEXT_EDITOR, then common desktop editors); addresses
// and documents go to xdg-open; any other name is a program looked up on PATH.
class DesktopStarter : public ProcessStarter {
public:
    int open(const QString &target, const QString &parameters, const QString &folder) override;
    QString programName(const QString &target) const override;
    QString missingHint(const QString &target, int code) const override;
    // The editor command standing in for Notepad; empty when none is installed.
    static QStringList textEditorCommand();
    // The editors looked for when $TYRMO_TEXT_EDITOR is not set, in order.
    static QStringList knownTextEditors();
};

// Installs a starter (takes ownership) and returns the previous one; nullptr restores the
// desktop starter.
std::unique_ptr<ProcessStarter> setProcessStarter(std::unique_ptr<ProcessStarter> starter);
ProcessStarter &processStarter();

constexpr int StartedCode = 42;     // what a starter returns for "started"

enum RunOption { roNone = 0, roQuiet = 1, roNoQuoting = 2 };
enum AddressOption { uaNone = 0, uaWeb = 1, uaWebHost = 2 };

// The reason text of a failure code 0..32 ("???" for codes without one).
QString xfShellReason(int code);
// hint, when not empty, follows the reason as a paragraph of its own.
bool xfShellCheck(int code, bool show, const QString &description, const QString &hint = QString());
bool xfRunProgram(int options, const QString &program, const QString &parameters, const QString &folder);
bool xfOpenAddress(int options, const QString &address);
// order 0: WordPad first, then Notepad; order 1: the other way round. Only the second
// editor's failure is shown.
bool xfViewFile(int order, const QString &fileName);
bool xfViewWithWordPad(const QString &fileName);
bool xfViewWithNotepad(const QString &fileName);

} // namespace xlib
