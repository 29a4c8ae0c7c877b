/*
 * A main window that mirrors a TraceLog's text and lets the operator view, save, print, trim and
 * copy it, with a second page that traces system information or a listing of every window's
 * objects. The constructor registers the window as the single instance and as the log's view.
 * textChanged copies the log's text into the text area, appending when it can. Menu actions and
 * tool buttons change the log's switches or the window's wrap and edit modes. After each change,
 * syncStates copies every switch back into check marks, with m_updating set so the signals those
 * calls raise are ignored. The free functions xfShowSysInfo and xfSysLogKey reach the window only
 * through instance() and also work when none exists.
 */
#include "xlib/gui/XUtil2F.h"

#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/DateTime.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Helpers.h"
#include "xlib/Launch.h"
#include "xlib/Paths.h"
#include "xlib/gui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QSysInfo>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace xlib {

namespace {

// The window that instance() returns. The constructor sets it, and the destructor resets it only
// while it still points at that window, so destroying an older window never clears a newer one.
TxUtil2F *theWindow = nullptr;

// The library's two database settings; this station never sets them.
constexpr int dbType = 10;
// Both are 10, so through dbTypeName and dbAccessName the system-info trace shows "10, Pdox" and
// "10, BDE".
constexpr int dbAccess = 10;

// The executable's file name without its extension, used as the window title each time the log
// page is shown.
QString programTitle()
{
    return xfStripExt(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

// Local short date, a space, then 24-hour time with seconds, read from Clock::now(). It stamps the
// "Printed=" line.
QString nowText()
{
    const QDateTime now = Clock::now();
    return QLocale().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + now.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// The log is held by reference, so it must outlive the window; the destructor detaches the window
// from it. Actions and tool buttons must exist before syncStates runs, because syncStates touches
// each of them.
TxUtil2F::TxUtil2F(TraceLog &log, QWidget *parent)
    : QMainWindow(parent), m_log(log)
{
    setObjectName(QStringLiteral("xUtil2F"));
    setWindowTitle(QStringLiteral("System log"));
    // Never keeps the program running once the operator's window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A traced line shows and raises the window, but the keyboard stays where the operator
    // is typing: a line system's request must never swallow his digits.
    setAttribute(Qt::WA_ShowWithoutActivating);
    theWindow = this;
    // The name the first "Save as" offers. Each name the operator then chooses replaces it, even
    // when the write that follows fails.
    m_saveName = mapBuiltinPath(QStringLiteral("c:\\Temp\\System-log.log"));

    createActions();
    createToolBar();
    createPages();

    auto *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar_"));
    // Panel 0 (100 px wide) receives the user name in showLogPage; panel 1 (50 px) is not written
    // in this file.
    for (int i = 0; i < 2; ++i) {
        StatusPanel_[i] = new QLabel(bar);
        StatusPanel_[i]->setObjectName(QStringLiteral("StatusPanel_%1").arg(i));
        StatusPanel_[i]->setFixedWidth(i == 0 ? 100 : 50);
        bar->addWidget(StatusPanel_[i]);
    }

    // Esc closes whichever control has the focus.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut makes Esc work whenever any widget inside this window has the focus.
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    // Starting size and a position close to the screen's top-left corner.
    resize(494, 356);
    move(3, 3);
    // From here on the log has a view. The two calls that follow fill the check marks and the text
    // from the log's present state, so lines traced before the window existed show at once.
    m_log.setView(this);
    syncStates();
    textChanged();
}

TxUtil2F::~TxUtil2F()
{
    // Detaching first means the log keeps no pointer to a window that is being destroyed.
    m_log.setView(nullptr);
    if (theWindow == this)
        theWindow = nullptr;
}

TxUtil2F *TxUtil2F::instance() { return theWindow; }

void TxUtil2F::createActions()
{
    // make builds a command action and runs its handler through guard. A null handler leaves the
    // action unconnected, so the caller connects it itself, as Close does.
    auto make = [this](QAction *&a, const char *name, const QString &text, const QKeySequence &key,
                       void (TxUtil2F::*handler)()) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { guard([&] { (this->*handler)(); }); });
    };
    // toggle builds a checkable action whose change callback writes one switch when the operator
    // checks or unchecks it.
    auto toggle = [this](QAction *&a, const char *name, const QString &text, const QKeySequence &key,
                         std::function<void(bool)> change) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::toggled, this, [this, change](bool on) {
            // syncStates sets m_updating while it calls setChecked, so the toggled signal this
            // raises returns here instead of writing the same value back.
            if (m_updating)
                return;
            guard([&] { change(on); });
            // After an operator's change, every switch is read back, so the menu and the tool
            // buttons agree.
            syncStates();
        });
    };

    make(MI_SaveToFile_, "MI_SaveToFile_", QStringLiteral("Save as"), QKeySequence(Qt::CTRL | Qt::Key_S),
         &TxUtil2F::MI_SaveToFile_Click);
    make(MI_Print_, "MI_Print_", QStringLiteral("&Print"), QKeySequence(Qt::CTRL | Qt::Key_P), &TxUtil2F::MI_Print_Click);
    // Close has no handler of its own and is wired straight to close(), so it runs closeEvent like
    // Esc does.
    make(MI_Exit_, "MI_Exit_", QStringLiteral("Close"), {}, nullptr);
    connect(MI_Exit_, &QAction::triggered, this, &QWidget::close);

    make(MI_ClearWindow_, "MI_ClearWindow_", QStringLiteral("&Clear text"), QKeySequence(Qt::SHIFT | Qt::Key_F5),
         &TxUtil2F::MI_ClearWindow_Click);
    toggle(MI_KeepTextAfterClosing_, "MI_KeepTextAfterClosing_", QStringLiteral("Keep text after closing window"), {},
           [this](bool on) { m_log.keepTextAfterClosing = on; });
    toggle(MI_LogReverse_, "MI_LogReverse_", QStringLiteral("Log in reverse order"), QKeySequence(Qt::Key_F9),
           [this](bool on) { m_log.reverseOrder = on; });
    toggle(MI_SeqNoSet_, "MI_SeqNoSet_", QStringLiteral("Set sequence number on record"), {},
           [this](bool on) { m_log.sequenceNumbers = on; });
    toggle(MI_TimeStampOnRecord_, "MI_TimeStampOnRecord_", QStringLiteral("Set &timestamp on record"), {},
           [this](bool on) { m_log.timeStamps = on; });
    make(MI_SeqNoRemove_, "MI_SeqNoRemove_", QStringLiteral("Remove seq.no from log"), {}, &TxUtil2F::MI_SeqNoRemove_Click);
    // The text area would otherwise take Ctrl+C for itself; eventFilter stops that, so this action
    // gets the key.
    make(MI_CopySelToClipBoard_, "MI_CopySelToClipBoard_", QStringLiteral("Copy selected"),
         QKeySequence(Qt::CTRL | Qt::Key_C), &TxUtil2F::MI_CopySelToClipBoard_Click);
    make(MI_CopyAllToClipBoard_, "MI_CopyAllToClipBoard_", QStringLiteral("Copy all"), {},
         &TxUtil2F::MI_CopyAllToClipBoard_Click);
    // Line wrap and Edit are window state (m_wrap, m_edit), not log switches, but syncStates shows
    // them the same way.
    toggle(MI_LineWrap_, "MI_LineWrap_", QStringLiteral("Line wrap"), {}, [this](bool on) { setLineWrap(on); });
    toggle(MI_Edit_, "MI_Edit_", QStringLiteral("Edit"), {}, [this](bool on) { setEditMode(on); });
    make(MI_SelectFont_, "MI_SelectFont_", QStringLiteral("Select font"), {}, &TxUtil2F::MI_SelectFont_Click);

    // Unchecking only stops writing to the disk log. Only MI_DiskLogClose_ and the tool button
    // also call xfDiskLogClose.
    toggle(MI_DiskLogWrite_, "MI_DiskLogWrite_", QStringLiteral("Write also to logfile on disk"), {},
           [this](bool on) { m_log.diskLog = on; });
    make(MI_DiskLogClose_, "MI_DiskLogClose_", QStringLiteral("Close logfile on disk"), {},
         &TxUtil2F::MI_DiskLogClose_Click);

    Menu_File_ = menuBar()->addMenu(QStringLiteral("File"));
    Menu_File_->setObjectName(QStringLiteral("Menu_File_"));
    Menu_File_->addAction(MI_SaveToFile_);
    Menu_File_->addAction(MI_Print_);
    Menu_File_->addSeparator();
    Menu_File_->addAction(MI_Exit_);

    Menu_Function_ = menuBar()->addMenu(QStringLiteral("Function"));
    Menu_Function_->setObjectName(QStringLiteral("Menu_Function_"));
    for (QAction *a : {MI_ClearWindow_, MI_KeepTextAfterClosing_, MI_LogReverse_, MI_SeqNoSet_, MI_TimeStampOnRecord_})
        Menu_Function_->addAction(a);
    Menu_Function_->addSeparator();
    for (QAction *a : {MI_SeqNoRemove_, MI_CopySelToClipBoard_, MI_CopyAllToClipBoard_})
        Menu_Function_->addAction(a);
    Menu_Function_->addSeparator();
    for (QAction *a : {MI_LineWrap_, MI_Edit_, MI_SelectFont_})
        Menu_Function_->addAction(a);

    Menu_Disklog_ = menuBar()->addMenu(QStringLiteral("&Disklog"));
    Menu_Disklog_->setObjectName(QStringLiteral("Menu_Disklog_"));
    Menu_Disklog_->addAction(MI_DiskLogWrite_);
    Menu_Disklog_->addAction(MI_DiskLogClose_);
}

// Tool buttons use the same m_updating check and syncStates read-back as the toggle actions.
// Non-checkable buttons ignore the bool they receive.
void TxUtil2F::createToolBar()
{
    auto *bar = addToolBar(QStringLiteral("ToolBar_"));
    bar->setObjectName(QStringLiteral("ToolBar_"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    auto button = [this, bar](QToolButton *&b, const char *name, const QString &hint, QStyle::StandardPixmap icon,
                              bool checkable, std::function<void(bool)> action) {
        b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setCheckable(checkable);
        connect(b, &QToolButton::clicked, this, [this, action](bool on) {
            if (m_updating)
                return;
            guard([&] { action(on); });
            syncStates();
        });
        bar->addWidget(b);
    };
    button(ToolButton_Save_, "ToolButton_Save_", QStringLiteral("Save"), QStyle::SP_DialogSaveButton, false,
           [this](bool) { MI_SaveToFile_Click(); });
    button(ToolButton_Print_, "ToolButton_Print_", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView, false,
           [this](bool) { MI_Print_Click(); });
    bar->addSeparator();
    // This button is not checkable. Each click flips reverseOrder, and syncStates shows the result
    // by its arrow, which points up while the order is reversed.
    button(ToolButton_Reverse_, "ToolButton_Reverse_", QStringLiteral("Log order"), QStyle::SP_ArrowDown, false,
           [this](bool) { m_log.reverseOrder = !m_log.reverseOrder; });
    button(ToolButton_Clear_, "ToolButton_Clear_", QStringLiteral("Clear"), QStyle::SP_DialogResetButton, false,
           [this](bool) { MI_ClearWindow_Click(); });
    bar->addSeparator();
    // Wrap and Edit call the same setters as their menu items, so either control leaves m_wrap and
    // m_edit consistent.
    button(ToolButton_Wrap_, "ToolButton_Wrap_", QStringLiteral("Line wrap"), QStyle::SP_ToolBarHorizontalExtensionButton,
           true, [this](bool on) { setLineWrap(on); });
    button(ToolButton_Edit_, "ToolButton_Edit_", QStringLiteral("Edit"), QStyle::SP_FileDialogContentsView, true,
           [this](bool on) { setEditMode(on); });
    bar->addSeparator();
    button(ToolButton_DiskLog_, "ToolButton_DiskLog_", QStringLiteral("Disk logging"), QStyle::SP_DriveHDIcon, true,
           [this](bool on) {
               m_log.diskLog = on;
               if (!on)
                   xfDiskLogClose();   // unlike the menu item, the button also ends the file
           });
    button(ToolButton_ViewWordpad_, "ToolButton_ViewWordpad_", QStringLiteral("Show logfile with WordPad"),
           QStyle::SP_FileIcon, false, [this](bool) { ToolButton_ViewWordpad_Click(); });
}

void TxUtil2F::createPages()
{
    PageControl_ = new QTabWidget(this);
    PageControl_->setObjectName(QStringLiteral("PageControl_"));
    // Tabs sit along the bottom edge: "Log" first, then "Sys".
    PageControl_->setTabPosition(QTabWidget::South);

    TabSheet_Log_ = new QWidget(PageControl_);
    TabSheet_Log_->setObjectName(QStringLiteral("TabSheet_Log_"));
    auto *lv = new QVBoxLayout(TabSheet_Log_);
    lv->setContentsMargins(0, 0, 0, 0);
    Memo_Log_ = new QPlainTextEdit(TabSheet_Log_);
    Memo_Log_->setObjectName(QStringLiteral("Memo_Log_"));
    // "Courier New" is Liberation Mono (metric-compatible) where the real face is absent.
    QFont mono(QStringLiteral("Courier New"), 9);
    mono.setStyleHint(QFont::TypeWriter);
    Memo_Log_->setFont(mono);
    // The text area starts read-only until Edit mode is on. No wrapping with both scroll bars
    // always shown is the same state that setLineWrap(false) restores.
    Memo_Log_->setReadOnly(true);
    Memo_Log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // ActionsContextMenu makes the right-click menu list exactly the two actions added to the text
    // area below.
    Memo_Log_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copySel = new QAction(QStringLiteral("Copy selected to clipboard"), Memo_Log_);
    copySel->setObjectName(QStringLiteral("PM_CopySel_"));
    connect(copySel, &QAction::triggered, this, [this] { MI_CopySelToClipBoard_Click(); });
    auto *copyAll = new QAction(QStringLiteral("Copy all to Clipboard"), Memo_Log_);
    copyAll->setObjectName(QStringLiteral("PM_CopyAll_"));
    connect(copyAll, &QAction::triggered, this, [this] { MI_CopyAllToClipBoard_Click(); });
    Memo_Log_->addActions({copySel, copyAll});
    // Every change to the text, including those made by textChanged itself, reaches memoEdited,
    // which ignores the ones made under m_updating.
    connect(Memo_Log_, &QPlainTextEdit::textChanged, this, &TxUtil2F::memoEdited);
    Memo_Log_->installEventFilter(this);
    lv->addWidget(Memo_Log_);
    PageControl_->addTab(TabSheet_Log_, QStringLiteral("Log"));

    TabSheet_Sys_ = new QWidget(PageControl_);
    TabSheet_Sys_->setObjectName(QStringLiteral("TabSheet_Sys_"));
    auto *sv = new QVBoxLayout(TabSheet_Sys_);
    auto *group = new QGroupBox(QStringLiteral("Show"), TabSheet_Sys_);
    group->setObjectName(QStringLiteral("GroupBox_Show_"));
    auto *gv = new QVBoxLayout(group);
    Button_SysInfo_ = new QPushButton(QStringLiteral("System &Info."), group);
    Button_SysInfo_->setObjectName(QStringLiteral("Button_SysInfo_"));
    Button_Objects_ = new QPushButton(QStringLiteral("&Objects"), group);
    Button_Objects_->setObjectName(QStringLiteral("Button_Objects_"));
    CheckBox_FormOnly_ = new QCheckBox(QStringLiteral("Only Forms"), group);
    CheckBox_FormOnly_->setObjectName(QStringLiteral("CheckBox_FormOnly_"));
    // Starting checked means Objects traces only each form's name until the operator unchecks this
    // box.
    CheckBox_FormOnly_->setChecked(true);
    // guarded wraps the handler so a thrown error is handled the same way guard handles one for
    // the menu actions.
    connect(Button_SysInfo_, &QPushButton::clicked, this, xlib::guarded([this] { Button_SysInfo_Click(); }));
    connect(Button_Objects_, &QPushButton::clicked, this, xlib::guarded([this] { Button_Objects_Click(); }));
    gv->addWidget(Button_SysInfo_);
    gv->addWidget(Button_Objects_);
    gv->addWidget(CheckBox_FormOnly_);
    sv->addWidget(group, 0, Qt::AlignLeft | Qt::AlignTop);
    sv->addStretch(1);
    PageControl_->addTab(TabSheet_Sys_, QStringLiteral("Sys"));

    setCentralWidget(PageControl_);
}

// Menu check marks and tool buttons always show the model's switches.
void TxUtil2F::syncStates()
{
    // Calling setChecked on an action emits toggled. With the flag set, the toggle handlers return
    // at once, so showing a state never feeds it back into the log.
    m_updating = true;
    MI_KeepTextAfterClosing_->setChecked(m_log.keepTextAfterClosing);
    MI_LogReverse_->setChecked(m_log.reverseOrder);
    MI_SeqNoSet_->setChecked(m_log.sequenceNumbers);
    MI_TimeStampOnRecord_->setChecked(m_log.timeStamps);
    MI_DiskLogWrite_->setChecked(m_log.diskLog);
    MI_LineWrap_->setChecked(m_wrap);
    MI_Edit_->setChecked(m_edit);
    ToolButton_Wrap_->setChecked(m_wrap);
    ToolButton_Edit_->setChecked(m_edit);
    ToolButton_DiskLog_->setChecked(m_log.diskLog);
    ToolButton_Reverse_->setIcon(style()->standardIcon(m_log.reverseOrder ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
    m_updating = false;
}

// Shows the log page with the program name as the title and the user name in panel 0, and
// refreshes the switches. Because of WA_ShowWithoutActivating, showing the window does not take
// the keyboard.
void TxUtil2F::showLogPage()
{
    PageControl_->setCurrentWidget(TabSheet_Log_);
    setWindowTitle(programTitle());
    StatusPanel_[0]->setText(xfUserName());
    syncStates();
    show();
}

void TxUtil2F::showAndRaise()
{
    // A visible window is only raised. A hidden one goes through showLogPage, which also refreshes
    // the title, the user name and the switches.
    if (isVisible())
        raise();
    else
        showLogPage();
}

void TxUtil2F::raise()
{
    QMainWindow::raise();
}

void TxUtil2F::textChanged()
{
    // A line appended to what is shown is appended to the view; anything else (a trim, reverse
    // order, a clear) redraws it. Redrawing 60000 characters for every line of a data trace
    // would hold up the one thread that also serves the ports.
    const QString &text = m_log.text();
    m_updating = true;
    // An empty m_shown always redraws, because an append needs a newline between what is shown and
    // the new part. Example: m_shown "a\nb" and text "a\nb\nc": the size is 5 > 3, the character
    // at index 3 is '\n', and the text starts with "a\nb", so only "c" is appended. A trim at the
    // front breaks the startsWith test, so it redraws.
    if (!m_shown.isEmpty() && text.size() > m_shown.size() && text.at(m_shown.size()) == QLatin1Char('\n')
        && text.startsWith(m_shown)) {
        Memo_Log_->appendPlainText(text.mid(m_shown.size() + 1));
    } else {
        Memo_Log_->setPlainText(text);
    }
    // m_shown holds exactly what the text area was last given, so the next call can compare
    // against it.
    m_shown = text;
    m_updating = false;
    // In reverse order the newest line is at the top, so the cursor and scroll position are left
    // alone.
    if (m_log.reverseOrder)
        return;
    if (Memo_Log_->isVisible())
        Memo_Log_->setFocus();
    // Going to the end and then to the start of that line keeps the newest line in view while
    // scrolling back to the left edge.
    Memo_Log_->moveCursor(QTextCursor::End);
    Memo_Log_->moveCursor(QTextCursor::StartOfLine);
    Memo_Log_->ensureCursorVisible();
}

// Only the operator's typing in Edit mode passes this test. The whole edited text then replaces
// the log's text, and m_shown follows, so the next traced line can still be appended.
void TxUtil2F::memoEdited()
{
    if (m_updating || !m_edit)
        return;
    m_log.setText(Memo_Log_->toPlainText());
    m_shown = m_log.text();
}

// Ctrl+C is the menu's "Copy selected" (which also drops the selection), not the text area's.
bool TxUtil2F::eventFilter(QObject *watched, QEvent *event)
{
    // The override event is marked ignored and consumed, so the text area never claims Ctrl+C and
    // the shortcut goes to MI_CopySelToClipBoard_.
    if (watched == Memo_Log_ && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TxUtil2F::closeEvent(QCloseEvent *event)
{
    // Unless "Keep text" is checked, closing empties the log. The redraw then makes a reopened
    // window start from the log's current state.
    if (!m_log.keepTextAfterClosing)
        m_log.clear();
    textChanged();
    event->accept();        // hides; the window lives until the program ends
}

// Wrapping on wraps at the widget's width and shows scroll bars only as needed. Wrapping off
// restores the constructor's settings.
void TxUtil2F::setLineWrap(bool on)
{
    m_wrap = on;
    Memo_Log_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    Memo_Log_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    Memo_Log_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
}

void TxUtil2F::setEditMode(bool on)
{
    m_edit = on;
    Memo_Log_->setReadOnly(!on);
}

void TxUtil2F::MI_SaveToFile_Click()
{
    // Dialogs::saveFile may be unset, and then nothing is saved. A cancelled dialog gives an empty
    // name and also saves nothing.
    const QString name = Dialogs::saveFile ? Dialogs::saveFile(this, m_saveName) : QString();
    if (name.isEmpty())
        return;
    m_saveName = name;
    QString text = m_log.text();
    // Lines are written with CRLF endings and encoded with toCp1252, and a non-empty text gets a
    // final CRLF: "a\nb" becomes "a\r\nb\r\n". An empty log gives an empty file.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file in place. Failures are thrown as IoError.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("Cannot create file \"%1\": %2").arg(name, file.errorString()));
    QByteArray bytes = toCp1252(text);
    if (!text.isEmpty())
        bytes.append("\r\n", 2);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw IoError(QStringLiteral("Cannot write file \"%1\": %2").arg(name, file.errorString()));
}

void TxUtil2F::MI_Print_Click()
{
    if (!Dialogs::print)
        return;
    // The text is built by the callback, so the printout ends with the "Printed=" line. That line
    // stays in the log afterwards.
    Dialogs::print(this, QStringLiteral("Log"), [this] {
        // Not a traced line: no number, no counter change, not in the disk log.
        m_log.appendPlainLine(QStringLiteral("Printed=") + nowText() + QStringLiteral(", Appl=")
                              + QCoreApplication::applicationFilePath());
        return m_log.text();
    });
}

void TxUtil2F::MI_ClearWindow_Click()
{
    // Clears the log and then redraws; the append path cannot be used because the new text no
    // longer starts with what is shown.
    m_log.clear();
    textChanged();
}

QString TxUtil2F::removeSequenceNumbers(const QString &text)
{
    // For each line, if the field xfBlankColumn(1, line) returns has at most five characters and
    // xfIsDigits accepts it, that many characters plus one are cut from the line's start. A
    // returned "12" cuts three. A six-digit number stays.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QString first = xfBlankColumn(1, line);
        if (first.size() <= 5 && xfIsDigits(first))
            line = line.mid(first.size() + 1);
    }
    return lines.join(QLatin1Char('\n'));
}

void TxUtil2F::MI_SeqNoRemove_Click()
{
    m_log.setText(removeSequenceNumbers(m_log.text()));
    textChanged();
}

void TxUtil2F::MI_CopySelToClipBoard_Click()
{
    // Copying and then moving to the start drops the selection and scrolls the view to the top.
    Memo_Log_->copy();
    Memo_Log_->moveCursor(QTextCursor::Start);
}

void TxUtil2F::MI_CopyAllToClipBoard_Click()
{
    // "Copy all" selects everything and reuses the selected copy, so it also leaves the view at
    // the top.
    Memo_Log_->selectAll();
    MI_CopySelToClipBoard_Click();
}

void TxUtil2F::MI_SelectFont_Click()
{
    const QFont before = Memo_Log_->font();
    if (!Dialogs::font)
        return;
    // The preview callback applies each font as it is chosen. If the dialog reports a cancel, the
    // font from before is put back.
    if (!Dialogs::font(this, before, [this](const QFont &f) { Memo_Log_->setFont(f); }))
        Memo_Log_->setFont(before);
}

void TxUtil2F::MI_DiskLogClose_Click()
{
    // The switch is cleared and shown before the file is closed.
    m_log.diskLog = false;
    syncStates();
    xfDiskLogClose();
}

void TxUtil2F::ToolButton_ViewWordpad_Click()
{
    // The dialog is preset to xfDiskLogFileName(). If Dialogs::openFile is unset or the dialog is
    // cancelled, the name is empty and nothing is opened.
    const QString name = Dialogs::openFile ? Dialogs::openFile(this, QString(), QString(), xfDiskLogFileName(), QString()) : QString();
    if (!name.isEmpty())
        xfViewWithWordPad(name);
}

// ---------------------------------------------------------------------------------------
// Listings

QString TxUtil2F::componentLine(const QObject &c, const QString &path)
{
    // The class name is padded with dots to 32 characters: "QLabel" gets 26 dots. A name of 32 or
    // more characters is kept whole with ".." added, so the columns after it shift.
    QString type = QString::fromLatin1(c.metaObject()->className());
    type = type.size() >= 32 ? type + QStringLiteral("..") : type.leftJustified(32, QLatin1Char('.'));
    const auto *w = qobject_cast<const QWidget *>(&c);
    // A control that can take the keyboard focus stands for a windowed one.
    QString line = type + (w && w->focusPolicy() != Qt::NoFocus ? QStringLiteral(" WinC") : QStringLiteral(" Ctrl"));
    // A widget adds " Vis" or " NV " and then " Ena" or " Una". A non-widget object adds " ---
    // ---" instead, so every line keeps the same columns. An empty path or object name prints as
    // "?".
    if (w)
        line += (w->isVisible() ? QStringLiteral(" Vis") : QStringLiteral(" NV ")) + (w->isEnabled() ? QStringLiteral(" Ena") : QStringLiteral(" Una"));
    else
        line += QStringLiteral(" --- ---");
    const QString name = c.objectName();
    return line + QLatin1Char(' ') + (path.isEmpty() ? QStringLiteral("?") : path) + QStringLiteral(". ")
           + (name.isEmpty() ? QStringLiteral("?") : name);
}

// The listing goes depth first. Each level's path gets ". " plus the child's name, giving "form.
// child. grandchild".
void TxUtil2F::listComponents(const QObject &owner, const QString &path)
{
    // A copy: tracing processes events, which may add or remove children.
    const QList<QPointer<QObject>> children = [&] {
        QList<QPointer<QObject>> out;
        for (QObject *c : owner.children())
            out.append(c);
        return out;
    }();
    for (const QPointer<QObject> &c : children) {
        // A QPointer becomes null when its child was deleted while earlier lines were traced, and
        // such a child is skipped.
        if (!c)
            continue;
        xfTraceLine(componentLine(*c, path));
        if (c && !c->children().isEmpty())
            listComponents(*c, path + QStringLiteral(". ") + (c->objectName().isEmpty() ? QStringLiteral("?") : c->objectName()));
    }
}

void TxUtil2F::Button_Objects_Click()
{
    // The disk log is forced on for the listing. finish turns it off, closes the file and traces
    // the closing line; it runs both on a normal end and before an exception is rethrown.
    PageControl_->setCurrentWidget(TabSheet_Log_);
    m_log.diskLog = true;
    syncStates();
    auto finish = [this] {
        m_log.diskLog = false;
        syncStates();
        xfDiskLogClose();
        xfTraceLine(QStringLiteral("Ended, see disk log"));
    };
    try {
        const bool formsOnly = CheckBox_FormOnly_->isChecked();
        QList<QPointer<QWidget>> forms;
        // Every top-level window except menus. These are held as QPointers for the same reason as
        // in listComponents.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isWindow() && !w->inherits("QMenu"))
                forms.append(w);
        for (const QPointer<QWidget> &form : forms) {
            if (!form)
                continue;
            xfTraceLine(QString(24, QLatin1Char('-')));
            xfTraceNamed(QStringLiteral("Form name"), form->objectName());
            // With "Only Forms" checked, each form gives only a separator line and its name;
            // otherwise its focus widget and all its objects follow.
            if (formsOnly || !form)
                continue;
            if (QWidget *focus = form->focusWidget())
                xfTraceNamed(QStringLiteral(" Active ctrl."), focus->objectName());
            listComponents(*form, form->objectName());
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Maps a code to a name; any code not listed gives "?".
QString dbTypeName(int value)
{
    switch (value) {
    case 0: return QStringLiteral("Unknown");
    case 10: return QStringLiteral("Pdox");
    case 20: return QStringLiteral("mySQL");
    case 30: return QStringLiteral("Oracle");
    case 40: return QStringLiteral("MS-SQL");
    case 50: return QStringLiteral("IB");
    default: return QStringLiteral("?");
    }
}

// Same scheme as dbTypeName, for the access codes; any unlisted code gives "?".
QString dbAccessName(int value)
{
    switch (value) {
    case 0: return QStringLiteral("Unknown");
    case 10: return QStringLiteral("BDE");
    case 20: return QStringLiteral("BDE-ODBC");
    case 30: return QStringLiteral("OraDOA");
    case 40: return QStringLiteral("ADO");
    case 50: return QStringLiteral("IB");
    default: return QStringLiteral("?");
    }
}

namespace {

// The first character of a format that is not a field letter: the separator it uses.
QString separatorOf(const QString &format)
{
    // Quotes are skipped along with letters. Examples: "dd.MM.yyyy" gives "." and "HH:mm" gives
    // ":". A format made only of letters gives an empty string.
    for (QChar c : format)
        if (!c.isLetter() && c != QLatin1Char('\''))
            return QString(c);
    return QString();
}

// Where the currency symbol goes for 1.00: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"; -1 unknown.
int currencyPosition(const QLocale &l)
{
    // Example: "$1.00" with symbol "$" gives 0. "1,00 kr" with symbol "kr" gives 3. Both the
    // no-break space and an ordinary space count as the gap. A missing symbol, or one found in the
    // middle, gives -1.
    const QString s = l.toCurrencyString(1.0);
    const QString sym = l.currencySymbol();
    if (sym.isEmpty())
        return -1;
    if (s.startsWith(sym))
        return s.mid(sym.size()).startsWith(QChar(0xA0)) || s.mid(sym.size()).startsWith(QLatin1Char(' ')) ? 2 : 0;
    if (s.endsWith(sym)) {
        const QString rest = s.left(s.size() - sym.size());
        return rest.endsWith(QChar(0xA0)) || rest.endsWith(QLatin1Char(' ')) ? 3 : 1;
    }
    return -1;
}

// The code of a negative amount's pattern among the sixteen the desktops number; -1 unknown.
int negativeCurrencyFormat(const QLocale &l)
{
    // The string is normalised first: the symbol becomes "$", the locale's own "1.00" text becomes
    // "1.1", U+2212 becomes "-", no-break spaces become plain spaces, and direction marks are
    // removed. "-$1.00" thus becomes "-$1.1", index 1. A string matching no pattern gives -1.
    QString s = l.toCurrencyString(-1.0);
    s.replace(l.currencySymbol(), QStringLiteral("$"));
    s.replace(l.toString(1.0, 'f', 2), QStringLiteral("1.1"));
    s.replace(QChar(0x2212), QLatin1Char('-'));
    s.replace(QChar(0xA0), QLatin1Char(' '));
    s.replace(QChar(0x200F), QString());
    s.replace(QChar(0x200E), QString());
    static const QStringList patterns = {
        QStringLiteral("($1.1)"), QStringLiteral("-$1.1"), QStringLiteral("$-1.1"), QStringLiteral("$1.1-"),
        QStringLiteral("(1.1$)"), QStringLiteral("-1.1$"), QStringLiteral("1.1-$"), QStringLiteral("1.1$-"),
        QStringLiteral("-1.1 $"), QStringLiteral("-$ 1.1"), QStringLiteral("1.1 $-"), QStringLiteral("$ 1.1-"),
        QStringLiteral("$ -1.1"), QStringLiteral("1.1- $"), QStringLiteral("($ 1.1)"), QStringLiteral("(1.1 $)")};
    return int(patterns.indexOf(s));
}

} // namespace

void xfShowSysInfo(bool clear)
{
    // Clearing is skipped when no log exists. Tracing still goes through xfTraceNamed, and the
    // window is only switched to its log page when one exists.
    TraceLog *log = TraceLog::instance();
    if (clear && log)
        log->clear();
    if (TxUtil2F *w = TxUtil2F::instance())
        w->PageControl_->setCurrentWidget(w->TabSheet_Log_);

    const QString program = QCoreApplication::applicationFilePath();
    const QLocale l;
    xfTraceNamed(QStringLiteral("System info"), TraceValue::dateTime(Clock::nowValue()));
    xfTraceNamed(QStringLiteral("Pgm."), program);
    // "Compiled" is the executable file's last-modified time, not a time stored at build.
    xfTraceNamed(QStringLiteral("Compiled"), TraceValue::dateTime(toTDateTime(QFileInfo(program).lastModified())));
    xfTraceNamed(QStringLiteral("Title"), QGuiApplication::applicationDisplayName());
    xfTraceNamed(QStringLiteral("DB type"), QString::number(dbType) + QStringLiteral(", ") + dbTypeName(dbType));
    xfTraceNamed(QStringLiteral("DB access"), QString::number(dbAccess) + QStringLiteral(", ") + dbAccessName(dbAccess));
    xfTraceLine(QStringLiteral("Locales"));
    xfTraceNamed(QStringLiteral("-Dec.sep."), l.decimalPoint());
    xfTraceNamed(QStringLiteral("-1000 sep."), l.groupSeparator());
    xfTraceNamed(QStringLiteral("-Currency"), l.currencySymbol());
    xfTraceNamed(QStringLiteral("-CurrFmt"), qint32(currencyPosition(l)));
    // Counts the digits right after the decimal point in the currency text for 1.00: "$1.00" gives
    // 2. Without a decimal point it stays 0.
    const QString one = l.toCurrencyString(1.0);
    const qsizetype point = one.indexOf(l.decimalPoint());
    int decimals = 0;
    if (point >= 0)
        while (point + 1 + decimals < one.size() && one.at(point + 1 + decimals).isDigit())
            ++decimals;
    xfTraceNamed(QStringLiteral("-CurrDec."), qint32(decimals));
    xfTraceNamed(QStringLiteral("-NegCurrFmt"), qint32(negativeCurrencyFormat(l)));
    xfTraceNamed(QStringLiteral("-ShortDateFmt"), l.dateFormat(QLocale::ShortFormat));
    xfTraceNamed(QStringLiteral("-LongDateFmt"), l.dateFormat(QLocale::LongFormat));
    xfTraceNamed(QStringLiteral("-LongTimeFmt"), l.timeFormat(QLocale::LongFormat));
    xfTraceNamed(QStringLiteral("-ShortTimeFmt"), l.timeFormat(QLocale::ShortFormat));
    xfTraceNamed(QStringLiteral("-DateSep."), separatorOf(l.dateFormat(QLocale::ShortFormat)));
    xfTraceNamed(QStringLiteral("-TimeSep."), separatorOf(l.timeFormat(QLocale::ShortFormat)));
    xfTraceNamed(QStringLiteral("-TimeAM"), l.amText());
    xfTraceNamed(QStringLiteral("-TimePM"), l.pmText());
    // Two-digit years are read as 19xx here: no sliding century window.
    xfTraceNamed(QStringLiteral("-TwoDigitYear"), qint32(0));
    xfTraceNamed(QStringLiteral("Qt"), QString::fromLatin1(qVersion()) + QStringLiteral(" (built with ")
                                           + QStringLiteral(QT_VERSION_STR) + QLatin1Char(')'));
#if defined(__clang__)
    // Major plus minor over ten: major 13 and minor 2 trace as 13.2.
    xfTraceNamed(QStringLiteral("Compiler ver."), double(__clang_major__) + __clang_minor__ / 10.0);
#elif defined(__GNUC__)
    xfTraceNamed(QStringLiteral("Compiler ver."), double(__GNUC__) + __GNUC_MINOR__ / 10.0);
#else
    xfTraceNamed(QStringLiteral("Compiler ver."), 0.0);
#endif
    xfTraceNamed(QStringLiteral("Win32Platform"), QSysInfo::kernelType());
    xfTraceLine(QStringLiteral("Windows"));
    // The kernel version is split at dots and hyphens: "6.1.0-13" gives the parts 6, 1 and 0.
    // Missing parts trace as empty.
    const QStringList kernel = QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[.-]")));
    auto part = [&](int i) { return i < kernel.size() ? kernel.at(i) : QString(); };
    xfTraceNamed(QStringLiteral("-Major"), part(0));
    xfTraceNamed(QStringLiteral("-Minor"), part(1));
    xfTraceNamed(QStringLiteral("-Build"), part(2));
    xfTraceNamed(QStringLiteral("-Platform ID"), QSysInfo::kernelType());
    xfTraceNamed(QStringLiteral("-Ver."), QSysInfo::prettyProductName());
    xfTraceNamed(QStringLiteral("User"), xfUserName());
}

void TxUtil2F::Button_SysInfo_Click()
{
    PageControl_->setCurrentWidget(TabSheet_Log_);
    xfShowSysInfo(false);
}

bool xfSysLogKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Only Shift, Alt, Ctrl and Meta are kept, so a keypad modifier does not stop a match. Exactly
    // Shift+Alt is needed; Ctrl+Shift+Alt+F12 returns true.
    const Qt::KeyboardModifiers held = modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (key == Qt::Key_F12 && held == (Qt::ShiftModifier | Qt::AltModifier)) {
        if (TxUtil2F *w = TxUtil2F::instance())
            w->showAndRaise();
        // Returns false for Shift+Alt+F12 even when no window exists. Every other key returns
        // true.
        return false;
    }
    return true;
}

} // namespace xlib
