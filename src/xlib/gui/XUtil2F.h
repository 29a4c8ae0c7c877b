#pragma once
// The system log window: the view of the trace log, its switches, the disk log and two
// diagnostic listings. Created once at start, hidden; the first traced line shows it.
#include "xlib/Trace.h"

#include <QMainWindow>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace xlib {

class TxUtil2F : public QMainWindow, public TraceView {
    Q_OBJECT
public:
    explicit TxUtil2F(TraceLog &log, QWidget *parent = nullptr);
    ~TxUtil2F() override;
    static TxUtil2F *instance();        // nullptr when none exists

    TraceLog &log() { return m_log; }

    // TraceView
    bool isShown() const override { return isVisible(); }
    void showLogPage() override;
    void raise() override;
    void textChanged() override;
    // Shows the window with its log page, or raises it when it is already shown.
    void showAndRaise();

    // Handlers (also for tests).
    void MI_SaveToFile_Click();
    void MI_Print_Click();
    void MI_ClearWindow_Click();
    void MI_SeqNoRemove_Click();
    void MI_CopySelToClipBoard_Click();
    void MI_CopyAllToClipBoard_Click();
    void MI_SelectFont_Click();
    void MI_DiskLogClose_Click();
    void ToolButton_ViewWordpad_Click();
    void Button_SysInfo_Click();
    void Button_Objects_Click();

    // "Remove seq.no from log" on one text ('\n' line breaks).
    static QString removeSequenceNumbers(const QString &text);
    // One line of the objects listing.
    static QString componentLine(const QObject &component, const QString &path);
    // The save dialog's name: "c:\Temp\System-log.log" mapped, then the last name chosen.
    QString saveFileName() const { return m_saveName; }

    QMenu *Menu_File_ = nullptr;
    QMenu *Menu_Function_ = nullptr;
    QMenu *Menu_Disklog_ = nullptr;
    QAction *MI_SaveToFile_ = nullptr;
    QAction *MI_Print_ = nullptr;
    QAction *MI_Exit_ = nullptr;
    QAction *MI_ClearWindow_ = nullptr;
    QAction *MI_KeepTextAfterClosing_ = nullptr;
    QAction *MI_LogReverse_ = nullptr;
    QAction *MI_SeqNoSet_ = nullptr;
    QAction *MI_TimeStampOnRecord_ = nullptr;
    QAction *MI_SeqNoRemove_ = nullptr;
    QAction *MI_CopySelToClipBoard_ = nullptr;
    QAction *MI_CopyAllToClipBoard_ = nullptr;
    QAction *MI_LineWrap_ = nullptr;
    QAction *MI_Edit_ = nullptr;
    QAction *MI_SelectFont_ = nullptr;
    QAction *MI_DiskLogWrite_ = nullptr;
    QAction *MI_DiskLogClose_ = nullptr;

    QToolButton *ToolButton_Save_ = nullptr;
    QToolButton *ToolButton_Print_ = nullptr;
    QToolButton *ToolButton_Reverse_ = nullptr;
    QToolButton *ToolButton_Clear_ = nullptr;
    QToolButton *ToolButton_Wrap_ = nullptr;
    QToolButton *ToolButton_Edit_ = nullptr;
    QToolButton *ToolButton_DiskLog_ = nullptr;
    QToolButton *ToolButton_ViewWordpad_ = nullptr;

    QTabWidget *PageControl_ = nullptr;
    QWidget *TabSheet_Log_ = nullptr;
    QWidget *TabSheet_Sys_ = nullptr;
    QPlainTextEdit *Memo_Log_ = nullptr;
    QPushButton *Button_SysInfo_ = nullptr;
    QPushButton *Button_Objects_ = nullptr;
    QCheckBox *CheckBox_FormOnly_ = nullptr;
    QLabel *StatusPanel_[2] = {nullptr, nullptr};

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createToolBar();
    void createPages();
    void syncStates();
    void setLineWrap(bool on);
    void setEditMode(bool on);
    void toggleDiskLog(bool closeWhenOff);
    void listComponents(const QObject &owner, const QString &path);
    void memoEdited();

    TraceLog &m_log;
    QString m_saveName;
    QString m_shown;        // the log text the view holds
    bool m_wrap = false;
    bool m_edit = false;
    bool m_updating = false;
};

// Empties the log first when clear is set, then writes the system information listing.
void xfShowSysInfo(bool clear);
// F12 with exactly Shift and Alt shows the system log window and returns false; any other
// key returns true (the caller goes on with its own handling).
bool xfSysLogKey(int key, Qt::KeyboardModifiers modifiers);
// The value name of the library's database type and access settings ("Pdox", "BDE", "?").
QString dbTypeName(int value);
QString dbAccessName(int value);

} // namespace xlib
