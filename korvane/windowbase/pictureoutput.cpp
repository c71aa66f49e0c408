/*
 * Picks the size of a plot picture, names the day's PNG and puts a finished picture into that file
 * or on the clipboard.
 */
#include "windowbase/pictureoutput.h"

#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QStandardPaths>

namespace pictureoutput {

QSize pictureSize(bool custom, int width, int height)
{
    if (!custom)
        return QSize(800, 600);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return QSize();
    return QSize(width, height);
}

QString datedFileName()
{
    // locate() gives an empty string when there is no desktop folder; the picture then goes to the
    // home folder.
    QString dir = QStandardPaths::locate(QStandardPaths::DesktopLocation, QString(), QStandardPaths::LocateDirectory);
    if (dir.isEmpty())
        dir = QDir::homePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
}

bool saveDated(const QPixmap& picture, QString* fileName)
{
    *fileName = datedFileName();
    return !picture.isNull() && picture.toImage().save(*fileName, "PNG", 100);
}

void toClipboard(const QPixmap& picture)
{
    auto* data = new QMimeData;
    data->setImageData(picture.toImage());
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace pictureoutput
