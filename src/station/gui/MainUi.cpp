/*
 * Builds the operator's window into a QMainWindow and sizes its parts to their fonts. setupActions
 * must run first, since it records the window that the other setup steps build into; the menus and
 * tool bar then reuse the same QAction objects, so a command reached from a menu, the tool bar or
 * a button is one action with one enabled state. Every control gets an object name equal to its
 * member name. After the build, setPanelFont gives the panels a font and then calls fitToFonts,
 * which widens fields, raises bands, fits the warning lines and widens the status panels, each
 * never below its design size.
 */
#include "station/gui/MainUi.h"

#include "station/Station.h"
#include "xlib/gui/WrapCheckBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QColor clYellow(0xFF, 0xFF, 0x00);
const QColor clLightYellow(0xFF, 0xFF, 0x80);

// A numeric field at its design width; fitToFonts later makes that width fixed or larger, and the
// field stays editable and reachable by Tab unless the caller changes that.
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

// The buttons' focus mark: a dotted frame inside the button that has the keyboard. The
// desk's own style marks focus and the default button alike, so "Valider" (the default)
// never showed that it had the keyboard.
class FocusMarkStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // The base style paints the button first; the dotted frame is drawn over it, so the focus mark
    // never hides the default-button look the base style gives "Valider".
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton && (option->state & State_HasFocus)) {
            // Pen and brush are saved and restored so later painting with the same painter is not
            // left dotted and unfilled.
            painter->save();
            painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            // Inset 4 pixels at the left and top and 5 at the right and bottom, because an aliased
            // one-pixel outline of a QRect reaches one pixel past its right and bottom edges; the
            // frame is thus equally far from every side.
            painter->drawRect(option->rect.adjusted(4, 4, -5, -5));
            painter->restore();
        }
    }
};

// The print button's picture: a printer (the desktop's own when its theme has one).
QIcon printerIcon()
{
    // 18 by 18 matches the tool bar's icon size; the half-pixel coordinates below put the
    // one-pixel antialiased lines on pixel centres so they stay sharp.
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
    // The drawn printer is only the fallback: when the desktop theme has a "document-print" icon,
    // that icon is used.
    return QIcon::fromTheme(QStringLiteral("document-print"), QIcon(pm));
}

// The width a line edit needs to show a text whole at its current font.
int lineEditWidthFor(const QLineEdit *e, const QString &text)
{
    // Worked example: a text advancing 64 pixels, no text margins and a 2-pixel frame give 64 + 0
    // + 4 + 4 + 1 = 73 pixels.
    const QFontMetrics fm(e->font());
    const QMargins tm = e->textMargins();
    const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
    // The edit keeps 2 pixels inside its frame on either side; the cursor takes 1 more.
    return fm.horizontalAdvance(text) + tm.left() + tm.right() + 2 * frame + 2 * 2 + 1;
}

} // namespace

void TMainUi::setupActions(QMainWindow *window)
{
    m_window = window;
    // Each action is a child of the window, so the window deletes them; the pointer member is
    // filled through the reference.
    auto make = [window](QAction *&a, const char *name, const QString &text, const QString &hint) {
        a = new QAction(text, window);
        a->setObjectName(QLatin1String(name));
        // A hint is a tooltip only: as a status tip it would cover the status panels.
        if (!hint.isEmpty())
            a->setToolTip(hint);
    };

    make(acValider, "acValider", QStringLiteral("&Valider"), QStringLiteral("Valider"));
    // The icons come from the window's style, so they follow the platform's look rather than a
    // picture of the program's own.
    acValider->setIcon(window->style()->standardIcon(QStyle::SP_DialogApplyButton));
    make(acGodkend, "acGodkend", QStringLiteral("Go&dkend"), QStringLiteral("Godkend"));
    acGodkend->setIcon(window->style()->standardIcon(QStyle::SP_DialogOkButton));
    make(acShowLog, "acShowLog", QStringLiteral("Vis logfil med NotePad"),
         QStringLiteral("Vis indhold i logfil"));
    acShowLog->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogContentsView));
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
    // Ctrl+L is the only keyboard shortcut set here; the other menu items are reached through Alt
    // and their underlined letters.
    mnModtagVognlaes->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    make(mnUdskriv, "mnUdskriv", QStringLiteral("&Udskriv"), QString());
    make(miExit, "miExit", QStringLiteral("&Afslut"), QString());
    make(mnDivOps, "mnDivOps", QStringLiteral("&Diverse opsætning"), QString());
    make(miAbout, "miAbout", QStringLiteral("&Om"), QString());
    // These three actions were created without an underlined letter; their texts are replaced here
    // so the menu entries get one, while their tooltips stay as given.
    acShowLog->setText(QStringLiteral("Vis &logfil med NotePad"));
    acFontChange->setText(QStringLiteral("Skift f&ont"));
    acServerPortSetup->setText(QStringLiteral("Server&port opsætning"));

    mnFortrydOms->setEnabled(false);
}

void TMainUi::setupMenus()
{
    // QMainWindow creates its menu bar on the first call, so the menus below land in the window's
    // own bar.
    QMenuBar *bar = m_window->menuBar();
    menuFunktioner = bar->addMenu(QStringLiteral("&Funktioner"));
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

    menuOpsaetning = bar->addMenu(QStringLiteral("&Opsætning"));
    menuOpsaetning->setObjectName(QStringLiteral("menuOpsaetning"));
    menuOpsaetning->addAction(mnDivOps);
    menuOpsaetning->addAction(acServerPortSetup);

    menuHjaelp = bar->addMenu(QStringLiteral("&Hjælp"));
    menuHjaelp->setObjectName(QStringLiteral("menuHjaelp"));
    menuHjaelp->addAction(miAbout);

}

void TMainUi::setupToolBar()
{
    ToolBar1 = m_window->addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    // A fixed height keeps the tool bar from growing or shrinking when the panel font changes;
    // only the panels below are refitted.
    ToolBar1->setFixedHeight(29);
    ToolBar1->setIconSize(QSize(18, 18));
    ToolBar1->addAction(acValider);
    ToolBar1->addAction(acGodkend);
    ToolBar1->addAction(acPrintNewest);
    ToolBar1->addAction(acShowLog);
}

void TMainUi::setupCentral()
{
    // Every panel is a child of this widget, and the window takes ownership of it once it becomes
    // the central widget.
    auto *central = new QWidget(m_window);
    central->setObjectName(QStringLiteral("central"));
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Top area: the input panel and the vet panel, split by a movable divider.
    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither pane can be dragged down to nothing, so both the input fields and the vet panel stay
    // visible.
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
    // Slaughterhouse and market are shown only; they are read-only and skipped by Tab, leaving the
    // animal number, herd and free text as the fields the operator types into.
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
    // Columns 0 to 3 keep their natural widths; any extra width goes to the empty column 4.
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
    // An always-present scroll bar keeps the text width the same whether the note is short or
    // long.
    memoDyrlage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoDyrlage->setFocusPolicy(Qt::NoFocus);
    vd->addWidget(labDyrlage);
    vd->addWidget(memoDyrlage);
    Splitter1->addWidget(pan1);
    Splitter1->addWidget(panDyrlage);
    // The splitter takes its height limits from its two panes.
    pan1->setFixedHeight(135);
    panDyrlage->setFixedHeight(135);
    // The starting widths of the two panes; because only the vet pane has a stretch factor,
    // widening the window widens that pane and leaves the input pane as it is.
    Splitter1->setSizes({614, 306});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    v->addWidget(Splitter1);

    // Despite its name, this is a horizontal line frame, hidden from the start; while hidden it
    // takes no room in the layout.
    Splitter2 = new QFrame(central);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setFrameShape(QFrame::HLine);
    Splitter2->hide();
    v->addWidget(Splitter2);

    // Animal panel.
    pan2 = new QFrame(central);
    pan2->setObjectName(QStringLiteral("pan2"));
    pan2->setFrameShape(QFrame::StyledPanel);
    // The design height; fitToFonts raises it when a larger font needs more.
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
    auto warningLine = [central](QFrame *&pan, QCheckBox *&box, const char *panName,
                                 const char *boxName, const QColor &colour) {
        pan = new QFrame(central);
        pan->setObjectName(QLatin1String(panName));
        // Each line has its own background colour, and setBackground turns on filling so the
        // colour is painted.
        setBackground(pan, colour);
        auto *h = new QHBoxLayout(pan);
        h->setContentsMargins(8, 0, 8, 0);
        box = new xlib::WrapCheckBox(pan);
        box->setObjectName(QLatin1String(boxName));
        // The text is forced to black so it stays readable on the yellow background whatever the
        // style's text colour.
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        box->setPalette(p);
        // A long warning wraps onto more lines and the line grows; it never widens the window.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Height-for-width lets the line's layout report how tall the wrapped text needs to be at
        // a given width, which fitWarningLine asks for.
        policy.setHeightForWidth(true);
        box->setSizePolicy(policy);
        h->addWidget(box);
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
    // The indicators are children of the button panel; each shows a centred label inside a sunken
    // frame.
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
    // Marked as the default button; its focus is shown by the separate frame that FocusMarkStyle
    // draws.
    btnValider->setDefault(true);
    btnGodkend = new QPushButton(QStringLiteral("Go&dkend"), panButtons);
    btnGodkend->setObjectName(QStringLiteral("btnGodkend"));
    // A fresh base style of the application's current kind is made for the proxy to wrap; setStyle
    // does not take ownership, so the proxy is parented to the button panel and deleted with it.
    auto *focusMark = new FocusMarkStyle(QStyleFactory::create(QApplication::style()->name()));
    focusMark->setParent(panButtons);
    for (QPushButton *b : {btnValider, btnGodkend}) {
        b->setMinimumSize(110, 30);
        b->setStyle(focusMark);
    }
    // The buttons follow their actions' enabled state; the click runs the action.
    QObject::connect(btnValider, &QPushButton::clicked, acValider, &QAction::trigger);
    QObject::connect(btnGodkend, &QPushButton::clicked, acGodkend, &QAction::trigger);
    // The enabled state is copied only when the action changes; both actions start enabled, like
    // the buttons, so the two stay in step from the start.
    QObject::connect(acValider, &QAction::changed, m_window, [this] { btnValider->setEnabled(acValider->isEnabled()); });
    QObject::connect(acGodkend, &QAction::changed, m_window, [this] { btnGodkend->setEnabled(acGodkend->isEnabled()); });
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

    m_window->setCentralWidget(central);

    // Tab runs through the typed fields, then warning box 2 and box 1 in the order they are shown,
    // then the two buttons; the read-only fields take no focus and are not in the chain.
    QWidget::setTabOrder(neBesnr, neLoebeNr);
    QWidget::setTabOrder(neLoebeNr, neAflBesnr);
    QWidget::setTabOrder(neAflBesnr, eFriTekst);
    QWidget::setTabOrder(eFriTekst, CheckBox2);
    QWidget::setTabOrder(CheckBox2, CheckBox1);
    QWidget::setTabOrder(CheckBox1, btnValider);
    QWidget::setTabOrder(btnValider, btnGodkend);
}

void TMainUi::setupStatusBar()
{
    QStatusBar *bar = m_window->statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    // These design widths are repeated in fitStatusPanel's table, so a change here needs the same
    // change there.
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
void TMainUi::fitStatusPanel(int panel)
{
    static const int design[4] = {110, 250, 280, 150};
    // The index is masked to 0 to 3, so a panel number above 3 wraps, for example 5 to 1, instead
    // of reading past the array.
    QLabel *label = StatusPanel[panel & 3];
    QStringList texts{label->text()};
    // The widest dotted IPv4 address is measured, so a change of address never needs a wider
    // panel.
    if (panel == station::PanelAddress)
        texts << QStringLiteral(" IP=255.255.255.255");
    // All three run modes' captions are measured, so switching mode never changes the panel's
    // width.
    if (panel == station::PanelMode) {
        for (auto mode : {station::RunAsMode::Klient, station::RunAsMode::Server, station::RunAsMode::ServerOgKlient})
            texts << QStringLiteral(" Kører som: ") + station::runAsModeCaption(mode);
    }
    // The label's own measure of a text: the text, its frame and the indent beside it.
    const QString shown = label->text();
    int width = design[panel & 3];
    for (const QString &text : texts) {
        label->setText(text);
        // Example: with a design width of 250 and candidate texts measuring 231 and 264 pixels,
        // the panel becomes 264 wide.
        width = qMax(width, label->sizeHint().width());
    }
    label->setText(shown);
    label->setFixedWidth(width);
    // The main window's minimum takes the status bar's set minimum, not its hint, and the
    // hint is known once the bar has laid out the new width.
    QTimer::singleShot(0, m_window, [bar = m_window->statusBar()] { bar->setMinimumWidth(bar->minimumSizeHint().width()); });
}

void TMainUi::fitToFonts()
{
    // Each field at least its design width and wide enough for its longest value at the
    // panel font: an 8-digit herd number, a 5-digit serial, a postcode, a date.
    const QString herd(8, QLatin1Char('8'));
    // Day 28 and month 12 both have two digits, so the locale's short date is at its longest for
    // the measure.
    const QString date = QLocale().toString(QDate(2028, 12, 28), QLocale::ShortFormat);
    // A design width of 0 marks a field that is given only a minimum width, so its grid column can
    // still stretch it; any other design width becomes a fixed width.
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
        // Example: the serial field has a design width of 81; if five eights need 73 pixels it
        // stays at 81, and if a larger font needs 95 it becomes 95.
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
    // The warning lines are refitted here too, since their wrapped height depends on the font just
    // set.
    fitWarningLine(panInfoChk1);
    fitWarningLine(panInfoChk2);
    for (int i = 0; i < 4; ++i)
        fitStatusPanel(i);
}


// A shown warning line is 30 pixels high, or as high as its text needs at the window's width
// and the panel font; a hidden one is 0.
void TMainUi::fitWarningLine(QFrame *pan)
{
    // A line counts as shown when its check box has text, whatever its visibility; a line with no
    // check box or an empty text gets height 0.
    const auto *box = pan->findChild<QCheckBox *>();
    const bool shown = box && !box->text().isEmpty();
    // A line not laid out yet spans the window; once shown, its own width counts.
    const int width = pan->isVisible() ? pan->width() : m_window->width();
    // Example: a text needing 48 pixels at this width gives 48, one needing 20 gives the minimum
    // 30, and an empty text gives 0.
    const int height = shown ? qMax(30, pan->layout()->heightForWidth(width)) : 0;
    // The height is set only when the height or the minimum differs, so a call with nothing to
    // change leaves the layout alone.
    if (pan->height() != height || pan->minimumHeight() != height)
        pan->setFixedHeight(height);
}

void TMainUi::setBackground(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    // A widget does not fill its background by default, so the colour would not be painted without
    // the automatic fill turned on below.
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QFont TMainUi::designPanelFont()
{
    // The design font is Arial at 14 points; if that family is missing, Qt substitutes another
    // font and the sizes are fitted to it.
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(14);
    return f;
}

void TMainUi::setPanelFont(const QFont &font)
{
    // Only these six panels get the font, and their children inherit it unless they set their own;
    // the menus, tool bar, vet panel and status bar keep theirs.
    for (QFrame *p : {pan1, pan2, panButtons, panInfoChk1, panInfoChk2, panInfoMemo})
        p->setFont(font);
    // Fitting runs after the font is set, so every measure uses the new font.
    fitToFonts();
}
