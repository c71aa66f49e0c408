#ifndef KVN_AVERAGE_MULTITABLEEXPORT_H
#define KVN_AVERAGE_MULTITABLEEXPORT_H

#include <QPixmap>
#include <QSize>
#include <QSizeF>
#include <QString>

class CMultiTableFrame;
class QPaintDevice;
class QWidget;

// The exports of the two multi-channel windows: their table as a picture on
// the clipboard, in a PNG file and on a printed page. The picture has the
// screen's colours over the panel's background whatever the colour option
// says. Each call answers the status text to show, empty for none; a
// refused picture size is logged (and, for a file, reported as a failure).
namespace multitableexport {

// The table drawn into a picture of the size.
QPixmap tablePicture(CMultiTableFrame* table, const QSize& size);

QString copy(CMultiTableFrame* table, bool customSize, int width, int height);
// fileDateFormat names the file after the current local time.
QString save(CMultiTableFrame* table, bool customSize, int width, int height, const QString& fileDateFormat);
void print(QWidget* window, CMultiTableFrame* table, bool customSize, int width, int height, const QString& title);
// The page itself, on any paint device of that size in millimetres.
void printPage(QPaintDevice* device, const QSizeF& pageMm, CMultiTableFrame* table, const QSize& pictureSize,
               const QString& title);

} // namespace multitableexport

#endif
