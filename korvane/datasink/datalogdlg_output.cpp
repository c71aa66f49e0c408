// The data logger's outputs besides the log file: printout, clipboard image,
// the view's data as text, and the file dialog of the log file name.
#include "datasink/datalogdlg.h"

#include "displays/cwidgetlog.h"
#include "foundation/ccolorrepository.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>

#include <algorithm>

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
    auto* data = new QMimeData;
    data->setImageData(picture.toImage());
    QApplication::clipboard()->setMimeData(data);
    emit send_message(QStringLiteral("Graphics copied to clipboard"));
}

void DataLogDlg::hardcopy(bool customSize, int width, int height)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setCreator(QStringLiteral("V&K Korvane"));
    printer.setResolution(300);
    printer.setColorMode(QPrinter::Color);
    if (!UiPrompter::current().print(this, &printer))
        return;

    const QRectF pagePx = printer.pageRect(QPrinter::DevicePixel);
    const QRectF pageMm = printer.pageRect(QPrinter::Millimeter);
    if (pageMm.width() <= 0 || pageMm.height() <= 0)
        return;
    const double mmX = pagePx.width() / pageMm.width();
    const double mmY = pagePx.height() / pageMm.height();
    // The painter's origin is the top left of the printable area.
    const QRect page(0, 0, int(pagePx.width()), int(pagePx.height()));
    const QRect content = page.adjusted(int(20 * mmX), int(15 * mmY), -int(20 * mmX), -int(15 * mmY));

    QPainter p;
    if (!p.begin(&printer))
        return;
    p.setFont(fontForPixelHeight(int(3 * mmY)));
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // (High-quality antialiasing is plain antialiasing in this Qt.)
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const int h = (3 * p.fontMetrics().height()) / 2;
    QRect line(content.left(), content.top(), content.width(), h);

    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, tr("Data Log Printout"));
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, tr("V&K Korvane"));
    p.drawLine(line.bottomLeft(), line.bottomRight());

    line.translate(0, 2 * h);
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
               QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Settings"));

    line.translate(0, h);
    p.drawText(line.adjusted(int(5 * mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Log Time:"));
    p.drawText(line.adjusted(int(25 * mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 days, %2 h, %3 min")
                   .arg(sb_days->value())
                   .arg(te_logtime->time().hour())
                   .arg(te_logtime->time().minute()));

    line.translate(0, 3 * h);
    const int graphHeight = std::max(0, std::min(content.bottom() - line.top(), (3 * content.width()) / 4));
    const int graphWidth = (4 * graphHeight) / 3;
    const QRect graph(content.left() + (content.width() - graphWidth) / 2, line.top(), graphWidth, graphHeight);
    const QPixmap view = renderView(imageSize(customSize, width, height), true);
    const QImage scaled =
        view.toImage().scaled(graph.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(graph.topLeft(), scaled);

    const int logoSide = int(15 * mmY);
    const QImage logo = QImage(QStringLiteral(":/new/prefix1/VK_Logo.png"))
                            .scaled(logoSide, logoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPoint(content.left() + (content.width() - logo.width()) / 2, content.bottom() - logoSide), logo);
    p.end();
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
