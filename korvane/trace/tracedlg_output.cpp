// The trace window's outputs: printout, data file, image file and clipboard.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "displays/exportpicture.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/pictureoutput.h"
#include "windowbase/printoutpage.h"

#include <QLocale>
#include <QPainter>
#include <QPrinter>

QPixmap TraceDlg::renderPlot(bool bCustomSize, int iWidth, int iHeight, bool printColours)
{
    const QSize size = pictureoutput::pictureSize(bCustomSize, iWidth, iHeight);
    if (!size.isValid())
        return QPixmap();
    return exportPicture(plot, size, printColours);
}

void TraceDlg::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    if (!pictureoutput::pictureSize(bCustomSize, iWidth, iHeight).isValid()) {
        Tracer::traceError(tr("Picture size %1 x %2 not allowed.").arg(iWidth).arg(iHeight));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!PrintoutPage::choosePrinter(&printer, this))
        return;
    QPainter p;
    if (!p.begin(&printer))
        return;
    PrintoutPage page(&p, &printer);
    if (page.isValid())
        paintPrintout(page, renderPlot(bCustomSize, iWidth, iHeight, true));
    p.end();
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
    if (name.isEmpty())
        return;
    const QString text = tr("Saving trace data...");
    emit send_message(text);
    Tracer::traceInfo(text);
    if (!plot->saveData(name, sListSep))
        Tracer::traceError(tr("Failed."));
}

void TraceDlg::savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    const QPixmap picture = renderPlot(bCustomSize, iWidth, iHeight, !bNoInvert);
    if (picture.isNull()) {
        emit send_message(tr("Failed to save image."));
        return;
    }
    QString name;
    if (pictureoutput::saveDated(picture, &name))
        emit send_message(tr("Graphics saved to %1.").arg(name));
    else
        emit send_message(tr("Failed to save image."));
}

void TraceDlg::copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    const QPixmap picture = renderPlot(bCustomSize, iWidth, iHeight, !bNoInvert);
    if (picture.isNull()) {
        Tracer::traceError(tr("Picture size %1 x %2 not allowed.").arg(iWidth).arg(iHeight));
        return;
    }
    pictureoutput::toClipboard(picture);
    emit send_message(tr("Graphics copied to clipboard"));
}
