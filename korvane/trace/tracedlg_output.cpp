// The trace window's outputs: printout, data file, image file and clipboard.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/ccolorrepository.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QSize kDefaultImageSize(800, 600);
// Custom sizes come unchecked from the settings file.
constexpr int kMaxImageSide = 8192;

bool allowedSize(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxImageSide
           && size.height() <= kMaxImageSide;
}

} // namespace

QPixmap TraceDlg::renderPlot(bool bCustomSize, int iWidth, int iHeight, bool printColours)
{
    const QSize size = bCustomSize ? QSize(iWidth, iHeight) : kDefaultImageSize;
    if (!allowedSize(size))
        return QPixmap();
    if (printColours)
        plot->setPrintMode(true);
    plot->update();
    QPixmap picture(size);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        plot->paintTo(&painter, QRect(QPoint(0, 0), size));
    }
    if (printColours)
        plot->setPrintMode(false);
    plot->update();
    return picture;
}

void TraceDlg::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    if (bCustomSize && !allowedSize(QSize(iWidth, iHeight))) {
        Tracer::traceError(tr("Picture size %1 x %2 not allowed.").arg(iWidth).arg(iHeight));
        return;
    }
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

    QPainter p;
    if (!p.begin(&printer))
        return;
    paintPrintout(&p, page, mmX, mmY, renderPlot(bCustomSize, iWidth, iHeight, true));
    p.end();
}

void TraceDlg::paintPrintout(QPainter* painter, const QRect& page, double mmX, double mmY, const QPixmap& view)
{
    QPainter& p = *painter;
    const QRect content = page.adjusted(int(20 * mmX), int(15 * mmY), -int(20 * mmX), -int(15 * mmY));
    p.setFont(fontForPixelHeight(int(3 * mmY)));
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const int h = (3 * p.fontMetrics().height()) / 2;
    QRect line(content.left(), content.top(), content.width(), h);
    const auto left = [&](const QString& text) { p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text); };
    const auto right = [&](const QString& text) { p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, text); };
    const auto row = [&](const QString& caption, const QString& value) {
        p.drawText(line.adjusted(int(5 * mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.drawText(line.adjusted(int(25 * mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
    };
    const auto next = [&] { line.translate(0, h); };

    left(tr("Trace Printout"));
    right(tr("V&K Korvane"));
    p.drawLine(line.bottomLeft(), line.bottomRight());
    next();
    next();
    left(QStringLiteral("Filter"));
    right(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    next();
    row(QStringLiteral("Averaging:"), cb_averaging->currentText());
    right(device.getSensorName() + QLatin1Char(' ') + device.getSerialNumber());
    next();
    QString build;
    if (!device.device_read_info(QStringLiteral("SW Build"), &build) || build.isEmpty())
        build = QStringLiteral("N/A");
    right(QStringLiteral("FW %1").arg(build));
    next();
    left(QStringLiteral("Trigger"));
    next();
    row(QStringLiteral("Mode:"), QStringLiteral("%1").arg(cb_trgmode->currentText()));
    next();
    const int source = cb_trgsrc->currentIndex();
    row(QStringLiteral("Source:"), source == 0   ? QStringLiteral("Internal")
                                   : source == 1 ? QStringLiteral("External")
                                                 : QStringLiteral("External SMB"));
    next();
    row(QStringLiteral("Slope:"),
        tb_trgslope_rise->isChecked() ? QStringLiteral("Rising Edge") : QStringLiteral("Falling Edge"));
    next();
    row(QStringLiteral("Level:"), QStringLiteral("%1 dBm").arg(le_triglev->doubleValue(), 0, 'g'));
    next();
    row(QStringLiteral("Hysteresis:"), QStringLiteral("%1 dB").arg(le_hystheresis->doubleValue(), 0, 'g'));
    next();
    row(QStringLiteral("Holdoff:"), QStringLiteral("%1 us").arg(le_holdoff->doubleValue() * 1e6, 0, 'g'));
    next();
    row(QStringLiteral("Dropout:"), QStringLiteral("%1 us").arg(le_dropout->doubleValue() * 1e6, 0, 'g'));
    // Lines 14 and 15 stay empty; the picture starts at line 16.
    line.translate(0, 3 * h);

    const int graphHeight = std::max(0, std::min(content.bottom() - line.top(), (3 * content.width()) / 4));
    const int graphWidth = (4 * graphHeight) / 3;
    const QRect graph(content.left() + (content.width() - graphWidth) / 2, line.top(), graphWidth, graphHeight);
    if (!view.isNull() && !graph.isEmpty())
        p.drawImage(graph.topLeft(),
                    view.toImage().scaled(graph.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    const int logoSide = int(15 * mmY);
    const QImage logo = QImage(QStringLiteral(":/new/prefix1/VK_Logo.png"))
                            .scaled(logoSide, logoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPoint(content.left() + (content.width() - logo.width()) / 2, content.bottom() - logo.height()),
                logo);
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
    QString dir = QStandardPaths::locate(QStandardPaths::DesktopLocation, QString(), QStandardPaths::LocateDirectory);
    if (dir.isEmpty())
        dir = QDir::homePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString name = dir + QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
    if (picture.toImage().save(name, "PNG", 100))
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
    auto* data = new QMimeData;
    data->setImageData(picture.toImage());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    emit send_message(tr("Graphics copied to clipboard"));
}
