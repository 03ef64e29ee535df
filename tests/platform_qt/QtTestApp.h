#pragma once

#include <QGuiApplication>

// The one application object of the suite. Every test file that needs Qt's loop, fonts or
// clipboard takes it from here, as two application objects in one process are not allowed.
inline QGuiApplication& TestApp() {
    static int argc = 1;
    static char name[] = "test_platform_qt";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}
