/*
 * Turns what a window paints into a pixmap, clipboard data, a PNG file or a printed page. For
 * pixmaps and pages the window passes a paint function, and the code here sets up the painter,
 * calls the function and ends the painter. Copying and saving return the status text to show,
 * while printing returns nothing and reports a failure itself, in the log and in a box.
 */
#include "windowbase/windowexport.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/printoutpage.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QStandardPaths>


namespace windowexport {

namespace {

const QSize kDefaultPictureSize(800, 600);

QString tr(const char* text)
{
    return QCoreApplication::translate("windowexport", text);
}

// A printout that failed is said, naming its file (or printer) and why:
// the user would otherwise look for a PDF that is not there, or is cut.
void printFailed(QWidget* parent, const QPrinter& printer, const QString& why)
{
    filedoor::Failure failure;
    QString text;
    // Without an output file name the printout went to a printer, so that is named instead.
    if (printer.outputFileName().isEmpty()) {
        failure.path = printer.printerName();
        failure.reason = why;
        text = failure.message(tr("The printout to"), tr("failed"));
    } else {
        failure.path = printer.outputFileName();
        const QFileInfo info(failure.path);
        // Looked at only after the failure: a missing folder tells the user more than the caller's
        // general reason, which stands in all other cases.
        failure.reason = !info.absoluteDir().exists() ? tr("its folder does not exist") : why;
        text = failure.message(tr("Cannot print to the file"));
    }
    Tracer::traceError(text);
    UiPrompter::current().critical(parent, QStringLiteral("Korvane"), text);
}

} // namespace

QSize pictureSize(bool customSize, int width, int height)
{
    if (!customSize)
        return kDefaultPictureSize;
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return QSize();
    return QSize(width, height);
}

QString refusedSizeText(int width, int height)
{
    return tr("Picture size %1 x %2 not allowed.").arg(width).arg(height);
}

QPixmap renderPicture(const QSize& size, const QColor& background,
                      const std::function<void(QPainter*, const QRect&)>& paint)
{
    QPixmap picture(size);
    // A new pixmap's pixels are undefined until filled.
    picture.fill(background);
    {
        // The block ends the painter before the pixmap is returned.
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size));
    }
    return picture;
}

QString copyToClipboard(const QImage& image)
{
    // Not deleted here: the clipboard takes ownership.
    auto* data = new QMimeData;
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);
    return tr("Graphics copied to clipboard");
}

QString pictureFolder()
{
    QString folder =
        QStandardPaths::locate(QStandardPaths::DesktopLocation, QString(), QStandardPaths::LocateDirectory);
    // locate() finds only folders that exist, so an account without a desktop folder gives an
    // empty string.
    if (folder.isEmpty())
        folder = QDir::homePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString saveFailedText()
{
    return tr("Failed to save image.");
}

QString savePicture(const QImage& image, const QString& fileName, QString* path)
{
    const QString file = pictureFolder() + fileName;
    // Set before anything can fail, so the caller has the path of a failed save too.
    if (path)
        *path = file;
    // Encoded in memory first: a picture that cannot be encoded never reaches the old file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG", 100))
        return saveFailedText();
    // The status line says that it failed; the log names the file and why.
    filedoor::Failure failure;
    if (!filedoor::writeFile(file, bytes, &failure)) {
        Tracer::traceError(failure.message(tr("Failed to save image")));
        return saveFailedText();
    }
    return tr("Graphics saved to %1.").arg(file);
}

void print(QWidget* parent, const std::function<void(PrintoutPage&)>& paint)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!PrintoutPage::choosePrinter(&printer, parent))
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        printFailed(parent, printer, tr("it could not be begun"));
        return;
    }
    PrintoutPage page(&painter, &printer);
    if (page.isValid())
        paint(page);
    // Output may still be written while the painter ends, so a printout can fail here after
    // painting went well.
    if (!painter.end())
        printFailed(parent, printer, tr("it could not be finished"));
}

void paintPage(QPaintDevice* device, const QSizeF& pageMm, const std::function<void(PrintoutPage&)>& paint)
{
    // Written as !(x > 0) because NaN would pass a test for x <= 0 and then be divided by below.
    if (!device || !(pageMm.width() > 0) || !(pageMm.height() > 0))
        return;
    QPainter painter;
    if (!painter.begin(device))
        return;
    // The scale is in pixels per millimetre, separately for each direction: a 200 x 300 device as
    // a 210 x 297 mm page gives about 0.95 across and 1.01 down.
    PrintoutPage page(&painter, QRect(0, 0, device->width(), device->height()), device->width() / pageMm.width(),
                      device->height() / pageMm.height());
    if (page.isValid())
        paint(page);
    painter.end();
}

void paintPictureOnly(PrintoutPage& page, const QString& title, const QPixmap& picture)
{
    page.title(title, tr("V&K Korvane"));
    page.next();
    page.right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    page.next(2);
    page.pictureAndEmblem(picture);
}

} // namespace windowexport
