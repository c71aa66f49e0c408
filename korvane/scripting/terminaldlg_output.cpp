// The script window's result dispatch: the output log and the records that
// go to the panels and the data-sink channels.
#include "scripting/terminaldlg.h"

#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrace.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "plots/cwidgetiqtrace.h"
#include "scripting/cmeasscripting.h"
#include "sensor/records/ctimeslotsettings.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <vector>

namespace {

// The record's value list: parts at every ",", empty ones kept, each a
// number in the C locale or 0.
QList<double> valueList(const QString& values)
{
    const QLocale c = QLocale::c();
    QList<double> out;
    const QVector<QStringRef> parts = values.splitRef(QLatin1Char(','));
    out.reserve(parts.size());
    for (const QStringRef& part : parts) {
        bool ok = false;
        const double v = c.toDouble(part, &ok);
        out.append(ok ? v : 0.0);
    }
    return out;
}

// The children of the area of one class carrying the reference, in child order.
template <class W>
QList<W*> matchingPanels(QWidget* area, const QString& target)
{
    QList<W*> out;
    if (!area)
        return out;
    for (QObject* child : area->children()) {
        W* w = qobject_cast<W*>(child);
        if (w && w->property("_P_REF_").toString() == target)
            out.append(w);
    }
    return out;
}

} // namespace

QString TerminalDlg::channelName(int channel)
{
    return QStringLiteral("Script:Ch%1:1").arg(channel);
}

QString TerminalDlg::escapeMessage(const QString& message)
{
    QString s = message;
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
    s.replace(QLatin1Char('_'), QLatin1String("&#95;"));
    return s;
}

QString TerminalDlg::timeField(double seconds)
{
    const double ms = std::trunc(seconds * 1000.0);
    // The run's clock never gets near this; a broken one shows no number.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15)
        return QStringLiteral("_____?");
    return QStringLiteral("%1").arg(qint64(ms), 6, 10, QLatin1Char('_'));
}

QString TerminalDlg::logLine(const CScriptResult& record)
{
    const QString message = escapeMessage(record.text);
    QString line;
    if (record.error || record.warning) {
        const QColor colour =
            CColorRepository().getColor(record.error ? ColorSlot::PeakTrace : ColorSlot::RandomTrace, true);
        line = QStringLiteral("<b><font color=\"%1\">Line %2: %3 %4</font></b>")
                   .arg(colour.name())
                   .arg(record.line)
                   .arg(timeField(record.time), message);
    } else if (record.time >= 0) {
        line = QStringLiteral("<b></b>%1 %2").arg(timeField(record.time), message);
    } else {
        line = QStringLiteral("<b></b>______ %1").arg(message);
    }
    // Fill characters become non-breaking blanks; the message's own
    // underscores are "&#95;" by now.
    line.replace(QLatin1Char('_'), QLatin1String("&nbsp;"));
    return line;
}

void TerminalDlg::appendLog(const CScriptResult& record)
{
    te_output->append(logLine(record));
}

void TerminalDlg::appendLogError(const CScriptResult& record, const QString& text)
{
    CScriptResult r(record.time);
    r.text = text;
    r.error = true;
    r.line = record.line;
    appendLog(r);
}

void TerminalDlg::trimOutputLog(int tolerated)
{
    QTextDocument* doc = te_output->document();
    const int notice = removedLines > 0 ? 1 : 0;
    const int excess = doc->blockCount() - notice - kOutputLogLines;
    if (excess <= 0 || excess < tolerated)
        return;
    QTextCursor c(doc);
    c.beginEditBlock();
    if (!notice) {
        c.movePosition(QTextCursor::Start);
        c.insertBlock();
    }
    // The oldest lines follow the notice in block 0.
    c.setPosition(doc->findBlockByNumber(1).position());
    c.setPosition(doc->findBlockByNumber(1 + excess).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    removedLines += excess;
    const QTextBlock first = doc->firstBlock();
    c.setPosition(first.position());
    c.setPosition(first.position() + first.length() - 1, QTextCursor::KeepAnchor);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    c.insertText(tr("%1 older output lines were removed.").arg(removedLines), italic);
    c.endEditBlock();
}

void TerminalDlg::meas_hasdata()
{
    // Every record is announced on its own, so a fast script leaves
    // thousands of announcements in the event queue. One batch per turn of
    // the event loop: the rest of them return at once while a continuation
    // is queued, and timers, input and painting come in between.
    if (!scriptThread || outputDrainQueued)
        return;
    if (!takeOutputBatch()) {
        if (endPending)
            endRun();
        return;
    }
    outputDrainQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            outputDrainQueued = false;
            meas_hasdata();
        },
        Qt::QueuedConnection);
}

bool TerminalDlg::takeOutputBatch()
{
    // The records pending on entry, or as many as fit in kOutputBatchMs; a
    // fast script waits at the queue's bound meanwhile.
    QElapsedTimer clock;
    clock.start();
    CScriptResult record;
    int pending = 0;
    int batch = -1;
    int taken = 0;
    // The log is laid out once per batch, not once per line; a log that
    // showed its end goes on showing it.
    QScrollBar* scroll = te_output->verticalScrollBar();
    const bool follow = scroll->value() >= scroll->maximum();
    QTextCursor edit(te_output->document());
    edit.beginEditBlock();
    while ((batch < 0 || taken < batch) && scriptThread->takeResult(record, &pending)) {
        if (batch < 0)
            batch = pending;
        ++taken;
        dispatch(record);
        if (clock.elapsed() >= kOutputBatchMs)
            break;
    }
    const bool more = taken > 0 && scriptThread->hasResults();
    // Removing lines at the top lays out the whole log again: while records
    // keep coming, old lines go a thousand at a time.
    if (taken > 0)
        trimOutputLog(more ? kOutputTrimLines : 0);
    edit.endEditBlock();
    if (follow)
        scroll->setValue(scroll->maximum());
    return more;
}

void TerminalDlg::dispatch(const CScriptResult& r)
{
    if (!r.text.isEmpty())
        appendLog(r);
    if ((r.kind & CScriptResult::ResultSinkValue) && r.sinkChannel >= 1 && r.sinkChannel <= 8)
        emit datasink_send_data(channelName(r.sinkChannel), r.value, r.time);

    if (r.kind & CScriptResult::ResultNumeric) {
        const QList<CWidgetBasicNumeric*> panels = matchingPanels<CWidgetBasicNumeric>(panelArea, r.target);
        if (panels.isEmpty()) {
            appendLogError(r, tr("Numeric target panel '%2' not found.").arg(r.target));
            return;
        }
        CWidgetBasicNumeric* w = panels.first();
        w->setValid(true);
        w->setValue(r.value, r.unit);
        w->update();
        return;
    }
    if (r.target.isEmpty())
        return;
    if (r.kind & CScriptResult::ResultTrace) {
        for (CWidgetTrace* w : matchingPanels<CWidgetTrace>(panelArea, r.target)) {
            const QString names[3] = {r.target, QString(), QString()};
            w->setTraceNames(names);
            if (r.values.isEmpty()) {
                appendLogError(r, tr("No data in array."));
                return;
            }
            const QList<double> values = valueList(r.values);
            const std::vector<double> first(values.begin(), values.end());
            const std::vector<double> floor(first.size(), 1e-32);
            w->addTrace(int(first.size()), first.data(), floor.data(), floor.data());
            w->update();
        }
    } else if (r.kind & CScriptResult::ResultTimeSeries) {
        for (CWidgetIQTrace* w : matchingPanels<CWidgetIQTrace>(panelArea, r.target)) {
            if (r.values.isEmpty()) {
                appendLogError(r, tr("No data in array."));
                return;
            }
            const QList<double> values = valueList(r.values);
            w->setAutoScale(true);
            w->setTimeStop(values.size());
            w->setRealData(values);
            w->update();
        }
    } else if (r.kind & CScriptResult::ResultBars) {
        for (CWidgetTimeslot* w : matchingPanels<CWidgetTimeslot>(panelArea, r.target)) {
            const QList<double> values = valueList(r.values);
            if (values.size() > 16) {
                appendLogError(r, tr("Too many points in array. Maximum is 16."));
                return;
            }
            CTimeslotResult bars;
            bars.slotCount = values.size();
            bars.averages = values;
            bars.peaks = values;
            w->setData(bars);
            w->update();
        }
    } else if (r.kind & CScriptResult::ResultTable) {
        for (QTableWidget* w : matchingPanels<QTableWidget>(panelArea, r.target)) {
            const QList<double> values = valueList(r.values);
            w->clear();
            w->setColumnCount(2);
            w->setRowCount(values.size());
            for (int i = 0; i < values.size(); ++i) {
                w->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
                w->setItem(i, 1, new QTableWidgetItem(QString::number(values.at(i), 'g', 6)));
            }
            w->horizontalHeader()->setStretchLastSection(true);
        }
    } else if (r.kind & CScriptResult::ResultTextField) {
        for (QTextEdit* w : matchingPanels<QTextEdit>(panelArea, r.target)) {
            w->clear();
            w->setText(r.values);
        }
    }
}
