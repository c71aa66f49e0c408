#ifndef KVN_TRACE_PLOTWINDOW_H
#define KVN_TRACE_PLOTWINDOW_H

#include "displays/exportpicture.h"
#include "windowbase/sensorwindow.h"

#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

class PrintoutPage;

// A window of one sensor whose view is one plot: the printout around the
// plot's picture, the dated image file, the clipboard and the data file.
// The window names its plot and its data writer and draws the page around
// the picture.
class PlotWindow : public SensorWindow
{
    Q_OBJECT
public:
    // Every plot window has a settings panel and offers all four outputs;
    // the profile need not say so.
    PlotWindow(QWidget* parent, Qt::WindowFlags flags, MeasWindowProfile profile);

    // The printout's texts and the plot's picture on the page.
    virtual void paintPrintout(PrintoutPage& page, const QPixmap& view) = 0;

public slots:
    // The image outputs draw the plot, which comes with the form: a window
    // never opened makes it first.
    void hardcopy(bool bCustomSize, int iWidth, int iHeight) override;
    void copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight) override;
    void savedata(QString sListSep) override;
    // Its sensor is zeroed from its settings panel.
    void gui_zero() { requestZero(); }
    void zero_begin() { zeroBegun(); }
    void zero_complete() { zeroDone(); }
    void zero_error() { zeroFailed(); }

protected:
    // The plot the outputs draw (one that exportPicture takes).
    template <class View>
    void outputPlot(View* plot)
    {
        picture = [plot](const QSize& size, bool printColours) { return exportPicture(plot, size, printColours); };
    }

    // The data file: the plot's writer (file name, list separator), the
    // source text said while saving and whether success is said too.
    using DataWriter = std::function<bool(const QString&, const QString&)>;
    void outputData(DataWriter writer, const char* savingText, bool sayDone);

    // The head every plot printout starts with: the title, the section with
    // the date, one setting, the sensor and its firmware build.
    void printoutHead(PrintoutPage& page, const char* title, const QString& section, const QString& caption,
                      const QString& value);

private:
    std::function<QPixmap(const QSize&, bool)> picture;
    DataWriter dataWriter;
    const char* dataSavingText = "";
    bool dataSayDone = false;
};

#endif
