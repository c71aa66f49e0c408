#ifndef KVN_MAINWINDOW_TESTS_CENSUS_WINDOWCENSUS_H
#define KVN_MAINWINDOW_TESTS_CENSUS_WINDOWCENSUS_H

// The census of one window: what a person and the main window can observe
// of it when it is made idle, as text and pictures.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace census {

// A picture of the census and, apart from it, where its parts are (one line
// "x y w h path" per shown widget), which names what a changed pixel
// belongs to.
struct Picture {
    QString name;   // file name, e.g. "ContAvDlg.window.png"
    QImage image;
    QStringList places;
};

struct WindowCensus {
    QString className;
    QString text;   // the file "<class>.txt"
    QList<Picture> pictures;
};

// The program's look as its main() sets it up: the C locale, the
// application's style and its style sheet from the first colour set, the
// option list of a plain start; and a text cursor that does not blink (a
// picture is taken at one moment).
void prepareProgramLook();

// Makes the window of the registry's class twice (once to look at, once for
// the settings round trip through `settingsFile`) and records it; a window
// with dialogs made on first use is made once more, shown, and each dialog
// opened and recorded apart ("<class>.<slot>-<dialog class>.png"). Runs in a
// process of its own: what a window leaves behind in the process (caches,
// shared settings) must not reach the next one. Empty className in the
// result when the registry cannot make the window.
WindowCensus takeWindowCensus(const QString& className, const QString& settingsFile);

// The files of a census in a folder: "<class>.txt", the pictures, and the
// places of each picture as "<picture>.places".
bool writeCensus(const WindowCensus& c, const QString& folder, QString* error);

} // namespace census

#endif
