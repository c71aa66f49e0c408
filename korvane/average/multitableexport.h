#ifndef KVN_AVERAGE_MULTITABLEEXPORT_H
#define KVN_AVERAGE_MULTITABLEEXPORT_H

#include <QPixmap>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "windowbase/plotwindowoutput.h"

class BaseDlg;
class CMultiTableFrame;
class QPaintDevice;

// The exports of the two multi-channel windows: their table as a picture on
// the clipboard, in a PNG file and on a printed page. The picture has the
// screen's colours over the panel's background whatever the colour option
// says; a refused picture size is logged (and, for a file, reported as a
// failure).
namespace multitableexport {

// The table drawn into a picture of the size.
QPixmap tablePicture(CMultiTableFrame* table, const QSize& size);

// The window's picture outputs: the page has the title over the picture;
// fileDateFormat names a file after the current local time.
PlotWindowOutput output(BaseDlg* window, CMultiTableFrame* table, const QString& title, const char* fileDateFormat);
// The page itself, on any paint device of that size in millimetres.
void printPage(QPaintDevice* device, const QSizeF& pageMm, CMultiTableFrame* table, const QSize& pictureSize,
               const QString& title);

} // namespace multitableexport

#endif
