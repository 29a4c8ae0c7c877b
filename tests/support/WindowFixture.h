#pragma once
// The operator's window on a demo register in a station sandbox, every message box recorded:
// what the window tests share. A test class derives from it next to QObject and calls the
// three steps from its own initTestCase, init and cleanup.
#include "netservice/TcpIpForm.h"
#include "register/RegisterServices.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "support/StationSandbox.h"
#include "translog/DayLogs.h"
#include "xlib/Clock.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>

#include <memory>

class WindowFixture {
protected:
    // Once: the sandbox entered, a Danish desk, the trace log and the register's services.
    void enterSandbox()
    {
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
        m_sandbox.enter();
        m_regDir = m_sandbox.regDir();
        m_storeFile = m_sandbox.storeFile();
        new xlib::TraceLog;
        reg::initRegisterServices();
    }

    // Before each test a fresh world (approvals move animals): the demo register, no settings
    // file, no data folder; a new message sink and an empty trace.
    void freshWorld()
    {
        QDir(m_regDir).removeRecursively();
        QDir().mkpath(m_regDir);
        m_sandbox.makeRegister();
        QFile::remove(m_storeFile);
        QDir(m_sandbox.dataHome()).removeRecursively();
        auto sink = std::make_unique<xlib::RecordingSink>();
        m_sink = sink.get();
        xlib::setPromptSink(std::move(sink));
        xlib::TraceLog::instance()->clear();
    }

    void closeWindow()
    {
        m_w.reset();
        m_station.reset();
        xlib::setPromptSink(nullptr);
        m_sink = nullptr;
    }

    // A station on the sandbox's settings file with `settings` written first, logged on to
    // the demo register, its settings applied. Without listeners unless asked for.
    bool openWindow(const QMap<QString, int> &settings, bool listeners = false)
    {
        auto store = std::make_unique<station::JsonSettingsStore>(m_storeFile);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            store->writeInteger(it.key(), it.value());
        m_station = std::make_unique<station::Station>(std::move(store));
        if (!listeners)
            m_station->setServiceFactory([](station::Station &) { return std::unique_ptr<netservice::TTcpIpForm>(); });
        m_w = std::make_unique<TMainF>(*m_station);
        if (!m_station->RegisterLogon(true, QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO")))
            return false;
        m_station->ApplySettings();
        return true;
    }

    // Today's V and VO day files, line by line.
    QStringList vLines() const
    {
        return readLines(m_station->dayLogs().v().fileName(xlib::Clock::nowValue()));
    }
    QStringList voLines() const
    {
        return readLines(m_station->dayLogs().vo().fileName(xlib::Clock::nowValue()));
    }
    static QStringList readLines(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // The texts of the boxes of one kind shown so far.
    QStringList boxes(QChar kind) const
    {
        QStringList out;
        for (const auto &b : m_sink->boxes)
            if (b.kind == kind)
                out << b.text;
        return out;
    }

    StationSandbox m_sandbox;
    QString m_regDir;
    QString m_storeFile;
    xlib::RecordingSink *m_sink = nullptr;
    std::unique_ptr<station::Station> m_station;
    std::unique_ptr<TMainF> m_w;
};
