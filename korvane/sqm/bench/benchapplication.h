#ifndef KVN_SQM_BENCH_BENCHAPPLICATION_H
#define KVN_SQM_BENCH_BENCHAPPLICATION_H

#include <QApplication>

// The one application object of the benchmark program: a second one in
// another source would crash the program on exit.
inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "kvn_sqm_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

#endif
