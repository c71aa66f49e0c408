#ifndef KVN_DISPLAYS_TESTS_GALLERYSUPPORT_H
#define KVN_DISPLAYS_TESTS_GALLERYSUPPORT_H

// What the screenshot galleries of the display tests share.

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QImage;
class QWidget;

struct GalleryShot {
    QSize size;
    const char* file;
};

// Shows the window at each size, keeps its picture and runs check for each
// panel (under a trace of its class name).
void shootGallery(QWidget& window, const QList<GalleryShot>& shots, const QList<QWidget*>& panels,
                  const std::function<void(QWidget* panel, const QImage& shot)>& check);

// Every text the widget paints lies inside it (texts for which skip says
// true are left out); returns how many were checked.
int expectTextsInside(QWidget* widget, const std::function<bool(const QString&)>& skip = nullptr);

// Pixels of the widget's area in the window's picture that differ from the
// widget's background.
int inkedPixels(const QImage& shot, QWidget* widget, QWidget* window);

// The frame as the main window shows a window: the window on the left and
// its settings panel in a scroll area of the given width on the right.
void layOutBesideSettingsPanel(QWidget& frame, QWidget* window, QWidget* panel, int panelWidth = 300);

// Keeps the picture in KVN_SCREENSHOT_DIR when that is set.
void saveScreenshot(const QImage& shot, const QString& name);

#endif
