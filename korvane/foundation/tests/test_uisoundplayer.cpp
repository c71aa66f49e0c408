#include "foundation/tracer.h"
#include "foundation/uisoundplayer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(UiSoundPlayer, RecordingPlayerHearsAndRestoresTheAudioOutput)
{
    UiSoundPlayer* const audio = &UiSoundPlayer::current();
    EXPECT_NE(dynamic_cast<QtUiSoundPlayer*>(audio), nullptr);
    {
        RecordingUiSoundPlayer recording;
        EXPECT_EQ(&UiSoundPlayer::current(), &recording);
        EXPECT_TRUE(UiSoundPlayer::current().play(QStringLiteral(":/wav/x.wav"), 3));
        EXPECT_FALSE(UiSoundPlayer::current().isPlaying(QStringLiteral(":/wav/x.wav")));
        recording.playing = true;
        EXPECT_TRUE(UiSoundPlayer::current().isPlaying(QStringLiteral(":/wav/x.wav")));
        EXPECT_EQ(recording.played, QStringList{QStringLiteral(":/wav/x.wav x3")});
    }
    EXPECT_EQ(&UiSoundPlayer::current(), audio);
}

TEST(UiSoundPlayer, AudioOutputNeverFailsHeadless)
{
    // Whether or not the machine lists an audio output, nothing throws or
    // hangs, and a file that was never started is not playing.
    QtUiSoundPlayer player;
    EXPECT_FALSE(player.isPlaying(QStringLiteral("/nonexistent/tone.wav")));
    player.play(QStringLiteral("/nonexistent/tone.wav"), 1);
    // The output lives in a module beside the program, loaded on demand.
    EXPECT_TRUE(player.loadOutput());
}

// A module that is missing or no library is named as the file looked for.
TEST(UiSoundPlayer, AMissingModuleIsNamedAsTheFileLookedFor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("libkvn_audio.so"));
    Tracer tracer;
    tracer.takeTraceEntries();
    QtUiSoundPlayer absent(missing);
    EXPECT_FALSE(absent.loadOutput());
    EXPECT_FALSE(absent.play(QStringLiteral(":/wav/warning.wav"), 1));
    QList<TraceEntry> lines = tracer.takeTraceEntries();
    ASSERT_EQ(lines.size(), 1) << "tried once";
    EXPECT_EQ(lines[0].level, int(Tracer::Warning));
    EXPECT_TRUE(lines[0].text.endsWith(QStringLiteral("No sound output: %1 was not found.").arg(missing)))
        << lines[0].text.toStdString();

    QFile text(missing);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();
    QtUiSoundPlayer broken(missing);
    EXPECT_FALSE(broken.loadOutput());
    lines = tracer.takeTraceEntries();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].text.contains(missing)) << lines[0].text.toStdString();
    EXPECT_FALSE(lines[0].text.contains(QLatin1String("liblib")));
}

} // namespace
