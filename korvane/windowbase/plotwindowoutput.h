#ifndef KVN_WINDOWBASE_PLOTWINDOWOUTPUT_H
#define KVN_WINDOWBASE_PLOTWINDOWOUTPUT_H

// The picture outputs of a window whose view is one picture (a plot, a
// table): the printout around the picture, the dated image file and the
// clipboard. The window gives the picture and the page around it; messages
// go to its send_message, refused sizes to the log.

#include <QPixmap>
#include <QSize>

#include <functional>

class BaseDlg;
class PrintoutPage;

class PlotWindowOutput
{
public:
    // The view drawn at a size, in print colours when asked.
    using Picture = std::function<QPixmap(const QSize&, bool)>;
    using Printout = std::function<void(PrintoutPage&, const QPixmap&)>;

    // Where the windows differ.
    struct Rules {
        // A refused size for the image file is logged as well as reported.
        bool logRefusedSave = false;
        // The image file's name: the local time in this format, ".png".
        const char* fileDateFormat = "yyMMdd";
    };

    PlotWindowOutput(BaseDlg* window, Picture picture, Printout printout, Rules rules);
    PlotWindowOutput(BaseDlg* window, Picture picture, Printout printout);

    void hardcopy(bool custom, int width, int height) const;
    // "<desktop or home>/<local time>.png": a second picture under one name
    // replaces the first, only once the new one is complete.
    void savetofile(bool noInvert, bool custom, int width, int height) const;
    void copytoclipboard(bool noInvert, bool custom, int width, int height) const;

private:
    // The picture at the asked size, or a null picture for a size that is
    // not allowed.
    QPixmap render(bool custom, int width, int height, bool printColours) const;

    BaseDlg* window;
    Picture picture;
    Printout printout;
    Rules rules;
};

#endif
