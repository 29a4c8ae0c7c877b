#pragma once
// A demo register in a temporary folder, and parameter lists as the station builds them.
#include "oracle/AccessConf.h"
#include "oracle/Session.h"
#include "oracle/embedded/Register.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

namespace fixture {

class DemoRegister {
public:
    DemoRegister();         // creates DEMO and points TYRMO_REGISTER_DIR at it
    ~DemoRegister();
    QString folder() const { return m_dir.path(); }
    oracle::embedded::Register &reg() { return *m_reg; }
    oracle::AccessConf conf;
    // A session logged on as demo (a token exchange recorded first).
    std::unique_ptr<oracle::Session> demoSession();
private:
    QTemporaryDir m_dir;
    std::unique_ptr<oracle::embedded::Register> m_reg;
};

oracle::ParamList testParams(double animal, int herd, int blood = 0, int adv1 = 0, int adv2 = 0,
                             int logning = 0);
oracle::ParamList omsaetParams(double animal, int herd, int slaughterhouse, int market,
                               const QString &type, int mass = 1);
oracle::ParamList valomsParams(double animal, int herd, int slaughterhouse, int market,
                               int adv1 = 0, int adv2 = 0, int logning = 1);

// Replaces a parameter's name (misspelling) or drops it (empty newName).
oracle::ParamList renamed(oracle::ParamList params, const QString &name, const QString &newName);

} // namespace fixture

// Each test class runs from main.cpp.
QObject *newCallLayerTest();
QObject *newProceduresTest();
QObject *newAccessTest();
QObject *newNetServiceNamesTest();
QObject *newToolTest();
QObject *newStoreTest();
QObject *newSessionLossTest();
