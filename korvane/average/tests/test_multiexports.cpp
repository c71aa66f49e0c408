// The picture, file and printout exports of the two multi-channel windows,
// with a temporary home folder: the picture size from the main window's
// options, the file in the desktop or home folder, the printout through the
// prompter, and what the pictures and pages hold.
#include "average/cmeasmulti.h"
#include "average/cmeasotamulti.h"
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "contavtestsupport.h"
#include "recordingpaintdevice.h"
#include "scopedhome.h"

#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>

#include <memory>
#include <set>

using averagetest::WindowEvents;
using kvntest::TraceLines;

namespace {

// What differs between the two windows.
template <class Window>
struct WindowKind;

// The primary template is only declared, so adding a window to the typed suite without its own
// specialization fails to compile instead of running with wrong expectations.
template <>
struct WindowKind<MultiDlg> {
    static constexpr const char* title = "Multi-Channel Printout";
    // Holds the day only, so every save on one day leads to the same file name; the other window's
    // format goes down to the second. The test formats candidate times with it to find the saved
    // file.
    static constexpr const char* fileFormat = "yyMMdd";
    // Two channels of the simulation with a reading each.
    static void measure(MultiDlg& dlg)
    {
        // The channel settings are written directly into the window's configuration, so the
        // validation below has to follow before results are handed in.
        for (int ch : {0, 1}) {
            dlg.channelConfigsForTesting()[ch].type = QStringLiteral("WMX-Z00");
            dlg.channelConfigsForTesting()[ch].serial = QStringLiteral("000000");
        }
        dlg.gui_validate_sensors();
        for (int ch : {0, 1}) {
            CMultiMeasResult r;
            r.channel = ch;
            r.average = 1e-3 * (ch + 1);
            r.averageCount = 8;
            // ASSERT_TRUE returns from this helper alone, which is why it must be void. The
            // failure still counts as fatal within SetUp, so GoogleTest skips the test body.
            ASSERT_TRUE(dlg.measurementThread()->putResult(r));
        }
        // No run is started here: the results were put in by hand, so the window is also told by
        // hand that there is data.
        dlg.meas_hasdata();
    }
};

template <>
struct WindowKind<OTAMultiDlg> {
    static constexpr const char* title = "OTA Multi-Channel Printout";
    static constexpr const char* fileFormat = "yyMMdd-HHmmss";
    static void measure(OTAMultiDlg& dlg)
    {
        for (int ch : {0, 1}) {
            dlg.channelConfigsForTesting()[ch].type = QStringLiteral("WMX-Z00");
            dlg.channelConfigsForTesting()[ch].serial = QStringLiteral("000000");
        }
        dlg.gui_validate_sensors();
        for (int ch : {0, 1}) {
            COTAMultiMeasResult r;
            r.channel = ch;
            // Three different values, so the antennas of one channel can be told apart; both
            // channels get the same three.
            r.antenna1 = 1e-3;
            r.antenna2 = 2e-3;
            r.antenna3 = 3e-3;
            r.averageCount = 8;
            ASSERT_TRUE(dlg.measurementThread()->putResult(r));
        }
        dlg.meas_hasdata();
    }
};

// Distinct colours of a picture, counted up to a limit.
int colourCount(const QImage& image, int limit = 16)
{
    // Samples every third pixel in both directions, so the result is a lower bound and a line one
    // or two pixels wide can be missed. An 800 x 600 picture gives at most 267 x 200 samples. Both
    // loops stop once the limit is reached. A blank picture gives 1 and a null image 0, which is
    // why the callers ask for more than 3.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && int(colours.size()) < limit; y += 3) {
        for (int x = 0; x < image.width() && int(colours.size()) < limit; x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

template <class Window>
class MultiExportTest : public ::testing::Test
{
protected:
    // The home folder is checked before a window exists. If that assertion fails, dlg and events
    // stay null, and TearDown can still reset them.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        dlg = std::make_unique<Window>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        // Attached before the readings are handed in, so messages from that step are recorded too.
        // Tests therefore look at the last message or compare counts rather than expect an empty
        // list.
        events = std::make_unique<WindowEvents>(dlg.get());
        // Deliberately unlike the 800 x 600 expected by default, so a picture that merely took the
        // window's size would fail the tests.
        dlg->resize(640, 480);
        WindowKind<Window>::measure(*dlg);
    }
    void TearDown() override
    {
        // The recorder was built on the window's pointer, so it goes first.
        events.reset();
        dlg.reset();
    }

    // Members are destroyed in reverse order, so the temporary home and the prompter outlive the
    // window that uses them.
    kvntest::ScopedHome home;
    ScriptedUiPrompter prompter;
    std::unique_ptr<Window> dlg;
    std::unique_ptr<WindowEvents> events;
};

using Windows = ::testing::Types<MultiDlg, OTAMultiDlg>;
TYPED_TEST_SUITE(MultiExportTest, Windows);

TYPED_TEST(MultiExportTest, ClipboardPicturesHaveTheOptionsSizeAndRefuseImpossibleSizes)
{
    auto& dlg = *this->dlg;
    // With the second flag false the 123 x 45 is ignored and 800 x 600 is used; with it true, as
    // in the next call, the given size counts.
    dlg.copytoclipboard(false, false, 123, 45);
    QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(800, 600));
    EXPECT_GT(colourCount(image), 3) << "the table is drawn";
    EXPECT_EQ(this->events->messages.last(), QStringLiteral("Graphics copied to clipboard"));
    dlg.copytoclipboard(true, true, 320, 200);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(320, 200));

    // A zero width, an excessive width and a negative height. Each must leave the 320 x 200
    // picture from above on the clipboard, add no window message and trace exactly one error.
    for (const QSize& size : {QSize(0, 200), QSize(100000, 200), QSize(300, -1)}) {
        TraceLines trace;
        const int messages = this->events->messages.size();
        dlg.copytoclipboard(false, true, size.width(), size.height());
        EXPECT_EQ(this->events->messages.size(), messages);
        EXPECT_EQ(trace.take(Tracer::Error),
                  QStringList{QStringLiteral("Picture size %1 x %2 not allowed.")
                                  .arg(size.width())
                                  .arg(size.height())});
        EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(320, 200)) << "the clipboard keeps its picture";
    }
}

TYPED_TEST(MultiExportTest, PicturesGoToTheDesktopOrElseTheHomeFolder)
{
    auto& dlg = *this->dlg;
    const QString format = QLatin1String(WindowKind<TypeParam>::fileFormat);
    const QDateTime before = QDateTime::currentDateTime();
    dlg.savetofile(false, true, 400, 300);
    const QDateTime after = QDateTime::currentDateTime();
    // The name follows the clock: any second from before the call to after it,
    // as a loaded machine may take several seconds over it.
    QString saved;
    // Cut down to the whole second, or the one-second steps could miss a name. From 10:00:05.700
    // to 10:00:06.200, uncut steps would try only second 05, as 06.700 is already past the end;
    // cut, they try 05 and 06.
    const QDateTime first = before.addMSecs(-before.time().msec());
    for (QDateTime t = first; saved.isEmpty() && t <= after; t = t.addSecs(1)) {
        const QString name = this->home.filePath(t.toString(format) + ".png");
        if (QFile::exists(name))
            saved = name;
    }
    ASSERT_FALSE(saved.isEmpty()) << this->events->messages.last().toStdString();
    EXPECT_EQ(this->events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(saved));
    const QImage image(saved);
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_GT(colourCount(image), 3);

    // Until now the home had no Desktop folder, so the first picture went to the home itself; from
    // here on the folder exists and is preferred.
    ASSERT_TRUE(QDir(this->home.path()).mkdir(QStringLiteral("Desktop")));
    dlg.savetofile(true, false, 0, 0);
    const QString desktop = this->home.filePath(QStringLiteral("Desktop/"));
    ASSERT_TRUE(this->events->messages.last().startsWith(QStringLiteral("Graphics saved to ") + desktop))
        << this->events->messages.last().toStdString();
    // "Graphics saved to " is 18 characters long, and the last character is the full stop after
    // the path.
    const QString path = this->events->messages.last().mid(18).chopped(1);
    EXPECT_EQ(QImage(path).size(), QSize(800, 600));
}

TYPED_TEST(MultiExportTest, APictureThatCannotBeWrittenIsReportedAndChangesNothing)
{
    auto& dlg = *this->dlg;
    // The parent folder "gone" does not exist either, so the image file cannot be created there.
    this->home.pointTo(this->home.filePath(QStringLiteral("gone/away")));
    dlg.savetofile(false, false, 0, 0);
    EXPECT_EQ(this->events->messages.last(), QStringLiteral("Failed to save image."));
    this->home.restore();
    // Tracing starts after the first failure, so the single error counted below belongs to the
    // refused size.
    TraceLines trace;
    dlg.savetofile(false, true, 100000, 100000);
    EXPECT_EQ(this->events->messages.last(), QStringLiteral("Failed to save image."));
    EXPECT_EQ(trace.take(Tracer::Error).size(), 1);
    EXPECT_TRUE(QDir(this->home.path()).entryList(QStringList{QStringLiteral("*.png")}).isEmpty());
}

TYPED_TEST(MultiExportTest, ThePrintoutGoesThroughThePrintDialog)
{
    auto& dlg = *this->dlg;
    const QString pdf = this->home.filePath(QStringLiteral("page.pdf"));
    // No answer has been queued yet, which the prompter treats as a cancelled dialog.
    dlg.hardcopy(false, 0, 0);
    ASSERT_EQ(this->prompter.asked.size(), 1);
    EXPECT_EQ(this->prompter.asked.at(0).kind, QStringLiteral("print"));
    EXPECT_EQ(this->prompter.asked.at(0).dir, QStringLiteral("V&K Korvane")) << "the printer's creator";
    EXPECT_FALSE(QFile::exists(pdf)) << "cancelled: nothing printed";
    const int messages = this->events->messages.size();
    this->prompter.printAnswers << pdf;
    dlg.hardcopy(true, 640, 480);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 10000) << "picture and emblem";
    EXPECT_EQ(this->events->messages.size(), messages) << "printing says nothing";

    // A refused size shows no dialog.
    TraceLines trace;
    dlg.hardcopy(true, 0, 480);
    // Still two: the cancelled dialog and the printed one.
    EXPECT_EQ(this->prompter.asked.size(), 2);
    EXPECT_EQ(trace.take(Tracer::Error).size(), 1);
}

TYPED_TEST(MultiExportTest, ThePageHoldsTitleDatePictureAndEmblem)
{
    // An A4 page at 100 dpi.
    RecordingPaintDevice page(QSize(827, 1169));
    this->dlg->printPage(&page, QSizeF(210, 297), QSize(800, 600));
    const PaintRecord* title = page.findText(QLatin1String(WindowKind<TypeParam>::title));
    ASSERT_NE(title, nullptr) << page.texts().join('|').toStdString();
    const PaintRecord* name = page.findText(QStringLiteral("V&K Korvane"));
    ASSERT_NE(name, nullptr);
    // Pixels per millimetre across the page, about 3.94, so the 20 mm margin lies near pixel 79.
    const double mm = 827 / 210.0;
    EXPECT_NEAR(title->box.left(), 20 * mm, 2) << "20 mm margin";
    EXPECT_GT(name->box.left(), title->box.right());
    EXPECT_EQ(page.texts().size(), 3) << "title, program and date";
    // Relies on painting order: the table is drawn before the emblem.
    const QVector<PaintRecord> pictures = page.ofKind(PaintRecord::Pixmap);
    ASSERT_EQ(pictures.size(), 2) << "the table and the emblem";
    const QRectF picture = pictures.at(0).box;
    EXPECT_GT(picture.top(), title->box.bottom());
    // The content is the page less two 20 mm margins, about 669 pixels, with a tolerance of about
    // 17.
    EXPECT_NEAR(picture.width(), (827 - 40 * mm) * 1.0, 0.02 * 827) << "as wide as the content";
    EXPECT_NEAR(picture.center().x(), 827 / 2.0, 3);
    const QRectF emblem = pictures.at(1).box;
    EXPECT_NEAR(emblem.width(), 15 * mm, 2);
    // Uses the vertical scale, 1169 / 297, since rounding to whole pixels makes it differ slightly
    // from the horizontal one. The emblem ends 15 mm above the lower edge, near pixel 1110.
    EXPECT_NEAR(emblem.bottom(), 1169 - 15 * (1169 / 297.0), 3);
}

} // namespace
