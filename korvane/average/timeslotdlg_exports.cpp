// The timeslot window's exports: the plot as a picture on the clipboard and
// in a PNG file, and the printed report with the trigger settings.
#include "average/timeslotdlg.h"

#include "average/cmeastimeslot.h"
#include "displays/cwidgettimeslot.h"
#include "displays/exportpicture.h"
#include "windowbase/plotwindowoutput.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include <QDateTime>
#include <QLocale>

QPixmap TimeslotDlg::plotPicture(const QSize& size, bool printColours)
{
    return exportPicture(timeslotPlot, size, printColours);
}

// The refused size of a picture file is logged as well; one file a day: a
// second picture replaces the first.
PlotWindowOutput TimeslotDlg::output()
{
    ensureForm();
    PlotWindowOutput::Rules rules;
    rules.logRefusedSave = true;
    return PlotWindowOutput(
        this, [this](const QSize& size, bool printColours) { return plotPicture(size, printColours); },
        [this](PrintoutPage& page, const QPixmap& picture) { paintPrintout(page, picture); }, rules);
}

void TimeslotDlg::copytoclipboard(bool noInvert, bool customSize, int width, int height)
{
    output().copytoclipboard(noInvert, customSize, width, height);
}

void TimeslotDlg::savetofile(bool noInvert, bool customSize, int width, int height)
{
    output().savetofile(noInvert, customSize, width, height);
}

void TimeslotDlg::hardcopy(bool customSize, int width, int height)
{
    output().hardcopy(customSize, width, height);
}

void TimeslotDlg::printPage(QPaintDevice* paintDevice, const QSizeF& pageMm, const QSize& pictureSize)
{
    ensureForm();
    windowexport::paintPage(paintDevice, pageMm,
                            [&](PrintoutPage& page) { paintPrintout(page, plotPicture(pictureSize, true)); });
}

void TimeslotDlg::paintPrintout(PrintoutPage& page, const QPixmap& picture)
{
    const Ui_win_timeslot_settings& f = settingsUi;
    page.title(tr("Timeslot Printout"), tr("V&K Korvane"));
    page.next(2);
    page.right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    page.left(QStringLiteral("Filter"));
    page.next();
    page.right(device.getSensorName() + QLatin1Char(' ') + device.getSerialNumber());
    page.row(QStringLiteral("Averaging:"), f.cb_tslot_averaging->currentText());
    // The identification text is the worker's while it opens the sensor.
    if (!measThread->isRunning())
        device.device_read_info(QStringLiteral("SW Build"), &firmwareBuild);
    page.next();
    page.right(QStringLiteral("FW %1").arg(firmwareBuild));
    page.next();
    page.left(QStringLiteral("Trigger"));
    // What the sensor measured at, beside the trigger.
    page.right(QStringLiteral("Frequency: ") + PrintoutPage::quantity(settings.frequency, QStringLiteral("Hz")));
    page.next();
    page.row(QStringLiteral("Source:"), QStringLiteral("%1").arg(f.cb_tslot_trgsrc->currentText()));
    page.right(QStringLiteral("Offset: %1 dB").arg(settings.offset, 0, 'g'));
    page.next();
    page.row(QStringLiteral("Slope:"), f.cb_tslot_trgslope->currentText());
    page.next();
    page.row(QStringLiteral("Level:"), QStringLiteral("%1 dBm").arg(f.le_tslot_triglev->doubleValue(), 0, 'g'));
    page.next();
    page.row(QStringLiteral("Hysteresis:"),
             QStringLiteral("%1 dB").arg(f.le_tslot_hysteresis->doubleValue(), 0, 'g'));
    page.next();
    page.row(QStringLiteral("Holdoff:"), PrintoutPage::quantity(f.le_tslot_holdoff->doubleValue(), QStringLiteral("s")));
    page.next();
    page.row(QStringLiteral("Dropout:"), PrintoutPage::quantity(f.le_tslot_dropout->doubleValue(), QStringLiteral("s")));
    page.next(3);
    page.pictureAndEmblem(picture);
}
