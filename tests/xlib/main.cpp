/*
 * Runs each xlib test class in turn under one QApplication; exits 1 if any test function failed.
 */
#include "tests.h"

#include <QApplication>
#include <QTest>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    for (auto make : {newHelpersTest, newTraceTest, newSinksTest, newLaunchTest, newSysLogTest}) {
        std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
