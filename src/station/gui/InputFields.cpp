#include "station/gui/InputFields.h"

#include "check/Load.h"

#include "station/Station.h"
#include "station/gui/ClickCanceller.h"
#include "station/gui/MainUi.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"
#include "xlib/gui/CheckNumericEdit.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// Reads a field as a 32-bit integer; the conversion error names the text.
qint32 toInt32(const QString &text)
{
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    if (!ok)
        throw xlib::ConvertError(QStringLiteral("'%1' er ikke et gyldigt heltal").arg(text));
    return v;
}

// A herd number the register cannot take stays in its field: otherwise the approval
// would quietly go without it.
qint32 herdOrRefuse(QLineEdit *field)
{
    const QString text = field->text().trimmed();
    try {
        return text.isEmpty() ? 0 : toInt32(text);
    } catch (...) {
        field->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void setSearchFieldEditable(QLineEdit *field, bool editable)
{
    field->setReadOnly(!editable);
    field->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

} // namespace

TInputFields::TInputFields(QMainWindow &window, TMainUi &ui, station::Station &station,
                           TClickCanceller &clickCanceller)
    : m_window(window), m_ui(ui), m_station(station), m_clickCanceller(clickCanceller)
{
    // Typing on a warning's tick box is typing the next animal number.
    m_ui.CheckBox1->installEventFilter(this);
    m_ui.CheckBox2->installEventFilter(this);
    // Leaving a field runs its check.
    for (QLineEdit *e : {m_ui.neBesnr, m_ui.neLoebeNr, m_ui.neAflBesnr, m_ui.neSlagteri, m_ui.neMarked})
        e->installEventFilter(this);
}

void TInputFields::clearFields()
{
    for (QLineEdit *e : {m_ui.neSlagteri, m_ui.neBesnr, m_ui.neLoebeNr, m_ui.neMarked, m_ui.neAflBesnr, m_ui.eFriTekst}) {
        const QSignalBlocker block(e);
        e->clear();
    }
}

// ---------------------------------------------------------------------------------------
// Leaving a field

bool TInputFields::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_ui.CheckBox1 || watched == m_ui.CheckBox2)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint() && text != QLatin1String(" ")
                           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typed && m_ui.neBesnr->isEnabled()) {
            focusField(m_ui.neBesnr);
            QCoreApplication::sendEvent(m_ui.neBesnr, event);
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::FocusOut)
        return false;
    // Another window, a menu or the menu bar's keyboard mode taking the focus is not
    // leaving the field.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
        || reason == Qt::MenuBarFocusReason || !m_window.isVisible())
        return false;
    if (watched == m_ui.neBesnr)
        leaveField([this] { return neBesnrExit(); }, reason);
    else if (watched == m_ui.neLoebeNr)
        leaveField([this] { return neLoebeNrExit(); }, reason);
    else if (watched == m_ui.neAflBesnr)
        leaveField([this] { return neAflBesnrExit(); }, reason);
    else if (watched == m_ui.neSlagteri && m_slagteriEditing)
        leaveField([this] { return neSlagteriExit(); }, reason);
    else if (watched == m_ui.neMarked && m_markedEditing)
        leaveField([this] { return neMarkedExit(); }, reason);
    return false;
}

void TInputFields::leaveField(const std::function<bool()> &exitCheck, Qt::FocusReason reason)
{
    // The focus has already gone to the widget that was clicked; its press follows once
    // this returns.
    QWidget *target = QApplication::focusWidget();
    bool left = false;
    xlib::guard([&] { left = exitCheck(); });
    // A refused move cancels the click that made it: the button under the mouse must not
    // act on the fields (a market herd that is no number would be sent as none).
    if (!left && reason == Qt::MouseFocusReason && target)
        m_clickCanceller.cancelClickOn(target);
}

bool TInputFields::neBesnrExit()
{
    return xlib::xfCheckNumericEdit(m_ui.neBesnr, QStringLiteral("Dyr-nr. (venstre del af dyrnummeret)"));
}

bool TInputFields::neLoebeNrExit()
{
    return xlib::xfCheckNumericEdit(m_ui.neLoebeNr, QStringLiteral("Dyr-nr. (højre del af dyrnummeret)"));
}

bool TInputFields::neAflBesnrExit()
{
    return xlib::xfCheckNumericEdit(m_ui.neAflBesnr, QStringLiteral("Besætning/ejendom"));
}

// ---------------------------------------------------------------------------------------
// Slaughterhouse and market herd

void TInputFields::startSlaughterhouseChange()
{
    setSearchFieldEditable(m_ui.neSlagteri, true);
    m_slagteriEditing = true;
    m_ui.neSlagteri->setFocus(Qt::OtherFocusReason);
}

bool TInputFields::neSlagteriExit()
{
    xlib::xfCheckNumericEdit(m_ui.neSlagteri, QStringLiteral("Slagteri-nr."));
    const qint32 value = herdOrRefuse(m_ui.neSlagteri);
    m_station.Slagtebesnr = value;
    m_station.store().writeInteger(station::setting::Slagtebesnr, value);
    m_station.UpdateApproveEnabled();
    m_slagteriEditing = false;
    setSearchFieldEditable(m_ui.neSlagteri, false);
    return true;
}

void TInputFields::startMarketChange()
{
    setSearchFieldEditable(m_ui.neMarked, true);
    m_markedEditing = true;
    m_ui.neMarked->setFocus(Qt::OtherFocusReason);
}

bool TInputFields::neMarkedExit()
{
    xlib::xfCheckNumericEdit(m_ui.neMarked, QStringLiteral("Marked"));
    herdOrRefuse(m_ui.neMarked);
    m_markedEditing = false;
    setSearchFieldEditable(m_ui.neMarked, false);
    return true;
}

// A herd still being changed is taken as the field is left, as a click on the button does:
// a call by toolbar or Alt+D must not go with a herd other than the one on display.
bool TInputFields::finishHerdChange()
{
    const bool finished = m_slagteriEditing || m_markedEditing;
    if (m_slagteriEditing)
        neSlagteriExit();
    if (m_markedEditing)
        neMarkedExit();
    // The herd field is locked again; the next thing typed is an animal number.
    if (finished)
        m_ui.neBesnr->setFocus(Qt::OtherFocusReason);
    return finished;
}

void TInputFields::dropHerdChange()
{
    m_slagteriEditing = m_markedEditing = false;
}

// ---------------------------------------------------------------------------------------
// Checks and values for a register call

bool TInputFields::CheckRequiredNumber(const QString &text, const QString &caption)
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

bool TInputFields::CheckInputFields(bool slagteriOptional)
{
    // A scanner's whole animal number in the first field (more digits than a herd part has):
    // split as the load window splits it, the last five digits the serial, whatever the
    // second field still holds from the animal before.
    const QString first = m_ui.neBesnr->text().trimmed();
    if (first.size() > 5
        && std::all_of(first.cbegin(), first.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        double number = 0;
        QString error;
        if (check::Load::parseAnimalNumber(first, number, error)) {
            m_ui.neBesnr->setText(QString::number(qint64(number) / 100000));
            m_ui.neLoebeNr->setText(QString::number(qint64(number) % 100000));
        }
    }
    const QString slagteri = m_ui.neSlagteri->text();
    if (!slagteriOptional || !slagteri.isEmpty()) {
        if (!CheckRequiredNumber(slagteri, QStringLiteral("Slagteri nummer")))
            return false;
    }
    if (!CheckRequiredNumber(m_ui.neBesnr->text(), QStringLiteral("Dyrnummer (venstre del af nummeret)"))
        || !CheckRequiredNumber(m_ui.neLoebeNr->text(), QStringLiteral("Dyrnummer (højre del af nummeret)"))
        || !CheckRequiredNumber(m_ui.neAflBesnr->text(), QStringLiteral("Besætning/ejendom")))
        return false;
    // A serial of six digits or a number beyond ten digits would name another animal. A
    // serial beyond 32 bits is left to the conversion's own error.
    bool fits = false;
    const qint32 serial = m_ui.neLoebeNr->text().toInt(&fits);
    if (!fits)
        return true;
    if (serial > 99999) {
        xlib::xfMsgWarning(xlib::xfQuote(QStringLiteral("Dyrnummer (højre del af nummeret)"))
                           + QStringLiteral(" må højst være 99999"));
        return false;
    }
    if (!xlib::xfIsAnimalNumber(m_ui.neBesnr->text().toDouble() * 100000.0 + serial)) {
        xlib::xfMsgWarning(QStringLiteral("Dyrnummeret skal være et tal fra 1 til 9999999999"));
        return false;
    }
    return true;
}

double TInputFields::animalNumber() const
{
    bool ok = false;
    const double left = m_ui.neBesnr->text().trimmed().toDouble(&ok);
    if (!ok)
        throw xlib::ConvertError(QStringLiteral("'%1' er ikke et gyldigt tal").arg(m_ui.neBesnr->text()));
    return left * 100000.0 + toInt32(m_ui.neLoebeNr->text());
}

qint32 TInputFields::deliveringHerd() const
{
    return toInt32(m_ui.neAflBesnr->text());
}

qint32 TInputFields::marketHerd() const
{
    bool ok = false;
    const qint32 v = m_ui.neMarked->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

// ---------------------------------------------------------------------------------------
// Where the keyboard goes

void TInputFields::focusFirstField()
{
    // A failure to place the focus is of no consequence.
    if (m_ui.pan1->isEnabled() && m_ui.neBesnr->isEnabled())
        m_ui.neBesnr->setFocus(Qt::OtherFocusReason);
}

void TInputFields::focusField(QWidget *field)
{
    // As Tab would: the focus mark shows and a field's text is selected, so what is typed
    // next replaces it.
    field->setFocus(Qt::ShortcutFocusReason);
    m_window.setAttribute(Qt::WA_KeyboardFocusChange);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
}

void TInputFields::focusAfterCheck()
{
    // A warning to confirm takes the keyboard (Space ticks it, Enter sends the answer);
    // otherwise the next animal number is typed over the last one.
    for (QCheckBox *box : {m_ui.CheckBox2, m_ui.CheckBox1}) {
        if (box->isEnabled() && !box->text().isEmpty()) {
            focusField(box);
            return;
        }
    }
    focusField(m_ui.neBesnr);
}

void TInputFields::ensureTypingFocus()
{
    if (!m_ui.pan1->isEnabled() || !m_ui.neBesnr->isEnabled())
        return;
    QWidget *now = m_window.focusWidget();
    if (now == m_window.menuBar())
        return;
    const bool typing = now && now->isVisibleTo(&m_window) && now->isEnabled()
                        && (now == m_ui.neBesnr || now == m_ui.neLoebeNr || now == m_ui.neAflBesnr
                            || now == m_ui.eFriTekst || (now == m_ui.neSlagteri && m_slagteriEditing)
                            || (now == m_ui.neMarked && m_markedEditing)
                            || ((now == m_ui.CheckBox1 || now == m_ui.CheckBox2)
                                && !static_cast<QCheckBox *>(now)->text().isEmpty()));
    if (!typing)
        focusField(m_ui.neBesnr);
}
