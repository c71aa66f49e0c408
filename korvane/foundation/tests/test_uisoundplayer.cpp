#include "foundation/uisoundplayer.h"

#include <gtest/gtest.h>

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

} // namespace
