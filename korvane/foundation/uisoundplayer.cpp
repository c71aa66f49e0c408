#include "foundation/uisoundplayer.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSound>

namespace {

UiSoundPlayer*& installedPlayer()
{
    static UiSoundPlayer* p = nullptr;
    return p;
}

} // namespace

UiSoundPlayer& UiSoundPlayer::current()
{
    static QtUiSoundPlayer qtPlayer;
    UiSoundPlayer* p = installedPlayer();
    return p ? *p : qtPlayer;
}

UiSoundPlayer* UiSoundPlayer::install(UiSoundPlayer* player)
{
    UiSoundPlayer* previous = installedPlayer();
    installedPlayer() = player;
    return previous;
}

// One sound object per file, owned by the application so that it goes with it.
struct QtUiSoundPlayer::Sounds {
    QHash<QString, QPointer<QSound>> byFile;
};

QtUiSoundPlayer::~QtUiSoundPlayer()
{
    delete m_sounds;
}

bool QtUiSoundPlayer::play(const QString& file, int loops)
{
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty())
        return false;
    if (!m_sounds)
        m_sounds = new Sounds;
    QPointer<QSound>& sound = m_sounds->byFile[file];
    if (!sound)
        sound = new QSound(file, QCoreApplication::instance());
    sound->setLoops(loops);
    sound->play();
    return true;
}

bool QtUiSoundPlayer::isPlaying(const QString& file) const
{
    if (!m_sounds)
        return false;
    const QPointer<QSound> sound = m_sounds->byFile.value(file);
    return sound && !sound->isFinished();
}

RecordingUiSoundPlayer::RecordingUiSoundPlayer()
    : m_previous(UiSoundPlayer::install(this))
{
}

RecordingUiSoundPlayer::~RecordingUiSoundPlayer()
{
    UiSoundPlayer::install(m_previous);
}

bool RecordingUiSoundPlayer::play(const QString& file, int loops)
{
    played << QStringLiteral("%1 x%2").arg(file).arg(loops);
    return true;
}

bool RecordingUiSoundPlayer::isPlaying(const QString&) const
{
    return playing;
}
