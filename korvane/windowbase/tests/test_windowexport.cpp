// What the exporting windows share: the picture size from the options, the
// picture folder, the PNG file written in one piece, the printed page's
// frame; and the numbered channels' extra commands of the debug options.
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/debugoptions.h"
#include "windowbase/printoutpage.h"
#include "windowbase/windowexport.h"

#include "scopedhome.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// The cases stand at the edges of the range: sides of 1 and 8192 are taken, 0 and 8193 refused.
// Without the custom flag the numbers are not looked at, so 100000 x -5 still gives 800 x 600.
TEST(WindowExport, PictureSizesFromTheOptions)
{
    const struct {
        bool custom;
        int width;
        int height;
        QSize expected; // invalid: refused
    } cases[] = {
        {false, 0, 0, QSize(800, 600)},
        {false, 100000, -5, QSize(800, 600)},
        {true, 640, 480, QSize(640, 480)},
        {true, 1, 8192, QSize(1, 8192)},
        {true, 0, 480, QSize()},
        {true, 640, -1, QSize()},
        {true, 8193, 480, QSize()},
        {true, 100000, 100000, QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.custom << " " << c.width << "x" << c.height);
        const QSize size = windowexport::pictureSize(c.custom, c.width, c.height);
        // Qt counts QSize(0, 480) as valid, so a function that handed the refused numbers back
        // would fail here; it has to return QSize(), which is -1 x -1.
        EXPECT_EQ(size.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(size, c.expected);
        }
    }
}

class PictureFolderTest : public ::testing::Test
{
protected:
    kvntest::ScopedHome home;
};

// The folder is looked up at each call: Desktop, made between the two checks, changes the answer.
// A folder remembered from the first call would fail the second check.
TEST_F(PictureFolderTest, TheDesktopWhenThereIsOneElseTheHomeFolder)
{
    EXPECT_EQ(windowexport::pictureFolder(), home.path() + QLatin1Char('/'));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    EXPECT_EQ(windowexport::pictureFolder(), home.filePath(QStringLiteral("Desktop/")));
}

// This test makes no Desktop, so the pictures land in the home folder itself.
TEST_F(PictureFolderTest, AFailedSaveKeepsTheOldPicture)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QString path;
    EXPECT_EQ(windowexport::savePicture(picture, QStringLiteral("shot.png"), &path),
              QStringLiteral("Graphics saved to %1.").arg(home.filePath(QStringLiteral("shot.png"))));
    EXPECT_EQ(QImage(path).size(), QSize(40, 30));
    // The whole file is kept, not just its size, so that a save that rewrote or cut it would show
    // in the comparison.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // A null image is turned away before the file is touched, which is why shot.png keeps its
    // bytes.
    EXPECT_EQ(windowexport::savePicture(QImage(), QStringLiteral("shot.png")), QStringLiteral("Failed to save image."));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    kvntest::TraceLines trace;
    EXPECT_EQ(windowexport::savePicture(picture, QStringLiteral("no/such/folder.png")),
              QStringLiteral("Failed to save image."));
    const QStringList errors = trace.take(Tracer::Error);
    ASSERT_EQ(errors.size(), 1);
    // Only the start is compared: what follows the colon is the reason given by the failed write.
    EXPECT_TRUE(errors.at(0).startsWith(
        QStringLiteral("Failed to save image '%1': ").arg(home.filePath(QStringLiteral("no/such/folder.png")))))
        << errors.at(0).toStdString();

    // A FIFO or a folder by the picture's name is refused before anything is written.
    const QString fifo = home.filePath(QStringLiteral("fifo.png"));
    // Opening a FIFO for writing waits for a reader, so a save that did not look at the file's
    // kind first could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("folder.png")));
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {{"fifo.png", "it is no regular file"}, {"folder.png", "it is a folder"}};
    for (const auto& r : refused) {
        EXPECT_EQ(windowexport::savePicture(picture, QLatin1String(r.name)), QStringLiteral("Failed to save image."));
        // Exactly one line is expected in each turn, so take() must also remove what it returns:
        // otherwise the folder's turn would see the FIFO's line again.
        EXPECT_EQ(trace.take(Tracer::Error), QStringList{QStringLiteral("Failed to save image '%1': %2.")
                                                             .arg(home.filePath(QLatin1String(r.name)), QLatin1String(r.reason))});
    }
    // A save that put a new file in the FIFO's place would leave a regular file under that name,
    // so the kind is checked besides the message.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(WindowExport, APageWithoutSizeDrawsNothing)
{
    QImage page(200, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    int painted = 0;
    // Each size has one bad side: zero, negative, and NaN, for which every ordering comparison is
    // false.
    for (const QSizeF& mm : {QSizeF(0, 297), QSizeF(210, -1), QSizeF(qQNaN(), 297)})
        windowexport::paintPage(&page, mm, [&](PrintoutPage&) { ++painted; });
    windowexport::paintPage(nullptr, QSizeF(210, 297), [&](PrintoutPage&) { ++painted; });
    EXPECT_EQ(painted, 0);
    // The same image with a proper size is painted once, which shows that the refusals above came
    // from the size or the null device and not from the image.
    windowexport::paintPage(&page, QSizeF(210, 297), [&](PrintoutPage&) { ++painted; });
    EXPECT_EQ(painted, 1);
}

TEST(DebugOptions, NumberedChannelsGetTheirExtraCommands)
{
    // Starts at -1 to show that the count is set and not added to: adding 3 would end at 2.
    int invalid = -1;
    // Three channels are asked for, so cmd0 and cmd4 lie outside the range. The two entries for
    // channel 2 differ in case and spacing, yet both count.
    const QStringList commands = channelOptionCommands(
        parseDebugOptions({QStringLiteral("ota.cmd2=*CLS"), QStringLiteral("OTA.CMD 2 = A   B"),
                           QStringLiteral("ota.cmd3"), QStringLiteral("ota.cmd4=X"), QStringLiteral("ota.cmd0=X"),
                           QStringLiteral("ota.cmd=X"), QStringLiteral("#ota.cmd1=X"), QStringLiteral("other=Y")}),
        QStringLiteral("ota.cmd"), 3, &invalid);
    // Index 0 is channel 1. Channel 2 gets its commands in the order given, joined by a semicolon,
    // with the run of spaces in "A   B" reduced to one; channels without a command keep an empty
    // string, so the positions hold.
    EXPECT_EQ(commands, (QStringList{QString(), QStringLiteral("*CLS;A B"), QString()}));
    EXPECT_EQ(invalid, 3);
}

} // namespace

// A printout to a PDF file that cannot be made is said, in a box and the
// log, naming the file and why; one that can be made says nothing.
TEST_F(PictureFolderTest, APrintoutThatFailsIsSaidNamingItsFile)
{
    ScriptedUiPrompter prompter;
    const QString missing = home.filePath(QStringLiteral("no-such-folder/page.pdf"));
    const QString good = home.filePath(QStringLiteral("page.pdf"));
    const struct {
        QString file;
        QString said;   // empty: nothing said, a PDF made
    } cases[] = {
        {missing, QStringLiteral("Cannot print to the file '%1': its folder does not exist.").arg(missing)},
        {good, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Cleared for each case, so that entry 0 is this case's print dialog and entry 1, if there
        // is one, the failure box.
        prompter.asked.clear();
        prompter.printAnswers << c.file;
        kvntest::TraceLines trace;
        windowexport::print(nullptr, [](PrintoutPage& page) { page.title(QStringLiteral("Title"), QString()); });
        const QStringList errors = trace.take(Tracer::Error);
        if (c.said.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
            EXPECT_EQ(prompter.asked.size(), 1) << "the print dialog only";
            // print() has ended its painter by the time it returns, so the file can be read at
            // once.
            QFile pdf(c.file);
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            EXPECT_TRUE(pdf.read(4) == "%PDF");
        } else {
            EXPECT_EQ(errors, QStringList{c.said});
            ASSERT_EQ(prompter.asked.size(), 2);
            EXPECT_EQ(prompter.asked.at(1).icon, int(QMessageBox::Critical));
            EXPECT_EQ(prompter.asked.at(1).text, c.said);
        }
    }
}
