#include "average/multitableexport.h"

#include "displays/cmultitableframe.h"
#include "foundation/ccolorrepository.h"
#include "foundation/tracer.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include <QDateTime>

namespace multitableexport {

namespace {

// The table's look on screen: the panel's first background colour.
constexpr int kLcdBackgroundSlot = 23;

// The size to render, or an invalid one after logging the refusal.
QSize checkedSize(bool customSize, int width, int height)
{
    const QSize size = windowexport::pictureSize(customSize, width, height);
    if (!size.isValid())
        Tracer::traceError(windowexport::refusedSizeText(width, height));
    return size;
}

} // namespace

QPixmap tablePicture(CMultiTableFrame* table, const QSize& size)
{
    const QColor background = CColorRepository().presetColor(kLcdBackgroundSlot, true);
    return windowexport::renderPicture(size, background,
                                       [table](QPainter* painter, const QRect& rect) { table->paintTo(painter, &rect); });
}

QString copy(CMultiTableFrame* table, bool customSize, int width, int height)
{
    const QSize size = checkedSize(customSize, width, height);
    if (!size.isValid())
        return QString();
    return windowexport::copyToClipboard(tablePicture(table, size).toImage());
}

QString save(CMultiTableFrame* table, bool customSize, int width, int height, const QString& fileDateFormat)
{
    const QSize size = checkedSize(customSize, width, height);
    if (!size.isValid())
        return windowexport::saveFailedText();
    const QString name = QDateTime::currentDateTime().toString(fileDateFormat) + QStringLiteral(".png");
    return windowexport::savePicture(tablePicture(table, size).toImage(), name);
}

void print(QWidget* window, CMultiTableFrame* table, bool customSize, int width, int height, const QString& title)
{
    const QSize size = checkedSize(customSize, width, height);
    if (!size.isValid())
        return;
    const QPixmap picture = tablePicture(table, size);
    windowexport::print(window,
                        [&](PrintoutPage& page) { windowexport::paintPictureOnly(page, title, picture); });
}

void printPage(QPaintDevice* device, const QSizeF& pageMm, CMultiTableFrame* table, const QSize& pictureSize,
               const QString& title)
{
    const QPixmap picture = tablePicture(table, pictureSize);
    windowexport::paintPage(device, pageMm,
                            [&](PrintoutPage& page) { windowexport::paintPictureOnly(page, title, picture); });
}

} // namespace multitableexport
