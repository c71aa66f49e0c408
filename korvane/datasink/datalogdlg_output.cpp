// The data logger's outputs besides the log file: printout, clipboard image,
// the view's data as text, and the file dialog of the log file name.
#include "datasink/datalogdlg.h"

#include "displays/cwidgetlog.h"
#include "displays/exportpicture.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPixmap>

namespace {

const QSize kDefaultImageSize(800, 600);

QSize imageSize(bool customSize, int width, int height)
{
    if (customSize && width > 0 && height > 0)
        return QSize(width, height);
    return kDefaultImageSize;
}

// The size comes from the settings file: a side beyond what any output
// needs would ask for gigabytes of picture.
bool refusedAsTooLarge(bool customSize, int width, int height)
{
    if (!customSize || (width <= windowexport::kMaxPictureSide && height <= windowexport::kMaxPictureSide))
        return false;
    Tracer::traceError(windowexport::refusedSizeText(width, height));
    return true;
}

QString withCsvSuffix(const QString& name)
{
    return QFileInfo(name).completeSuffix().isEmpty() ? name + QStringLiteral(".csv") : name;
}

} // namespace

QPixmap DataLogDlg::renderView(const QSize& size, bool printColours)
{
    ensureForm();
    return exportPicture(logview, size, printColours);
}

void DataLogDlg::copytoclipboard(bool noInvert, bool customSize, int width, int height)
{
    if (refusedAsTooLarge(customSize, width, height))
        return;
    const QPixmap picture = renderView(imageSize(customSize, width, height), !noInvert);
    emit send_message(windowexport::copyToClipboard(picture.toImage()));
}

void DataLogDlg::hardcopy(bool customSize, int width, int height)
{
    if (refusedAsTooLarge(customSize, width, height))
        return;
    ensureForm();
    windowexport::print(this, [&](PrintoutPage& page) { paintPrintout(page, customSize, width, height); });
}

void DataLogDlg::paintPrintout(PrintoutPage& page, bool customSize, int width, int height)
{
    page.title(tr("Data Log Printout"), tr("V&K Korvane"));
    page.next(2);
    page.right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    page.left(QStringLiteral("Settings"));
    page.next();
    page.row(QStringLiteral("Log Time:"), QStringLiteral("%1 days, %2 h, %3 min")
                                              .arg(m_state.days)
                                              .arg(m_state.hours)
                                              .arg(m_state.minutes));
    page.next(3);
    page.pictureAndEmblem(renderView(imageSize(customSize, width, height), true));
}

void DataLogDlg::savedata(QString sep)
{
    ensureForm();
    // A bare name would open the dialog wherever the program was started.
    QString name = UiPrompter::current().saveFileName(this, tr("Save data as"), QDir::home().filePath(tr("data.csv")),
                                                      tr("Text (*.csv *.txt)"));
    if (name.isEmpty())
        return;
    // A failure is said by the export, with the file and why.
    logview->saveData(withCsvSuffix(name), sep);
}

void DataLogDlg::gui_setlogfile()
{
    const auto edit = binding.edit();
    // The home folder: a fixed start folder may not exist on this system.
    const QString name = UiPrompter::current().saveFileName(
        this, QStringLiteral("Select log file"), QDir::home().filePath(QStringLiteral("data.csv")),
        QStringLiteral("Text (*.csv *.txt)"));
    if (name.isEmpty())
        return;
    m_state.fileName = withCsvSuffix(name);
}
