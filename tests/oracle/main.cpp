/*
 * Runs every Oracle test class in turn under a Danish default locale, and exits with 1 if any
 * failed.
 */
#include "Fixture.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    int failures = 0;
    for (auto make : {newCallLayerTest, newProceduresTest, newAccessTest, newNetServiceNamesTest, newToolTest,
                      newStoreTest, newSessionLossTest}) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
