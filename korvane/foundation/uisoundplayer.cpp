/*
 * Plays the program's sounds through one replaceable object: an installed player, or else a
 * QtUiSoundPlayer. The latter holds no audio code itself; its first play() loads a separate
 * library and keeps two function pointers from it. If that fails, the reason is traced once and
 * play() returns false from then on. RecordingUiSoundPlayer installs itself while it lives and
 * notes the calls instead.
 */
#include "foundation/uisoundplayer.h"

#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <utility>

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

QtUiSoundPlayer::QtUiSoundPlayer(QString modulePath)
    : m_modulePath(std::move(modulePath))
{
}

bool QtUiSoundPlayer::loadOutput()
{
    if (m_tried)
        return m_play != nullptr;
    // Set before the attempt, so a failure is not retried or logged again with every sound.
    m_tried = true;
    // The module is built and shipped beside the program; a plain name
    // would let the library search path pick another file.
    const QString path = m_modulePath.isEmpty()
                             ? QCoreApplication::applicationDirPath() + QStringLiteral("/libkvn_audio.so")
                             : m_modulePath;
    // For a missing file the loader names the last variant of the name it
    // tried, which is no file anybody looked for.
    if (!QFileInfo::exists(path)) {
        Tracer::traceWarning(QCoreApplication::translate("UiSoundPlayer", "No sound output: %1 was not found.")
                                 .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // The local QLibrary may go out of scope: its destructor does not unload the library, so the
    // resolved pointers stay valid.
    QLibrary module(path);
    if (!module.load()) {
        Tracer::traceWarning(QCoreApplication::translate("UiSoundPlayer", "No sound output: %1")
                                 .arg(module.errorString()));
        return false;
    }
    auto play = reinterpret_cast<PlayFunction>(module.resolve("kvnAudioPlay"));
    auto isPlaying = reinterpret_cast<IsPlayingFunction>(module.resolve("kvnAudioIsPlaying"));
    // Both functions are required, and the members are set only after both were found, so they are
    // either both null or both usable.
    if (!play || !isPlaying) {
        Tracer::traceWarning(QCoreApplication::translate("UiSoundPlayer", "No sound output: %1")
                                 .arg(module.errorString()));
        return false;
    }
    m_play = play;
    m_isPlaying = isPlaying;
    return true;
}

bool QtUiSoundPlayer::play(const QString& file, int loops)
{
    // The order matters: m_play is null unless loadOutput() returned true.
    return loadOutput() && m_play(file, loops);
}

bool QtUiSoundPlayer::isPlaying(const QString& file) const
{
    // Never loads the module; before the first successful load nothing can be playing, so the
    // answer is false.
    return m_isPlaying && m_isPlaying(file);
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
    // Three loops of ":/wav/x.wav" become ":/wav/x.wav x3".
    played << QStringLiteral("%1 x%2").arg(file).arg(loops);
    return true;
}

bool RecordingUiSoundPlayer::isPlaying(const QString&) const
{
    return playing;
}
