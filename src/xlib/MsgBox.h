#pragma once
// Modal message boxes through one replaceable sink (GUI, headless, recording for tests).
#include <QChar>
#include <QList>
#include <QString>
#include <memory>

namespace xlib {

// Kind: 'i' information, 'w' warning, 'e' error, 'p' plain (no icon, OK only).
class PromptSink {
public:
    virtual ~PromptSink() = default;
    virtual void message(QChar kind, const QString &text) = 0;
    // A question with Yes and No; true for Yes. Without a way to ask, the answer is No.
    virtual bool question(const QString &text) { message(QLatin1Char('w'), text); return false; }
};

// Installs a sink (takes ownership) and returns the previous one. nullptr restores the
// headless sink.
std::unique_ptr<PromptSink> setPromptSink(std::unique_ptr<PromptSink> sink);
PromptSink &promptSink();

// Writes the box as an error trace-free line on stderr and returns at once.
class HeadlessSink : public PromptSink {
public:
    void message(QChar kind, const QString &text) override;
};

// Records every box for tests.
class RecordingSink : public PromptSink {
public:
    struct Box { QChar kind; QString text; };
    void message(QChar kind, const QString &text) override { boxes.append({kind, text}); }
    // A question is recorded as kind 'q' and answered with `answer`.
    bool question(const QString &text) override { boxes.append({QLatin1Char('q'), text}); return answer; }
    QList<Box> boxes;
    bool answer = true;
};

// A box kind's title: "Information", "Advarsel" or "Fejl" (in English with the library's
// language set to English: "Warning", "Error").
QString messageTitle(QChar kind);

void xfMsgBox(QChar kind, const QString &text);
void xfMsgError(const QString &text);
void xfMsgInfo(const QString &text);
void xfMsgWarning(const QString &text);
// The plain box: no icon, the program's title, one OK button.
void xfShowMessage(const QString &text);
// The question box (Yes, No); true when the operator answered Yes.
bool xfMsgConfirm(const QString &text);

} // namespace xlib
