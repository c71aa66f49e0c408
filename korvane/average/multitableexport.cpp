/*
 * Draws the multi-channel table into a picture and hands that picture on for output or printing.
 * Both output and printPage get it from tablePicture, so a page and a picture share the same
 * colours and background. output passes on callbacks that draw the table when they run, while
 * printPage draws it at once.
 */
#include "average/multitableexport.h"

#include "displays/cmultitableframe.h"
#include "foundation/ccolorrepository.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"


namespace multitableexport {

namespace {

// The table's look on screen: the panel's first background colour.
constexpr int kLcdBackgroundSlot = 23;

} // namespace

QPixmap tablePicture(CMultiTableFrame* table, const QSize& size)
{
    const QColor background = CColorRepository().presetColor(kLcdBackgroundSlot, true);
    return windowexport::renderPicture(size, background,
                                       [table](QPainter* painter, const QRect& rect) { table->paintTo(painter, &rect); });
}

PlotWindowOutput output(BaseDlg* window, CMultiTableFrame* table, const QString& title, const char* fileDateFormat)
{
    PlotWindowOutput::Rules rules;
    rules.logRefusedSave = true;
    rules.fileDateFormat = fileDateFormat;
    // The first callback holds the bare table pointer, so the table must outlive its use; the
    // title is copied.
    return PlotWindowOutput(
        window, [table](const QSize& size, bool) { return tablePicture(table, size); },
        [title](PrintoutPage& page, const QPixmap& picture) { windowexport::paintPictureOnly(page, title, picture); },
        rules);
}

void printPage(QPaintDevice* device, const QSizeF& pageMm, CMultiTableFrame* table, const QSize& pictureSize,
               const QString& title)
{
    const QPixmap picture = tablePicture(table, pictureSize);
    windowexport::paintPage(device, pageMm,
                            [&](PrintoutPage& page) { windowexport::paintPictureOnly(page, title, picture); });
}

} // namespace multitableexport
