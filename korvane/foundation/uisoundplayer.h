#ifndef KVN_FOUNDATION_UISOUNDPLAYER_H
#define KVN_FOUNDATION_UISOUNDPLAYER_H

#include <QString>
#include <QStringList>

// Every sound of the program goes through the current player, so that tests
// can hear what would play and nothing plays where there is no audio output.
class UiSoundPlayer
{
public:
    virtual ~UiSoundPlayer() = default;

    // Plays a sound file (usually a resource) loops times; false when nothing
    // plays (no audio output, unreadable file).
    virtual bool play(const QString& file, int loops) = 0;
    // True while a sound started for that file is still playing.
    virtual bool isPlaying(const QString& file) const = 0;

    // The player in use; the real audio output unless one was installed.
    static UiSoundPlayer& current();
    // Installs a player (nullptr: back to the real output) and returns the
    // previous one. The caller keeps ownership.
    static UiSoundPlayer* install(UiSoundPlayer* player);
};

// The audio output of the system (Qt Multimedia, in the audio module beside
// the program, loaded on the first sound); silent when the system lists no
// audio output device or the module cannot be loaded.
class QtUiSoundPlayer : public UiSoundPlayer
{
public:
    // The module file; empty: "libkvn_audio.so" beside the program.
    explicit QtUiSoundPlayer(QString modulePath = QString());

    bool play(const QString& file, int loops) override;
    bool isPlaying(const QString& file) const override;

    // Loads the audio module if that was not tried yet; false when it
    // cannot be loaded (the reason went to the trace log).
    bool loadOutput();

private:
    using PlayFunction = bool (*)(const QString&, int);
    using IsPlayingFunction = bool (*)(const QString&);
    QString m_modulePath;
    bool m_tried = false;
    PlayFunction m_play = nullptr;
    IsPlayingFunction m_isPlaying = nullptr;
};

// For tests: records what was played and installs itself for its lifetime.
class RecordingUiSoundPlayer : public UiSoundPlayer
{
public:
    RecordingUiSoundPlayer();
    ~RecordingUiSoundPlayer() override;

    bool play(const QString& file, int loops) override;
    bool isPlaying(const QString& file) const override;

    // "<file> x<loops>" per play.
    QStringList played;
    // What isPlaying answers for every file.
    bool playing = false;

private:
    UiSoundPlayer* m_previous;
};

#endif
