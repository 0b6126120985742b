#pragma once
// Verifies that an expression throws an exception of the given type, in both Qt versions: Qt 6 deprecates
// the older macro, which is all that Qt 5.15 offers.

#include <QTest>

#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
#define VERIFY_THROWS(type, expression) QVERIFY_THROWS_EXCEPTION(type, expression)
#else
#define VERIFY_THROWS(type, expression) QVERIFY_EXCEPTION_THROWN(expression, type)
#endif
