#ifndef KVN_WINDOWBASE_WINDOWEXPORT_H
#define KVN_WINDOWBASE_WINDOWEXPORT_H

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

class QPaintDevice;
class QPrinter;
class QWidget;

// What the windows that export pictures share: the picture size from the
// main window's options, the clipboard, the PNG file in the desktop or home
// folder, and the printed page with its common frame.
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
QImage renderPicture(const QSize& size, const QColor& background,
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

// Sets the printer up as the windows print (high resolution, portrait,
// creator, 300 dpi, colour) and shows the print dialog through the
// prompter; false when it was cancelled.
bool askForPrinter(QWidget* parent, QPrinter* printer);

// One printed page on any paint device whose size is pageMm millimetres:
// 20 mm side and 15 mm top and bottom margins, rows 1.5 lines of a 3 mm
// font high starting at the top of the content, the picture below the rows
// and the emblem at the bottom centre.
class CPrintoutPage
{
public:
    CPrintoutPage(QPaintDevice* device, const QSizeF& pageMm);
    ~CPrintoutPage();
    CPrintoutPage(const CPrintoutPage&) = delete;
    CPrintoutPage& operator=(const CPrintoutPage&) = delete;

    // False when painting could not begin (nothing is drawn then).
    bool isActive() const;

    // The first row: the title on the left, the program's name on the
    // right and a line under the row.
    void titleRow(const QString& title);
    void advance(int rows = 1);
    // Texts of the current row, vertically centred; indentMm from the
    // content's left edge.
    void leftText(const QString& text, double indentMm = 0);
    void rightText(const QString& text);
    // The current date and time in the system's short format, on the right.
    void dateText();
    // From the current row to the content bottom, at most three quarters of
    // the content width high and 4:3, centred; the picture scaled into it
    // keeping its aspect ratio.
    void picture(const QImage& image);
    // The program's emblem, 15 mm, centred over the bottom of the content.
    void emblem();

    QRect content() const { return m_content; }
    QRect row() const { return m_row; }

private:
    QPainter m_painter;
    double m_mmX = 1;
    double m_mmY = 1;
    QRect m_content;
    QRect m_row;
};

// The page of a window that prints a title, the date and one picture.
void printPictureOnly(QPaintDevice* device, const QSizeF& pageMm, const QString& title, const QImage& picture);
// The page size in millimetres of a printer, its painter's origin at the
// printable area.
QSizeF printablePageMm(QPrinter* printer);

} // namespace windowexport

#endif
