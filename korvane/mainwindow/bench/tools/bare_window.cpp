// The yardstick of the program's start-up (bench/startup_reference.py): a
// bare Qt main window, made and shown the way Korvane shows its own, with
// nothing in it. With --raster-only it draws as Korvane does, without
// OpenGL (the memory yardstick); without it, with Qt's defaults.
#include <QApplication>
#include <QMainWindow>

#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raster-only") == 0)
            QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt main window"));
    window.show();
    return app.exec();
}
