#pragma once
// Shows the register's answer about an animal on the window's panels: its verdict colour,
// message, animal, herd and practice data, blood sample and salmonella indicators, the
// approval's text and the warnings to confirm. It shows; the window decides what.
#include <QObject>
#include <QString>

class QFrame;
class QCheckBox;
class TMainUi;

namespace reg {
struct DyrResultat;
struct ValOmsResultat;
struct ValideringsResultat;
}

class TResultView : public QObject {
    Q_OBJECT
public:
    enum DisplayPart {
        AnimalData = 0x01,
        InfoText = 0x02,
        Warning1 = 0x04,
        Warning2 = 0x08,
        Indicators = 0x10,
        AllParts = 0x1f
    };
    Q_DECLARE_FLAGS(DisplayParts, DisplayPart)

    explicit TResultView(TMainUi &ui);

    void ClearDisplay(DisplayParts parts);
    void ShowWarning1(bool show, const QString &text);
    void ShowWarning2(bool show, const QString &text);
    void ShowIndicators(const QString &farveKode, int blodproeve);
    void ShowVet(int praksisNr, const QString &praksisNavn, const QString &praksisAdr);
    void ShowValidationResult(const reg::ValideringsResultat &r);
    void ShowValOmsResult(const reg::ValOmsResultat &r);
    // The answer's warnings: one of kind 1 is shown to confirm, one of kind 3 is added to
    // the message; any other makes an approved movement one that can be undone.
    void showWarnings(const reg::DyrResultat &r, bool enableUndo);
    // The approval's line: a refusal in the alarm colour, anything else as information.
    void showApproveText(const QString &text, bool alarm);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showAnimal(const reg::DyrResultat &r);
    void showSalmonella(const reg::DyrResultat &r);
    void showWarningLine(QFrame *pan, QCheckBox *box, bool show, const QString &text);

    TMainUi &m_ui;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TResultView::DisplayParts)
