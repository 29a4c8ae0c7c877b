/*
 * Installs the GUI's sinks, the trace log and the register services, then builds the station core,
 * the main window and the system log window, gives the station its logon prompt, runs start-up and
 * the event loop. Returns 1 when building or start-up fails, else the loop's code.
 */
#include "station/gui/RunGui.h"

#include "dialogs/gui/FrmLogon.h"
#include "register/RegisterServices.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/gui/GuiSink.h"
#include "xlib/gui/GuiStarter.h"
#include "xlib/gui/XUtil2F.h"

#include <QApplication>
#include <memory>

namespace station {

int runGui(QApplication &app, const QStringList &args)
{
    xlib::installGuiSink();
    xlib::installGuiStarter();
    if (!xlib::TraceLog::instance())
        new xlib::TraceLog;     // lives for the program
    reg::initRegisterServices();

    // Declared outside the try so they outlive it; after the loop the window and the log window
    // are reset before the station goes at the end of the function.
    std::unique_ptr<Station> station;
    std::unique_ptr<TMainF> window;
    std::unique_ptr<xlib::TxUtil2F> systemLog;
    try {
        station = std::make_unique<Station>();
        window = std::make_unique<TMainF>(*station);
        // Right after the main window, hidden: the first traced line shows it.
        systemLog = std::make_unique<xlib::TxUtil2F>(*xlib::TraceLog::instance());
    } catch (const std::exception &e) {
        // An unreadable settings store: nothing can start.
        xlib::xfMsgError(xlib::exceptionText(e));
        return 1;
    }
    station->setLogonPrompt(std::make_unique<dialogs::GuiLogonPrompt>(window.get()));
    if (!station->Startup(args))
        return 1;
    window->show();
    const int rc = app.exec();
    window.reset();
    systemLog.reset();
    return rc;
}

} // namespace station
