#include "foundation/cappoptions.h"
#include "foundation/tracer.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    CAppOptions options;
    Tracer tracer;
    tracer.setTraceMask(CAppOptions::contains(QStringLiteral("--DEBUG")) ? 0x1F : 0x0F);
    std::fprintf(stderr, "Korvane: the main window is not built yet; the libraries and tools are.\n");
    return 0;
}
