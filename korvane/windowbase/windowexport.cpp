#include "windowbase/windowexport.h"

#include "foundation/ccolorrepository.h"
#include "foundation/savefile.h"
#include "foundation/uiprompter.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPrinter>
#include <QStandardPaths>

#include <algorithm>

namespace windowexport {

namespace {

const QSize kDefaultPictureSize(800, 600);

QString tr(const char* text)
{
    return QCoreApplication::translate("windowexport", text);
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
    return tr("Picture size %1 x %2 refused: each side must be 1 to %3 pixels.")
        .arg(width)
        .arg(height)
        .arg(kMaxPictureSide);
}

QImage renderPicture(const QSize& size, const QColor& background,
                     const std::function<void(QPainter*, const QRect&)>& paint)
{
    QPixmap picture(size);
    picture.fill(background);
    {
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size));
    }
    return picture.toImage();
}

QString copyToClipboard(const QImage& image)
{
    auto* data = new QMimeData;
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);
    return tr("Graphics copied to clipboard");
}

QString pictureFolder()
{
    QString folder =
        QStandardPaths::locate(QStandardPaths::DesktopLocation, QString(), QStandardPaths::LocateDirectory);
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
    if (path)
        *path = file;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG", 100) || !saveFileContent(file, bytes))
        return saveFailedText();
    return tr("Graphics saved to %1.").arg(file);
}

bool askForPrinter(QWidget* parent, QPrinter* printer)
{
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setCreator(QStringLiteral("V&K Korvane"));
    printer->setResolution(300);
    printer->setColorMode(QPrinter::Color);
    return UiPrompter::current().print(parent, printer);
}

QSizeF printablePageMm(QPrinter* printer)
{
    return printer->pageRect(QPrinter::Millimeter).size();
}

CPrintoutPage::CPrintoutPage(QPaintDevice* device, const QSizeF& pageMm)
{
    if (!device || device->width() < 1 || device->height() < 1 || !(pageMm.width() > 0) || !(pageMm.height() > 0))
        return;
    if (!m_painter.begin(device))
        return;
    m_mmX = device->width() / pageMm.width();
    m_mmY = device->height() / pageMm.height();
    const QRect page(0, 0, device->width(), device->height());
    m_content = page.adjusted(int(20 * m_mmX), int(15 * m_mmY), -int(20 * m_mmX), -int(15 * m_mmY));
    m_painter.setFont(fontForPixelHeight(int(3 * m_mmY)));
    m_painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // (High-quality antialiasing is plain antialiasing in this Qt.)
    m_painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const int h = (3 * m_painter.fontMetrics().height()) / 2;
    m_row = QRect(m_content.left(), m_content.top(), m_content.width(), h);
}

CPrintoutPage::~CPrintoutPage()
{
    if (m_painter.isActive())
        m_painter.end();
}

bool CPrintoutPage::isActive() const
{
    return m_painter.isActive();
}

void CPrintoutPage::titleRow(const QString& title)
{
    if (!isActive())
        return;
    m_painter.drawText(m_row, Qt::AlignLeft | Qt::AlignVCenter, title);
    m_painter.drawText(m_row, Qt::AlignRight | Qt::AlignVCenter, tr("V&K Korvane"));
    m_painter.drawLine(m_row.bottomLeft(), m_row.bottomRight());
}

void CPrintoutPage::advance(int rows)
{
    m_row.translate(0, rows * m_row.height());
}

void CPrintoutPage::leftText(const QString& text, double indentMm)
{
    if (isActive())
        m_painter.drawText(m_row.adjusted(int(indentMm * m_mmX), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void CPrintoutPage::rightText(const QString& text)
{
    if (isActive())
        m_painter.drawText(m_row, Qt::AlignRight | Qt::AlignVCenter, text);
}

void CPrintoutPage::dateText()
{
    rightText(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

void CPrintoutPage::picture(const QImage& image)
{
    if (!isActive() || image.isNull())
        return;
    const int height = std::max(0, std::min(m_content.bottom() - m_row.top(), (3 * m_content.width()) / 4));
    const int width = (4 * height) / 3;
    if (height < 1 || width < 1)
        return;
    const QRect target(m_content.left() + (m_content.width() - width) / 2, m_row.top(), width, height);
    const QImage scaled = image.scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_painter.drawImage(target.topLeft(), scaled);
}

void CPrintoutPage::emblem()
{
    if (!isActive())
        return;
    const int side = int(15 * m_mmX);
    if (side < 1)
        return;
    const QImage logo = QImage(QStringLiteral(":/new/prefix1/VK_Logo.png"))
                            .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int left = m_content.left() + m_content.width() / 2 - side / 2;
    m_painter.drawImage(QPoint(left, m_content.bottom() - side), logo);
}

void printPictureOnly(QPaintDevice* device, const QSizeF& pageMm, const QString& title, const QImage& picture)
{
    CPrintoutPage page(device, pageMm);
    if (!page.isActive())
        return;
    page.titleRow(title);
    page.advance();
    page.dateText();
    page.advance(2);
    page.picture(picture);
    page.emblem();
}

} // namespace windowexport
