/*
 * Gives plot windows their shared outputs: printing, clipboard, image file and data file. A
 * derived window registers its plot through outputPlot() and its writer through outputData(); the
 * slots make sure the form exists and then use what was registered. For a printout, control
 * returns to the window through paintPrintout().
 */
#include "trace/plotwindow.h"

#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/plotwindowoutput.h"
#include "windowbase/printoutpage.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <utility>

namespace {

// Built afresh for each output, so it takes the picture function registered at that moment.
PlotWindowOutput outputOf(PlotWindow* window, const PlotWindowOutput::Picture& picture)
{
    return PlotWindowOutput(window, picture,
                            [window](PrintoutPage& page, const QPixmap& view) { window->paintPrintout(page, view); });
}

// Sets these flags whatever the caller passed; the rest of the profile is kept.
MeasWindowProfile withPlotOutputs(MeasWindowProfile profile)
{
    profile.settingsPanel = true;
    profile.saveData = true;
    profile.print = true;
    profile.copyToClipboard = true;
    profile.saveImage = true;
    return profile;
}

} // namespace

PlotWindow::PlotWindow(QWidget* parent, Qt::WindowFlags flags, MeasWindowProfile profile)
    : SensorWindow(parent, flags, withPlotOutputs(std::move(profile)))
{
}

void PlotWindow::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    ensureForm();
    outputOf(this, picture).hardcopy(bCustomSize, iWidth, iHeight);
}

void PlotWindow::copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    ensureForm();
    outputOf(this, picture).copytoclipboard(bNoInvert, bCustomSize, iWidth, iHeight);
}

void PlotWindow::savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    ensureForm();
    outputOf(this, picture).savetofile(bNoInvert, bCustomSize, iWidth, iHeight);
}

void PlotWindow::outputData(DataWriter writer, const char* savingText, bool sayDone)
{
    dataWriter = std::move(writer);
    // Only the pointer is kept, so the text must outlive the window, as a string literal does.
    dataSavingText = savingText;
    dataSayDone = sayDone;
}

void PlotWindow::savedata(QString sListSep)
{
    ensureForm();
    // The user's own folder: "/home/" is the folder of every user's.
    const QString name = UiPrompter::current().saveFileName(this, say("Save data as"), QDir::homePath() + QLatin1Char('/'),
                                                            QStringLiteral("*.csv"));
    // No name means that nothing is written and nothing is announced.
    if (name.isEmpty())
        return;
    const QString text = say(dataSavingText);
    emit send_message(text);
    Tracer::traceInfo(text);
    // The writer must have been registered by now, as calling an empty std::function throws. A
    // failure is logged in any case, success only when dataSayDone asks for it.
    if (!dataWriter(name, sListSep))
        Tracer::traceError(say("Failed."));
    else if (dataSayDone)
        Tracer::traceInfo(say("Done."));
}

void PlotWindow::printoutHead(PrintoutPage& page, const char* title, const QString& section, const QString& caption,
                              const QString& value)
{
    // The title is a source text that goes through say(); section, caption and value are printed
    // as given.
    page.title(say(title), say("V&K Korvane"));
    page.next(2);
    page.left(section);
    page.right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    page.next();
    page.row(caption, value);
    page.right(device.getSensorName() + QLatin1Char(' ') + device.getSerialNumber());
    page.next();
    QString build;
    // A failed read and an empty answer are treated alike and print "FW N/A".
    if (!device.device_read_info(QStringLiteral("SW Build"), &build) || build.isEmpty())
        build = QStringLiteral("N/A");
    page.right(QStringLiteral("FW %1").arg(build));
}
