#pragma once
#include <QObject>

// The test classes of test_xlib; main.cpp runs them in turn.
QObject *newHelpersTest();
QObject *newTraceTest();
QObject *newSinksTest();
QObject *newLaunchTest();
QObject *newSysLogTest();
