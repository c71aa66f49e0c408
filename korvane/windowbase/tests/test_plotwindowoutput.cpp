// The picture outputs of a window whose view is one picture: the sizes asked
// for, the refusals each window's rules give, the file named after the
// local time and the clipboard.
#include "windowbase/basedlg.h"
#include "windowbase/plotwindowoutput.h"

#include "foundation/tracer.h"
#include "scopedhome.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QImage>
#include <QPixmap>

namespace {

// Never runs or starts anything; it serves as the window through which the output says its texts,
// and keeps them for comparison.
class PictureWindow : public BaseDlg
{
public:
    PictureWindow()
        : BaseDlg(nullptr, Qt::WindowFlags())
    {
        connect(this, &BaseDlg::send_message, this, [this](const QString& m) { messages << m; });
    }
    bool isRunning() override { return false; }
    bool canStart() override { return false; }
    QString getName() override { return QStringLiteral("Picture"); }
    void wait_for_stop_and_terminate(int) override {}

    QStringList messages;
};

// Files are saved under the scoped home, and the drawing function notes each size it is asked for,
// so a test can tell a refused picture from one that was drawn.
class PlotWindowOutputTest : public ::testing::Test
{
protected:
    // Makes a new output for each call, with the rules of that call. The picture is one plain
    // colour, white for print colours and black otherwise, so a single pixel tells which was asked
    // for.
    PlotWindowOutput output(PlotWindowOutput::Rules rules = PlotWindowOutput::Rules())
    {
        return PlotWindowOutput(
            &window,
            [this](const QSize& size, bool printColours) {
                asked << size;
                QPixmap p(size);
                p.fill(printColours ? Qt::white : Qt::black);
                return p;
            },
            [](PrintoutPage&, const QPixmap&) {}, rules);
    }

    kvntest::ScopedHome home;
    PictureWindow window;
    QList<QSize> asked;
};

TEST_F(PlotWindowOutputTest, TheClipboardGetsThePictureAtTheAskedSizeInTheAskedColours)
{
    output().copytoclipboard(false, true, 320, 240);
    const QImage print = QApplication::clipboard()->image();
    EXPECT_EQ(print.size(), QSize(320, 240));
    EXPECT_EQ(print.pixel(0, 0), QColor(Qt::white).rgb());
    // The second flag is false here, and the 5 x 5 is not used: the picture comes out at 800 x
    // 600.
    output().copytoclipboard(true, false, 5, 5);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(800, 600));
    EXPECT_EQ(QApplication::clipboard()->image().pixel(0, 0), QColor(Qt::black).rgb());
    EXPECT_EQ(window.messages, (QStringList{"Graphics copied to clipboard", "Graphics copied to clipboard"}));
}

TEST_F(PlotWindowOutputTest, RefusedSizesDrawNothingAndAreSaidAsEachWindowsRulesSay)
{
    const struct {
        bool logRefusedSave;
        QStringList errors;
    } cases[] = {{false, {}}, {true, {"Picture size 0 x 300 not allowed."}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logRefusedSave);
        PlotWindowOutput::Rules rules;
        rules.logRefusedSave = c.logRefusedSave;
        kvntest::TraceLines trace;
        window.messages.clear();
        output(rules).savetofile(false, true, 0, 300);
        // The user is told of the failed save under both rules; logRefusedSave decides only
        // whether the size is logged as well.
        EXPECT_EQ(window.messages, QStringList{"Failed to save image."});
        EXPECT_EQ(trace.take(Tracer::Error), c.errors);

        // The clipboard and the printout log a refusal and say nothing.
        output(rules).copytoclipboard(false, true, 9000, 10);
        output(rules).hardcopy(true, -1, 10);
        // One error for 9000 x 10 and one for -1 x 10, whatever logRefusedSave says.
        EXPECT_EQ(trace.take(Tracer::Error).size(), 2);
        // Still the one message from savetofile() above.
        EXPECT_EQ(window.messages.size(), 1);
    }
    // Never cleared in the loop, so it covers both passes: a size is refused before the drawing
    // function is called.
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(PlotWindowOutputTest, TheFileIsNamedAfterTheLocalTimeInTheWindowsFormat)
{
    PlotWindowOutput::Rules rules;
    // The test works out the name again after the save; with the year alone, the two readings of
    // the clock differ only across New Year.
    rules.fileDateFormat = "yyyy";
    output(rules).savetofile(true, true, 40, 30);
    const QString file = home.filePath(QDateTime::currentDateTime().toString(QStringLiteral("yyyy")) + ".png");
    ASSERT_EQ(window.messages, QStringList{QStringLiteral("Graphics saved to %1.").arg(file)});
    EXPECT_EQ(QImage(file).size(), QSize(40, 30));
    // With the second flag false, 0 x 0 is not refused, unlike the 0 x 300 above, which came with
    // true. The default rules name the file by year, month and day, two digits each.
    output().savetofile(true, false, 0, 0);
    EXPECT_EQ(window.messages.last(),
              QStringLiteral("Graphics saved to %1.")
                  .arg(home.filePath(QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd")) + ".png")));
}

} // namespace
