/*
 * Moves waiting tracer entries into a list widget of limited length and brings the window up when
 * one of them is an error. TraceDataAvailable takes the entries, splits their texts into lines and
 * stores the entry's icon and level with each line. Copying reads the list back as plain text, so
 * it covers just the lines still held.
 */
#include "mainwindow/cdlgtracelog.h"

#include "resources/kvnresources.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMimeData>

namespace {

const char* const kLevelIcons[] = {":/tracer/redflag.png", ":/tracer/warn.png", ":/tracer/debug.png",
                                    ":/tracer/default.png"};

// The level is tested as a bit mask, worst first: one with both Error and Warning set gives 0. The
// result indexes both kLevelIcons and m_levelIcons, so the two arrays and these numbers must
// change together.
int iconIndexForLevel(int level)
{
    if (level & (Tracer::Error | Tracer::Error2))
        return 0;
    if (level & Tracer::Warning)
        return 1;
    if (level & Tracer::Debug)
        return 2;
    return 3;
}

} // namespace

CDlgTraceLog::CDlgTraceLog(QWidget* parent)
    : QDialog(parent)
{
    kvnInitResources();
    setupUi(this);
    // Coming to the front on an error must not take the keyboard from the
    // field being edited, and Enter must never clear the history.
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(pb_clear, &QPushButton::clicked, this, &CDlgTraceLog::slot_clear_all);
    connect(pb_copy, &QPushButton::clicked, this, &CDlgTraceLog::slot_copy_to_clipboard);
}

CDlgTraceLog::~CDlgTraceLog() = default;

void CDlgTraceLog::slot_clear_all()
{
    lw_log->clear();
}

void CDlgTraceLog::slot_copy_to_clipboard()
{
    QString text;
    for (int i = 0; i < lw_log->count(); ++i)
        text += lw_log->item(i)->text() + QLatin1Char('\n');
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
}

const QIcon& CDlgTraceLog::iconFor(int level)
{
    const int i = iconIndexForLevel(level);
    // A null icon marks a level whose image has not been loaded yet.
    if (m_levelIcons[i].isNull())
        m_levelIcons[i] = QIcon(QLatin1String(kLevelIcons[i]));
    return m_levelIcons[i];
}

void CDlgTraceLog::TraceDataAvailable()
{
    const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
    bool error = false;
    for (const TraceEntry& entry : entries) {
        if (entry.text.isEmpty())
            continue;
        // Only noted here, so that a batch with several errors raises the window once, after its
        // lines are in the list. An entry without text has been skipped by now and raises nothing.
        if (entry.level & (Tracer::Error | Tracer::Error2))
            error = true;
        const QIcon& icon = iconFor(entry.level);
        const QStringList parts = entry.text.split(QLatin1Char('\n'));
        for (const QString& part : parts) {
            // Makes room before adding: at 256 lines the oldest goes, and the new one brings the
            // count back to 256. takeItem hands the item over to the caller, hence the delete.
            while (lw_log->count() > maxLines - 1)
                delete lw_log->takeItem(0);
            auto* item = new QListWidgetItem(icon, part);
            item->setData(levelRole, entry.level);
            lw_log->addItem(item);
        }
    }
    lw_log->scrollToBottom();
    if (error) {
        // The window the user works in keeps the keyboard, also where the
        // platform activates every window it shows.
        QWidget* active = QApplication::activeWindow();
        show();
        raise();
        if (active && active != this)
            active->activateWindow();
    }
}
