#ifndef KVN_FOUNDATION_CCOLORREPOSITORY_H
#define KVN_FOUNDATION_CCOLORREPOSITORY_H

#include "foundation/filedoor.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>

#include <memory>

class QSettings;

// The program's colours: 50 named slots in five fixed sets and the User set,
// with a global brightness and contrast. The state is shared by all objects;
// an object only carries its own print-palette flag.
class CColorRepository
{
public:
    enum { SlotCount = 50, UserSet = 5, SetCount = 6 };

    CColorRepository() = default;

    // The whole shared state as one value: what a dialog that previews its
    // changes on the repository restores when they are dropped.
    struct State {
        int colorSet = 0;
        int brightness = 0;
        double contrast = 0.0;
        QMap<int, QColor> user;   // key: slot index + 1
        bool operator==(const State& o) const
        {
            return colorSet == o.colorSet && brightness == o.brightness && contrast == o.contrast && user == o.user;
        }
        bool operator!=(const State& o) const { return !(*this == o); }
    };
    static State sharedState();
    static void setSharedState(const State& state);

    void setPrintMode(bool on) { m_print = on; }
    bool printMode() const { return m_print; }

    QColor getColor(int index, bool adjust) const;
    QColor presetColor(int index, bool adjust) const;
    QColor printColor(int index, const QColor& fallback) const;
    QColor windowShade() const;

    int colorSet() const;
    void setColorSet(int set);
    int brightness() const;
    void setBrightness(int value);
    double contrast() const;
    void setContrast(double value);

    void setUserColor(int index, const QColor& color);
    bool hasUserColor(int index) const;
    void copyPresetToUserColors();

    void readColorMap(QSettings* settings);
    void writeColorMap(QSettings* settings);
    // colors.ini at exit: the colours written into the file as it is, its
    // other keys kept; a file that cannot be read is not replaced. False
    // with the cause in failure.
    bool storeColorMap(const QString& file, filedoor::Failure* failure);

    // A colour set file (.col): checked whole (every key) before any colour is taken;
    // a refusal leaves the colours and says why in failure.
    bool loadColorSet(const QString& file, filedoor::Failure* failure = nullptr);
    // A fresh file, whole or not at all: a failure leaves an existing file
    // as it was and says why in failure.
    bool saveColorSet(const QString& file, filedoor::Failure* failure = nullptr);

    static QString slotName(int index);
    static double contrastWeight(int index);
    static QString colorSetName(int set);
    static const char* settingsOrganization();
    // The per-user colors.ini that main reads at start and writes at exit.
    static QString colorSettingsPath();
    // Why parsed settings are no colour set; empty when they are one: at
    // least one of the keys a colour set holds.
    static QString notAColorSetReason(const QSettings& s);
    // The same for a set a user loads: every key a set holds, the first
    // one missing named.
    static QString notAWholeColorSetReason(const QSettings& s);

    // Back to the start values (set 0, brightness 0, contrast 0, no User colours).
    static void resetSharedState();

private:
    bool m_print = false;
};

// Font of the sans-serif family whose line height fits the pixel height.
QFont fontForPixelHeight(int height);
// The program's standard fonts by kind (0 large ... 3 huge, others small).
QFont standardFont(int kind, int* lineHeight = nullptr);
// Largest font that fits the given number of characters into the box.
QFont fontForTextBox(int characters, int width, int height);

#endif
