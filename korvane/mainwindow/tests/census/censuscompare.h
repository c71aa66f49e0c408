#ifndef KVN_MAINWINDOW_TESTS_CENSUS_CENSUSCOMPARE_H
#define KVN_MAINWINDOW_TESTS_CENSUS_CENSUSCOMPARE_H

// Comparing and keeping census files: "<class>.txt" and "<class>.<part>.png"
// in a folder, beside "<picture>.places" where the census was just taken.

#include <QString>
#include <QStringList>

namespace census {

// The lines that differ between two texts, each under the section it is in
// ("[...]"), at most maxLines of them. Empty when the texts agree.
QStringList lineDifference(const QStringList& expected, const QStringList& actual, int maxLines);

// What differs between a window's census in `expectedFolder` and in
// `actualFolder`, for a person to read: which file, which section or
// picture, which item. Pictures that differ are kept in `pictureFolder` as
// "<picture>.expected.png", ".actual.png" and ".diff.png" (changed pixels
// in red over a faded copy). Empty when the two agree.
QStringList compareWindow(const QString& className, const QString& expectedFolder, const QString& actualFolder,
                          const QString& pictureFolder);

// Puts a window's census from `from` into `to`: its text, and each picture
// whose pixels changed (one whose pixels are the same keeps its file, so
// another PNG encoder makes no change); files of the window that `from` no
// longer has are removed.
bool updateWindow(const QString& className, const QString& from, const QString& to, QString* error);

// The census files of a window in a folder, text first, then pictures by name.
QStringList censusFiles(const QString& folder, const QString& className);

// The windows that have census files in a folder.
QStringList windowsIn(const QString& folder);

} // namespace census

#endif
