#ifndef KVN_TRACE_PLOTWINDOWOUTPUT_H
#define KVN_TRACE_PLOTWINDOWOUTPUT_H

// The image outputs of the plot windows: the printout around the plot's
// picture, the dated image file and the clipboard. W is the window class:
// it has the plot, send_message and paintPrintout(PrintoutPage&, QPixmap).

#include "displays/exportpicture.h"
#include "foundation/tracer.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include <QDate>
#include <QPixmap>

template <class W>
struct PlotWindowOutput {
    // The plot drawn into a picture of the asked size, or a null picture
    // for a size that is not allowed.
    static QPixmap render(W& w, bool custom, int width, int height, bool printColours)
    {
        const QSize size = windowexport::pictureSize(custom, width, height);
        if (!size.isValid())
            return QPixmap();
        return exportPicture(w.plot, size, printColours);
    }

    static void hardcopy(W& w, bool custom, int width, int height)
    {
        if (!windowexport::pictureSize(custom, width, height).isValid()) {
            Tracer::traceError(windowexport::refusedSizeText(width, height));
            return;
        }
        windowexport::print(&w, [&](PrintoutPage& page) {
            w.paintPrintout(page, render(w, custom, width, height, true));
        });
    }

    // "<desktop or home>/yyMMdd.png": a second picture on one day replaces
    // the first, only once the new one is complete.
    static void savetofile(W& w, bool noInvert, bool custom, int width, int height)
    {
        const QPixmap picture = render(w, custom, width, height, !noInvert);
        if (picture.isNull()) {
            emit w.send_message(windowexport::saveFailedText());
            return;
        }
        const QString name = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
        emit w.send_message(windowexport::savePicture(picture.toImage(), name));
    }

    static void copytoclipboard(W& w, bool noInvert, bool custom, int width, int height)
    {
        const QPixmap picture = render(w, custom, width, height, !noInvert);
        if (picture.isNull()) {
            Tracer::traceError(windowexport::refusedSizeText(width, height));
            return;
        }
        emit w.send_message(windowexport::copyToClipboard(picture.toImage()));
    }
};

#endif
