// The program's audio output, in a module of its own that is loaded on the
// first sound: Qt Multimedia and the sound server's libraries behind it
// would otherwise be loaded and relocated at every start.
#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSound>
#include <QString>

namespace {

// One sound object per file, owned by the application so that it goes with it.
QHash<QString, QPointer<QSound>>& sounds()
{
    static QHash<QString, QPointer<QSound>> byFile;
    return byFile;
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool kvnAudioPlay(const QString& file, int loops)
{
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty())
        return false;
    QPointer<QSound>& sound = sounds()[file];
    if (!sound)
        sound = new QSound(file, QCoreApplication::instance());
    sound->setLoops(loops);
    sound->play();
    return true;
}

extern "C" __attribute__((visibility("default"))) bool kvnAudioIsPlaying(const QString& file)
{
    const QPointer<QSound> sound = sounds().value(file);
    return sound && !sound->isFinished();
}
