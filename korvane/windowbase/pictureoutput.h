#ifndef KVN_WINDOWBASE_PICTUREOUTPUT_H
#define KVN_WINDOWBASE_PICTUREOUTPUT_H

#include <QSize>
#include <QString>

class QPixmap;

// What the plot windows' image outputs share: the picture size the program
// options ask for (800 x 600 unless a custom size is on), the dated file on
// the desktop and the clipboard.
namespace pictureoutput {

// Custom sizes come unchecked from the settings file: a side that is not
// positive or above this is refused before anything is allocated.
constexpr int kMaxSide = 8192;

// The size to render, or an invalid size for a refused custom size.
QSize pictureSize(bool custom, int width, int height);
// "<desktop or home>/yyMMdd.png"; a second picture on one day replaces the first.
QString datedFileName();
bool saveDated(const QPixmap& picture, QString* fileName);
void toClipboard(const QPixmap& picture);

} // namespace pictureoutput

#endif
