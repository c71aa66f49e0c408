#include "trace/plotwindow.h"

#include "trace/plotwindowoutput.h"
#include "windowbase/printoutpage.h"

namespace {

PlotWindowOutput outputOf(PlotWindow* window, const PlotWindowOutput::Picture& picture)
{
    return PlotWindowOutput(window, picture,
                            [window](PrintoutPage& page, const QPixmap& view) { window->paintPrintout(page, view); });
}

} // namespace

void PlotWindow::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    outputOf(this, picture).hardcopy(bCustomSize, iWidth, iHeight);
}

void PlotWindow::copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    outputOf(this, picture).copytoclipboard(bNoInvert, bCustomSize, iWidth, iHeight);
}

void PlotWindow::savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    outputOf(this, picture).savetofile(bNoInvert, bCustomSize, iWidth, iHeight);
}
