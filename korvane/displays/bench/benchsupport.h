#ifndef KVN_DISPLAYS_BENCH_BENCHSUPPORT_H
#define KVN_DISPLAYS_BENCH_BENCHSUPPORT_H

#include <QApplication>

// The one application object of the display benchmarks, offscreen unless
// a platform is chosen.
inline QApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "kvn_displays_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

#endif
