/*
 * Takes a window's picture to paper, to a dated file or to the clipboard. The three outputs share
 * render(), which checks the size and only then calls the window's picture function. A null pixmap
 * from it stops the file and the clipboard output before anything is written.
 */
#include "windowbase/plotwindowoutput.h"

#include "foundation/tracer.h"
#include "windowbase/basedlg.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include <QDateTime>

#include <utility>

// The window and rules.fileDateFormat are kept as plain pointers, so both must outlive this
// object.
PlotWindowOutput::PlotWindowOutput(BaseDlg* window, Picture picture, Printout printout, Rules rules)
    : window(window), picture(std::move(picture)), printout(std::move(printout)), rules(rules)
{
}

PlotWindowOutput::PlotWindowOutput(BaseDlg* window, Picture picture, Printout printout)
    : PlotWindowOutput(window, std::move(picture), std::move(printout), Rules())
{
}

QPixmap PlotWindowOutput::render(bool custom, int width, int height, bool printColours) const
{
    const QSize size = windowexport::pictureSize(custom, width, height);
    if (!size.isValid())
        return QPixmap();
    return picture(size, printColours);
}

void PlotWindowOutput::hardcopy(bool custom, int width, int height) const
{
    // Refused before print() is called, as the lambda below would otherwise hand a null pixmap to
    // the printout function.
    if (!windowexport::pictureSize(custom, width, height).isValid()) {
        Tracer::traceError(windowexport::refusedSizeText(width, height));
        return;
    }
    windowexport::print(window, [&](PrintoutPage& page) { printout(page, render(custom, width, height, true)); });
}

void PlotWindowOutput::savetofile(bool noInvert, bool custom, int width, int height) const
{
    if (rules.logRefusedSave && !windowexport::pictureSize(custom, width, height).isValid())
        Tracer::traceError(windowexport::refusedSizeText(width, height));
    // Print colours are the opposite of noInvert: with noInvert false the picture is drawn in
    // print colours.
    const QPixmap drawn = render(custom, width, height, !noInvert);
    if (drawn.isNull()) {
        emit window->send_message(windowexport::saveFailedText());
        return;
    }
    const QString name =
        QDateTime::currentDateTime().toString(QLatin1String(rules.fileDateFormat)) + QStringLiteral(".png");
    emit window->send_message(windowexport::savePicture(drawn.toImage(), name));
}

void PlotWindowOutput::copytoclipboard(bool noInvert, bool custom, int width, int height) const
{
    const QPixmap drawn = render(custom, width, height, !noInvert);
    if (drawn.isNull()) {
        Tracer::traceError(windowexport::refusedSizeText(width, height));
        return;
    }
    emit window->send_message(windowexport::copyToClipboard(drawn.toImage()));
}
