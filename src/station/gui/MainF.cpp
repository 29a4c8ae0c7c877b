#include "station/gui/MainF.h"

#include "check/CheckService.h"
#include "station/Station.h"
#include "station/gui/VognlaesF.h"
#include "netservice/TcpIpForm.h"
#include "translog/gui/LogPrint.h"
#include "xlib/gui/CheckNumericEdit.h"
#include "xlib/DateTime.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "station/gui/FrmDivOpsaetning.h"
#include "xlib/Launch.h"
#include "xlib/VersionInfo.h"
#include "xlib/gui/XAboutF.h"
#include "xlib/gui/Dialogs.h"
#include "xlib/gui/WrapCheckBox.h"

#if __has_include("netservice/gui/Serverport.h")
#include "netservice/gui/Serverport.h"
#define TYRMO_HAVE_SERVERPORT_DIALOG 1
#endif

namespace {

const QColor clRed(0xFF, 0x00, 0x00);
const QColor clYellow(0xFF, 0xFF, 0x00);
const QColor clGreen(0x00, 0x80, 0x00);
const QColor clLightYellow(0xFF, 0xFF, 0x80);

QColor infoBackground()
{
    return QApplication::palette().color(QPalette::ToolTipBase);
}

QColor windowColour()
{
    return QApplication::palette().color(QPalette::Window);
}

void setBackground(QWidget *w, const QColor &colour, QPalette::ColorRole role = QPalette::Window)
{
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLineEdit *numericEdit(const char *name, int width, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(width);
    return e;
}

// A display field of the animal panel: read-only and never reached by Tab.
QLineEdit *displayField(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QFont panelFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(14);
    return f;
}

// The menu bar of the operators' desks: a lone Alt press puts the keyboard on it and the
// arrow keys, Enter and Esc work it. Only the menu bar uses this style.
class MenuKeysStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    // The title that has the keyboard is highlighted as an open one is, so F10 or a lone
    // Alt press shows where the keyboard went.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuBarItem && (option->state & State_Selected)) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                QStyleOptionMenuItem selected = *item;
                selected.state |= State_Sunken;
                QProxyStyle::drawControl(element, &selected, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The buttons' focus mark: a dotted frame inside the button that has the keyboard. The
// desk's own style marks focus and the default button alike, so "Valider" (the default)
// never showed that it had the keyboard.
class FocusMarkStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && (option->state & State_HasFocus)) {
            painter->save();
            painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(4, 4, -5, -5));
            painter->restore();
        }
    }
};

// The print button's picture: a printer (the desktop's own when its theme has one).
QIcon printerIcon()
{
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 9, 6));             // the sheet going in
    p.setBrush(QColor(0x8a, 0x8a, 0x8a));
    p.drawRoundedRect(QRectF(1.5, 6.5, 15, 7), 1.5, 1.5);   // the body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 9, 6));            // the printed sheet
    p.drawLine(QPointF(6, 13), QPointF(12, 13));
    p.drawLine(QPointF(6, 15), QPointF(11, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0xb0, 0x3c));
    p.drawEllipse(QRectF(13, 8, 2, 2));
    p.end();
    return QIcon::fromTheme(QStringLiteral("document-print"), QIcon(pm));
}

// The width a line edit needs to show a text whole at its current font.
int lineEditWidthFor(const QLineEdit *e, const QString &text)
{
    const QFontMetrics fm(e->font());
    const QMargins tm = e->textMargins();
    const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
    // The edit keeps 2 pixels inside its frame on either side; the cursor takes 1 more.
    return fm.horizontalAdvance(text) + tm.left() + tm.right() + 2 * frame + 2 * 2 + 1;
}

// Reads a field as a 32-bit integer; the conversion error names the text.
qint32 toInt32(const QString &text)
{
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    if (!ok)
        throw xlib::ConvertError(QStringLiteral("'%1' er ikke et gyldigt heltal").arg(text));
    return v;
}

} // namespace

// Eats the mouse press that follows a refused move of the focus, application-wide while
// armed, so the clicked widget never acts on it.
class TMainF::ClickCanceller : public QObject {
public:
    using QObject::QObject;

    void cancelClickOn(QWidget *target)
    {
        if (m_target)
            qApp->removeEventFilter(this);
        m_target = target;
        if (target)
            qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_target || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            && (w == m_target || m_target->isAncestorOf(w))) {
            cancelClickOn(nullptr);
            return true;
        }
        // The target taking the focus after all is a later click that goes ahead.
        if (event->type() == QEvent::FocusIn && w == m_target)
            cancelClickOn(nullptr);
        return false;
    }

private:
    QPointer<QWidget> m_target;
};

TMainF::TMainF(station::Station &station, QWidget *parent)
    : QMainWindow(parent), m_station(station)
{
    setObjectName(QStringLiteral("MainF"));
    m_clickCanceller = new ClickCanceller(this);
    // FormCreate, visual part: caption, window font, layout, fields cleared.
    setWindowTitle(QStringLiteral("Tyrmo-kontrol"));
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(13);
    setFont(windowFont);

    createActions();
    createMenus();
    createToolBar();
    createCentral();
    createStatusBar();
    setUpAtCreation();

    resize(920, 600);
    // The two texts the about box shows above the version record, set once for the program.
    xlib::setProgramHeading(station::ProgramTitle);
    xlib::setCodeVersion(station::CodeVersion);
    connectStation();
    // The creation step's non-visual part lives in the core; its texts reach the window
    // through the signals connected above.
    m_station.FormCreate();
    move(5, 5);
}

TMainF::~TMainF()
{
    // Closing the window moves the focus while its members are going.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// ---------------------------------------------------------------------------------------
// Layout

void TMainF::createActions()
{
    auto make = [this](QAction *&a, const char *name, const QString &text, const QString &hint) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        // A hint is a tooltip only: as a status tip it would cover the status panels.
        if (!hint.isEmpty())
            a->setToolTip(hint);
    };

    make(acValider, "acValider", QStringLiteral("&Valider"), QStringLiteral("Valider"));
    acValider->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    make(acGodkend, "acGodkend", QStringLiteral("Go&dkend"), QStringLiteral("Godkend"));
    acGodkend->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    make(acShowLog, "acShowLog", QStringLiteral("Vis logfil med NotePad"),
         QStringLiteral("Vis indhold i logfil"));
    acShowLog->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    make(acFontChange, "acFontChange", QStringLiteral("Skift font"), QString());
    make(acServerPortSetup, "acServerPortSetup", QStringLiteral("Serverport opsætning"), QString());
    // The print button is also a menu item, under the name its hint gives it.
    make(acPrintNewest, "acPrintNewest", QStringLiteral("Udskriv &nyeste logfil"), QStringLiteral("Udskriv nyeste logfil"));
    acPrintNewest->setIcon(printerIcon());

    // Menu items carry an underlined letter each, so Alt and that letter reach them.
    make(mnReetablerForb, "mnReetablerForb", QStringLiteral("&Genetabler dataforbindelse"), QString());
    make(mnRetSlagteri, "mnRetSlagteri", QStringLiteral("Skift &slagteribesætning"), QString());
    make(mnRetMarked, "mnRetMarked", QStringLiteral("Skift &markedsbesætning"), QString());
    make(mnFortrydOms, "mnFortrydOms", QStringLiteral("&Fortryd omsætning"), QString());
    make(mnModtagVognlaes, "mnModtagVognlaes", QStringLiteral("Modtag &vognlæs"), QString());
    mnModtagVognlaes->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    make(mnUdskriv, "mnUdskriv", QStringLiteral("&Udskriv"), QString());
    make(miExit, "miExit", QStringLiteral("&Afslut"), QString());
    make(mnDivOps, "mnDivOps", QStringLiteral("&Diverse opsætning"), QString());
    make(miAbout, "miAbout", QStringLiteral("&Om"), QString());
    acShowLog->setText(QStringLiteral("Vis &logfil med NotePad"));
    acFontChange->setText(QStringLiteral("Skift f&ont"));
    acServerPortSetup->setText(QStringLiteral("Server&port opsætning"));

    mnFortrydOms->setEnabled(false);
#ifndef TYRMO_HAVE_SERVERPORT_DIALOG
    acServerPortSetup->setEnabled(false);
#endif

    // After every command the keyboard is in a field where typing makes sense.
    auto on = [this](QAction *a, void (TMainF::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] {
            QPointer<TMainF> self(this);
            xlib::guard([&] { (this->*handler)(); });
            if (self)
                ensureTypingFocus();
        });
    };
    on(acValider, &TMainF::acValiderExecute);
    on(acGodkend, &TMainF::acGodkendExecute);
    on(acFontChange, &TMainF::acFontChangeExecute);
    on(acServerPortSetup, &TMainF::acServerPortSetupExecute);
    on(mnReetablerForb, &TMainF::mnReetablerForbClick);
    on(mnRetSlagteri, &TMainF::mnRetSlagteriClick);
    on(mnRetMarked, &TMainF::mnRetMarkedClick);
    on(mnFortrydOms, &TMainF::mnFortrydOmsClick);
    on(mnModtagVognlaes, &TMainF::mnModtagVognlaesClick);
    on(miExit, &TMainF::miExitClick);
    on(acPrintNewest, &TMainF::btnPrintClick);
    on(mnUdskriv, &TMainF::miPrintClick);
    on(mnDivOps, &TMainF::mnDivOpsClick);
    on(miAbout, &TMainF::miAboutClick);
    on(acShowLog, &TMainF::acLogShowExecute);
}

void TMainF::createMenus()
{
    menuFunktioner = menuBar()->addMenu(QStringLiteral("&Funktioner"));
    menuFunktioner->setObjectName(QStringLiteral("menuFunktioner"));
    menuFunktioner->addAction(mnReetablerForb);
    menuFunktioner->addSeparator();
    menuFunktioner->addAction(mnRetSlagteri);
    menuFunktioner->addAction(mnRetMarked);
    menuFunktioner->addAction(mnFortrydOms);
    menuFunktioner->addAction(mnModtagVognlaes);
    menuFunktioner->addSeparator();
    menuFunktioner->addAction(mnUdskriv);
    // The two tool-bar commands, so the keyboard reaches them too.
    menuFunktioner->addAction(acPrintNewest);
    menuFunktioner->addAction(acShowLog);
    menuFunktioner->addAction(acFontChange);
    menuFunktioner->addSeparator();
    menuFunktioner->addAction(miExit);

    menuOpsaetning = menuBar()->addMenu(QStringLiteral("&Opsætning"));
    menuOpsaetning->setObjectName(QStringLiteral("menuOpsaetning"));
    menuOpsaetning->addAction(mnDivOps);
    menuOpsaetning->addAction(acServerPortSetup);

    menuHjaelp = menuBar()->addMenu(QStringLiteral("&Hjælp"));
    menuHjaelp->setObjectName(QStringLiteral("menuHjaelp"));
    menuHjaelp->addAction(miAbout);

    // The keyboard's ways into the menu bar: a lone Alt press and F10.
    auto *keys = new MenuKeysStyle(QStyleFactory::create(QApplication::style()->name()));
    keys->setParent(menuBar());
    menuBar()->setStyle(keys);
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("scF10"));
    connect(f10, &QShortcut::activated, this, &TMainF::toggleMenuBarKeyboard);
    for (QMenu *m : {menuFunktioner, menuOpsaetning, menuHjaelp}) {
        connect(m, &QMenu::aboutToHide, this, [this] {
            if (!m_enteringMenuBar)
                QTimer::singleShot(0, this, &TMainF::menuClosed);
        });
    }
    // The field the menu bar took the keyboard from, to give it back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == menuBar() && old && old != menuBar() && isAncestorOf(old))
            m_menuReturnFocus = old;
    });
}

void TMainF::toggleMenuBarKeyboard()
{
    QMenuBar *bar = menuBar();
    if (bar->hasFocus()) {
        leaveMenuBar();
        return;
    }
    // F10 leaves the bar as a lone Alt press does: the first title highlighted, its menu
    // closed. Opening that menu and closing it by Esc puts the bar in that state.
    m_menuReturnFocus = QApplication::focusWidget();
    m_enteringMenuBar = true;
    bar->setActiveAction(menuFunktioner->menuAction());
    if (QApplication::activePopupWidget() == menuFunktioner) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(menuFunktioner, &esc);
    }
    m_enteringMenuBar = false;
}

void TMainF::leaveMenuBar()
{
    QMenuBar *bar = menuBar();
    // Esc ends the bar's keyboard mode; the field that had the focus gets it back.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &esc);
    QWidget *now = QApplication::focusWidget();
    if (now && now != bar)
        return;
    QWidget *back = m_menuReturnFocus;
    if (back && back->isVisible() && back->isEnabled() && back->focusPolicy() != Qt::NoFocus)
        back->setFocus(Qt::MenuBarFocusReason);
    else
        FormShow();
}

void TMainF::menuClosed()
{
    // A menu closed by Esc would leave the menu bar holding the keyboard, and the digits
    // typed next would be lost. A command that placed the focus itself keeps it.
    if (QApplication::activePopupWidget())
        return;
    QWidget *now = QApplication::focusWidget();
    if (now && now != menuBar())
        return;
    leaveMenuBar();
}

void TMainF::createToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFixedHeight(29);
    ToolBar1->setIconSize(QSize(18, 18));
    ToolBar1->addAction(acValider);
    ToolBar1->addAction(acGodkend);
    ToolBar1->addAction(acPrintNewest);
    ToolBar1->addAction(acShowLog);
}

void TMainF::createCentral()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Top area: the input panel and the vet panel, split by a movable divider.
    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);

    pan1 = new QFrame(Splitter1);
    pan1->setObjectName(QStringLiteral("pan1"));
    pan1->setFrameShape(QFrame::StyledPanel);
    auto *g1 = new QGridLayout(pan1);
    g1->setContentsMargins(8, 6, 8, 6);
    g1->setHorizontalSpacing(6);
    neSlagteri = numericEdit("neSlagteri", 89, pan1);
    neMarked = numericEdit("neMarked", 89, pan1);
    neBesnr = numericEdit("neBesnr", 81, pan1);
    neLoebeNr = numericEdit("neLoebeNr", 81, pan1);
    neAflBesnr = numericEdit("neAflBesnr", 89, pan1);
    eFriTekst = new QLineEdit(pan1);
    eFriTekst->setObjectName(QStringLiteral("eFriTekst"));
    eFriTekst->setMinimumWidth(462);
    for (QLineEdit *e : {neSlagteri, neMarked}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    auto *dash = new QLabel(QStringLiteral("-"), pan1);
    dash->setObjectName(QStringLiteral("labDash"));
    auto *animalBox = new QHBoxLayout;
    animalBox->setSpacing(4);
    animalBox->addWidget(neBesnr);
    animalBox->addWidget(dash);
    animalBox->addWidget(neLoebeNr);
    animalBox->addStretch();
    g1->addWidget(caption(QStringLiteral("Slagteri"), pan1), 0, 0);
    g1->addWidget(neSlagteri, 0, 1, Qt::AlignLeft);
    g1->addWidget(caption(QStringLiteral("Marked"), pan1), 0, 2);
    g1->addWidget(neMarked, 0, 3, Qt::AlignLeft);
    g1->addWidget(caption(QStringLiteral("MVO-dyr.nr."), pan1), 1, 0);
    g1->addLayout(animalBox, 1, 1);
    g1->addWidget(caption(QStringLiteral("Besætning/ejd."), pan1), 1, 2);
    g1->addWidget(neAflBesnr, 1, 3, Qt::AlignLeft);
    g1->addWidget(caption(QStringLiteral("Fri tekst til log"), pan1), 2, 0);
    g1->addWidget(eFriTekst, 2, 1, 1, 3);
    g1->setColumnStretch(4, 1);

    panDyrlage = new QFrame(Splitter1);
    panDyrlage->setObjectName(QStringLiteral("panDyrlage"));
    panDyrlage->setFrameShape(QFrame::StyledPanel);
    auto *vd = new QVBoxLayout(panDyrlage);
    vd->setContentsMargins(6, 4, 6, 4);
    labDyrlage = new QLabel(QStringLiteral("Besætningsdyrlæge"), panDyrlage);
    labDyrlage->setObjectName(QStringLiteral("labDyrlage"));
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setPixelSize(13);
    bold.setBold(true);
    labDyrlage->setFont(bold);
    memoDyrlage = new QPlainTextEdit(panDyrlage);
    memoDyrlage->setObjectName(QStringLiteral("memoDyrlage"));
    memoDyrlage->setReadOnly(true);
    memoDyrlage->setFrameShape(QFrame::NoFrame);
    memoDyrlage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoDyrlage->setFocusPolicy(Qt::NoFocus);
    vd->addWidget(labDyrlage);
    vd->addWidget(memoDyrlage);
    Splitter1->addWidget(pan1);
    Splitter1->addWidget(panDyrlage);
    // The splitter takes its height limits from its two panes.
    pan1->setFixedHeight(135);
    panDyrlage->setFixedHeight(135);
    Splitter1->setSizes({614, 306});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    v->addWidget(Splitter1);

    Splitter2 = new QFrame(central);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setFrameShape(QFrame::HLine);
    Splitter2->hide();
    v->addWidget(Splitter2);

    // Animal panel.
    pan2 = new QFrame(central);
    pan2->setObjectName(QStringLiteral("pan2"));
    pan2->setFrameShape(QFrame::StyledPanel);
    pan2->setFixedHeight(142);
    auto *g2 = new QGridLayout(pan2);
    g2->setContentsMargins(8, 4, 8, 4);
    g2->setVerticalSpacing(2);
    eKon = displayField("eKon", pan2);
    nAlderMdr = displayField("nAlderMdr", pan2);
    eRace = displayField("eRace", pan2);
    eFoeddato = displayField("eFoeddato", pan2);
    eAktBes = displayField("eAktBes", pan2);
    eBesNavn = displayField("eBesNavn", pan2);
    eBesAdr = displayField("eBesAdr", pan2);
    nBesPostnr = displayField("nBesPostnr", pan2);
    eBesBy = displayField("eBesBy", pan2);
    nBesPostnr->setFixedWidth(70);
    auto *town = new QHBoxLayout;
    town->addWidget(nBesPostnr);
    town->addWidget(eBesBy, 1);
    g2->addWidget(caption(QStringLiteral("Køn"), pan2), 0, 0);
    g2->addWidget(eKon, 0, 1);
    g2->addWidget(caption(QStringLiteral("Alder, mdr."), pan2), 1, 0);
    g2->addWidget(nAlderMdr, 1, 1);
    g2->addWidget(caption(QStringLiteral("Race"), pan2), 2, 0);
    g2->addWidget(eRace, 2, 1);
    g2->addWidget(caption(QStringLiteral("Fødselsdato"), pan2), 3, 0);
    g2->addWidget(eFoeddato, 3, 1);
    g2->addWidget(caption(QStringLiteral("Aktuel besætning"), pan2), 0, 2);
    g2->addWidget(eAktBes, 0, 3);
    g2->addWidget(caption(QStringLiteral("Navn"), pan2), 1, 2);
    g2->addWidget(eBesNavn, 1, 3);
    g2->addWidget(caption(QStringLiteral("Adresse"), pan2), 2, 2);
    g2->addWidget(eBesAdr, 2, 3);
    g2->addWidget(caption(QStringLiteral("Postnr. og By"), pan2), 3, 2);
    g2->addLayout(town, 3, 3);
    g2->setColumnStretch(1, 1);
    g2->setColumnStretch(3, 2);
    v->addWidget(pan2);

    // Information box in a 2-pixel frame that fills the free height.
    panInfoMemo = new QFrame(central);
    panInfoMemo->setObjectName(QStringLiteral("panInfoMemo"));
    auto *vi = new QVBoxLayout(panInfoMemo);
    vi->setContentsMargins(2, 2, 2, 2);
    memoInfo = new QPlainTextEdit(panInfoMemo);
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setReadOnly(true);
    memoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoInfo->setFocusPolicy(Qt::NoFocus);
    vi->addWidget(memoInfo);
    v->addWidget(panInfoMemo, 1);

    // The two warning lines, line 2 above line 1.
    auto warningLine = [this, central](QFrame *&pan, QCheckBox *&box, const char *panName,
                                 const char *boxName, const QColor &colour) {
        pan = new QFrame(central);
        pan->setObjectName(QLatin1String(panName));
        setBackground(pan, colour);
        auto *h = new QHBoxLayout(pan);
        h->setContentsMargins(8, 0, 8, 0);
        box = new xlib::WrapCheckBox(pan);
        box->setObjectName(QLatin1String(boxName));
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        box->setPalette(p);
        // A long warning wraps onto more lines and the line grows; it never widens the window.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        box->setSizePolicy(policy);
        h->addWidget(box);
        // Its height follows the window's width.
        pan->installEventFilter(this);
    };
    warningLine(panInfoChk2, CheckBox2, "panInfoChk2", "CheckBox2", clLightYellow);
    warningLine(panInfoChk1, CheckBox1, "panInfoChk1", "CheckBox1", clYellow);
    v->addWidget(panInfoChk2);
    v->addWidget(panInfoChk1);

    // Button panel.
    panButtons = new QFrame(central);
    panButtons->setObjectName(QStringLiteral("panButtons"));
    panButtons->setFrameShape(QFrame::StyledPanel);
    panButtons->setFixedHeight(87);
    auto *gb = new QGridLayout(panButtons);
    gb->setContentsMargins(8, 6, 8, 6);
    auto indicator = [this](QFrame *&pan, QLabel *&lab, const char *panName, const char *labName) {
        pan = new QFrame(panButtons);
        pan->setObjectName(QLatin1String(panName));
        pan->setFrameShape(QFrame::Panel);
        pan->setFrameShadow(QFrame::Sunken);
        auto *h = new QHBoxLayout(pan);
        h->setContentsMargins(6, 2, 6, 2);
        lab = new QLabel(pan);
        lab->setObjectName(QLatin1String(labName));
        lab->setAlignment(Qt::AlignCenter);
        h->addWidget(lab);
    };
    indicator(panBlodProve, labBlodProve, "panBlodProve", "labBlodProve");
    indicator(panSalmonella, labSalmonellaTekst, "panSalmonella", "labSalmonellaTekst");
    btnValider = new QPushButton(QStringLiteral("&Valider"), panButtons);
    btnValider->setObjectName(QStringLiteral("btnValider"));
    btnValider->setDefault(true);
    btnGodkend = new QPushButton(QStringLiteral("Go&dkend"), panButtons);
    btnGodkend->setObjectName(QStringLiteral("btnGodkend"));
    auto *focusMark = new FocusMarkStyle(QStyleFactory::create(QApplication::style()->name()));
    focusMark->setParent(panButtons);
    for (QPushButton *b : {btnValider, btnGodkend}) {
        b->setMinimumSize(110, 30);
        b->setStyle(focusMark);
    }
    // The buttons follow their actions' enabled state; the click runs the action.
    connect(btnValider, &QPushButton::clicked, acValider, &QAction::trigger);
    connect(btnGodkend, &QPushButton::clicked, acGodkend, &QAction::trigger);
    connect(acValider, &QAction::changed, this, [this] { btnValider->setEnabled(acValider->isEnabled()); });
    connect(acGodkend, &QAction::changed, this, [this] { btnGodkend->setEnabled(acGodkend->isEnabled()); });
    editGodkendTekst = new QLineEdit(panButtons);
    editGodkendTekst->setObjectName(QStringLiteral("editGodkendTekst"));
    editGodkendTekst->setReadOnly(true);
    editGodkendTekst->setFocusPolicy(Qt::NoFocus);
    gb->addWidget(panBlodProve, 0, 0);
    gb->addWidget(panSalmonella, 0, 1);
    gb->addWidget(btnValider, 0, 2);
    gb->addWidget(btnGodkend, 0, 3);
    gb->addWidget(editGodkendTekst, 1, 0, 1, 4);
    gb->setColumnStretch(0, 1);
    gb->setColumnStretch(1, 2);
    v->addWidget(panButtons);

    setCentralWidget(central);

    // Enter validates wherever the focus is in the window, as a default button would.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *sc = new QShortcut(QKeySequence(key), this);
        sc->setObjectName(key == Qt::Key_Return ? QStringLiteral("scReturn") : QStringLiteral("scEnter"));
        connect(sc, &QShortcut::activated, this, [this] {
            // A focused button takes Enter itself, as beside a default button.
            if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget())) {
                if (button->isEnabled())
                    button->click();
                return;
            }
            if (acValider->isEnabled())
                acValider->trigger();
        });
    }

    setTabOrder(neBesnr, neLoebeNr);
    setTabOrder(neLoebeNr, neAflBesnr);
    setTabOrder(neAflBesnr, eFriTekst);
    setTabOrder(eFriTekst, CheckBox2);
    setTabOrder(CheckBox2, CheckBox1);
    setTabOrder(CheckBox1, btnValider);
    setTabOrder(btnValider, btnGodkend);
    // Typing on a warning's tick box is typing the next animal number.
    CheckBox1->installEventFilter(this);
    CheckBox2->installEventFilter(this);

    for (QLineEdit *e : {neBesnr, neLoebeNr, neAflBesnr}) {
        connect(e, &QLineEdit::textChanged, this, [this] { xlib::guard([this] { pSearchFieldChange(); }); });
        e->installEventFilter(this);
    }
    neSlagteri->installEventFilter(this);
    neMarked->installEventFilter(this);
}

void TMainF::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    const int widths[4] = {110, 250, 280, 150};
    for (int i = 0; i < 4; ++i) {
        StatusPanel[i] = new QLabel(bar);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        StatusPanel[i]->setFixedWidth(widths[i]);
        StatusPanel[i]->setFrameShape(QFrame::Panel);
        StatusPanel[i]->setFrameShadow(QFrame::Sunken);
        bar->addWidget(StatusPanel[i]);
    }
}

// A panel is at least its design width and as wide as its longest text at its font.
void TMainF::fitStatusPanel(int panel)
{
    static const int design[4] = {110, 250, 280, 150};
    QLabel *label = StatusPanel[panel & 3];
    QStringList texts{label->text()};
    if (panel == station::PanelAddress)
        texts << QStringLiteral(" IP=255.255.255.255");
    if (panel == station::PanelMode) {
        for (auto mode : {station::RunAsMode::Klient, station::RunAsMode::Server, station::RunAsMode::ServerOgKlient})
            texts << QStringLiteral(" Kører som: ") + station::runAsModeCaption(mode);
    }
    // The label's own measure of a text: the text, its frame and the indent beside it.
    const QString shown = label->text();
    int width = design[panel & 3];
    for (const QString &text : texts) {
        label->setText(text);
        width = qMax(width, label->sizeHint().width());
    }
    label->setText(shown);
    label->setFixedWidth(width);
    // The main window's minimum takes the status bar's set minimum, not its hint, and the
    // hint is known once the bar has laid out the new width.
    QTimer::singleShot(0, this, [this] { statusBar()->setMinimumWidth(statusBar()->minimumSizeHint().width()); });
}

void TMainF::fitToFonts()
{
    // Each field at least its design width and wide enough for its longest value at the
    // panel font: an 8-digit herd number, a 5-digit serial, a postcode, a date.
    const QString herd(8, QLatin1Char('8'));
    const QString date = QLocale().toString(QDate(2028, 12, 28), QLocale::ShortFormat);
    const struct {
        QLineEdit *field;
        int design;
        QString longest;
    } fits[] = {
        {neSlagteri, 89, herd}, {neMarked, 89, herd}, {neBesnr, 81, herd},
        {neLoebeNr, 81, QString(5, QLatin1Char('8'))}, {neAflBesnr, 89, herd},
        {nBesPostnr, 70, QString(4, QLatin1Char('8'))},
        {nAlderMdr, 0, QStringLiteral("888")}, {eFoeddato, 0, date}, {eAktBes, 0, herd},
    };
    for (const auto &f : fits) {
        const int width = qMax(f.design, lineEditWidthFor(f.field, f.longest));
        if (f.design)
            f.field->setFixedWidth(width);
        else
            f.field->setMinimumWidth(width);
    }
    // The bands keep their design heights unless a larger font needs more.
    const int top = qMax(135, qMax(pan1->layout()->minimumSize().height(),
                                   panDyrlage->layout()->minimumSize().height()));
    pan1->setFixedHeight(top);
    panDyrlage->setFixedHeight(top);
    pan2->setFixedHeight(qMax(142, pan2->layout()->minimumSize().height()));
    panButtons->setFixedHeight(qMax(87, panButtons->layout()->minimumSize().height()));
    fitWarningLine(panInfoChk1);
    fitWarningLine(panInfoChk2);
    for (int i = 0; i < 4; ++i)
        fitStatusPanel(i);
}

bool TMainF::event(QEvent *event)
{
    // Hints show as tooltips only; a status tip would hide the four panels.
    if (event->type() == QEvent::StatusTip)
        return true;
    // The status panels show the window's font.
    if (event->type() == QEvent::FontChange && StatusPanel[3]) {
        for (int i = 0; i < 4; ++i)
            fitStatusPanel(i);
    }
    return QMainWindow::event(event);
}

void TMainF::setUpAtCreation()
{
    Splitter2->hide();
    for (QFrame *p : {pan1, pan2, panButtons, panInfoChk1, panInfoChk2, panInfoMemo})
        p->setFont(panelFont());
    fitToFonts();
    for (QLineEdit *e : {neSlagteri, neBesnr, neLoebeNr, neMarked, neAflBesnr, eFriTekst}) {
        const QSignalBlocker block(e);
        e->clear();
    }
    memoInfo->clear();
    ShowWarning1(false, QString());
    ShowWarning2(false, QString());
    ClearDisplay(AllParts);
    ForgetLastResult();
}

// ---------------------------------------------------------------------------------------
// Display operations

void TMainF::ClearDisplay(DisplayParts parts)
{
    if (parts & AnimalData) {
        for (QLineEdit *e : {eKon, nAlderMdr, eRace, eFoeddato, eAktBes, eBesNavn, eBesAdr, nBesPostnr, eBesBy})
            e->clear();
        memoDyrlage->clear();
        mnFortrydOms->setEnabled(false);
    }
    if (parts & InfoText) {
        setBackground(panInfoMemo, windowColour());
        memoInfo->clear();
        QPalette p = memoInfo->palette();
        p.setColor(QPalette::Base, panInfoMemo->palette().color(QPalette::Window));
        p.setColor(QPalette::Text, panInfoMemo->palette().color(QPalette::WindowText));
        memoInfo->setPalette(p);
        memoInfo->setFont(panInfoMemo->font());
    }
    if (parts & Warning1)
        ShowWarning1(false, QString());
    if (parts & Warning2)
        ShowWarning2(false, QString());
    if (parts & Indicators) {
        labBlodProve->clear();
        labSalmonellaTekst->clear();
        setBackground(panBlodProve, infoBackground());
        setBackground(panSalmonella, infoBackground());
        showApproveText(QString(), false);
    }
}

void TMainF::showApproveText(const QString &text, bool alarm)
{
    // A refusal stands out in the alarm colour; anything else is information.
    QPalette p = editGodkendTekst->palette();
    p.setColor(QPalette::Base, alarm ? clRed : infoBackground());
    p.setColor(QPalette::Text, alarm ? QColor(Qt::white) : QApplication::palette().color(QPalette::ToolTipText));
    editGodkendTekst->setPalette(p);
    editGodkendTekst->setAutoFillBackground(true);
    editGodkendTekst->setText(text);
    editGodkendTekst->setCursorPosition(0);
}

// A shown warning line is 30 pixels high, or as high as its text needs at the window's width
// and the panel font; a hidden one is 0.
void TMainF::fitWarningLine(QFrame *pan)
{
    const auto *box = pan->findChild<QCheckBox *>();
    const bool shown = box && !box->text().isEmpty();
    // A line not laid out yet spans the window; once shown, its own width counts.
    const int width = pan->isVisible() ? pan->width() : this->width();
    const int height = shown ? qMax(30, pan->layout()->heightForWidth(width)) : 0;
    if (pan->height() != height || pan->minimumHeight() != height)
        pan->setFixedHeight(height);
}

void TMainF::showWarningLine(QFrame *pan, QCheckBox *box, bool show, const QString &text)
{
    box->setText(show ? text : QString());
    fitWarningLine(pan);
    pan->setVisible(show);
    box->setChecked(false);
    box->setEnabled(show);
}

void TMainF::ShowWarning1(bool show, const QString &text)
{
    showWarningLine(panInfoChk1, CheckBox1, show, text);
}

void TMainF::ShowWarning2(bool show, const QString &text)
{
    showWarningLine(panInfoChk2, CheckBox2, show, text);
}

void TMainF::ShowIndicators(const QString &farveKode, int blodproeve)
{
    auto colour = [this](const QColor &bg, const QColor &fg) {
        QPalette p = memoInfo->palette();
        p.setColor(QPalette::Base, bg);
        p.setColor(QPalette::Text, fg);
        memoInfo->setPalette(p);
    };
    if (farveKode == QLatin1String("RED"))
        colour(clRed, Qt::white);
    else if (farveKode == QLatin1String("YELLOW"))
        colour(clYellow, Qt::black);
    else if (farveKode == QLatin1String("GREEN"))
        colour(clGreen, Qt::white);

    if (blodproeve == 1) {
        labBlodProve->setText(QStringLiteral("Blodprøves"));
        setBackground(panBlodProve, clRed);
    } else {
        labBlodProve->clear();
        setBackground(panBlodProve, infoBackground());
    }
    labSalmonellaTekst->clear();
    ShowWarning1(false, QString());
    ShowWarning2(false, QString());
}

void TMainF::ShowVet(int praksisNr, const QString &praksisNavn, const QString &praksisAdr)
{
    memoDyrlage->clear();
    if (praksisNr != 0)
        memoDyrlage->appendPlainText(QStringLiteral("Praksis nr.= ") + QString::number(praksisNr));
    const QString name = praksisNavn.trimmed();
    if (!name.isEmpty())
        memoDyrlage->appendPlainText(name);
    QString adr = praksisAdr;
    while (adr.contains(QLatin1String("##")))
        adr = xlib::xfReplaceAll(adr, QStringLiteral("##"), QStringLiteral("#"));
    adr = xlib::xfReplaceAll(adr, QStringLiteral("#"), QStringLiteral("\n")).trimmed();
    if (!adr.isEmpty())
        memoDyrlage->appendPlainText(adr);
}

namespace {

// The steps shared by both result kinds; extra runs between the animal data and the
// salmonella text.
template <typename R>
void showResult(TMainF &w, const R &r, const std::function<void()> &extra)
{
    w.ShowIndicators(r.FarveKode, r.Blodproeve);
    w.memoInfo->setPlainText(r.MeddelelsesTekst);
    w.ShowVet(r.PraksisNr, r.PraksisNavn, r.PraksisAdr);
    if (r.FarveKode != QLatin1String("RED")) {
        w.eKon->setText(r.KonTekst);
        w.nAlderMdr->setText(QString::number(r.AlderMdr));
        w.eRace->setText(r.Race);
        const QDate birth = r.FoedDato < xlib::xfMinDate() ? QDate() : xlib::dateOf(r.FoedDato);
        w.eFoeddato->setText(birth.isValid() ? QLocale().toString(birth, QLocale::ShortFormat) : QString());
        w.eAktBes->setText(QString::number(r.SenesteBes));
        w.eBesNavn->setText(r.BesNavn);
        w.eBesAdr->setText(r.BesAdr);
        w.nBesPostnr->setText(QString::number(r.BesPostNr));
        w.eBesBy->setText(r.BesBy);
    }
    if (extra)
        extra();
    if (r.SalmonellaNiveau != 0)
        w.labSalmonellaTekst->setText(r.SalmonellaTekst);
}

} // namespace

void TMainF::ShowValidationResult(const reg::ValideringsResultat &r)
{
    showResult(*this, r, nullptr);
}

void TMainF::ShowValOmsResult(const reg::ValOmsResultat &r)
{
    // The register refusing the movement (error code not 0) shows with its code, in the alarm
    // colour: the verdict's colour alone would read as a received animal.
    showResult(*this, r, [&] {
        if (r.Fejlkode != 0)
            showApproveText(QStringLiteral("(") + QString::number(r.Fejlkode) + QStringLiteral(") ") + r.FejlTekst, true);
        else
            showApproveText(r.FejlTekst, false);
    });
}

void TMainF::ForgetLastResult()
{
    LastAdvFlag1 = 0;
    LastAdvFlag2 = 0;
}

void TMainF::pSearchFieldChange()
{
    ClearDisplay(AllParts);
    ForgetLastResult();
}

void TMainF::acFontChangeExecute()
{
    // The panels change on OK only, not with every font tried.
    QFont font = pan1->font();
    if (!xlib::Dialogs::font || !xlib::Dialogs::font(this, font, [&font](const QFont &f) { font = f; }))
        return;
    for (QFrame *p : {pan1, pan2, panButtons, panInfoChk1, panInfoChk2, panInfoMemo})
        p->setFont(font);
    fitToFonts();
}

// ---------------------------------------------------------------------------------------
// Station state on the window

void TMainF::connectStation()
{
    station::Station &st = m_station;
    for (int i = 0; i < 4; ++i) {
        StatusPanel[i]->setText(st.statusText(i));
        fitStatusPanel(i);
    }
    connect(&st, &station::Station::statusTextChanged, this, [this](int panel, const QString &text) {
        StatusPanel[panel & 3]->setText(text);
        fitStatusPanel(panel & 3);
    });
    setOperatorControlsEnabled(st.operatorControlsEnabled());
    connect(&st, &station::Station::operatorControlsEnabledChanged, this, &TMainF::setOperatorControlsEnabled);
    acGodkend->setEnabled(st.approveEnabled());
    connect(&st, &station::Station::approveEnabledChanged, acGodkend, &QAction::setEnabled);
#ifdef TYRMO_HAVE_SERVERPORT_DIALOG
    acServerPortSetup->setEnabled(st.serverPortSetupEnabled());
    connect(&st, &station::Station::serverPortSetupEnabledChanged, acServerPortSetup, &QAction::setEnabled);
#endif
    connect(&st, &station::Station::slagteriFieldChanged, neSlagteri, &QLineEdit::setText);
}

void TMainF::setOperatorControlsEnabled(bool enabled)
{
    for (QAction *a : {mnRetSlagteri, mnRetMarked, acValider})
        a->setEnabled(enabled);
    for (QWidget *w : {static_cast<QWidget *>(pan1), static_cast<QWidget *>(pan2),
                       static_cast<QWidget *>(panButtons)})
        w->setEnabled(enabled);
    btnValider->setVisible(enabled);
    btnGodkend->setVisible(enabled);
    btnValider->setEnabled(acValider->isEnabled());
    btnGodkend->setEnabled(acGodkend->isEnabled());
    // Controls that come back after the mode "Server" take the keyboard back too.
    if (enabled)
        ensureTypingFocus();
}

void TMainF::focusField(QWidget *field)
{
    // As Tab would: the focus mark shows and a field's text is selected, so what is typed
    // next replaces it.
    field->setFocus(Qt::ShortcutFocusReason);
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
}

void TMainF::focusAfterCheck()
{
    // A warning to confirm takes the keyboard (Space ticks it, Enter sends the answer);
    // otherwise the next animal number is typed over the last one.
    for (QCheckBox *box : {CheckBox2, CheckBox1}) {
        if (box->isEnabled() && !box->text().isEmpty()) {
            focusField(box);
            return;
        }
    }
    focusField(neBesnr);
}

void TMainF::ensureTypingFocus()
{
    if (!pan1->isEnabled() || !neBesnr->isEnabled())
        return;
    QWidget *now = focusWidget();
    if (now == menuBar())
        return;
    const bool typing = now && now->isVisibleTo(this) && now->isEnabled()
                        && (now == neBesnr || now == neLoebeNr || now == neAflBesnr || now == eFriTekst
                            || (now == neSlagteri && m_slagteriEditing) || (now == neMarked && m_markedEditing)
                            || ((now == CheckBox1 || now == CheckBox2) && !static_cast<QCheckBox *>(now)->text().isEmpty()));
    if (!typing)
        focusField(neBesnr);
}

void TMainF::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the program's own show; a restore by the window system is not one.
    if (!event->spontaneous())
        FormShow();
}

void TMainF::FormShow()
{
    // A failure to place the focus is of no consequence.
    if (pan1->isEnabled() && neBesnr->isEnabled())
        neBesnr->setFocus(Qt::OtherFocusReason);
}

void TMainF::closeEvent(QCloseEvent *event)
{
    // Leaving an edited field by closing runs no exit check.
    m_slagteriEditing = m_markedEditing = false;
    QMainWindow::closeEvent(event);
}

void TMainF::miExitClick()
{
    close();
}

// ---------------------------------------------------------------------------------------
// Leaving a field

bool TMainF::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == panInfoChk1 || watched == panInfoChk2)) {
        auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width())
            fitWarningLine(static_cast<QFrame *>(watched));
        return false;
    }
    if (event->type() == QEvent::KeyPress && (watched == CheckBox1 || watched == CheckBox2)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint() && text != QLatin1String(" ")
                           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typed && neBesnr->isEnabled()) {
            focusField(neBesnr);
            QCoreApplication::sendEvent(neBesnr, event);
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::FocusOut)
        return QMainWindow::eventFilter(watched, event);
    // Another window, a menu or the menu bar's keyboard mode taking the focus is not
    // leaving the field.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
        || reason == Qt::MenuBarFocusReason || !isVisible())
        return false;
    if (watched == neBesnr)
        leaveField([this] { return neBesnrExit(); }, reason);
    else if (watched == neLoebeNr)
        leaveField([this] { return neLoebeNrExit(); }, reason);
    else if (watched == neAflBesnr)
        leaveField([this] { return neAflBesnrExit(); }, reason);
    else if (watched == neSlagteri && m_slagteriEditing)
        leaveField([this] { return neSlagteriExit(); }, reason);
    else if (watched == neMarked && m_markedEditing)
        leaveField([this] { return neMarkedExit(); }, reason);
    return false;
}

void TMainF::leaveField(const std::function<bool()> &exitCheck, Qt::FocusReason reason)
{
    // The focus has already gone to the widget that was clicked; its press follows once
    // this returns.
    QWidget *target = QApplication::focusWidget();
    bool left = false;
    xlib::guard([&] { left = exitCheck(); });
    // A refused move cancels the click that made it: the button under the mouse must not
    // act on the fields (a market herd that is no number would be sent as none).
    if (!left && reason == Qt::MouseFocusReason && target)
        m_clickCanceller->cancelClickOn(target);
}

bool TMainF::neBesnrExit()
{
    return xlib::xfCheckNumericEdit(neBesnr, QStringLiteral("Dyr-nr. (venstre del af dyrnummeret)"));
}

bool TMainF::neLoebeNrExit()
{
    return xlib::xfCheckNumericEdit(neLoebeNr, QStringLiteral("Dyr-nr. (højre del af dyrnummeret)"));
}

bool TMainF::neAflBesnrExit()
{
    return xlib::xfCheckNumericEdit(neAflBesnr, QStringLiteral("Besætning/ejendom"));
}

void TMainF::setSearchFieldsEditable(QLineEdit *field, bool editable)
{
    field->setReadOnly(!editable);
    field->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void TMainF::mnRetSlagteriClick()
{
    setSearchFieldsEditable(neSlagteri, true);
    m_slagteriEditing = true;
    neSlagteri->setFocus(Qt::OtherFocusReason);
}

// A herd number the register cannot take stays in its field: otherwise the approval
// would quietly go without it.
static qint32 herdOrRefuse(QLineEdit *field)
{
    const QString text = field->text().trimmed();
    try {
        return text.isEmpty() ? 0 : toInt32(text);
    } catch (...) {
        field->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

bool TMainF::neSlagteriExit()
{
    xlib::xfCheckNumericEdit(neSlagteri, QStringLiteral("Slagteri-nr."));
    const qint32 value = herdOrRefuse(neSlagteri);
    m_station.Slagtebesnr = value;
    m_station.store().writeInteger(station::setting::Slagtebesnr, value);
    m_station.UpdateApproveEnabled();
    m_slagteriEditing = false;
    setSearchFieldsEditable(neSlagteri, false);
    return true;
}

void TMainF::mnRetMarkedClick()
{
    setSearchFieldsEditable(neMarked, true);
    m_markedEditing = true;
    neMarked->setFocus(Qt::OtherFocusReason);
}

// A herd still being changed is taken as the field is left, as a click on the button does:
// a call by toolbar or Alt+D must not go with a herd other than the one on display.
bool TMainF::finishHerdChange()
{
    const bool finished = m_slagteriEditing || m_markedEditing;
    if (m_slagteriEditing)
        neSlagteriExit();
    if (m_markedEditing)
        neMarkedExit();
    // The herd field is locked again; the next thing typed is an animal number.
    if (finished)
        neBesnr->setFocus(Qt::OtherFocusReason);
    return finished;
}

bool TMainF::neMarkedExit()
{
    xlib::xfCheckNumericEdit(neMarked, QStringLiteral("Marked"));
    herdOrRefuse(neMarked);
    m_markedEditing = false;
    setSearchFieldsEditable(neMarked, false);
    return true;
}

// ---------------------------------------------------------------------------------------
// Validate

bool TMainF::CheckRequiredNumber(const QString &text, const QString &caption)
{
    if (text.isEmpty()) {
        xlib::xfMsgWarning(xlib::xfQuote(caption) + QStringLiteral(" skal udfyldes"));
        return false;
    }
    if (!xlib::xfIsDigits(text)) {
        xlib::xfMsgWarning(xlib::xfQuote(caption) + QStringLiteral(" er ikke numerisk"));
        return false;
    }
    return true;
}

bool TMainF::CheckInputFields(bool slagteriOptional)
{
    const QString slagteri = neSlagteri->text();
    if (!slagteriOptional || !slagteri.isEmpty()) {
        if (!CheckRequiredNumber(slagteri, QStringLiteral("Slagteri nummer")))
            return false;
    }
    return CheckRequiredNumber(neBesnr->text(), QStringLiteral("Dyrnummer (venstre del af nummeret)"))
        && CheckRequiredNumber(neLoebeNr->text(), QStringLiteral("Dyrnummer (højre del af nummeret)"))
        && CheckRequiredNumber(neAflBesnr->text(), QStringLiteral("Besætning/ejendom"));
}

double TMainF::animalNumber() const
{
    bool ok = false;
    const double left = neBesnr->text().trimmed().toDouble(&ok);
    if (!ok)
        throw xlib::ConvertError(QStringLiteral("'%1' er ikke et gyldigt tal").arg(neBesnr->text()));
    return left * 100000.0 + toInt32(neLoebeNr->text());
}

qint32 TMainF::deliveringHerd() const
{
    return toInt32(neAflBesnr->text());
}

qint32 TMainF::marketHerd() const
{
    bool ok = false;
    const qint32 v = neMarked->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

void TMainF::answers(int &adv1, int &adv2) const
{
    const check::CheckService service(m_station.dayLogs(), m_station.deskSwitches());
    adv1 = service.warningAnswer(LastAdvFlag1, CheckBox1->isChecked());
    adv2 = service.warningAnswer(LastAdvFlag2, CheckBox2->isChecked());
}

void TMainF::showWarnings(int flag1, const QString &text1, int flag2, const QString &text2, bool enableUndo)
{
    if (!m_station.AdvFlagUse)
        return;
    auto one = [&](int flag, const QString &text, void (TMainF::*show)(bool, const QString &)) {
        if (flag == 1) {
            (this->*show)(true, text);
            return;
        }
        (this->*show)(false, QString());
        if (enableUndo)
            mnFortrydOms->setEnabled(true);
        if (flag == 3 && !text.isEmpty())
            memoInfo->appendPlainText(text);
    };
    one(flag1, text1, &TMainF::ShowWarning1);
    one(flag2, text2, &TMainF::ShowWarning2);
}

void TMainF::acValiderExecute()
{
    if (!CheckInputFields(true))
        return;
    ClearDisplay(AnimalData | InfoText | Indicators);
    check::DeskAnimal animal;
    animal.Mvodyrnr = animalNumber();
    animal.BesNr = deliveringHerd();
    answers(animal.AdvFlag1, animal.AdvFlag2);
    ClearDisplay(AllParts);

    animal.FriTekst = eFriTekst->text();
    // The answer is shown whole, warnings to confirm included, before it is logged: a log
    // file that cannot be written must not cost the operator the warning's tick box.
    deskCheckService(memoSign()).Validate(animal, lastValidation, [this] {
        ShowValidationResult(lastValidation);
        showWarnings(lastValidation.AdvFlag1, lastValidation.AdvTekst1, lastValidation.AdvFlag2,
                     lastValidation.AdvTekst2, false);
        LastAdvFlag1 = lastValidation.AdvFlag1;
        LastAdvFlag2 = lastValidation.AdvFlag2;
        focusAfterCheck();
    });
}

// ---------------------------------------------------------------------------------------
// Approve and undo

void TMainF::acGodkendExecute()
{
    if (!check::CheckService(m_station.dayLogs(), m_station.deskSwitches()).ApprovalAllowed())
        return;
    finishHerdChange();
    if (!CheckInputFields(false))
        return;
    check::CheckService(m_station.dayLogs()).CheckApprovalLoggable();
    ClearDisplay(AnimalData | InfoText | Indicators);
    check::DeskAnimal animal;
    animal.Mvodyrnr = animalNumber();
    animal.BesNr = deliveringHerd();
    animal.Marked = marketHerd();
    answers(animal.AdvFlag1, animal.AdvFlag2);
    ClearDisplay(Warning1 | Warning2);

    animal.FriTekst = eFriTekst->text();
    // Shown whole before it is logged, as a validation is.
    deskCheckService(memoSign()).Approve(animal, lastValOms, lastValidation, [this] {
        ShowValOmsResult(lastValOms);
        showWarnings(lastValOms.AdvFlag1, lastValOms.AdvTekst1, lastValOms.AdvFlag2, lastValOms.AdvTekst2, true);
        LastAdvFlag1 = lastValOms.AdvFlag1;
        LastAdvFlag2 = lastValOms.AdvFlag2;
        focusAfterCheck();
    });
}

void TMainF::mnFortrydOmsClick()
{
    finishHerdChange();
    if (!CheckInputFields(true))
        return;
    check::DeskAnimal animal;
    animal.Mvodyrnr = animalNumber();
    animal.BesNr = deliveringHerd();
    animal.Marked = marketHerd();
    reg::OmsaetResultat result;
    const QString before = editGodkendTekst->text();
    deskCheckService([this, before](const QString &sign) { editGodkendTekst->setText(sign.isEmpty() ? before : sign); })
        .Undo(animal, result);
    showApproveText(check::CheckService::undoText(result), result.Fejlkode != 0);
}

void TMainF::mnModtagVognlaesClick()
{
    if (!VognlaesF)
        VognlaesF = new TVognlaesF(m_station, [this] { return marketHerd(); }, this);
    VognlaesF->show();
    VognlaesF->raise();
    VognlaesF->activateWindow();
}

check::CheckService TMainF::deskCheckService(const std::function<void(const QString &)> &sign)
{
    return check::CheckService(m_station.dayLogs(), m_station.deskSwitches(),
                               [this, sign](const std::function<void()> &call) { callRegister(sign, call); });
}

std::function<void(const QString &)> TMainF::memoSign()
{
    return [this](const QString &sign) { memoInfo->setPlainText(sign); };
}

void TMainF::callRegister(const std::function<void(const QString &)> &sign, const std::function<void()> &call)
{
    // The call holds the one thread for as long as the register takes: the operator sees a
    // busy cursor and what the station waits for, not a window that looks frozen.
    sign(QStringLiteral("Venter på svar fra registret …"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    try {
        call();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        sign(QString());
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------
// Connection and set-up

void TMainF::mnReetablerForbClick()
{
    m_station.mnReetablerForbClick();
}

void TMainF::acServerPortSetupExecute()
{
#ifdef TYRMO_HAVE_SERVERPORT_DIALOG
    netservice::TfrmServerport dialog(m_station.settings(), this);
    if (dialog.exec() == QDialog::Accepted && m_station.networkService())
        m_station.networkService()->StartServicePorts();
#endif
}

void TMainF::btnPrintClick()
{
    const QString file = translog::FindNewestLogFile(m_station.dataFolder());
    if (file.isEmpty())
        return;
    translog::LoadLogFile(file, LogLines);
    translog::PrintLogReport(this, LogLines, file);
}

void TMainF::miPrintClick()
{
    const QString file = translog::ChooseLogFileToPrint(this, m_station.dataFolder());
    if (file.isEmpty())
        return;
    translog::LoadLogFile(file, LogLines);
    translog::PrintLogReport(this, LogLines, file);
}

// ---------------------------------------------------------------------------------------
// Settings dialog, about box, log viewer

void TMainF::mnDivOpsClick()
{
    QPointer<TMainF> self(this);
    bool ok = false;
    {
        TfrmDivOpsaetning dialog(m_station, acServerPortSetup, this);
        ok = dialog.exec() == QDialog::Accepted;
    }
    if (ok && self) {
        m_station.ApplySettings();
        ensureTypingFocus();
    }
}

void TMainF::miAboutClick()
{
    xlib::TxAboutF about(this);
    about.exec();
}

void TMainF::acLogShowExecute()
{
    const QString folder = xlib::xfFolder(m_station.dataFolder().trimmed());
    const QString file = xlib::Dialogs::openFile
                             ? xlib::Dialogs::openFile(this, QStringLiteral("Vælg logfil som skal vises i Notepad"),
                                                       folder, QString(), QStringLiteral("*.* (*)"))
                             : QString();
    if (!file.isEmpty())
        xlib::xfViewWithNotepad(file);
}
