#ifndef KVN_MANAGEMENT_SPARAVIEWERDLG_H
#define KVN_MANAGEMENT_SPARAVIEWERDLG_H

// The four S-parameters of one profile as level-over-frequency plots, with
// one marker shared by all four. The S-parameter editor owns it; it is not
// one of the main window's windows.

#include "windowbase/toolwindow.h"

#include "ui_win_sparaviewer.h"

#include <QVector>

#include <complex>

class SParaViewerDlg : public ToolWindow, public Ui_DlgSParaViewer
{
    Q_OBJECT
public:
    using ComplexList = QVector<std::complex<double>>;

    // Top and bottom of a level axis and its step per division, in dB.
    struct Scale {
        double top = 0;
        double bottom = 0;
        double perDiv = 0;
    };

    SParaViewerDlg(QWidget* parent, Qt::WindowFlags f);
    ~SParaViewerDlg() override;

    void setHeadline(const QString& text);
    // Lists of equal length; an empty one changes nothing.
    void setSParaData(const QVector<double>& freqs, const ComplexList& s11, const ComplexList& s12,
                      const ComplexList& s21, const ComplexList& s22);

    // The scales of the transmission (S12, S21) and reflection (S11, S22)
    // plots from all values of both lists; false when no value has a finite
    // magnitude (the plots then keep their scales).
    static bool transmissionScale(const ComplexList& a, const ComplexList& b, Scale* scale);
    static bool reflectionScale(const ComplexList& a, const ComplexList& b, Scale* scale);
};

#endif
