#ifndef KVN_TRACE_PLOTWINDOW_H
#define KVN_TRACE_PLOTWINDOW_H

#include "displays/exportpicture.h"
#include "windowbase/sensorwindow.h"

#include <QPixmap>
#include <QSize>

#include <functional>

class PrintoutPage;

// A window of one sensor whose view is one plot: the printout around the
// plot's picture, the dated image file and the clipboard. The window names
// its plot and draws the page around the picture.
class PlotWindow : public SingleSensorWindow
{
    Q_OBJECT
public:
    using SingleSensorWindow::SingleSensorWindow;

    // The printout's texts and the plot's picture on the page.
    virtual void paintPrintout(PrintoutPage& page, const QPixmap& view) = 0;

public slots:
    void hardcopy(bool bCustomSize, int iWidth, int iHeight) override;
    void copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;

protected:
    // The plot the outputs draw (one that exportPicture takes).
    template <class View>
    void outputPlot(View* plot)
    {
        picture = [plot](const QSize& size, bool printColours) { return exportPicture(plot, size, printColours); };
    }

private:
    std::function<QPixmap(const QSize&, bool)> picture;
};

#endif
