#ifndef KVN_DISPLAYS_EXPORTPICTURE_H
#define KVN_DISPLAYS_EXPORTPICTURE_H

#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QSize>

// A view drawn into a picture of the given size for the clipboard, an image
// file or a printout, in its print colours when asked; the view is left as
// it was. View has setPrintMode(bool) and paintTo(QPainter*, const QRect&).
template <class View>
QPixmap exportPicture(View* view, const QSize& size, bool printColours)
{
    if (printColours)
        view->setPrintMode(true);
    view->update();
    QPixmap picture(size);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        view->paintTo(&painter, QRect(QPoint(0, 0), size));
    }
    if (printColours)
        view->setPrintMode(false);
    view->update();
    return picture;
}

#endif
