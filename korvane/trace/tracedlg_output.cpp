// The trace window's outputs: printout, data file, image file and clipboard.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "displays/exportpicture.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include <QLocale>

// Gives a null pixmap for a size that is refused, so callers have to test the result before they
// use it as a picture.
QPixmap TraceDlg::renderPlot(bool bCustomSize, int iWidth, int iHeight, bool printColours)
{
    const QSize size = windowexport::pictureSize(bCustomSize, iWidth, iHeight);
    if (!size.isValid())
        return QPixmap();
    return exportPicture(plot, size, printColours);
}

void TraceDlg::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    // The size is checked before printing starts, so a refused size ends in the log and not in a
    // page without its picture.
    if (!windowexport::pictureSize(bCustomSize, iWidth, iHeight).isValid()) {
        Tracer::traceError(windowexport::refusedSizeText(iWidth, iHeight));
        return;
    }
    // The lambda takes the arguments by reference, so it may run only while this call lasts.
    windowexport::print(this, [&](PrintoutPage& page) {
        paintPrintout(page, renderPlot(bCustomSize, iWidth, iHeight, true));
    });
}

void TraceDlg::paintPrintout(PrintoutPage& page, const QPixmap& view)
{
    page.title(tr("Trace Printout"), tr("V&K Korvane"));
    page.next(2);
    page.left(QStringLiteral("Filter"));
    page.right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    page.next();
    page.row(QStringLiteral("Averaging:"), cb_averaging->currentText());
    page.right(device.getSensorName() + QLatin1Char(' ') + device.getSerialNumber());
    page.next();
    QString build;
    // A failed read and an empty answer both print as N/A, so the line keeps its place on the
    // page.
    if (!device.device_read_info(QStringLiteral("SW Build"), &build) || build.isEmpty())
        build = QStringLiteral("N/A");
    page.right(QStringLiteral("FW %1").arg(build));
    page.next();
    page.left(QStringLiteral("Trigger"));
    page.next();
    page.row(QStringLiteral("Mode:"), QStringLiteral("%1").arg(cb_trgmode->currentText()));
    page.next();
    const int source = cb_trgsrc->currentIndex();
    page.row(QStringLiteral("Source:"), source == 0   ? QStringLiteral("Internal")
                                        : source == 1 ? QStringLiteral("External")
                                                      : QStringLiteral("External SMB"));
    page.next();
    page.row(QStringLiteral("Slope:"),
             tb_trgslope_rise->isChecked() ? QStringLiteral("Rising Edge") : QStringLiteral("Falling Edge"));
    page.next();
    page.row(QStringLiteral("Level:"), QStringLiteral("%1 dBm").arg(le_triglev->doubleValue(), 0, 'g'));
    page.next();
    page.row(QStringLiteral("Hysteresis:"), QStringLiteral("%1 dB").arg(le_hystheresis->doubleValue(), 0, 'g'));
    page.next();
    // The edits hold seconds, the printout shows microseconds: 2e-05 s prints as 20 us.
    page.row(QStringLiteral("Holdoff:"), QStringLiteral("%1 us").arg(le_holdoff->doubleValue() * 1e6, 0, 'g'));
    page.next();
    page.row(QStringLiteral("Dropout:"), QStringLiteral("%1 us").arg(le_dropout->doubleValue() * 1e6, 0, 'g'));
    // Lines 14 and 15 stay empty; the picture starts at line 16.
    page.next(3);
    page.pictureAndEmblem(view);
}

void TraceDlg::savedata(QString sListSep)
{
    const QString name =
        UiPrompter::current().saveFileName(this, tr("Save data as"), QStringLiteral("/home/"), QStringLiteral("*.csv"));
    // An empty name means that no file was chosen; nothing is written and no message is sent.
    if (name.isEmpty())
        return;
    const QString text = tr("Saving trace data...");
    emit send_message(text);
    Tracer::traceInfo(text);
    // The plot writes the file from its own data. A failure goes to the log only, after the
    // message above has already announced the saving.
    if (!plot->saveData(name, sListSep))
        Tracer::traceError(tr("Failed."));
}

void TraceDlg::savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    // bNoInvert is turned round here: the picture gets the print colours unless the caller asks to
    // keep those of the screen.
    const QPixmap picture = renderPlot(bCustomSize, iWidth, iHeight, !bNoInvert);
    if (picture.isNull()) {
        emit send_message(windowexport::saveFailedText());
        return;
    }
    // The name is made of the date alone, for example 240131.png, so all pictures of one day are
    // handed over under the same name.
    const QString name = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
    emit send_message(windowexport::savePicture(picture.toImage(), name));
}

void TraceDlg::copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    // Takes the same route as savetofile() up to the picture, but a refused size is reported in
    // the log with its numbers instead of in the message line.
    const QPixmap picture = renderPlot(bCustomSize, iWidth, iHeight, !bNoInvert);
    if (picture.isNull()) {
        Tracer::traceError(windowexport::refusedSizeText(iWidth, iHeight));
        return;
    }
    emit send_message(windowexport::copyToClipboard(picture.toImage()));
}
