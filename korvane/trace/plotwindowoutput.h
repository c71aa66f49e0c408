#ifndef KVN_TRACE_PLOTWINDOWOUTPUT_H
#define KVN_TRACE_PLOTWINDOWOUTPUT_H

// The image outputs of the plot windows: the printout around the plot's
// picture, the dated image file and the clipboard. W is the window class:
// it has the plot, send_message and paintPrintout(PrintoutPage&, QPixmap).

#include "displays/exportpicture.h"
#include "foundation/tracer.h"
#include "windowbase/pictureoutput.h"
#include "windowbase/printoutpage.h"

#include <QPainter>
#include <QPixmap>
#include <QPrinter>

template <class W>
struct PlotWindowOutput {
    // The plot drawn into a picture of the asked size, or a null picture
    // for a size that is not allowed.
    static QPixmap render(W& w, bool custom, int width, int height, bool printColours)
    {
        const QSize size = pictureoutput::pictureSize(custom, width, height);
        if (!size.isValid())
            return QPixmap();
        return exportPicture(w.plot, size, printColours);
    }

    static void hardcopy(W& w, bool custom, int width, int height)
    {
        if (!pictureoutput::pictureSize(custom, width, height).isValid()) {
            Tracer::traceError(W::tr("Picture size %1 x %2 not allowed.").arg(width).arg(height));
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        if (!PrintoutPage::choosePrinter(&printer, &w))
            return;
        QPainter p;
        if (!p.begin(&printer))
            return;
        PrintoutPage page(&p, &printer);
        if (page.isValid())
            w.paintPrintout(page, render(w, custom, width, height, true));
        p.end();
    }

    static void savetofile(W& w, bool noInvert, bool custom, int width, int height)
    {
        QString name;
        if (pictureoutput::saveDated(render(w, custom, width, height, !noInvert), &name))
            emit w.send_message(W::tr("Graphics saved to %1.").arg(name));
        else
            emit w.send_message(W::tr("Failed to save image."));
    }

    static void copytoclipboard(W& w, bool noInvert, bool custom, int width, int height)
    {
        const QPixmap picture = render(w, custom, width, height, !noInvert);
        if (picture.isNull()) {
            Tracer::traceError(W::tr("Picture size %1 x %2 not allowed.").arg(width).arg(height));
            return;
        }
        pictureoutput::toClipboard(picture);
        emit w.send_message(W::tr("Graphics copied to clipboard"));
    }
};

#endif
