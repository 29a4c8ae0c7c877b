/*
 * Fills the main window's result panels from the register's answers, reaching every widget through
 * the TMainUi it was given. ShowValidationResult and ShowValOmsResult both go through showAnimal,
 * which sets the verdict colour and blood indicator by ShowIndicators, writes the message and the
 * practice by ShowVet, and fills the animal and herd fields unless the verdict is RED.
 * ShowValOmsResult adds the approval line, and both finish with the salmonella text. ClearDisplay
 * empties chosen groups by flag, and an event filter on the two warning frames refits a warning
 * line when the frame's width changes.
 */
#include "station/gui/ResultView.h"

#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"
#include "station/gui/MainUi.h"
#include "xlib/DateTime.h"
#include "xlib/Helpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QResizeEvent>

namespace {

// Verdict colours for the message memo, the blood panel and the approval line; the neutral colours
// come from the application palette instead, so they follow the theme.
const QColor clRed(0xFF, 0x00, 0x00);
const QColor clYellow(0xFF, 0xFF, 0x00);
const QColor clGreen(0x00, 0x80, 0x00);

// Read from the palette on each call, so a palette changed after start-up is picked up the next
// time a panel is cleared or coloured.
QColor infoBackground()
{
    return QApplication::palette().color(QPalette::ToolTipBase);
}

QColor windowColour()
{
    return QApplication::palette().color(QPalette::Window);
}

} // namespace

TResultView::TResultView(TMainUi &ui)
    : m_ui(ui)
{
    // A warning line's height follows the window's width.
    m_ui.panInfoChk2->installEventFilter(this);
    m_ui.panInfoChk1->installEventFilter(this);
}

// Only a change of width refits the line; a resize in height alone, such as one the refit may
// cause, is let through untouched. Returning false leaves the frame's own resize handling in
// place.
bool TResultView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == m_ui.panInfoChk1 || watched == m_ui.panInfoChk2)) {
        auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width())
            m_ui.fitWarningLine(static_cast<QFrame *>(watched));
    }
    return false;
}

void TResultView::ClearDisplay(DisplayParts parts)
{
    if (parts & AnimalData) {
        for (QLineEdit *e : {m_ui.eKon, m_ui.nAlderMdr, m_ui.eRace, m_ui.eFoeddato, m_ui.eAktBes, m_ui.eBesNavn,
                             m_ui.eBesAdr, m_ui.nBesPostnr, m_ui.eBesBy})
            e->clear();
        m_ui.memoDyrlage->clear();
        m_ui.mnFortrydOms->setEnabled(false);
    }
    if (parts & InfoText) {
        // The memo takes its panel's window colours and font, which drops any verdict colour
        // ShowIndicators put on its Base.
        TMainUi::setBackground(m_ui.panInfoMemo, windowColour());
        m_ui.memoInfo->clear();
        QPalette p = m_ui.memoInfo->palette();
        p.setColor(QPalette::Base, m_ui.panInfoMemo->palette().color(QPalette::Window));
        p.setColor(QPalette::Text, m_ui.panInfoMemo->palette().color(QPalette::WindowText));
        m_ui.memoInfo->setPalette(p);
        m_ui.memoInfo->setFont(m_ui.panInfoMemo->font());
    }
    if (parts & Warning1)
        ShowWarning1(false, QString());
    if (parts & Warning2)
        ShowWarning2(false, QString());
    if (parts & Indicators) {
        m_ui.labBlodProve->clear();
        m_ui.labSalmonellaTekst->clear();
        TMainUi::setBackground(m_ui.panBlodProve, infoBackground());
        TMainUi::setBackground(m_ui.panSalmonella, infoBackground());
        // Clearing the indicators also empties the approval line and puts it back in the
        // information colour.
        showApproveText(QString(), false);
    }
}

void TResultView::showApproveText(const QString &text, bool alarm)
{
    // A refusal stands out in the alarm colour; anything else is information.
    QPalette p = m_ui.editGodkendTekst->palette();
    p.setColor(QPalette::Base, alarm ? clRed : infoBackground());
    p.setColor(QPalette::Text, alarm ? QColor(Qt::white) : QApplication::palette().color(QPalette::ToolTipText));
    m_ui.editGodkendTekst->setPalette(p);
    m_ui.editGodkendTekst->setAutoFillBackground(true);
    m_ui.editGodkendTekst->setText(text);
    m_ui.editGodkendTekst->setCursorPosition(0);
}

// The text is set and the frame refitted before it is shown, so the line appears at its final
// height. The box is unchecked on every call and disabled while hidden, so a confirmation given to
// an earlier answer never carries over to a new one.
void TResultView::showWarningLine(QFrame *pan, QCheckBox *box, bool show, const QString &text)
{
    box->setText(show ? text : QString());
    m_ui.fitWarningLine(pan);
    pan->setVisible(show);
    box->setChecked(false);
    box->setEnabled(show);
}

void TResultView::ShowWarning1(bool show, const QString &text)
{
    showWarningLine(m_ui.panInfoChk1, m_ui.CheckBox1, show, text);
}

void TResultView::ShowWarning2(bool show, const QString &text)
{
    showWarningLine(m_ui.panInfoChk2, m_ui.CheckBox2, show, text);
}

// A colour code other than RED, YELLOW or GREEN leaves the memo's palette as it was. Showing the
// indicators also clears the salmonella text and hides both warning lines, so callers show those
// afterwards.
void TResultView::ShowIndicators(const QString &farveKode, int blodproeve)
{
    auto colour = [this](const QColor &bg, const QColor &fg) {
        QPalette p = m_ui.memoInfo->palette();
        p.setColor(QPalette::Base, bg);
        p.setColor(QPalette::Text, fg);
        m_ui.memoInfo->setPalette(p);
    };
    if (farveKode == QLatin1String("RED"))
        colour(clRed, Qt::white);
    else if (farveKode == QLatin1String("YELLOW"))
        colour(clYellow, Qt::black);
    else if (farveKode == QLatin1String("GREEN"))
        colour(clGreen, Qt::white);

    if (blodproeve == 1) {
        m_ui.labBlodProve->setText(QStringLiteral("Blodprøves"));
        TMainUi::setBackground(m_ui.panBlodProve, clRed);
    } else {
        m_ui.labBlodProve->clear();
        TMainUi::setBackground(m_ui.panBlodProve, infoBackground());
    }
    m_ui.labSalmonellaTekst->clear();
    ShowWarning1(false, QString());
    ShowWarning2(false, QString());
}

// A practice number of 0, a blank name and a blank address are each left out, so the memo holds
// zero to three parts.
void TResultView::ShowVet(int praksisNr, const QString &praksisNavn, const QString &praksisAdr)
{
    m_ui.memoDyrlage->clear();
    if (praksisNr != 0)
        m_ui.memoDyrlage->appendPlainText(QStringLiteral("Praksis nr.= ") + QString::number(praksisNr));
    const QString name = praksisNavn.trimmed();
    if (!name.isEmpty())
        m_ui.memoDyrlage->appendPlainText(name);
    // The address uses # between its lines. Runs of # are first collapsed to one so no empty lines
    // appear: "Vej 1###8000 By" becomes "Vej 1#8000 By" and then "Vej 1" and "8000 By" on two
    // lines.
    QString adr = praksisAdr;
    while (adr.contains(QLatin1String("##")))
        adr = xlib::xfReplaceAll(adr, QStringLiteral("##"), QStringLiteral("#"));
    adr = xlib::xfReplaceAll(adr, QStringLiteral("#"), QStringLiteral("\n")).trimmed();
    if (!adr.isEmpty())
        m_ui.memoDyrlage->appendPlainText(adr);
}

// Under a RED verdict the animal and herd fields are not written, so they keep what they held;
// ClearDisplay with AnimalData empties them beforehand.
void TResultView::showAnimal(const reg::DyrResultat &r)
{
    ShowIndicators(r.FarveKode, r.Blodproeve);
    m_ui.memoInfo->setPlainText(r.MeddelelsesTekst);
    ShowVet(r.PraksisNr, r.PraksisNavn, r.PraksisAdr);
    if (r.FarveKode != QLatin1String("RED")) {
        m_ui.eKon->setText(r.KonTekst);
        m_ui.nAlderMdr->setText(QString::number(r.AlderMdr));
        m_ui.eRace->setText(r.Race);
        // A birth date before xlib::xfMinDate counts as none and shows an empty field.
        const QDate birth = r.FoedDato < xlib::xfMinDate() ? QDate() : xlib::dateOf(r.FoedDato);
        m_ui.eFoeddato->setText(birth.isValid() ? QLocale().toString(birth, QLocale::ShortFormat) : QString());
        m_ui.eAktBes->setText(QString::number(r.SenesteBes));
        m_ui.eBesNavn->setText(r.BesNavn);
        m_ui.eBesAdr->setText(r.BesAdr);
        m_ui.nBesPostnr->setText(QString::number(r.BesPostNr));
        m_ui.eBesBy->setText(r.BesBy);
    }
}

// Only a non-zero level writes the text; otherwise the label keeps what it had, which
// ShowIndicators, called through showAnimal just before, has cleared.
void TResultView::showSalmonella(const reg::DyrResultat &r)
{
    if (r.SalmonellaNiveau != 0)
        m_ui.labSalmonellaTekst->setText(r.SalmonellaTekst);
}

void TResultView::ShowValidationResult(const reg::ValideringsResultat &r)
{
    showAnimal(r);
    showSalmonella(r);
}

// showAnimal runs first so ShowIndicators' reset of the panels comes before the approval line and
// the salmonella text are written.
void TResultView::ShowValOmsResult(const reg::ValOmsResultat &r)
{
    showAnimal(r);
    // The register refusing the movement (error code not 0) shows with its code, in the alarm
    // colour: the verdict's colour alone would read as a received animal.
    if (r.Fejlkode != 0)
        showApproveText(QStringLiteral("(") + QString::number(r.Fejlkode) + QStringLiteral(") ") + r.FejlTekst, true);
    else
        showApproveText(r.FejlTekst, false);
    showSalmonella(r);
}

void TResultView::showWarnings(const reg::DyrResultat &r, bool enableUndo)
{
    // The member pointer picks which of the two warning lines the same rule is applied to.
    auto one = [&](int flag, const QString &text, void (TResultView::*show)(bool, const QString &)) {
        if (flag == 1) {
            (this->*show)(true, text);
            return;
        }
        (this->*show)(false, QString());
        if (enableUndo)
            m_ui.mnFortrydOms->setEnabled(true);
        if (flag == 3 && !text.isEmpty())
            m_ui.memoInfo->appendPlainText(text);
    };
    one(r.AdvFlag1, r.AdvTekst1, &TResultView::ShowWarning1);
    one(r.AdvFlag2, r.AdvTekst2, &TResultView::ShowWarning2);
}
