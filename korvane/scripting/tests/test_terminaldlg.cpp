// The script window: dispatch of records to panels, sinks and the output
// log, the editor's undo and font steps, runs, settings and project files.
#include "scripting/terminaldlg.h"

#include "scripting/cmeasscripting.h"
#include "scripting/cscriptextension.h"
#include "scripting/editwidget.h"
#include "scripting/scriptproject.h"
#include "scriptingtestsupport.h"

#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrace.h"
#include "foundation/ccolorrepository.h"
#include "foundation/settingsfile.h"
#include "foundation/uiprompter.h"
#include "plots/cwidgetiqtrace.h"

#include <gtest/gtest.h>

#include "testsupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QRegularExpression>
#include <QTextCursor>

#include <functional>
#include <QTextEdit>
#include <QDebug>

#include <memory>
#include <vector>
#include <utility>
#include <cstdio>
#include <chrono>
#include <thread>
#include <atomic>

#include <sys/stat.h>

using scripttest::TraceLines;

namespace {

QByteArray readProjectFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeProjectFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The small project of the round trip, as the writer lays it out.
const char kSmallProject[] =
    "<!DOCTYPE KVN-Scripting>\n"
    "<SCP>\n"
    " <Version Script=\"2\"/>\n"
    " <Script protect=\"1\">\n"
    "  <Main>var a = 1 &lt; 2 &amp;&amp; &quot;x&quot;;\n"
    "kvn.print('Grüße µW');</Main>\n"
    " </Script>\n"
    " <Settings>\n"
    "  <Window/>\n"
    " </Settings>\n"
    " <Panel>\n"
    "  <Entry Type=\"Numeric\" Ref=\"pwr\" Comm=\"Leistung µW\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/>\n"
    "  <Entry Type=\"Table\" Ref=\"t\" Comm=\"Table\" Rx=\"120\" Ry=\"20\" Rw=\"80\" Rh=\"120\"/>\n"
    " </Panel>\n"
    "</SCP>\n";

class TerminalDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("KVN_SCRIPT_FOLDER", dir.filePath(QStringLiteral("scripts")).toUtf8());
        TerminalDlg::resetHideWarningForTesting();
        win = std::make_unique<TerminalDlg>(nullptr, Qt::WindowFlags());
        win->resize(832, 560);
        // As opening the window does.
        win->ensureForm();
    }
    void TearDown() override
    {
        win.reset();
        qunsetenv("KVN_SCRIPT_FOLDER");
    }

    // Panels from a "Panel" element text.
    void layout(const QString& panelXml)
    {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(panelXml));
        win->w_edit->loadPanel(doc.documentElement());
        win->config_updated();
    }
    // The records as the script would queue them, then the window's drain.
    void deliver(const QList<CScriptResult>& records)
    {
        for (const CScriptResult& r : records)
            win->scriptThreadObject()->scriptExtension()->postResult(r);
        // A bounded batch per turn of the event loop, as in the program.
        win->meas_hasdata();
        QElapsedTimer clock;
        clock.start();
        while (win->scriptThreadObject()->hasResults() && clock.elapsed() < 60000)
            QCoreApplication::processEvents();
    }
    static CScriptResult record(int kind, const QString& target, const QString& values = QString(), double value = 0)
    {
        CScriptResult r(2.5);
        r.kind = kind;
        r.target = target;
        r.values = values;
        r.value = value;
        return r;
    }
    // The log's paragraphs, non-breaking blanks as "~".
    QStringList logParagraphs() const
    {
        QStringList out;
        for (QTextBlock b = win->te_output->document()->firstBlock(); b.isValid(); b = b.next())
            out << b.text().replace(QChar::Nbsp, QLatin1Char('~'));
        return out;
    }
    template <class W>
    W* panel(const QString& ref) const
    {
        for (W* w : win->panels()->findChildren<W*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->property("_P_REF_").toString() == ref)
                return w;
        return nullptr;
    }
    // Runs the event loop until the script has ended.
    // The run has ended and what it queued is shown: the window takes the
    // queue a batch per turn of the event loop, and with the sanitizers on a
    // loaded machine a batch can be a single record.
    bool waitIdle(int ms = 30000)
    {
        const auto busy = [this] { return win->isRunning() || win->scriptThreadObject()->hasResults(); };
        QElapsedTimer t;
        t.start();
        while (busy() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return !busy();
    }

    QTemporaryDir dir;
    TraceLines traces;
    ScriptedUiPrompter prompter;
    std::unique_ptr<TerminalDlg> win;
};

const char kDispatchLayout[] =
    "<Panel>"
    "<Entry Type=\"Numeric\" Ref=\"n\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/>"
    "<Entry Type=\"Numeric\" Ref=\"n\" Rx=\"120\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/>"
    "<Entry Type=\"Table\" Ref=\"t\" Rx=\"0\" Ry=\"100\" Rw=\"100\" Rh=\"100\"/>"
    "<Entry Type=\"Bar\" Ref=\"b\" Rx=\"120\" Ry=\"100\" Rw=\"200\" Rh=\"100\"/>"
    "<Entry Type=\"Text\" Ref=\"x\" Rx=\"340\" Ry=\"100\" Rw=\"100\" Rh=\"100\"/>"
    "<Entry Type=\"Trace\" Ref=\"tr\" Rx=\"0\" Ry=\"220\" Rw=\"200\" Rh=\"100\"/>"
    "<Entry Type=\"Graph\" Ref=\"g\" Rx=\"220\" Ry=\"220\" Rw=\"200\" Rh=\"100\"/>"
    "</Panel>";

} // namespace

TEST_F(TerminalDlgTest, FormAndAnswersToTheMainWindow)
{
    EXPECT_EQ(win->getName(), QStringLiteral("Script Based"));
    EXPECT_FALSE(win->getIcon().isNull());
    EXPECT_TRUE(win->canStart());
    EXPECT_TRUE(win->isMeasurement());
    EXPECT_FALSE(win->isDataSink());
    EXPECT_FALSE(win->hasSettingsPanel());
    EXPECT_FALSE(win->isRunning());
    EXPECT_EQ(win->lw_items->count(), 6);
    QStringList types;
    for (int i = 0; i < win->lw_items->count(); ++i)
        types << win->lw_items->item(i)->data(Qt::UserRole + 1).toString();
    EXPECT_EQ(types, (QStringList{"Numeric", "Bar", "Trace", "Graph", "Table", "Text"}));
    for (int i = 0; i < win->lw_items->count(); ++i)
        EXPECT_FALSE(win->lw_items->item(i)->icon().isNull()) << i;
    EXPECT_FALSE(win->pb_undo->isEnabled());
    EXPECT_FALSE(win->pb_redo->isEnabled());
    EXPECT_TRUE(win->l_file->text().isEmpty());
    EXPECT_EQ(win->scrollArea->widget(), win->panels());
    EXPECT_EQ(win->folder(), dir.filePath(QStringLiteral("scripts")));
    EXPECT_EQ(win->te_commands->font().pointSize(), 12);
    EXPECT_EQ(win->tab_panels->currentIndex(), 0);

    QStringList channels;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(win.get(), &TerminalDlg::datasink_configure, &scope, [&](const QString& c) { channels << c; });
    win->req_datasink_channels();
    EXPECT_EQ(channels, (QStringList{"Script:Ch1:1", "Script:Ch2:1", "Script:Ch3:1", "Script:Ch4:1", "Script:Ch5:1",
                                     "Script:Ch6:1", "Script:Ch7:1", "Script:Ch8:1"}));

    QStringList none;
    win->setDebugOptions(none);
    EXPECT_TRUE(win->scriptThreadObject()->scriptExtension()->acceptsAnyInstrument());
    win->cb_readonly->setChecked(true);
    EXPECT_FALSE(win->te_commands->isEnabled());
    win->cb_readonly->setChecked(false);
    EXPECT_TRUE(win->te_commands->isEnabled());
}

TEST_F(TerminalDlgTest, NumericTableBarsAndTextPanelsShowWhatIsSent)
{
    layout(QString::fromLatin1(kDispatchLayout));
    CScriptResult numeric = record(CScriptResult::ResultNumeric, QStringLiteral("n"), QString(), -12.5);
    numeric.unit = QStringLiteral("dBm");
    CScriptResult missing = record(CScriptResult::ResultNumeric, QStringLiteral("nope"));
    missing.line = 7;
    QStringList seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen << QStringLiteral("0.001");
    deliver({numeric, missing, record(CScriptResult::ResultTable, QStringLiteral("t"), QStringLiteral("1.5,,2")),
             record(CScriptResult::ResultBars, QStringLiteral("b"), QStringLiteral("0.001,0.01")),
             record(CScriptResult::ResultBars, QStringLiteral("b"), seventeen.join(QLatin1Char(','))),
             record(CScriptResult::ResultTextField, QStringLiteral("x"), QStringLiteral("a <b> text")),
             record(CScriptResult::ResultTrace, QString(), QStringLiteral("1,2"))});

    const QList<CWidgetBasicNumeric*> numerics =
        win->panels()->findChildren<CWidgetBasicNumeric*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(numerics.size(), 2);
    EXPECT_TRUE(numerics.at(0)->m_valid);
    EXPECT_EQ(numerics.at(0)->m_readings.unit, QStringLiteral("dBm"));
    EXPECT_TRUE(numerics.at(0)->valueText().contains(QStringLiteral("-12.5"))) << numerics.at(0)->valueText().toStdString();
    EXPECT_FALSE(numerics.at(1)->m_valid) << "only the first panel of a shared reference";

    auto* table = panel<QTableWidget>(QStringLiteral("t"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 3);
    const char* cells[3][2] = {{"1", "1.5"}, {"2", "0"}, {"3", "2"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(table->item(r, c)->text(), QLatin1String(cells[r][c])) << r << "," << c;

    auto* text = panel<QTextEdit>(QStringLiteral("x"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("a text")) << "rich text as the text edit detects it";

    const QString red = CColorRepository().getColor(12, true).name();
    const QStringList log = logParagraphs();
    EXPECT_EQ(log, (QStringList{QStringLiteral("Line 7: ~~2500 Numeric~target~panel~'nope'~not~found."),
                                QStringLiteral("Line -1: ~~2500 Too~many~points~in~array.~Maximum~is~16.")}));
    EXPECT_TRUE(win->te_output->toHtml().contains(red));
}

TEST_F(TerminalDlgTest, TracesAndTimeSeriesNeedData)
{
    layout(QString::fromLatin1(kDispatchLayout));
    deliver({record(CScriptResult::ResultTrace, QStringLiteral("tr"), QString()),
             record(CScriptResult::ResultTrace, QStringLiteral("tr"), QStringLiteral(",")),
             record(CScriptResult::ResultTimeSeries, QStringLiteral("g"), QString()),
             record(CScriptResult::ResultTimeSeries, QStringLiteral("g"), QStringLiteral("1,2,3,4"))});
    EXPECT_EQ(logParagraphs(), (QStringList{QStringLiteral("Line -1: ~~2500 No~data~in~array."),
                                            QStringLiteral("Line -1: ~~2500 No~data~in~array.")}));
    auto* graph = panel<CWidgetIQTrace>(QStringLiteral("g"));
    ASSERT_NE(graph, nullptr);
    graph->rebuildBins();
    EXPECT_EQ(graph->binCount(), 4);
}

TEST_F(TerminalDlgTest, ATableTakesAListOfAHundredThousandParts)
{
    layout(QString::fromLatin1(kDispatchLayout));
    QString values = QStringLiteral("0.5");
    values += QStringLiteral(",0.5").repeated(99999);
    deliver({record(CScriptResult::ResultTable, QStringLiteral("t"), values)});
    auto* table = panel<QTableWidget>(QStringLiteral("t"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 100000);
    EXPECT_EQ(table->item(99999, 0)->text(), QStringLiteral("100000"));
    EXPECT_EQ(table->item(99999, 1)->text(), QStringLiteral("0.5"));
}

TEST_F(TerminalDlgTest, SinkValuesGoOutOnTheirChannelWithTheScriptsTime)
{
    QList<std::tuple<QString, double, double>> sent;
    QObject::connect(win.get(), &TerminalDlg::datasink_send_data,
                     [&](const QString& c, double v, double t) { sent.append({c, v, t}); });
    CScriptResult three(4.25);
    three.kind = CScriptResult::ResultSinkValue;
    three.sinkChannel = 3;
    three.value = 0.5;
    CScriptResult nine = three;
    nine.sinkChannel = 9;
    deliver({three, nine});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(std::get<0>(sent.first()), QStringLiteral("Script:Ch3:1"));
    EXPECT_DOUBLE_EQ(std::get<1>(sent.first()), 0.5);
    EXPECT_DOUBLE_EQ(std::get<2>(sent.first()), 4.25);
    EXPECT_TRUE(logParagraphs().join(QString()).isEmpty());
}

// A run's start reaches the sinks as a measurement's does, once per run and
// before the run's first value, so the limit monitor dates its incidents
// from it and opens its file and server.
TEST_F(TerminalDlgTest, EachRunAnnouncesItsStartToTheSinksBeforeItsValues)
{
    QStringList events;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(win.get(), &TerminalDlg::datasink_init, &scope, [&] { events << QStringLiteral("init"); });
    QObject::connect(win.get(), &TerminalDlg::datasink_send_data, &scope,
                     [&](const QString& c, double v, double) { events << c + QLatin1Char('=') + QString::number(v); });
    win->te_commands->setPlainText(QStringLiteral("kvn.sendScalarToSink(7, 2);"));
    for (int run = 0; run < 2; ++run) {
        win->start();
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_EQ(events, (QStringList{"init", "Script:Ch2:1=7", "init", "Script:Ch2:1=7"}));
}

// The sinks close their files when the run ends: every value the script
// sent reaches them before the window says it has stopped, also when the
// thread's end overtakes a queue that the window takes over several turns
// of the event loop.
TEST_F(TerminalDlgTest, TheRunEndsAfterItsLastValueHasGoneToTheSinks)
{
    constexpr int kValues = 50;
    QStringList events;
    CMeasScripting* thread = win->scriptThreadObject();
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(win.get(), &TerminalDlg::datasink_send_data, &scope, [&](const QString&, double v, double) {
        // The first value is taken slowly, until the script has ended and
        // longer than a batch may take: the rest waits in the queue for the
        // next turns of the event loop.
        if (events.isEmpty()) {
            QElapsedTimer clock;
            clock.start();
            while ((!thread->isFinished() || clock.elapsed() <= TerminalDlg::kOutputBatchMs) && clock.elapsed() < 30000)
                QThread::msleep(5);
        }
        events << QString::number(v);
    });
    QObject::connect(win.get(), &BaseDlg::stopped, &scope, [&] { events << QStringLiteral("stopped"); });
    win->te_commands->setPlainText(
        QStringLiteral("for (var i = 0; i < %1; ++i) kvn.sendScalarToSink(i, 1);").arg(kValues));
    win->start();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(thread->isFinished());
    QStringList expected;
    for (int i = 0; i < kValues; ++i)
        expected << QString::number(i);
    expected << QStringLiteral("stopped");
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(win->isRunning());
}

TEST_F(TerminalDlgTest, LogLinesEscapeTheMessageAndAlignTheTime)
{
    CScriptResult r(1.5);
    r.text = QStringLiteral("a<b> & \"c\" 'd'  e_f\\g");
    EXPECT_EQ(TerminalDlg::logLine(r),
              QStringLiteral("<b></b>&nbsp;&nbsp;1500 a&lt;b&gt;&nbsp;&amp;&nbsp;&quot;c&quot;&nbsp;&apos;d&apos;"
                             "&nbsp;&nbsp;e&#95;f\\g"));
    deliver({r});
    EXPECT_EQ(logParagraphs(), (QStringList{QStringLiteral("~~1500 a<b>~&~\"c\"~'d'~~e_f\\g")}));

    EXPECT_EQ(TerminalDlg::timeField(1234.5678), QStringLiteral("1234567"));
    EXPECT_EQ(TerminalDlg::timeField(0.0), QStringLiteral("_____0"));
    CScriptResult negative(-1);
    negative.text = QStringLiteral("x");
    EXPECT_EQ(TerminalDlg::logLine(negative), QStringLiteral("<b></b>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; x"));

    CScriptResult api(0.25);
    api.text = QStringLiteral("Unknown device");
    api.error = true;
    EXPECT_EQ(TerminalDlg::logLine(api),
              QStringLiteral("<b><font color=\"%1\">Line -1: &nbsp;&nbsp;&nbsp;250 Unknown&nbsp;device</font></b>")
                  .arg(CColorRepository().getColor(12, true).name()));
    api.error = false;
    api.warning = true;
    EXPECT_TRUE(TerminalDlg::logLine(api).contains(CColorRepository().getColor(13, true).name()));
}

TEST_F(TerminalDlgTest, OutputLogKeepsTheNewestLinesAndSaysHowManyWent)
{
    QList<CScriptResult> burst;
    for (int i = 0; i < 2000; ++i) {
        CScriptResult r(i);
        r.text = QStringLiteral("line %1").arg(i);
        burst.append(r);
    }
    for (int round = 0; round < 6; ++round) {
        for (CScriptResult& r : burst)
            r.text = QStringLiteral("line %1").arg(round * 2000 + int(r.time) % 2000);
        deliver(burst);
    }
    const QStringList log = logParagraphs();
    ASSERT_EQ(log.size(), TerminalDlg::kOutputLogLines + 1);
    EXPECT_EQ(win->removedLogLines(), 2000);
    EXPECT_EQ(log.first(), QStringLiteral("2000 older output lines were removed."));
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral(" line~2000")));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" line~11999")));
}

namespace {

// The paragraphs from a block on, with their block and character formats.
QStringList formattedBlocks(const QTextDocument* doc, int from)
{
    QStringList out;
    for (QTextBlock b = doc->findBlockByNumber(from); b.isValid(); b = b.next()) {
        QString d;
        QDebug(&d) << b.text() << b.blockFormat().properties() << b.charFormat().properties();
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            QDebug(&d) << it.fragment().text() << it.fragment().charFormat().properties();
        out << d;
    }
    return out;
}

void expectSameBlocks(const QStringList& shown, const QStringList& expected)
{
    ASSERT_EQ(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown.at(i), expected.at(i)) << "paragraph " << i;
}

} // namespace

// Lines reach the log a batch at a time; the log holds what one
// QTextEdit::append per line would have made, in text and formats, also
// after old lines went and the notice stands at the top.
TEST_F(TerminalDlgTest, BatchedLogLinesAreTheParagraphsOfOneAppendEach)
{
    QList<CScriptResult> records;
    const QString messages[] = {QStringLiteral("a<b>  & \"c\" 'd' e_f\\g"), QStringLiteral("tab\there"),
                                QStringLiteral("two\nlines\r\n  end "), QStringLiteral("para\u2029graph"),
                                QStringLiteral("Grüße µW"), QStringLiteral("<b>not bold</b>")};
    for (int i = 0; i < 3 * TerminalDlg::kLogChunkLines + 5; ++i) {
        CScriptResult r(i % 7 == 6 ? -1.0 : i * 0.25);
        r.text = messages[i % 6] + QString::number(i);
        r.error = i % 5 == 1;
        r.warning = i % 5 == 2;
        r.line = i;
        records.append(r);
    }
    // A numeric record without its panel writes its error line in between.
    records.insert(7, record(CScriptResult::ResultNumeric, QStringLiteral("nope")));

    const auto appendedOneByOne = [&](const QTextDocument* before, int viewPosition) {
        QTextEdit reference;
        reference.setReadOnly(true);
        reference.setDocument(before->clone(&reference));
        QTextCursor view(reference.document());
        view.setPosition(viewPosition);
        reference.setTextCursor(view);
        for (const CScriptResult& r : qAsConst(records)) {
            if (!r.text.isEmpty())
                reference.append(TerminalDlg::logLine(r));
            if (r.kind & CScriptResult::ResultNumeric) {
                CScriptResult e(r.time);
                e.text = QStringLiteral("Numeric target panel '%1' not found.").arg(r.target);
                e.error = true;
                e.line = r.line;
                reference.append(TerminalDlg::logLine(e));
            }
        }
        // An empty log has a block that the first line fills.
        return formattedBlocks(reference.document(), before->isEmpty() ? 0 : before->blockCount());
    };

    QTextDocument* log = win->te_output->document();
    std::unique_ptr<QTextDocument> before(log->clone());
    QStringList expected = appendedOneByOne(before.get(), win->te_output->textCursor().position());
    // A paragraph separator in a message starts a paragraph of its own.
    ASSERT_GT(expected.size(), records.size());
    deliver(records);
    expectSameBlocks(formattedBlocks(log, 0), expected);

    // The log at its cap and beyond: the notice of removed lines on top.
    QList<CScriptResult> filler;
    for (int i = 0; i < 2000; ++i) {
        CScriptResult r(i);
        r.text = QStringLiteral("filler");
        filler.append(r);
    }
    for (int round = 0; round < TerminalDlg::kOutputLogLines / 2000; ++round)
        deliver(filler);
    ASSERT_GT(win->removedLogLines(), 0);
    before.reset(log->clone());
    expected = appendedOneByOne(before.get(), win->te_output->textCursor().position());
    deliver(records);
    expectSameBlocks(formattedBlocks(log, log->blockCount() - expected.size()), expected);
}

// A script that prints as fast as it can: the window keeps handling its
// events and shows the output as it comes, Stop ends the script, what was
// queued is all shown, and the log stays within its cap.
TEST_F(TerminalDlgTest, PrintingLoopLeavesTheWindowResponsiveAndStopEndsIt)
{
    win->show();
    win->te_commands->setPlainText(QStringLiteral("var n = 0; while (true) { kvn.print('line ' + n); ++n; }"));
    // Lines shown so far, those removed from the top included.
    const auto shownLines = [this] { return win->removedLogLines() + win->te_output->document()->blockCount(); };
    // The watchdog: a timer of the GUI thread, and a thread that stops the
    // script should the GUI thread stop turning (the test then fails
    // instead of hanging).
    QElapsedTimer sinceTick;
    sinceTick.start();
    std::atomic<qint64> lastTick{0};
    qint64 longestGapMs = 0;
    bool running = false;
    std::vector<qint64> shownAtTick;   // while the script runs
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = sinceTick.elapsed();
        longestGapMs = std::max(longestGapMs, now - lastTick.load());
        lastTick = now;
        if (running)
            shownAtTick.push_back(shownLines());
    });
    tick.start(20);
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    CMeasScripting* thread = win->scriptThreadObject();
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (sinceTick.elapsed() - lastTick.load() > 20000) {
                rescued = true;
                thread->abortScript();
            }
        }
    });

    win->start();
    ASSERT_TRUE(win->isRunning());
    running = true;
    // Ticks of the timer while the script prints, however slowly a loaded
    // machine turns the event loop; a frozen window never gets there.
    constexpr int kTicks = 20;
    QElapsedTimer clock;
    clock.start();
    while (shownAtTick.size() < size_t(kTicks) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    running = false;
    const qint64 runMs = clock.elapsed();
    win->stop();
    clock.restart();
    // The run's own end; what it queued is taken below. A stop that the
    // loop did not see would never end; a loaded machine with the
    // sanitizers took 14 s.
    while (win->isRunning() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const bool ended = !win->isRunning();
    const qint64 stopMs = clock.elapsed();
    // What was queued at the end (up to a full queue) is shown over the next
    // turns of the loop; with the sanitizers on a loaded machine that took
    // up to 12 s.
    clock.restart();
    while (win->scriptThreadObject()->hasResults() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 drainMs = clock.elapsed();
    done = true;
    watchdog.join();
    // Between ticks the log grew: output is shown as it comes, not held
    // back until the timer is done.
    int growing = 0;
    for (size_t i = 1; i < shownAtTick.size(); ++i)
        growing += shownAtTick[i] > shownAtTick[i - 1] ? 1 : 0;
    std::printf("[ printing ] %d ticks in %lld ms, the log grew between %d, longest gap %lld ms, %d log lines, "
                "%lld removed, stopped in %lld ms, rest shown in %lld ms\n",
                int(shownAtTick.size()), static_cast<long long>(runMs), growing, static_cast<long long>(longestGapMs),
                win->te_output->document()->blockCount(), static_cast<long long>(win->removedLogLines()),
                static_cast<long long>(stopMs), static_cast<long long>(drainMs));
    ASSERT_FALSE(rescued) << "the GUI thread stood still";
    ASSERT_TRUE(ended);
    EXPECT_EQ(shownAtTick.size(), size_t(kTicks));
    EXPECT_GE(growing, (kTicks - 1) / 2);
    // Generous bounds for a loaded machine.
    EXPECT_LT(longestGapMs, 3000);
    EXPECT_LT(stopMs, 30000);
    EXPECT_FALSE(win->scriptThreadObject()->hasResults()) << "everything queued is shown";
    const QStringList log = logParagraphs();
    EXPECT_LE(log.size(), TerminalDlg::kOutputLogLines + 1);
    EXPECT_TRUE(log.last().contains(QStringLiteral("line~"))) << log.last().toStdString();
    // Lines are numbered from 0: the newest tells how many were printed.
    const qint64 printed = log.last().section(QLatin1Char('~'), -1).toLongLong() + 1;
    EXPECT_EQ(printed, win->removedLogLines() + log.size() - (win->removedLogLines() > 0 ? 1 : 0))
        << "no line lost or doubled";
}

TEST_F(TerminalDlgTest, ErrorLinesOfARunNameTheirScriptLine)
{
    win->te_commands->setPlainText(QStringLiteral("kvn.print('fine');\n"
                                                  "\n"
                                                  "kvn.sendScalarToNumericField(1, 'nope');\n"
                                                  "kvn.sendScalarToSink(1, 9);\n"));
    win->start();
    ASSERT_TRUE(waitIdle());
    const QStringList log = logParagraphs();
    ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.at(1).startsWith(QStringLiteral("Line 3: "))) << log.at(1).toStdString();
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral("Numeric~target~panel~'nope'~not~found.")));
    EXPECT_TRUE(log.at(2).startsWith(QStringLiteral("Line 4: "))) << log.at(2).toStdString();
}

TEST_F(TerminalDlgTest, SeventyEditsAllowSixtyFiveUndos)
{
    for (int i = 1; i <= 70; ++i)
        win->te_commands->setPlainText(QStringLiteral("edit %1").arg(i));
    EXPECT_TRUE(win->pb_undo->isEnabled());
    int undos = 0;
    while (win->pb_undo->isEnabled() && undos < 100) {
        win->slot_undo();
        ++undos;
    }
    EXPECT_EQ(undos, 65);
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("edit 5"));
    EXPECT_TRUE(win->pb_redo->isEnabled());
    win->slot_redo();
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("edit 6"));
    // An edit after an undo forgets the redo texts.
    win->te_commands->setPlainText(QStringLiteral("new"));
    EXPECT_FALSE(win->pb_redo->isEnabled());
    EXPECT_TRUE(win->redoTexts().isEmpty());
}

TEST_F(TerminalDlgTest, FontStepsStayBetweenEightAndFortyEight)
{
    for (int i = 0; i < 10; ++i)
        win->font_minus();
    EXPECT_EQ(win->te_commands->font().pointSize(), 8);
    for (int i = 0; i < 50; ++i)
        win->font_plus();
    EXPECT_EQ(win->te_commands->font().pointSize(), 48);
    QSettings s(dir.filePath(QStringLiteral("font.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Script/script.editfont"), 60);
    win->readSettings(&s);
    EXPECT_EQ(win->te_commands->font().pointSize(), 60);
    win->font_plus();
    EXPECT_EQ(win->te_commands->font().pointSize(), 60);
    s.setValue(QStringLiteral("Script/script.editfont"), -5);
    win->readSettings(&s);
    EXPECT_GE(win->te_commands->font().pointSize(), 1);
}

TEST_F(TerminalDlgTest, RunRefusesRestartAndSensorChangeAndWarnsOnceWhenHidden)
{
    layout(QStringLiteral("<Panel><Entry Type=\"Numeric\" Ref=\"n\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/></Panel>"));
    win->show();
    win->te_commands->setPlainText(QStringLiteral("kvn.sendScalarToNumericField(1.5, 'n', 'W');\n"
                                                  "kvn.sendScalarToSink(2, 1);\n"
                                                  "kvn.print('running');\n"
                                                  "while (true) kvn.sleep(5);\n"));
    QSignalSpy stopped(win.get(), &BaseDlg::stopped);
    win->start();
    EXPECT_TRUE(win->isRunning());
    EXPECT_FALSE(win->pb_load->isEnabled());
    QElapsedTimer t;
    t.start();
    while (!logParagraphs().join(QString()).contains(QStringLiteral("running")) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    CMeasScripting* thread = win->scriptThreadObject();
    win->start();   // nothing happens
    EXPECT_TRUE(thread->isRunning());
    traces.clear();
    EXPECT_FALSE(win->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_TRUE(traces.take(Tracer::Error).contains(QStringLiteral("Sensor change not allowed because measurement is running.")));
    win->slot_load(dir.filePath(QStringLiteral("nothing.scp")));
    EXPECT_TRUE(win->project().isEmpty());

    win->hide();
    win->show();
    win->hide();
    int warnings = 0;
    for (const auto& a : prompter.asked)
        if (a.kind == QLatin1String("message") && a.title == QLatin1String("Korvane") &&
            a.text.startsWith(QStringLiteral("Sensors may still be connected while script is running!\n")))
            ++warnings;
    EXPECT_EQ(warnings, 1);

    // A script told to stop is ending: hiding its window then (as the exit
    // does) warns of nothing, even where the warning was not shown yet.
    win->show();
    TerminalDlg::resetHideWarningForTesting();
    prompter.asked.clear();
    win->stop();
    win->hide();
    EXPECT_TRUE(prompter.asked.isEmpty());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(win->pb_load->isEnabled());
    EXPECT_TRUE(win->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    auto* numeric = panel<CWidgetBasicNumeric>(QStringLiteral("n"));
    ASSERT_NE(numeric, nullptr);
    EXPECT_TRUE(numeric->m_valid);
    EXPECT_EQ(numeric->unitText(), QStringLiteral("W"));
}

TEST_F(TerminalDlgTest, DestructionAbortsARunningScript)
{
    win->te_commands->setPlainText(QStringLiteral("while (true) { }"));
    win->start();
    QThread::msleep(20);
    QElapsedTimer t;
    t.start();
    win.reset();
    EXPECT_LT(t.elapsed(), 20000);
}

// ------------------------------------------------------------ project files

TEST_F(TerminalDlgTest, SavedProjectHasTheExactLayoutAndLoadsBack)
{
    const QString path = dir.filePath(QStringLiteral("small.scp"));
    ASSERT_TRUE(writeProjectFile(path, kSmallProject));
    win->slot_load(path);
    EXPECT_TRUE(win->cb_readonly->isChecked());
    EXPECT_FALSE(win->te_commands->isEnabled());
    EXPECT_EQ(win->te_commands->toPlainText(),
              QStringLiteral("var a = 1 < 2 && \"x\";\nkvn.print('Grüße µW');"));
    ASSERT_EQ(win->w_edit->panelEntries().size(), 2);
    EXPECT_EQ(win->w_edit->panelEntries().at(0)->comment, QStringLiteral("Leistung µW"));
    EXPECT_EQ(win->panels()->size(), QSize(204, 144)) << "the panels were built";

    const QString copy = dir.filePath(QStringLiteral("copy.scp"));
    ASSERT_TRUE(win->saveProjectTo(copy));
    EXPECT_EQ(readProjectFile(copy), QByteArray(kSmallProject));
    EXPECT_TRUE(traces.take(Tracer::Info).contains(QStringLiteral("Saving script project to file '%1'").arg(copy)));
}

// Writes the small project when KVN_SCRIPT_PROJECT_OUT names a file: the
// round trip runs it in a process of its own.
TEST_F(TerminalDlgTest, WritesTheSmallProjectForAnotherProcess)
{
    const QString out = qEnvironmentVariable("KVN_SCRIPT_PROJECT_OUT");
    const QString in = dir.filePath(QStringLiteral("in.scp"));
    ASSERT_TRUE(writeProjectFile(in, kSmallProject));
    win->slot_load(in);
    ASSERT_TRUE(win->saveProjectTo(out.isEmpty() ? dir.filePath(QStringLiteral("out.scp")) : out));
}

TEST_F(TerminalDlgTest, TwoProcessesWriteByteIdenticalFiles)
{
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        const QString out = dir.filePath(QStringLiteral("process%1.scp").arg(i));
        QProcess p;
        QProcessEnvironment env = kvntest::childTestEnvironment();
        env.insert(QStringLiteral("KVN_SCRIPT_PROJECT_OUT"), out);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TerminalDlgTest.WritesTheSmallProjectForAnotherProcess")});
        ASSERT_TRUE(kvntest::waitForExit(p, 120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
        files << out;
    }
    EXPECT_EQ(readProjectFile(files.at(0)), QByteArray(kSmallProject));
    EXPECT_EQ(readProjectFile(files.at(1)), QByteArray(kSmallProject));
}

TEST_F(TerminalDlgTest, BadProjectsAreReportedAndChangeNothingOrLoadAsTheyCan)
{
    win->te_commands->setPlainText(QStringLiteral("keep"));
    const QString bad = dir.filePath(QStringLiteral("bad.scp"));
    ASSERT_TRUE(writeProjectFile(bad, "<SCP><Script>"));
    traces.clear();
    win->slot_load(bad);
    const QStringList errors = traces.take(Tracer::Error);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0), QStringLiteral("Invalid content in script project file."));
    EXPECT_TRUE(errors.at(1).startsWith(QStringLiteral("Line 1:"))) << errors.at(1).toStdString();
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("keep"));

    const QString old = dir.filePath(QStringLiteral("old.scp"));
    ASSERT_TRUE(writeProjectFile(old, "<SCP><Version Script=\"1\"/><Script><Main>old</Main></Script></SCP>"));
    prompter.buttonAnswers = {QMessageBox::Discard};
    win->slot_load(old);
    EXPECT_EQ(traces.take(Tracer::Error),
              QStringList{QStringLiteral("The script you are trying to load is not compatible with this software version.")});
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("old"));

    // A well-formed document of another kind is refused like a malformed one.
    const QString other = dir.filePath(QStringLiteral("other.scp"));
    ASSERT_TRUE(writeProjectFile(other, "<Other><Script protect=\"1\"><Main>x</Main></Script></Other>"));
    win->cb_readonly->setChecked(true);
    win->slot_load(other);
    EXPECT_EQ(traces.take(Tracer::Error),
              (QStringList{QStringLiteral("Invalid content in script project file."),
                           QStringLiteral("The document is <Other>, no script project.")}));
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("old"));
    EXPECT_TRUE(win->cb_readonly->isChecked());
}

TEST_F(TerminalDlgTest, SizeLimitsAndPlainScripts)
{
    const QString plain = dir.filePath(QStringLiteral("SCRIPT.TXT"));
    ASSERT_TRUE(writeProjectFile(plain, "kvn.print('ä');\r\nkvn.print(2);\r\n"));
    win->slot_load(plain);
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("kvn.print('ä');\nkvn.print(2);\n"));

    win->te_commands->setPlainText(QStringLiteral("keep"));
    const QString bigPlain = dir.filePath(QStringLiteral("big.txt"));
    ASSERT_TRUE(writeProjectFile(bigPlain, QByteArray(10241, 'x')));
    traces.clear();
    win->slot_load(bigPlain);
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("keep"));
    EXPECT_EQ(traces.take(Tracer::Error),
              QStringList{QStringLiteral("The file '%1' is larger than 10240 bytes and was not loaded.").arg(bigPlain)});
    ASSERT_TRUE(writeProjectFile(bigPlain, QByteArray(10240, 'x')));
    prompter.buttonAnswers = {QMessageBox::Discard};
    win->slot_load(bigPlain);
    EXPECT_EQ(win->te_commands->toPlainText().size(), 10240);
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());

    win->te_commands->setPlainText(QStringLiteral("keep"));
    QByteArray project(kSmallProject);
    project.append(QByteArray(int(scriptproject::kMaxProjectBytes) + 1 - project.size(), ' '));
    const QString bigProject = dir.filePath(QStringLiteral("big.scp"));
    ASSERT_TRUE(writeProjectFile(bigProject, project));
    traces.clear();
    win->slot_load(bigProject);
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("keep"));
    EXPECT_EQ(traces.take(Tracer::Error), QStringList{QStringLiteral("The file '%1' is larger than %2 bytes and was "
                                                                     "not loaded.")
                                                          .arg(bigProject)
                                                          .arg(scriptproject::kMaxProjectBytes)});
    project.chop(1);
    ASSERT_TRUE(writeProjectFile(bigProject, project));
    prompter.buttonAnswers = {QMessageBox::Discard};
    win->slot_load(bigProject);
    EXPECT_TRUE(win->te_commands->toPlainText().startsWith(QStringLiteral("var a")));

    // What is written must load again: a script above the limit is not saved.
    const QString small = dir.filePath(QStringLiteral("small.scp"));
    ASSERT_TRUE(writeProjectFile(small, kSmallProject));
    win->te_commands->setPlainText(QString(int(scriptproject::kMaxProjectBytes), QLatin1Char('x')));
    traces.clear();
    EXPECT_FALSE(win->saveProjectTo(small));
    EXPECT_EQ(traces.take(Tracer::Error),
              QStringList{QStringLiteral("The script project is larger than %2 bytes and was not saved to '%1'.")
                              .arg(small)
                              .arg(scriptproject::kMaxProjectBytes)});
    EXPECT_EQ(readProjectFile(small), QByteArray(kSmallProject));
}

// Typed work is never replaced without a question: opening a project (the
// same one too), the reset folder's open and settings read anew ask before
// the project is replaced. Cancel keeps the text and its undo, Discard
// opens, Save writes the project and then opens.
TEST_F(TerminalDlgTest, UnsavedChangesAreReplacedOnlyAfterAQuestion)
{
    const QString saved = dir.filePath(QStringLiteral("saved.scp"));
    const QString other = dir.filePath(QStringLiteral("other.scp"));
    win->te_commands->setPlainText(QStringLiteral("other text"));
    ASSERT_TRUE(win->saveProjectTo(other));
    win->te_commands->setPlainText(QStringLiteral("first"));
    prompter.fileAnswers = QStringList{saved};
    win->slot_saveas();
    ASSERT_EQ(win->project(), saved);
    EXPECT_FALSE(win->hasUnsavedChanges());

    // Nothing typed since the save: no question.
    prompter.asked.clear();
    prompter.fileAnswers = QStringList{saved};
    win->slot_load();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked.at(0).kind, QStringLiteral("open"));

    win->te_commands->setFocus();
    win->te_commands->moveCursor(QTextCursor::End);
    QTest::keyClicks(win->te_commands, QStringLiteral(" typed"));
    const QString typed = QStringLiteral("first typed");
    ASSERT_EQ(win->te_commands->toPlainText(), typed);
    ASSERT_TRUE(win->hasUnsavedChanges());
    const QStringList undo = win->undoTexts();
    ASSERT_FALSE(undo.isEmpty());

    const struct {
        const char* road;
        std::function<void()> act;
    } roads[] = {
        {"Open", [&] { win->slot_load(); }},
        {"Open the same file", [&] { win->slot_load(saved); }},
        {"reset folder", [&] { win->slot_resetload(); }},
        {"settings read anew", [&] {
             SettingsFile empty;
             win->readSettings(&empty.settings());
         }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        prompter.asked.clear();
        prompter.fileAnswers = QStringList{other};
        prompter.buttonAnswers = {QMessageBox::Cancel};
        r.act();
        ASSERT_FALSE(prompter.asked.isEmpty());
        EXPECT_EQ(prompter.asked.last().kind, QStringLiteral("message"));
        EXPECT_EQ(prompter.asked.last().title, QStringLiteral("Script Based"));
        EXPECT_EQ(prompter.asked.last().text,
                  QStringLiteral("The script has unsaved changes.\nDo you want to save them first?"));
        EXPECT_EQ(win->te_commands->toPlainText(), typed);
        EXPECT_EQ(win->undoTexts(), undo);
        EXPECT_TRUE(win->pb_undo->isEnabled());
        EXPECT_EQ(win->project(), saved);
    }

    // Discard: the other project, the typed text gone with its undo.
    prompter.asked.clear();
    prompter.fileAnswers = QStringList{other};
    prompter.buttonAnswers = {QMessageBox::Discard};
    win->slot_load();
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked.at(1).kind, QStringLiteral("message"));
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("other text"));
    EXPECT_TRUE(win->undoTexts().isEmpty());
    EXPECT_TRUE(readProjectFile(saved).contains("<Main>first</Main>"));
    EXPECT_FALSE(win->hasUnsavedChanges());

    // Save: the open project takes the typed text, then the next one opens.
    win->te_commands->moveCursor(QTextCursor::End);
    QTest::keyClicks(win->te_commands, QStringLiteral(" more"));
    prompter.asked.clear();
    prompter.fileAnswers = QStringList{saved};
    prompter.buttonAnswers = {QMessageBox::Save};
    win->slot_load();
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked.at(1).kind, QStringLiteral("message"));
    EXPECT_TRUE(readProjectFile(other).contains("<Main>other text more</Main>"));
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(win->project(), saved);

    // A plain script is saved only under a new name: with that dialog
    // cancelled, nothing is written and nothing opens.
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(writeProjectFile(plain, "plain text"));
    prompter.fileAnswers = QStringList{plain};
    win->slot_load();
    ASSERT_EQ(win->project(), plain);
    win->te_commands->moveCursor(QTextCursor::End);
    QTest::keyClicks(win->te_commands, QStringLiteral(" kept"));
    const QString kept = win->te_commands->toPlainText();
    prompter.asked.clear();
    prompter.buttonAnswers = {QMessageBox::Save};
    prompter.fileAnswers.clear();
    win->slot_load(other);
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked.at(1).kind, QStringLiteral("save"));
    EXPECT_EQ(win->te_commands->toPlainText(), kept);
    EXPECT_EQ(readProjectFile(plain), QByteArray("plain text"));
}

namespace {

// A line typed at the end of the script, with the keys a user presses.
void typeLine(QPlainTextEdit* editor, const QString& line)
{
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, line);
}

void press(QAbstractButton* button)
{
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList kindsAsked(const ScriptedUiPrompter& prompter)
{
    QStringList kinds;
    for (const ScriptedUiPrompter::Asked& a : prompter.asked)
        kinds << a.kind;
    return kinds;
}

const char kFirstLine[] = "kvn.print(1);";
const char kTypedLine[] = "kvn.print('typed');";

} // namespace

// A Save answered to Open writes the typed line; what opens is the file as
// that save left it. Opening the same project again shows the line, saved,
// with no undo to a text that is no longer on disk, and the next Save
// writes it again. Whether the project had a name or the save asked for one
// (and was given the file being opened).
TEST_F(TerminalDlgTest, ASaveAnsweredToOpenShowsTheFileAsTheSaveLeftIt)
{
    const QString proj = dir.filePath(QStringLiteral("proj1.scp"));
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "the project open" : "no project yet, the save named the file being opened");
        win = std::make_unique<TerminalDlg>(nullptr, Qt::WindowFlags());
        win->resize(832, 560);
        win->show();
        win->te_commands->setPlainText(QLatin1String(kFirstLine));
        if (named) {
            prompter.fileAnswers = QStringList{proj};
            press(win->pb_saveas);
            ASSERT_EQ(win->project(), proj);
        } else {
            ASSERT_TRUE(win->saveProjectTo(proj));
        }
        typeLine(win->te_commands, QLatin1String(kTypedLine));
        const QString typed = QLatin1String(kFirstLine) + QLatin1Char('\n') + QLatin1String(kTypedLine);
        ASSERT_EQ(win->te_commands->toPlainText(), typed);
        ASSERT_TRUE(win->hasUnsavedChanges());

        prompter.asked.clear();
        prompter.fileAnswers = named ? QStringList{proj} : QStringList{proj, proj};
        prompter.buttonAnswers = {QMessageBox::Save};
        press(win->pb_load);
        const QStringList expected = named ? QStringList{"open", "message"} : QStringList{"open", "message", "save"};
        EXPECT_EQ(kindsAsked(prompter), expected);
        const QByteArray saved = readProjectFile(proj);
        EXPECT_TRUE(saved.contains(QStringLiteral("<Main>%1</Main>").arg(typed).toUtf8())) << saved.toStdString();
        EXPECT_EQ(win->te_commands->toPlainText(), typed);
        EXPECT_EQ(win->project(), proj);
        EXPECT_FALSE(win->hasUnsavedChanges());
        EXPECT_TRUE(win->undoTexts().isEmpty());
        EXPECT_FALSE(win->pb_undo->isEnabled());

        prompter.asked.clear();
        press(win->pb_save);
        EXPECT_TRUE(prompter.asked.isEmpty());
        EXPECT_EQ(readProjectFile(proj), saved);
    }
}

// What the working copy brings back after an exit (which asks nothing: the
// working copy keeps the script) counts as saved only where the project
// file holds it as well. Unsaved text is asked about by Open, the reset
// folder and settings read anew, whether the window was opened after the
// restart or not; saved text opens without a question.
TEST_F(TerminalDlgTest, TextTheWorkingCopyBringsBackIsUnsavedUnlessTheProjectFileHoldsIt)
{
    const QString ini = dir.filePath(QStringLiteral("config/Korvane.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    const QString proj = dir.filePath(QStringLiteral("proj1.scp"));
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    const QString other = dir.filePath(QStringLiteral("other.scp"));
    const auto open = [&](TerminalDlg& w, const QString& file) {
        prompter.fileAnswers = QStringList{file};
        press(w.pb_load);
    };
    const struct {
        const char* label;
        std::function<void(TerminalDlg&)> session;
        bool unsaved;
    } cases[] = {
        {"a line typed after the project was opened",
         [&](TerminalDlg& w) {
             open(w, proj);
             typeLine(w.te_commands, QLatin1String(kTypedLine));
         },
         true},
        {"the project opened, nothing typed", [&](TerminalDlg& w) { open(w, proj); }, false},
        {"a line typed, no project named",
         [&](TerminalDlg& w) { typeLine(w.te_commands, QLatin1String(kTypedLine)); }, true},
        {"nothing typed, no project named", [](TerminalDlg&) {}, false},
        {"the project opened, its file gone since",
         [&](TerminalDlg& w) {
             open(w, proj);
             QFile::remove(proj);
         },
         true},
        {"a plain script opened, nothing typed", [&](TerminalDlg& w) { open(w, plain); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(ini);
        QFile::remove(QFileInfo(ini).absolutePath() + QStringLiteral("/Korvane.scp"));
        ASSERT_TRUE(writeProjectFile(proj, QByteArray("<SCP><Script><Main>") + kFirstLine + "</Main></Script></SCP>"));
        ASSERT_TRUE(writeProjectFile(plain, kFirstLine));
        ASSERT_TRUE(writeProjectFile(other, "<SCP><Script><Main>other</Main></Script></SCP>"));
        QString left;
        {
            TerminalDlg first(nullptr, Qt::WindowFlags());
            first.show();
            c.session(first);
            left = first.te_commands->toPlainText();
            prompter.asked.clear();
            QSettings s(ini, QSettings::IniFormat);
            first.writeSettings(&s);
            EXPECT_TRUE(prompter.asked.isEmpty()) << "the exit asks nothing";
        }
        for (const bool opened : {true, false}) {
            SCOPED_TRACE(opened ? "opened after the restart" : "never opened");
            TerminalDlg next(nullptr, Qt::WindowFlags());
            {
                QSettings s(ini, QSettings::IniFormat);
                next.readSettings(&s);
            }
            EXPECT_EQ(next.hasUnsavedChanges(), c.unsaved);
            const auto asked = [&](const std::function<void()>& road) {
                prompter.asked.clear();
                prompter.buttonAnswers = {QMessageBox::Cancel};
                road();
                prompter.buttonAnswers.clear();
                prompter.fileAnswers.clear();
                return kindsAsked(prompter).contains(QStringLiteral("message"));
            };
            if (opened) {
                next.show();
                EXPECT_EQ(next.te_commands->toPlainText(), left);
                EXPECT_EQ(next.hasUnsavedChanges(), c.unsaved);
                EXPECT_EQ(asked([&] { open(next, other); }), c.unsaved);
                if (c.unsaved) {
                    EXPECT_TRUE(asked([&] {
                        prompter.fileAnswers = QStringList{other};
                        press(next.pb_resetfolder);
                    }));
                    EXPECT_EQ(next.te_commands->toPlainText(), left);
                } else {
                    EXPECT_EQ(next.te_commands->toPlainText(), QStringLiteral("other"));
                }
            } else {
                SettingsFile empty;
                EXPECT_EQ(asked([&] { next.readSettings(&empty.settings()); }), c.unsaved);
                EXPECT_FALSE(next.hasForm());
            }
        }
    }
}

TEST_F(TerminalDlgTest, SaveAsksForANameUnlessAProjectIsOpenAndNeverOverwritesAPlainScript)
{
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(writeProjectFile(plain, "kvn.print(1);\n"));
    prompter.fileAnswers = QStringList{plain};
    win->slot_load();
    EXPECT_EQ(win->project(), plain);
    EXPECT_EQ(win->l_file->text(), QStringLiteral("plain.txt"));
    EXPECT_EQ(win->l_file->toolTip(), plain);
    EXPECT_EQ(win->folder(), dir.path());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked.at(0).title, QStringLiteral("Open Script Project"));
    EXPECT_EQ(prompter.asked.at(0).text, QStringLiteral("Script Project Files (*.scp);;Plain Script Files (*.txt)"));

    // Save after a plain script: a dialog, and the plain file stays as it was.
    const QString saved = dir.filePath(QStringLiteral("saved.scp"));
    prompter.fileAnswers = QStringList{saved};
    win->slot_save();
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked.at(1).kind, QStringLiteral("save"));
    EXPECT_EQ(prompter.asked.at(1).title, QStringLiteral("Save Script Project"));
    EXPECT_EQ(prompter.asked.at(1).text, QStringLiteral("Script Project Files (*.scp)"));
    EXPECT_EQ(readProjectFile(plain), QByteArray("kvn.print(1);\n"));
    EXPECT_TRUE(readProjectFile(saved).startsWith("<!DOCTYPE KVN-Scripting>\n"));
    EXPECT_EQ(win->project(), saved);

    // With a project, Save writes without asking.
    win->te_commands->setPlainText(QStringLiteral("changed"));
    win->slot_save();
    EXPECT_EQ(prompter.asked.size(), 2);
    EXPECT_TRUE(readProjectFile(saved).contains("<Main>changed</Main>"));
    // A cancelled Save As writes nothing.
    win->slot_saveas();
    EXPECT_EQ(prompter.asked.size(), 3);
    EXPECT_EQ(win->project(), saved);
}

// The names the open dialog lists in a folder with its first filter.
QStringList listedByOpen(const QString& folder, const QString& filters)
{
    const QString first = filters.section(QLatin1String(";;"), 0, 0);
    const QString patterns = first.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    return QDir(folder).entryList(patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts), QDir::Files);
}

TEST_F(TerminalDlgTest, AProjectSavedUnderABareNameIsListedByOpen)
{
    win->te_commands->setPlainText(QStringLiteral("kvn.print(1);"));
    const QString bare = dir.filePath(QStringLiteral("fetchloop"));
    const QString project = bare + QStringLiteral(".scp");
    prompter.fileAnswers = QStringList{bare};
    win->slot_saveas();
    EXPECT_FALSE(QFileInfo::exists(bare));
    EXPECT_TRUE(readProjectFile(project).contains("<Main>kvn.print(1);</Main>"));
    EXPECT_EQ(win->project(), project);
    EXPECT_EQ(win->l_file->text(), QStringLiteral("fetchloop.scp"));

    // Open lists it under the filter that Save named (the emptied editor
    // dropped on the way).
    win->te_commands->clear();
    prompter.fileAnswers = QStringList{project};
    prompter.buttonAnswers = {QMessageBox::Discard};
    win->slot_load();
    ASSERT_EQ(prompter.asked.size(), 3);
    EXPECT_EQ(prompter.asked.at(1).text.section(QLatin1String(";;"), 0, 0), prompter.asked.at(0).text);
    EXPECT_EQ(listedByOpen(dir.path(), prompter.asked.at(1).text), QStringList{QStringLiteral("fetchloop.scp")});
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("kvn.print(1);"));

    // The dialog asked about "fetchloop"; replacing "fetchloop.scp" is asked
    // here. No keeps the file, yes replaces it. Another suffix is kept.
    win->te_commands->setPlainText(QStringLiteral("second"));
    prompter.fileAnswers = QStringList{bare, bare};
    prompter.buttonAnswers = {QMessageBox::No, QMessageBox::Yes};
    win->slot_saveas();
    EXPECT_TRUE(readProjectFile(project).contains("kvn.print(1);"));
    win->slot_saveas();
    EXPECT_TRUE(readProjectFile(project).contains("<Main>second</Main>"));
    ASSERT_EQ(prompter.asked.size(), 7);
    EXPECT_EQ(prompter.asked.at(4).text, QStringLiteral("fetchloop.scp already exists.\nDo you want to replace it?"));
    prompter.fileAnswers = QStringList{dir.filePath(QStringLiteral("loop.v2"))};
    win->slot_saveas();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("loop.v2"))));
}

TEST_F(TerminalDlgTest, FailedSavesAreReportedAndTextsXmlCannotHoldAreRefused)
{
    const QString path = dir.filePath(QStringLiteral("kept.scp"));
    ASSERT_TRUE(writeProjectFile(path, kSmallProject));
    win->te_commands->setPlainText(QStringLiteral("bad \x01 character"));
    traces.clear();
    EXPECT_FALSE(win->saveProjectTo(path));
    EXPECT_EQ(traces.take(Tracer::Error), QStringList{QStringLiteral("Cannot write script project file '%1'.").arg(path)});
    EXPECT_EQ(readProjectFile(path), QByteArray(kSmallProject));

    win->te_commands->setPlainText(QStringLiteral("fine"));
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/x.scp"));
    EXPECT_FALSE(win->saveProjectTo(nowhere));
    const QStringList errors = traces.take(Tracer::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("Cannot write script project file '%1': ").arg(nowhere)))
        << errors.at(0).toStdString();

    // A FIFO or a folder as the target is refused before anything is written.
    const QString fifo = dir.filePath(QStringLiteral("fifo.scp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.scp")));
    for (const auto& target : {std::make_pair(fifo, "it is no regular file"),
                               std::make_pair(dir.filePath(QStringLiteral("folder.scp")), "it is a folder")}) {
        EXPECT_FALSE(win->saveProjectTo(target.first));
        EXPECT_EQ(traces.take(Tracer::Error),
                  QStringList{QStringLiteral("Cannot write script project file '%1': %2.").arg(target.first, QLatin1String(target.second))});
    }
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(TerminalDlgTest, WorkingCopyBesideTheSettingsFile)
{
    QSettings s(dir.filePath(QStringLiteral("Korvane.ini")), QSettings::IniFormat);
    layout(QStringLiteral("<Panel><Entry Type=\"Text\" Ref=\"x\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/></Panel>"));
    win->te_commands->setPlainText(QStringLiteral("kvn.print('working copy');"));
    win->writeSettings(&s);
    s.sync();
    EXPECT_TRUE(prompter.asked.isEmpty()) << "no dialog";
    EXPECT_TRUE(win->project().isEmpty());
    EXPECT_TRUE(readProjectFile(dir.filePath(QStringLiteral("Korvane.scp"))).contains("<Main>kvn.print('working copy');</Main>"));
    EXPECT_EQ(s.value(QStringLiteral("Script/script.editfont")).toInt(), 12);
    win->writeSettings(nullptr);

    s.setValue(QStringLiteral("Script/script.file"), dir.filePath(QStringLiteral("named.scp")));
    s.sync();
    TerminalDlg other(nullptr, Qt::WindowFlags());
    other.readSettings(&s);
    EXPECT_FALSE(other.hasForm());
    other.ensureForm();
    EXPECT_EQ(other.te_commands->toPlainText(), QStringLiteral("kvn.print('working copy');"));
    ASSERT_EQ(other.w_edit->panelEntries().size(), 1);
    EXPECT_EQ(other.l_file->text(), QStringLiteral("named.scp"));
    EXPECT_TRUE(other.undoTexts().isEmpty());
    EXPECT_FALSE(other.pb_undo->isEnabled());
}

// The project is one place that the editors show and write back: what is
// saved is what they show, after an undo and after a plain script loaded
// into the open form, which keeps the switch and the panels.
TEST_F(TerminalDlgTest, WhatTheEditorsShowIsTheProjectThatIsSaved)
{
    layout(QStringLiteral("<Panel><Entry Type=\"Text\" Ref=\"x\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/></Panel>"));
    win->te_commands->setPlainText(QStringLiteral("kvn.print('a');"));
    win->te_commands->setPlainText(QStringLiteral("kvn.print('ab');"));
    win->slot_undo();
    ASSERT_EQ(win->te_commands->toPlainText(), QStringLiteral("kvn.print('a');"));
    const QString saved = dir.filePath(QStringLiteral("saved.scp"));
    ASSERT_TRUE(win->saveProjectTo(saved));
    EXPECT_TRUE(readProjectFile(saved).contains("<Main>kvn.print('a');</Main>"));

    win->cb_readonly->setChecked(true);
    EXPECT_FALSE(win->te_commands->isEnabled());
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(writeProjectFile(plain, "kvn.print('plain');"));
    prompter.buttonAnswers = {QMessageBox::Discard};
    win->slot_load(plain);
    EXPECT_EQ(win->te_commands->toPlainText(), QStringLiteral("kvn.print('plain');"));
    EXPECT_TRUE(win->cb_readonly->isChecked());
    EXPECT_EQ(win->w_edit->panelEntries().size(), 1);
    EXPECT_TRUE(win->undoTexts().isEmpty());
    EXPECT_FALSE(win->pb_undo->isEnabled());
    ASSERT_TRUE(win->saveProjectTo(saved));
    const QByteArray bytes = readProjectFile(saved);
    EXPECT_TRUE(bytes.contains("<Main>kvn.print('plain');</Main>")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("protect=\"1\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("Ref=\"x\"")) << bytes.toStdString();
}

TEST_F(TerminalDlgTest, ALargeScriptSurvivesTwoRoundsThroughTheWorkingCopy)
{
    // About 150 KB of script with characters the file must escape.
    QString script;
    for (int i = 0; script.size() < 150 * 1024; ++i)
        script += QStringLiteral("kvn.print('step %1: a < b && \"c\" > d, Grüße');\n").arg(i);
    script.chop(1);
    layout(QStringLiteral("<Panel><Entry Type=\"Text\" Ref=\"x\" Rx=\"0\" Ry=\"20\" Rw=\"100\" Rh=\"60\"/></Panel>"));
    win->te_commands->setPlainText(script);
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));
    const QString workingCopy = dir.filePath(QStringLiteral("Korvane.scp"));
    {
        QSettings s(ini, QSettings::IniFormat);
        win->writeSettings(&s);
    }
    const QByteArray written = readProjectFile(workingCopy);
    ASSERT_GT(written.size(), 150 * 1024);
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "opened" : "never opened");
        // The next start reads what the last exit wrote, and writes it again.
        auto next = std::make_unique<TerminalDlg>(nullptr, Qt::WindowFlags());
        QSettings s(ini, QSettings::IniFormat);
        next->readSettings(&s);
        if (opened) {
            next->ensureForm();
            EXPECT_EQ(next->te_commands->toPlainText(), script);
            EXPECT_EQ(next->w_edit->panelEntries().size(), 1);
        }
        next->writeSettings(&s);
        EXPECT_EQ(next->hasForm(), opened);
        EXPECT_EQ(readProjectFile(workingCopy), written);
    }
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
}

namespace {

// As the main window leaves a window it made: the request to style it,
// posted when it was made, goes (what is never shown needs no style).
void asTheMainWindowLeavesIt(TerminalDlg& w)
{
    QCoreApplication::removePostedEvents(&w, QEvent::PolishRequest);
}

// The boxes asked once the events waiting now have run (the window shows
// its boxes from the event loop).
QList<ScriptedUiPrompter::Asked> boxesAfterEvents(ScriptedUiPrompter& prompter)
{
    QElapsedTimer clock;
    clock.start();
    while (prompter.asked.isEmpty() && clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return std::exchange(prompter.asked, {});
}

} // namespace

// A working copy that fails to load is named to the user with the reason,
// kept aside under a name that says so, and work typed afterwards is in
// Korvane.scp after the exit and after the next start.
TEST_F(TerminalDlgTest, AWorkingCopyThatDidNotLoadIsKeptAsideAndNewWorkIsSaved)
{
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));
    const QString workingCopy = dir.filePath(QStringLiteral("Korvane.scp"));
    const QByteArray tooLarge = QByteArray(kSmallProject) + QByteArray(int(scriptproject::kMaxProjectBytes), ' ');
    const QByteArray fifo("\0fifo", 5);
    const struct {
        const char* label;
        QByteArray content;   // null: a folder; `fifo`: a FIFO
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(""), "it is empty"},
        {"cut short", QByteArray("<SCP><Script><Main>cut off"), "it is not a script project (line 1, column 27: "},
        {"over the limit", tooLarge, "it is larger than 8388608 bytes"},
        {"a folder", QByteArray(), "it is a folder"},
        {"a FIFO, which never holds the start", fifo, "it is no regular file"},
    };
    QStringList kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(workingCopy);
        if (c.content.isNull())
            ASSERT_TRUE(QDir().mkpath(workingCopy));
        else if (c.content == fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(workingCopy).constData(), 0600), 0);
        else
            ASSERT_TRUE(writeProjectFile(workingCopy, c.content));
        {
            TerminalDlg next(nullptr, Qt::WindowFlags());
            asTheMainWindowLeavesIt(next);
            QSettings s(ini, QSettings::IniFormat);
            traces.clear();
            next.readSettings(&s);
            EXPECT_FALSE(next.hasForm()) << "checked at start without the form";
            const QStringList errors = traces.take(Tracer::Error);
            ASSERT_FALSE(errors.isEmpty());
            const QString told = errors.last();
            const QList<ScriptedUiPrompter::Asked> boxes = boxesAfterEvents(prompter);
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes.at(0).title, QStringLiteral("Korvane"));
            EXPECT_EQ(boxes.at(0).text, told);
            EXPECT_TRUE(told.startsWith(QStringLiteral("The script working copy '%1' could not be loaded: %2")
                                            .arg(workingCopy, QLatin1String(c.reason))))
                << told.toStdString();
            const QRegularExpression keptAs(
                QStringLiteral("It was kept as '(.*Korvane\\.scp\\.unreadable-\\d{8}-\\d{6}(-\\d+)?)'"));
            const QRegularExpressionMatch kept1 = keptAs.match(told);
            ASSERT_TRUE(kept1.hasMatch()) << told.toStdString();
            const QString aside = kept1.captured(1);
            EXPECT_FALSE(kept.contains(aside)) << "an earlier one is never overwritten";
            kept << aside;
            EXPECT_FALSE(QFileInfo::exists(workingCopy));
            if (c.content.isNull())
                EXPECT_TRUE(QFileInfo(aside).isDir());
            else if (c.content == fifo)
                EXPECT_TRUE(QFileInfo(aside).exists() && !QFileInfo(aside).isFile());
            else
                EXPECT_EQ(readProjectFile(aside), c.content);

            EXPECT_FALSE(next.hasForm());
            next.ensureForm();
            next.te_commands->setPlainText(QStringLiteral("kvn.print('typed after');"));
            next.writeSettings(&s);
            EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
        }
        EXPECT_TRUE(readProjectFile(workingCopy).contains("<Main>kvn.print('typed after');</Main>"));
        // The next start has it, without a word.
        TerminalDlg again(nullptr, Qt::WindowFlags());
        QSettings s(ini, QSettings::IniFormat);
        again.readSettings(&s);
        again.ensureForm();
        EXPECT_EQ(again.te_commands->toPlainText(), QStringLiteral("kvn.print('typed after');"));
        EXPECT_TRUE(boxesAfterEvents(prompter).isEmpty());
        EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
    }
    for (const QString& aside : kept)
        EXPECT_TRUE(QFileInfo::exists(aside)) << aside.toStdString();
}

// As for the settings file: a working copy that is a link to a file not
// there yet (a dotfile repository) is no working copy yet, and the exit
// writes through the link; one that cannot be read for a cause that is not
// its bytes (here its links form a loop; for a user who is not root, its
// permission) stays where it is and is not overwritten, and what is typed
// since is offered a file of its own when the settings are written.
TEST_F(TerminalDlgTest, ADanglingWorkingCopyLinkIsNoneYetAndOneUnreadableForAnotherCauseStays)
{
    const QString folder = dir.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
    const QString ini = folder + QStringLiteral("/Korvane.ini");
    const QString workingCopy = folder + QStringLiteral("/Korvane.scp");
    const QString target = dir.filePath(QStringLiteral("dotfiles/Korvane.scp"));
    const QString loop = folder + QStringLiteral("/loop.scp");
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.scp"));

    const auto unreadableForItsBytes = [&] {
        return QDir(folder).entryList({QStringLiteral("*unreadable*")}, QDir::AllEntries | QDir::System);
    };
    const auto startTypeAndExit = [&](const QString& line, const std::function<void()>& beforeExit) {
        TerminalDlg w(nullptr, Qt::WindowFlags());
        QSettings s(ini, QSettings::IniFormat);
        traces.clear();
        w.readSettings(&s);
        const QList<ScriptedUiPrompter::Asked> atStart = boxesAfterEvents(prompter);
        w.show();
        typeLine(w.te_commands, line);
        beforeExit();
        w.writeSettings(&s);
        const QString script = w.te_commands->toPlainText();
        return std::make_pair(atStart, script);
    };

    // The link: nothing said at the start, the exit makes its target.
    ASSERT_TRUE(QFile::link(target, workingCopy));
    const auto linked = startTypeAndExit(QLatin1String(kTypedLine), [] {});
    EXPECT_TRUE(linked.first.isEmpty());
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
    EXPECT_EQ(QFileInfo(workingCopy).symLinkTarget(), target);
    EXPECT_TRUE(readProjectFile(target).contains(QStringLiteral("<Main>%1</Main>").arg(linked.second).toUtf8()));
    EXPECT_TRUE(unreadableForItsBytes().isEmpty());
    {
        TerminalDlg again(nullptr, Qt::WindowFlags());
        QSettings s(ini, QSettings::IniFormat);
        again.readSettings(&s);
        again.ensureForm();
        EXPECT_EQ(again.te_commands->toPlainText(), linked.second);
        EXPECT_TRUE(boxesAfterEvents(prompter).isEmpty());
    }

    // The loop: told, left as it is, and the typed line offered a file.
    ASSERT_TRUE(QFile::remove(workingCopy));
    ASSERT_TRUE(QFile::link(loop, workingCopy));
    ASSERT_TRUE(QFile::link(workingCopy, loop));
    const auto looped = startTypeAndExit(QStringLiteral("kvn.print('saved elsewhere');"), [&] {
        prompter.buttonAnswers = {QMessageBox::Save};
        prompter.fileAnswers = QStringList{elsewhere};
    });
    ASSERT_EQ(looped.first.size(), 1);
    EXPECT_EQ(looped.first.at(0).text,
              QStringLiteral("The script working copy '%1' could not be loaded: its links form a loop.\n"
                             "It is left as it is and not overwritten at exit.")
                  .arg(workingCopy));
    EXPECT_EQ(kindsAsked(prompter), (QStringList{"message", "save"}));
    EXPECT_EQ(prompter.asked.value(0).text,
              QStringLiteral("The script working copy '%1' could not be loaded at the start and is not overwritten.\n"
                             "The script has changes that are saved nowhere else.\n"
                             "Do you want to save the script to another file?")
                  .arg(workingCopy));
    EXPECT_TRUE(readProjectFile(elsewhere).contains(QStringLiteral("<Main>%1</Main>").arg(looped.second).toUtf8()));
    EXPECT_EQ(QFileInfo(workingCopy).symLinkTarget(), loop);
    EXPECT_EQ(QFileInfo(loop).symLinkTarget(), workingCopy);
    EXPECT_TRUE(unreadableForItsBytes().isEmpty());
    // The settings name the file the script went to.
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Script/script.file")).toString(), elsewhere);
}

// A working copy refused for its own bytes that cannot be moved aside (its
// folder may not be changed; not for root, who changes any) is left as it
// is and not overwritten.
TEST_F(TerminalDlgTest, AWorkingCopyThatCannotBeMovedAsideIsLeftAlone)
{
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString lockedCopy = locked + QStringLiteral("/Korvane.scp");
    ASSERT_TRUE(writeProjectFile(lockedCopy, "<SCP>"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFileInfo(locked).isWritable()) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "the folder stays writable for this user";
    }
    TerminalDlg next(nullptr, Qt::WindowFlags());
    QSettings s(locked + QStringLiteral("/Korvane.ini"), QSettings::IniFormat);
    traces.clear();
    next.readSettings(&s);
    const QList<ScriptedUiPrompter::Asked> boxes = boxesAfterEvents(prompter);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.at(0).text.endsWith(QStringLiteral("It is left as it is and not overwritten at exit.")));
    next.writeSettings(&s);
    EXPECT_TRUE(traces.take(Tracer::Error).contains(
        QStringLiteral("The script project '%1' could not be loaded and is not overwritten.").arg(lockedCopy)));
    EXPECT_TRUE(prompter.asked.isEmpty()) << "nothing typed, nothing to save elsewhere";
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readProjectFile(lockedCopy), QByteArray("<SCP>"));
}

// A working copy that cannot be written is told at once, naming it and
// why. With work saved nowhere else the box offers to save the script to
// another file, and asks again while that fails; the file it went to is
// the project the settings name. With nothing to keep (no script, or the
// project file's as it is) the log's line is all: no box at every exit.
TEST_F(TerminalDlgTest, AWorkingCopyThatCannotBeWrittenIsToldWithAnOfferToSaveElsewhere)
{
    // Its folder's path goes through a file: nothing can be made there.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(writeProjectFile(blocker, "a file"));
    const QString workingCopy = blocker + QStringLiteral("/Korvane.scp");
    const QString cause = QStringLiteral("The script working copy could not be saved to '%1': a part of its path is no folder.")
                              .arg(workingCopy);
    const QString question = QStringLiteral("Do you want to save the script to another file?");
    const QString proj = dir.filePath(QStringLiteral("proj1.scp"));
    const QString chosen = dir.filePath(QStringLiteral("rescued"));
    const QString aFolder = dir.filePath(QStringLiteral("a folder.scp"));
    ASSERT_TRUE(QDir().mkpath(aFolder));
    const struct {
        const char* label;
        bool typed;
        QList<QMessageBox::StandardButton> buttons;
        QStringList files;
        QStringList asked;   // "<kind> <text>"
        QString projectAfter;
    } cases[] = {
        {"saved to the file chosen",
         true,
         {QMessageBox::Save},
         {chosen},
         {"message " + cause + "\nThe script has changes that are saved nowhere else.\n" + question, "save "},
         chosen + QStringLiteral(".scp")},
        {"the file dialog cancelled",
         true,
         {QMessageBox::Save},
         {},
         {"message " + cause + "\nThe script has changes that are saved nowhere else.\n" + question, "save "},
         QString()},
        {"the file chosen refused, then dropped",
         true,
         {QMessageBox::Save, QMessageBox::Discard},
         {aFolder},
         {"message " + cause + "\nThe script has changes that are saved nowhere else.\n" + question, "save ",
          QStringLiteral("message The script could not be saved to '%1': it is a folder.\n").arg(aFolder) + question},
         QString()},
        {"nothing typed since the project was saved", false, {}, {}, {}, proj},
        {"no script at all", false, {}, {}, {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(chosen + QStringLiteral(".scp"));
        win = std::make_unique<TerminalDlg>(nullptr, Qt::WindowFlags());
        win->show();
        if (!c.typed && !c.projectAfter.isEmpty()) {
            win->te_commands->setPlainText(QLatin1String(kFirstLine));
            prompter.fileAnswers = QStringList{proj};
            press(win->pb_saveas);
        } else if (c.typed) {
            typeLine(win->te_commands, QLatin1String(kTypedLine));
        }
        prompter.asked.clear();
        prompter.buttonAnswers = c.buttons;
        prompter.fileAnswers = c.files;
        QSettings s(blocker + QStringLiteral("/Korvane.ini"), QSettings::IniFormat);
        win->writeSettings(&s);
        QStringList asked;
        for (const ScriptedUiPrompter::Asked& a : prompter.asked)
            asked << a.kind + QLatin1Char(' ') + (a.kind == QLatin1String("message") ? a.text : QString());
        EXPECT_EQ(asked, c.asked);
        if (!c.asked.isEmpty()) {
            EXPECT_EQ(prompter.asked.value(0).icon, int(QMessageBox::Warning));
            EXPECT_EQ(prompter.asked.value(0).title, QStringLiteral("Korvane"));
        }
        EXPECT_EQ(s.value(QStringLiteral("Script/script.file")).toString(), c.projectAfter);
        EXPECT_EQ(win->hasUnsavedChanges(), c.typed && c.projectAfter.isEmpty());
        if (c.typed && !c.projectAfter.isEmpty()) {
            EXPECT_TRUE(readProjectFile(c.projectAfter).contains(kTypedLine));
        }
    }
}

// Pasting past the limit of a project is reported when it happens, naming
// the file the script goes to at exit; the working copy keeps what it had.
TEST_F(TerminalDlgTest, AScriptPastTheLimitIsReportedAndSavedBesideTheWorkingCopy)
{
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));
    const QString workingCopy = dir.filePath(QStringLiteral("Korvane.scp"));
    QSettings s(ini, QSettings::IniFormat);
    win->readSettings(&s);
    win->te_commands->setPlainText(QStringLiteral("kvn.print('before');"));
    win->writeSettings(&s);
    const QByteArray before = readProjectFile(workingCopy);
    ASSERT_TRUE(before.contains("kvn.print('before');"));
    prompter.asked.clear();

    // A 1.5 MB paste, again and again.
    QString chunk;
    for (int i = 0; chunk.size() < 1500 * 1000; ++i)
        chunk += QStringLiteral("kvn.print('line %1 of a long paste');\n").arg(i);
    // The window measures the project a moment after the last edit.
    QTimer* sizeCheck = win->findChild<QTimer*>(QStringLiteral("projectSizeCheck"));
    ASSERT_NE(sizeCheck, nullptr);
    const auto afterSizeCheck = [&] {
        while (sizeCheck->isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return std::exchange(prompter.asked, {});
    };
    QTextCursor cursor(win->te_commands->document());
    int pastes = 0;
    QList<ScriptedUiPrompter::Asked> boxes;
    while (boxes.isEmpty() && pastes < 8) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(chunk);
        ++pastes;
        boxes = afterSizeCheck();
    }
    EXPECT_EQ(pastes, 6) << "told when it passes the limit, not before";
    ASSERT_EQ(boxes.size(), 1);
    const QString beside = win->oversizeProjectFile();
    ASSERT_FALSE(beside.isEmpty());
    EXPECT_TRUE(beside.startsWith(workingCopy + QStringLiteral(".too-large-")));
    EXPECT_EQ(boxes.at(0).text,
              QStringLiteral("The script has grown past the 8388608 bytes a script project can hold.\n"
                             "The working copy '%1' keeps what it had; at exit the script is saved to '%2'.")
                  .arg(workingCopy, beside));

    // More text later is no news.
    cursor.insertText(QStringLiteral("kvn.print('last');\n"));
    EXPECT_TRUE(afterSizeCheck().isEmpty());

    traces.clear();
    win->writeSettings(&s);
    EXPECT_EQ(readProjectFile(workingCopy), before);
    const QByteArray saved = readProjectFile(beside);
    EXPECT_GT(saved.size(), scriptproject::kMaxProjectBytes);
    const scriptproject::Parsed parsed = scriptproject::parse(saved);
    ASSERT_TRUE(parsed.wellFormed);
    EXPECT_EQ(parsed.script, win->te_commands->toPlainText());
    EXPECT_EQ(traces.take(Tracer::Error),
              QStringList{QStringLiteral("The script project is larger than the 8388608 bytes of a working copy; it "
                                         "was saved to '%1'.")
                              .arg(beside)});

    // Back under the limit, the working copy takes it again.
    win->te_commands->setPlainText(QStringLiteral("kvn.print('short again');"));
    EXPECT_TRUE(afterSizeCheck().isEmpty());
    EXPECT_TRUE(win->oversizeProjectFile().isEmpty());
    win->writeSettings(&s);
    EXPECT_TRUE(readProjectFile(workingCopy).contains("kvn.print('short again');"));
}

namespace {

// The settings and the working copy an exit left after the project was
// saved, in a folder of their own; the settings file's name.
QString writeStartFiles(const QString& folder, const QByteArray& workingCopy)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    {
        QSettings s(folder + QStringLiteral("/Korvane.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Other/kept"), QStringLiteral("as it was"));
        s.setValue(QStringLiteral("Script/script.editfont"), 13);
        s.setValue(QStringLiteral("Script/script.file"), folder + QStringLiteral("/named.scp"));
        s.setValue(QStringLiteral("Script/script.folder"), folder);
        s.setValue(QStringLiteral("Script/script.splitter1"), 230);
        s.setValue(QStringLiteral("Script/script.splitter2"), 229);
    }
    EXPECT_TRUE(writeProjectFile(folder + QStringLiteral("/Korvane.scp"), workingCopy));
    EXPECT_TRUE(writeProjectFile(folder + QStringLiteral("/named.scp"), workingCopy));
    return folder + QStringLiteral("/Korvane.ini");
}

// What the user sees of the window and what its settings take from it.
QStringList stateOf(const TerminalDlg& w, const QString& folder)
{
    QStringList state{w.te_commands->toPlainText(),
                      QStringLiteral("font %1, %2").arg(w.te_commands->font().pointSize())
                          .arg(w.te_commands->isEnabled() ? QStringLiteral("editable") : QStringLiteral("locked")),
                      QStringLiteral("read only %1").arg(w.cb_readonly->isChecked()),
                      QStringLiteral("file '%1' '%2' %3 in %4").arg(w.l_file->text(), w.l_file->toolTip(), w.project(), w.folder()),
                      QStringLiteral("undo %1 %2, redo %3 %4")
                          .arg(w.undoTexts().size())
                          .arg(w.pb_undo->isEnabled())
                          .arg(w.redoTexts().size())
                          .arg(w.pb_redo->isEnabled()),
                      QStringLiteral("load %1, save %2, page %3")
                          .arg(w.pb_load->isEnabled())
                          .arg(w.pb_save->isEnabled())
                          .arg(w.tab_panels->currentIndex()),
                      QStringLiteral("window %1x%2, panels %3x%4 in %5 parts, splitter %6 %7")
                          .arg(w.width())
                          .arg(w.height())
                          .arg(w.panels()->width())
                          .arg(w.panels()->height())
                          .arg(w.panels()->children().size())
                          .arg(w.sp_meas->sizes().value(0))
                          .arg(w.sp_meas->sizes().value(1))};
    for (const PanelEntry* e : w.w_edit->panelEntries())
        state << QStringLiteral("%1 %2 %3 at %4,%5 %6x%7")
                     .arg(e->type, e->reference, e->comment)
                     .arg(e->rect.x())
                     .arg(e->rect.y())
                     .arg(e->rect.width())
                     .arg(e->rect.height());
    return state.replaceInStrings(folder, QStringLiteral("<folder>"));
}

} // namespace

// Most starts never open the window: the working copy is read and checked,
// kept as it is, and written back byte for byte with the settings, and the
// form is never made.
TEST_F(TerminalDlgTest, AStartAndExitWithoutOpeningWriteBackWhatWasReadAndMakeNoForm)
{
    const QString folder = dir.filePath(QStringLiteral("cycle"));
    const QString ini = writeStartFiles(folder, kSmallProject);
    const QByteArray settingsBefore = readProjectFile(ini);
    {
        TerminalDlg never(nullptr, Qt::WindowFlags());
        asTheMainWindowLeavesIt(never);
        QSettings s(ini, QSettings::IniFormat);
        traces.clear();
        never.readSettings(&s);
        QStringList none;
        never.setDebugOptions(none);
        EXPECT_TRUE(never.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
        never.start_req();
        never.all_stopped();
        never.req_datasink_channels();
        EXPECT_TRUE(boxesAfterEvents(prompter).isEmpty());
        never.writeSettings(&s);
        s.sync();
        EXPECT_FALSE(never.hasForm());
        EXPECT_TRUE(never.findChildren<QWidget*>().isEmpty());
    }
    EXPECT_EQ(readProjectFile(ini), settingsBefore);
    EXPECT_EQ(readProjectFile(folder + QStringLiteral("/Korvane.scp")), QByteArray(kSmallProject));
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
}

// Font steps and a plain script loaded while the window was never opened go
// to its state, are written at exit without a form, and show in the form
// once it is made.
TEST_F(TerminalDlgTest, FontStepsAndALoadBeforeTheFormShowWhenItIsMade)
{
    const QString folder = dir.filePath(QStringLiteral("early"));
    const QString ini = writeStartFiles(folder, kSmallProject);
    const QString plain = folder + QStringLiteral("/plain.txt");
    ASSERT_TRUE(writeProjectFile(plain, QByteArray("kvn.print('early');\n")));
    TerminalDlg w(nullptr, Qt::WindowFlags());
    asTheMainWindowLeavesIt(w);
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    {
        QSettings s(ini, QSettings::IniFormat);
        w.readSettings(&s);
    }
    w.font_plus();
    w.font_plus();
    w.slot_load(plain);
    {
        QSettings s(ini, QSettings::IniFormat);
        w.writeSettings(&s);
    }
    EXPECT_FALSE(w.hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore);
    QSettings s(ini, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Script/script.editfont")).toInt(), 15);
    EXPECT_EQ(s.value(QStringLiteral("Script/script.splitter1")).toInt(), 230);
    EXPECT_EQ(s.value(QStringLiteral("Script/script.splitter2")).toInt(), 229);

    w.resize(832, 560);
    w.show();
    ASSERT_TRUE(w.hasForm());
    EXPECT_EQ(w.te_commands->font().pointSize(), 15);
    EXPECT_TRUE(w.te_commands->toPlainText().startsWith(QStringLiteral("kvn.print('early');")))
        << w.te_commands->toPlainText().toStdString();
    EXPECT_EQ(w.state().editFontSize, 15);
    // The panes as the form shows them now, and a step from the form.
    const QList<int> shown = w.sp_meas->sizes();
    EXPECT_EQ(w.state().splitterUpper, shown.value(0));
    EXPECT_EQ(w.state().splitterLower, shown.value(1));
    w.pb_minus->click();
    EXPECT_EQ(w.state().editFontSize, 14);
    EXPECT_EQ(w.te_commands->font().pointSize(), 14);
}

// Opened after the start, the window is as it would have been had its form
// been made at the start, and it writes back the same.
TEST_F(TerminalDlgTest, OpenedAfterTheStartTheWindowIsAsIfItsFormWasMadeThen)
{
    std::vector<std::unique_ptr<TerminalDlg>> windows;
    QStringList folders;
    for (const bool atStart : {true, false}) {
        folders << dir.filePath(atStart ? QStringLiteral("atstart") : QStringLiteral("later"));
        const QString ini = writeStartFiles(folders.last(), kSmallProject);
        auto w = std::make_unique<TerminalDlg>(nullptr, Qt::WindowFlags());
        w->resize(832, 560);
        if (atStart)
            w->ensureForm();
        else
            asTheMainWindowLeavesIt(*w);
        QSettings s(ini, QSettings::IniFormat);
        w->readSettings(&s);
        // Another window's run began.
        w->start_req();
        EXPECT_EQ(w->hasForm(), atStart);
        w->show();
        EXPECT_TRUE(w->hasForm());
        windows.push_back(std::move(w));
    }
    QCoreApplication::processEvents();
    const QStringList state = stateOf(*windows.at(0), folders.at(0));
    EXPECT_EQ(stateOf(*windows.at(1), folders.at(1)), state);
    EXPECT_EQ(state.first(), QStringLiteral("var a = 1 < 2 && \"x\";\nkvn.print('Grüße µW');"));
    EXPECT_TRUE(state.contains(QStringLiteral("Numeric pwr Leistung µW at 0,20 100x60"))) << state.join('\n').toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("load 0, save 0, page 0")));

    for (int i = 0; i < 2; ++i) {
        windows.at(i)->all_stopped();
        QSettings s(folders.at(i) + QStringLiteral("/Korvane.ini"), QSettings::IniFormat);
        windows.at(i)->writeSettings(&s);
        EXPECT_EQ(readProjectFile(folders.at(i) + QStringLiteral("/Korvane.scp")), QByteArray(kSmallProject));
    }
    EXPECT_TRUE(boxesAfterEvents(prompter).isEmpty());
}

// A working copy within the file limit whose script the writer makes larger
// than that (a CDATA section holds "<" as one byte, the writer writes four):
// told a moment after the start and saved beside the working copy at exit,
// the same whether the window was opened or not.
TEST_F(TerminalDlgTest, AWorkingCopyTooLargeToWriteBackIsToldAndSavedBesideOpenedOrNot)
{
    QByteArray lines;
    while (lines.size() < 2200 * 1000)
        lines += QByteArray(79, '<') + '\n';
    const QByteArray big = "<SCP><Version Script=\"2\"/><Script><Main><![CDATA[" + lines + "]]></Main></Script></SCP>\n";
    ASSERT_LT(big.size(), scriptproject::kMaxProjectBytes);
    const QRegularExpression time(QStringLiteral("\\d{8}-\\d{6}(-\\d+)?"));
    struct Outcome {
        QStringList told;
        QByteArray beside;
    };
    const auto startAndExit = [&](bool opened) {
        const QString folder = dir.filePath(opened ? QStringLiteral("opened") : QStringLiteral("never"));
        const QString ini = writeStartFiles(folder, big);
        const auto masked = [&](QString text) { return text.replace(folder, QStringLiteral("<folder>")).replace(time, QStringLiteral("<time>")); };
        Outcome o;
        TerminalDlg w(nullptr, Qt::WindowFlags());
        if (opened)
            w.ensureForm();
        else
            asTheMainWindowLeavesIt(w);
        QSettings s(ini, QSettings::IniFormat);
        traces.clear();
        w.readSettings(&s);
        QTimer* sizeCheck = w.findChild<QTimer*>(QStringLiteral("projectSizeCheck"));
        EXPECT_TRUE(sizeCheck && sizeCheck->isActive());
        while (sizeCheck && sizeCheck->isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const ScriptedUiPrompter::Asked& a : boxesAfterEvents(prompter))
            o.told << QStringLiteral("box: ") + masked(a.text);
        w.writeSettings(&s);
        for (const QString& e : traces.take(Tracer::Error))
            o.told << QStringLiteral("error: ") + masked(e);
        EXPECT_EQ(w.hasForm(), opened);
        EXPECT_EQ(readProjectFile(folder + QStringLiteral("/Korvane.scp")), big) << "the working copy keeps what it had";
        o.beside = readProjectFile(w.oversizeProjectFile());
        return o;
    };
    const Outcome opened = startAndExit(true);
    const Outcome never = startAndExit(false);
    const QString grown = QStringLiteral("The script has grown past the 8388608 bytes a script project can hold.\n"
                                         "The working copy '<folder>/Korvane.scp' keeps what it had; at exit the "
                                         "script is saved to '<folder>/Korvane.scp.too-large-<time>'.");
    EXPECT_EQ(never.told, (QStringList{QStringLiteral("box: ") + grown, QStringLiteral("error: ") + grown,
                                       QStringLiteral("error: The script project is larger than the 8388608 bytes of "
                                                      "a working copy; it was saved to "
                                                      "'<folder>/Korvane.scp.too-large-<time>'.")}));
    EXPECT_EQ(never.told, opened.told);
    EXPECT_GT(never.beside.size(), scriptproject::kMaxProjectBytes);
    EXPECT_EQ(never.beside, opened.beside);
    EXPECT_EQ(scriptproject::parse(never.beside).script, QString::fromLatin1(lines));
}

TEST_F(TerminalDlgTest, TheFirstWriteOfTheSettingsMakesTheirFolderForTheWorkingCopy)
{
    const QString folder = dir.filePath(QStringLiteral("config/Velda-Kornish"));
    ASSERT_FALSE(QFileInfo::exists(folder));
    QSettings s(folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    win->te_commands->setPlainText(QStringLiteral("kvn.print('first run');"));
    win->writeSettings(&s);
    s.sync();
    EXPECT_TRUE(readProjectFile(folder + QStringLiteral("/Korvane.scp")).contains("<Main>kvn.print('first run');</Main>"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/settings.ini")));
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
}

TEST_F(TerminalDlgTest, ResetFolderStartsTheOpenDialogInTheDefaultFolder)
{
    win->slot_resetload();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked.at(0).dir, dir.filePath(QStringLiteral("scripts")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("scripts")))) << "not created";
    qunsetenv("KVN_SCRIPT_FOLDER");
    EXPECT_TRUE(scriptproject::defaultScriptFolder().endsWith(QStringLiteral("/Velda-Kornish/Korvane/Script Measurements")));
}

// Whatever refuses a file, the window stays as it was: the file it names,
// its undo history, its script and panel. Save then writes where the script
// came from, and the refused file keeps every byte.
TEST_F(TerminalDlgTest, ARefusedLoadChangesNothingAndSaveLeavesTheRefusedFile)
{
    const QByteArray keptProject = "<!DOCTYPE KVN-Scripting>\n<SCP>\n <Version Script=\"2\"/>\n"
                                   " <Script protect=\"0\">\n  <Main>kvn.print(1);</Main>\n </Script>\n"
                                   " <Panel>\n  <Entry Type=\"Numeric\" Ref=\"pwr\" Comm=\"P\" Rx=\"0\" Ry=\"20\" "
                                   "Rw=\"100\" Rh=\"60\"/>\n </Panel>\n</SCP>\n";
    QByteArray big(kSmallProject);
    big.append(QByteArray(int(scriptproject::kMaxProjectBytes) + 1 - big.size(), ' '));
    const QByteArray small(kSmallProject);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.scp")));
    const QString fifo = dir.filePath(QStringLiteral("fifo.scp"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QByteArray bytes;   // written unless the file is made otherwise
        bool make;
        QString error;   // how the first error line begins, %1 the file
    } cases[] = {
        {"cut.scp", small.left(small.indexOf("</Main>") - 5), true,
         QStringLiteral("Invalid content in script project file.")},
        {"empty.scp", QByteArray(), true, QStringLiteral("Invalid content in script project file.")},
        {"large.scp", big, true,
         QStringLiteral("The file '%1' is larger than %2 bytes and was not loaded.")
             .arg(QStringLiteral("%1"), QString::number(scriptproject::kMaxProjectBytes))},
        {"large.txt", QByteArray(int(scriptproject::kMaxPlainScriptBytes) + 1, 'x'), true,
         QStringLiteral("The file '%1' is larger than %2 bytes and was not loaded.")
             .arg(QStringLiteral("%1"), QString::number(scriptproject::kMaxPlainScriptBytes))},
        {"folder.scp", QByteArray(), false, QStringLiteral("The file '%1' was not loaded: it is a folder.")},
        {"fifo.scp", QByteArray(), false, QStringLiteral("The file '%1' was not loaded: it is no regular file.")},
        {"missing.scp", QByteArray(), false, QStringLiteral("The file '%1' was not loaded: it does not exist.")},
        {"otherroot.scp", "<Other><Script protect=\"7\"><Main>y</Main></Script></Other>", true,
         QStringLiteral("Invalid content in script project file.")},
        {"settings.scp", "<?xml version=\"1.0\"?>\n<!DOCTYPE KVN-Scripting>\n<settings/>\n", true,
         QStringLiteral("Invalid content in script project file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = dir.filePath(QStringLiteral("kept.scp"));
        ASSERT_TRUE(writeProjectFile(kept, keptProject));
        prompter.fileAnswers = QStringList{kept};
        // The undo that ended the case before left a change.
        prompter.buttonAnswers = {QMessageBox::Discard};
        win->slot_load();
        ASSERT_EQ(win->project(), kept);
        // An edit with real keys, so the window has an undo history.
        win->te_commands->moveCursor(QTextCursor::End);
        QTest::keyClicks(win->te_commands, QStringLiteral(" // edited"));
        ASSERT_FALSE(win->undoTexts().isEmpty());
        const QStringList undo = win->undoTexts();
        const QString text = win->te_commands->toPlainText();
        const QString label = win->l_file->text(), tip = win->l_file->toolTip(), folder = win->folder();
        const int panels = win->w_edit->panelEntries().size();

        const QString refused = dir.filePath(QLatin1String(c.name));
        if (c.make) {
            ASSERT_TRUE(writeProjectFile(refused, c.bytes));
        }
        traces.clear();
        prompter.fileAnswers = QStringList{refused};
        win->slot_load();
        const QStringList errors = traces.take(Tracer::Error);
        ASSERT_FALSE(errors.isEmpty());
        const QString error = QString(c.error).replace(QLatin1String("%1"), refused);
        EXPECT_TRUE(errors.at(0).startsWith(error)) << errors.at(0).toStdString();
        // A file the user chose is named in a line of its own, with the cause.
        EXPECT_TRUE(errors.last().startsWith(QStringLiteral("The file '%1' ").arg(refused))) << errors.last().toStdString();
        EXPECT_EQ(win->project(), kept);
        EXPECT_EQ(win->l_file->text(), label);
        EXPECT_EQ(win->l_file->toolTip(), tip);
        EXPECT_EQ(win->folder(), folder);
        EXPECT_EQ(win->undoTexts(), undo);
        EXPECT_TRUE(win->pb_undo->isEnabled());
        EXPECT_EQ(win->te_commands->toPlainText(), text);
        EXPECT_EQ(win->w_edit->panelEntries().size(), panels);

        // Save asks nothing and writes the file the script came from.
        const int asked = prompter.asked.size();
        win->slot_save();
        EXPECT_EQ(prompter.asked.size(), asked);
        EXPECT_TRUE(readProjectFile(kept).contains("<Main>kvn.print(1); // edited</Main>"));
        if (c.make)
            EXPECT_EQ(readProjectFile(refused), c.bytes);
        else
            EXPECT_FALSE(QFileInfo(refused).isFile());
        // Undo still reaches what was there before the refusal.
        win->slot_undo();
        EXPECT_EQ(win->te_commands->toPlainText(), undo.last());
    }
}
