#pragma once
// The window's input fields and the keyboard: each field's check when it is left (a refused
// move by mouse cancels that click too), the checks before a register call, the animal
// number and herds as the calls take them, the slaughterhouse and market herd changes, and
// where the keyboard goes after a check, a command or a dialog.
#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;
class QMainWindow;
class QWidget;
class TClickCanceller;
class TMainUi;

namespace station { class Station; }

class TInputFields : public QObject {
    Q_OBJECT
public:
    TInputFields(QMainWindow &window, TMainUi &ui, station::Station &station, TClickCanceller &clickCanceller);

    // All fields empty, quietly: no edit signal goes out.
    void clearFields();

    // Checks before a register call; a refusal is said in a warning box.
    bool CheckInputFields(bool slagteriOptional);
    static bool CheckRequiredNumber(const QString &text, const QString &caption);

    // Animal number, delivering herd and market herd as the calls take them.
    double animalNumber() const;
    qint32 deliveringHerd() const;
    qint32 marketHerd() const;

    // The slaughterhouse or market herd opened for a change; leaving the field takes it.
    void startSlaughterhouseChange();
    void startMarketChange();
    // A herd still being changed is taken now; true when there was one.
    bool finishHerdChange();
    // Closing the window leaves a herd being changed without its check.
    void dropHerdChange();

    // The first field takes the keyboard, when it can.
    void focusFirstField();
    // Gives the keyboard to a field as Tab would.
    void focusField(QWidget *field);
    // A warning to confirm takes the keyboard, otherwise the animal number.
    void focusAfterCheck();
    // The keyboard in a field where typing makes sense.
    void ensureTypingFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs a field's exit check; a refusal of a move by mouse cancels that click too.
    void leaveField(const std::function<bool()> &exitCheck, Qt::FocusReason reason);
    bool neBesnrExit();
    bool neLoebeNrExit();
    bool neAflBesnrExit();
    bool neSlagteriExit();
    bool neMarkedExit();

    QMainWindow &m_window;
    TMainUi &m_ui;
    station::Station &m_station;
    TClickCanceller &m_clickCanceller;
    bool m_slagteriEditing = false;
    bool m_markedEditing = false;
};
