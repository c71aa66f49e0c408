// The yardstick of the program's start-up (bench/startup_reference.py): a
// bare Qt main window, made and shown the way Korvane shows its own, with
// nothing in it.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt main window"));
    window.show();
    return app.exec();
}
