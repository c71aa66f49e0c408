#ifndef KVN_TRACE_PLOTWINDOWOUTPUT_H
#define KVN_TRACE_PLOTWINDOWOUTPUT_H

// The image outputs of the plot windows: the printout around the plot's
// picture, the dated image file and the clipboard. The window gives the
// plot's picture and the page around it; messages go to its send_message.

#include <QPixmap>
#include <QSize>

#include <functional>

class BaseDlg;
class PrintoutPage;

class PlotWindowOutput
{
public:
    // The plot drawn at a size, in print colours when asked.
    using Picture = std::function<QPixmap(const QSize&, bool)>;
    using Printout = std::function<void(PrintoutPage&, const QPixmap&)>;

    PlotWindowOutput(BaseDlg* window, Picture picture, Printout printout);

    void hardcopy(bool custom, int width, int height) const;
    // "<desktop or home>/yyMMdd.png": a second picture on one day replaces
    // the first, only once the new one is complete.
    void savetofile(bool noInvert, bool custom, int width, int height) const;
    void copytoclipboard(bool noInvert, bool custom, int width, int height) const;

private:
    // The picture at the asked size, or a null picture for a size that is
    // not allowed.
    QPixmap render(bool custom, int width, int height, bool printColours) const;

    BaseDlg* window;
    Picture picture;
    Printout printout;
};

#endif
