/*
 * Builds the about box: a menu bar, the program heading, a read-only text listing the program
 * file, path, code version, the version record's non-empty entries and the file date, then a drawn
 * logo panel with address lines and links. textLines turns the record into tab-separated lines,
 * using keyCaption for the captions, and the constructor merges two tab stops into the text's
 * paragraphs. An event filter on the text and the link labels handles the box's keys and opens the
 * links on mouse release. keyPressEvent applies the same key rules to keys that reach the dialog
 * itself.
 */
#include "xlib/gui/XAboutF.h"

#include "xlib/Guard.h"
#include "xlib/Launch.h"
#include "xlib/gui/XUtil2F.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace xlib {

namespace {

// The maker's logo: drawn, so the program carries no picture file.
QPixmap makerLogo()
{
    // A fixed 409 by 57 white canvas: a rounded square with a centred letter, a word beside it and
    // a smaller line of text below. All coordinates are fixed pixels and must be changed together.
    QPixmap pm(409, 57);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0x3f));
    p.drawRoundedRect(QRectF(2, 4, 49, 49), 8, 8);
    p.setPen(Qt::white);
    // Pixel sizes rather than points, so the drawing comes out the same at any screen DPI.
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(34);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRectF(2, 4, 49, 49), Qt::AlignCenter, QStringLiteral("P"));
    p.setPen(QColor(0x1f, 0x5f, 0x3f));
    p.setFont(big);
    p.drawText(QRectF(62, 0, 340, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PELK"));
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(12);
    p.setFont(small);
    p.drawText(QRectF(64, 38, 340, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Data til landbrug og slagterier"));
    return pm;
}

// Only looks like a hyperlink (underlined, blue, hand cursor); a click does something only through
// the event filter the constructor installs on it.
QLabel *link(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(pal);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

} // namespace

QString TxAboutF::keyCaption(const QString &key)
{
    static const QList<std::pair<QString, QString>> captions = {
        {QStringLiteral("CompanyName"), QStringLiteral("Firmanavn")},
        {QStringLiteral("FileDescription"), QStringLiteral("Filbeskrivelse")},
        {QStringLiteral("FileVersion"), QStringLiteral("Fil version")},
        {QStringLiteral("InternalName"), QStringLiteral("Internt navn")},
        {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright")},
        {QStringLiteral("LegalTradeMarks"), QStringLiteral("TradeMarks")},
        {QStringLiteral("OriginalFileName"), QStringLiteral("Original filnavn")},
        {QStringLiteral("ProductName"), QStringLiteral("Produktnavn")},
        {QStringLiteral("ProductVersion"), QStringLiteral("Produktversion")},
        {QStringLiteral("Comments"), QStringLiteral("Kommentar")},
    };
    // Keys match without regard to case; an unknown key gives an empty text, which textLines
    // replaces with the key itself.
    for (const auto &c : captions)
        if (c.first.compare(key, Qt::CaseInsensitive) == 0)
            return c.second;
    return QString();
}

QStringList TxAboutF::textLines(const QList<VersionEntry> &info)
{
    // The list starts with a line of three spaces, so the entries begin one line down, each
    // indented by the same three spaces.
    QStringList lines{QStringLiteral("   ")};
    // Each line is the caption, a colon and a tab, e.g. "   Kode version: \t1.2". The tab moves
    // the value to the first tab stop the constructor sets, or to the second when the caption
    // already reaches past the first.
    auto add = [&](const QString &caption, const QString &value) {
        const QString v = value.trimmed();
        // Values that are empty after trimming add no line, so an unset code version is left out.
        if (!v.isEmpty())
            lines << QStringLiteral("   ") + caption + QStringLiteral(": \t") + v;
    };
    const QFileInfo program(QCoreApplication::applicationFilePath());
    add(QStringLiteral("Program fil"), program.fileName());
    // The folder is shown with native separators and ends with a separator.
    add(QStringLiteral("Program sti"), QDir::toNativeSeparators(program.absolutePath()) + QDir::separator());
    add(QStringLiteral("Kode version"), codeVersion());
    for (const VersionEntry &e : info) {
        // ProductVersion never gets a line, whatever its value.
        if (e.key.compare(QLatin1String("ProductVersion"), Qt::CaseInsensitive) == 0)
            continue;
        const QString caption = keyCaption(e.key);
        add(caption.isEmpty() ? e.key : caption, e.value);
    }
    // The executable's last modification time, day first.
    add(QStringLiteral("Fil dato"), program.lastModified().toString(QStringLiteral("dd-MM-yyyy, HH:mm:ss")));
    return lines;
}

TxAboutF::TxAboutF(QWidget *parent, const QList<VersionEntry> &info)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("xAboutF"));
    setWindowTitle(QStringLiteral("Om"));
    // Closing only hides the box; the caller keeps ownership of it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(12);
    setFont(arial);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    QMenu *fil = MainMenu->addMenu(QStringLiteral("Fil"));
    fil->setObjectName(QStringLiteral("miFil"));
    miSysInfo = fil->addAction(QStringLiteral("System info."));
    miSysInfo->setObjectName(QStringLiteral("miSysInfo"));
    miExit = fil->addAction(QStringLiteral("Luk"));
    miExit->setObjectName(QStringLiteral("miExit"));
    connect(miSysInfo, &QAction::triggered, this, xlib::guarded([] { xfShowSysInfo(true); }));
    // The second menu action closes the box the same way Escape does, through reject.
    connect(miExit, &QAction::triggered, this, &QDialog::reject);
    v->setMenuBar(MainMenu);

    auto *top = new QWidget(this);
    top->setFixedHeight(27);
    auto *th = new QHBoxLayout(top);
    th->setContentsMargins(8, 0, 8, 0);
    labHead = new QLabel(programHeading(), top);
    labHead->setObjectName(QStringLiteral("labHead"));
    QFont head(QStringLiteral("Arial"));
    head.setPixelSize(15);
    head.setBold(true);
    labHead->setFont(head);
    th->addWidget(labHead);
    v->addWidget(top);

    auto *middle = new QWidget(this);
    middle->setMinimumSize(325, 140);
    auto *mv = new QVBoxLayout(middle);
    mv->setContentsMargins(8, 8, 8, 8);
    RichEdit_ = new QTextEdit(middle);
    RichEdit_->setObjectName(QStringLiteral("RichEdit_"));
    RichEdit_->setReadOnly(true);
    // No wrapping and both scroll bars always shown, so a long path stays on one line and the
    // box's layout does not shift.
    RichEdit_->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit_->setPlainText(textLines(info).join(QLatin1Char('\n')));
    // The two tab stops belong to every paragraph; the document's own default is not used
    // for its blocks' tabs.
    const qreal pointsToPixels = logicalDpiX() / 72.0;
    // Tab stops at 80 and 100 points, converted with the horizontal logical DPI; at 96 DPI that is
    // about 106.7 and 133.3 pixels.
    QTextBlockFormat tabs;
    tabs.setTabPositions({QTextOption::Tab(80 * pointsToPixels, QTextOption::LeftTab),
                          QTextOption::Tab(100 * pointsToPixels, QTextOption::LeftTab)});
    // The merge applies the stops to the blocks of the text already set, so the text must be set
    // before this step.
    QTextCursor all(RichEdit_->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(tabs);
    mv->addWidget(RichEdit_);
    v->addWidget(middle, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("panBottom"));
    bottom->setFixedHeight(127);
    QPalette white = bottom->palette();
    white.setColor(QPalette::Window, Qt::white);
    bottom->setPalette(white);
    bottom->setAutoFillBackground(true);
    auto *bv = new QVBoxLayout(bottom);
    bv->setContentsMargins(8, 6, 8, 6);
    auto *logo = new QLabel(bottom);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setPixmap(makerLogo());
    bv->addWidget(logo);
    auto *row = new QHBoxLayout;
    auto *address = new QVBoxLayout;
    address->addWidget(new QLabel(QStringLiteral("Pelk ApS, Agerhøjvej 14"), bottom));
    address->addWidget(new QLabel(QStringLiteral("DK-8260 Viby J"), bottom));
    labWWW = link(QStringLiteral("www.") + makerDomain(), "labWWW", bottom);
    address->addWidget(labWWW);
    row->addLayout(address);
    row->addStretch(1);
    labEmailCaption = new QLabel(QStringLiteral("e-mail:"), bottom);
    labEmailCaption->setObjectName(QStringLiteral("labEmailCaption"));
    labEmail = link(makerEmail(), "labEmail", bottom);
    // Hidden: the operator cannot reach the e-mail link.
    labEmailCaption->hide();
    labEmail->hide();
    row->addWidget(labEmailCaption, 0, Qt::AlignBottom);
    row->addWidget(labEmail, 0, Qt::AlignBottom);
    bv->addLayout(row);
    v->addWidget(bottom);

    // The box's keys whichever control has the focus.
    RichEdit_->installEventFilter(this);
    labWWW->installEventFilter(this);
    labEmail->installEventFilter(this);

    // A fixed starting size, then centred on the primary screen's available area; without a
    // primary screen the window system decides where it goes.
    resize(537, 412);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TxAboutF::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses in the text are filtered; the labels pass only their mouse releases through
    // here.
    if (watched == RichEdit_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A key is handled when xfSysLogKey returns false for it, or when it is Return, Enter or
        // Escape. Every handled key is swallowed, and all but F12 close the box, so F12 in the
        // text does nothing and never reaches the editor.
        const bool ours = !xfSysLogKey(key->key(), key->modifiers()) || key->key() == Qt::Key_Return
                          || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        if (ours) {
            if (key->key() != Qt::Key_F12)
                reject();
            return true;
        }
    }
    // Links react on release, not press, and the event still goes on to the base filter.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == labWWW)
            guard([] { xfOpenAddress(uaWebHost, makerDomain()); });
        else if (watched == labEmail)
            guard([this] { xfOpenAddress(uaNone, QStringLiteral("mailto:") + labEmail->text()); });
    }
    return QDialog::eventFilter(watched, event);
}

void TxAboutF::keyPressEvent(QKeyEvent *event)
{
    // Keys for which xfSysLogKey returns false are accepted and dropped, so QDialog's own handling
    // never sees them.
    if (!xfSysLogKey(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // Return, Enter and Escape close the box through reject, so Return never triggers a default
    // button; any other key gets QDialog's handling.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace xlib
