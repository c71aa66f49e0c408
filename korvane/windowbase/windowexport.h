#ifndef KVN_WINDOWBASE_WINDOWEXPORT_H
#define KVN_WINDOWBASE_WINDOWEXPORT_H

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

class PrintoutPage;
class QPaintDevice;
class QWidget;

// What the windows that export pictures share besides the printed page
// (PrintoutPage): the picture size from the main window's options, the
// clipboard, and the PNG file in the desktop or home folder.
namespace windowexport {

// Neither side of a custom picture may exceed this (the size comes from a
// settings file, unchecked).
constexpr int kMaxPictureSide = 8192;

// The custom size when asked for, else 800 x 600; an invalid size when the
// custom size is refused (a side not positive or above kMaxPictureSide).
QSize pictureSize(bool customSize, int width, int height);
// The log line of a refused custom size.
QString refusedSizeText(int width, int height);

// A picture of the size: background first, then paint(painter, rect) over
// (0, 0, width, height).
QPixmap renderPicture(const QSize& size, const QColor& background,
                      const std::function<void(QPainter*, const QRect&)>& paint);

// Onto the system clipboard as image data; the status text to show.
QString copyToClipboard(const QImage& image);

// The desktop folder, else the home folder, ending in "/".
QString pictureFolder();
// Writes the picture as PNG into the picture folder under the file name,
// replacing a file of that name only once the new one is complete. The
// status text to show: "Graphics saved to <path>." or "Failed to save image.".
QString savePicture(const QImage& image, const QString& fileName, QString* path = nullptr);
QString saveFailedText();

// Shows the print dialog through the prompter and, when accepted, paints
// the page on the printer.
void print(QWidget* parent, const std::function<void(PrintoutPage&)>& paint);
// The same page on any paint device of that size in millimetres.
void paintPage(QPaintDevice* device, const QSizeF& pageMm, const std::function<void(PrintoutPage&)>& paint);
// A title row, the date under it on the right and the picture two lines
// further down.
void paintPictureOnly(PrintoutPage& page, const QString& title, const QPixmap& picture);

} // namespace windowexport

#endif
