// The trace window's outputs: printout, data file, image file and clipboard.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "trace/plotwindowoutput.h"
#include "trace/tracewindowlogic.h"
#include "windowbase/printoutpage.h"

#include <QLocale>

using Logic = TraceWindowLogic<TraceDlg>;
using Output = PlotWindowOutput<TraceDlg>;

void TraceDlg::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    Output::hardcopy(*this, bCustomSize, iWidth, iHeight);
}

void TraceDlg::paintPrintout(PrintoutPage& page, const QPixmap& view)
{
    const int source = cb_trgsrc->currentIndex();
    Logic::paintPrintout(*this, page, view, tr("Trace Printout"),
                         source == 0   ? QStringLiteral("Internal")
                         : source == 1 ? QStringLiteral("External")
                                       : QStringLiteral("External SMB"));
}

void TraceDlg::savedata(QString sListSep)
{
    Logic::savedata(*this, sListSep);
}

void TraceDlg::savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    Output::savetofile(*this, bNoInvert, bCustomSize, iWidth, iHeight);
}

void TraceDlg::copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    Output::copytoclipboard(*this, bNoInvert, bCustomSize, iWidth, iHeight);
}
