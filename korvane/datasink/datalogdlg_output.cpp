// The data logger's outputs besides the log file: printout, clipboard image,
// the view's data as text, and the file dialog of the log file name.
#include "datasink/datalogdlg.h"

#include "displays/cwidgetlog.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/windowexport.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>

namespace {

const QSize kDefaultImageSize(800, 600);

QSize imageSize(bool customSize, int width, int height)
{
    if (customSize && width > 0 && height > 0)
        return QSize(width, height);
    return kDefaultImageSize;
}

QString withCsvSuffix(const QString& name)
{
    return QFileInfo(name).completeSuffix().isEmpty() ? name + QStringLiteral(".csv") : name;
}

} // namespace

QPixmap DataLogDlg::renderView(const QSize& size, bool printColours)
{
    if (printColours) {
        logview->setPrintMode(true);
        logview->update();
    }
    QPixmap picture(size);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        logview->paintTo(&painter, QRect(QPoint(0, 0), size));
    }
    if (printColours) {
        logview->setPrintMode(false);
        logview->update();
    }
    return picture;
}

void DataLogDlg::copytoclipboard(bool noInvert, bool customSize, int width, int height)
{
    const QPixmap picture = renderView(imageSize(customSize, width, height), !noInvert);
    emit send_message(windowexport::copyToClipboard(picture.toImage()));
}

void DataLogDlg::hardcopy(bool customSize, int width, int height)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!windowexport::askForPrinter(this, &printer))
        return;
    windowexport::CPrintoutPage page(&printer, windowexport::printablePageMm(&printer));
    if (!page.isActive())
        return;
    page.titleRow(tr("Data Log Printout"));
    page.advance(2);
    page.dateText();
    page.leftText(QStringLiteral("Settings"));
    page.advance();
    page.leftText(QStringLiteral("Log Time:"), 5);
    page.leftText(QStringLiteral("%1 days, %2 h, %3 min")
                      .arg(sb_days->value())
                      .arg(te_logtime->time().hour())
                      .arg(te_logtime->time().minute()),
                  25);
    page.advance(3);
    page.picture(renderView(imageSize(customSize, width, height), true).toImage());
    page.emblem();
}

void DataLogDlg::savedata(QString sep)
{
    QString name = UiPrompter::current().saveFileName(this, tr("Save data as"), tr("data.csv"),
                                                      tr("Text (*.csv *.txt)"));
    if (name.isEmpty())
        return;
    name = withCsvSuffix(name);
    if (!logview->saveData(name, sep))
        Tracer::traceError(tr("Failed to save data to file '%1'.").arg(name));
}

void DataLogDlg::gui_setlogfile()
{
    // The home folder: a fixed start folder may not exist on this system.
    const QString name = UiPrompter::current().saveFileName(
        this, QStringLiteral("Select log file"), QDir::home().filePath(QStringLiteral("data.csv")),
        QStringLiteral("Text (*.csv *.txt)"));
    if (name.isEmpty())
        return;
    le_filename->setPlainText(withCsvSuffix(name));
}
