#include "foundation/ccolorrepository.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/filedoor.h"
#include "foundation/settingsfile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QRawFont>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>

#include <cmath>
#include <functional>

namespace {

struct Rgb {
    int r, g, b;
};

struct SlotInfo {
    const char* name;
    double weight;
    Rgb preset[5];
    Rgb print;   // r < 0: the screen colour is used
};

const SlotInfo kSlots[CColorRepository::SlotCount] = {
    {"ApplicationEntryEdit", -1.0, {{79,201,245}, {18,47,89}, {12,61,52}, {200,200,230}, {155,184,255}}, {200,200,230}}, // 0
    {"PanelBackground", -1.0, {{238,243,245}, {0,0,0}, {8,6,6}, {240,240,238}, {240,240,236}}, {255,255,255}}, // 1
    {"MarkedBackground", -1.0, {{201,230,237}, {0,31,47}, {0,31,47}, {230,230,250}, {155,184,255}}, {230,230,250}}, // 2
    {"TextboxBackground", -1.0, {{201,230,237}, {66,66,66}, {40,36,35}, {240,240,238}, {212,217,230}}, {255,255,255}}, // 3
    {"TextboxBackgroundFr", -1.0, {{0,165,192}, {124,138,149}, {12,61,52}, {170,170,167}, {145,155,180}}, {190,190,190}}, // 4
    {"GridLines", 1.0, {{103,126,157}, {153,153,153}, {124,129,132}, {47,33,90}, {88,88,88}}, {20,20,20}}, // 5
    {"TriggerSymbol", 1.0, {{0,145,177}, {156,213,190}, {31,163,110}, {0,151,89}, {31,163,110}}, {0,151,89}}, // 6
    {"Text", 1.0, {{0,0,0}, {217,217,217}, {174,181,187}, {53,54,57}, {33,46,80}}, {0,0,0}}, // 7
    {"CursorLine", 1.0, {{0,169,115}, {156,213,190}, {168,31,31}, {201,35,43}, {168,31,31}}, {201,35,43}}, // 8
    {"PrimaryMarker", 1.0, {{248,150,15}, {90,50,117}, {169,97,143}, {180,0,117}, {180,0,117}}, {180,0,117}}, // 9
    {"SecondaryMarker", 1.0, {{116,78,139}, {17,176,199}, {51,167,192}, {51,167,192}, {51,167,192}}, {51,167,192}}, // 10
    {"AverageTrace", 0.5, {{0,151,89}, {250,176,24}, {220,195,25}, {31,135,153}, {35,120,90}}, {31,135,153}}, // 11
    {"PeakTrace", 0.5, {{239,36,51}, {194,34,46}, {221,60,95}, {180,27,0}, {180,63,53}}, {180,27,0}}, // 12
    {"RandomTrace", 0.5, {{22,95,154}, {6,134,188}, {40,125,190}, {0,32,150}, {53,112,180}}, {0,32,150}}, // 13
    {"Trace4", 0.5, {{147,57,115}, {241,98,55}, {197,97,20}, {200,80,0}, {95,53,130}}, {200,80,0}}, // 14
    {"Trace5", 0.5, {{0,31,74}, {152,126,172}, {12,98,5}, {190,136,171}, {12,98,5}}, {190,136,171}}, // 15
    {"Trace6", 0.5, {{233,73,25}, {0,151,89}, {95,130,5}, {102,190,183}, {95,130,5}}, {102,190,183}}, // 16
    {"Trace7", 0.5, {{0,151,89}, {17,176,199}, {187,30,19}, {224,126,157}, {187,30,19}}, {224,126,157}}, // 17
    {"Trace8", 0.5, {{37,90,191}, {195,138,173}, {37,90,191}, {132,142,178}, {37,90,191}}, {132,142,178}}, // 18
    {"Ref1", 0.5, {{102,26,165}, {252,200,129}, {197,97,20}, {250,192,111}, {102,26,165}}, {250,192,111}}, // 19
    {"Ref2", 0.5, {{197,136,40}, {246,155,114}, {12,98,5}, {190,136,171}, {197,136,40}}, {190,136,171}}, // 20
    {"Ref3", 0.5, {{43,152,155}, {243,140,128}, {95,130,5}, {102,190,183}, {43,152,155}}, {102,190,183}}, // 21
    {"Ref4", 0.5, {{127,145,26}, {230,139,159}, {187,30,19}, {224,126,157}, {127,145,26}}, {224,126,157}}, // 22
    {"App.LCD.Background1", -1.0, {{189,211,254}, {8,21,40}, {90,73,67}, {213,213,221}, {212,220,240}}, {213,213,221}}, // 23
    {"App.LCD.Background2", -1.0, {{250,250,250}, {3,9,17}, {130,122,121}, {244,244,250}, {230,230,221}}, {244,244,250}}, // 24
    {"App.LCD.Grid", 1.0, {{136,136,136}, {188,188,200}, {249,241,240}, {100,100,100}, {78,78,82}}, {100,100,100}}, // 25
    {"App.Background.Window", -1.0, {{255,255,255}, {76,76,76}, {75,68,66}, {240,240,237}, {231,234,240}}, {255,255,255}}, // 26
    {"App.Button.Base", -1.0, {{211,220,224}, {66,66,66}, {85,77,75}, {205,205,204}, {212,217,230}}, {205,205,204}}, // 27
    {"App.Background.Text", -1.0, {{255,255,255}, {66,66,66}, {85,77,75}, {220,220,217}, {255,255,255}}, {255,255,255}}, // 28
    {"App.Selection", -1.0, {{145,217,248}, {13,70,143}, {5,100,81}, {177,181,213}, {155,184,255}}, {177,181,213}}, // 29
    {"App.Text", 1.0, {{0,0,0}, {217,217,217}, {230,223,221}, {53,54,57}, {50,50,50}}, {0,0,0}}, // 30
    {"App.Text.Disabled", 1.0, {{93,97,100}, {153,153,153}, {120,120,120}, {150,150,147}, {116,116,120}}, {150,150,147}}, // 31
    {"App.Borders", 1.0, {{174,181,187}, {51,51,51}, {60,54,53}, {170,170,167}, {145,155,180}}, {190,190,190}}, // 32
    {"App.Border.Sel", 1.0, {{79,201,245}, {13,70,143}, {79,201,245}, {79,201,245}, {79,201,245}}, {-1,-1,-1}}, // 33
    {"PS.Emitter3D", -1.0, {{60,91,72}, {65,107,56}, {77,77,154}, {77,77,154}, {77,77,154}}, {77,77,154}}, // 34
    {"PS.Receiver3D", -1.0, {{147,57,115}, {111,29,67}, {128,38,38}, {128,38,38}, {128,38,38}}, {128,38,38}}, // 35
    {"PS.AntennaBeamBase3D", -1.0, {{22,95,154}, {13,70,143}, {0,51,255}, {0,51,255}, {0,51,255}}, {0,51,255}}, // 36
    {"PS.AntennaBeamTop3D", -1.0, {{239,36,51}, {194,34,46}, {255,51,0}, {255,51,0}, {255,51,0}}, {255,51,0}}, // 37
    {"PS.BoreSightAxis3D", -1.0, {{0,151,89}, {0,151,89}, {13,179,13}, {13,179,13}, {13,179,13}}, {13,179,13}}, // 38
    {"PS.MapLegend", -1.0, {{96,96,96}, {96,96,96}, {96,96,96}, {96,96,96}, {96,96,96}}, {96,96,96}}, // 39
    {"PS.MapGrid", -1.0, {{96,96,96}, {96,96,96}, {96,96,96}, {96,96,96}, {96,96,96}}, {96,96,96}}, // 40
    {"PS.MapBackground", -1.0, {{191,198,216}, {61,68,86}, {191,198,216}, {61,68,86}, {61,68,86}}, {61,68,86}}, // 41
    {"PS.MapGamingArea", -1.0, {{239,36,51}, {194,34,46}, {221,60,95}, {180,27,0}, {180,63,53}}, {180,27,0}}, // 42
    {"PDW.Level", 1.0, {{255,255,0}, {255,255,0}, {255,255,0}, {255,255,0}, {255,255,0}}, {255,255,0}}, // 43
    {"PDW.Frequency", 1.0, {{0,255,0}, {0,255,0}, {0,255,0}, {0,255,0}, {0,255,0}}, {0,255,0}}, // 44
    {"PDW.Width", 1.0, {{0,255,255}, {0,255,255}, {0,255,255}, {0,255,255}, {0,255,255}}, {0,255,255}}, // 45
    {"PDW.PRT", 1.0, {{255,0,0}, {255,0,0}, {255,0,0}, {255,0,0}, {255,0,0}}, {255,0,0}}, // 46
    {"PDW.AOA", 1.0, {{255,0,255}, {255,0,255}, {255,0,255}, {255,0,255}, {255,0,255}}, {255,0,255}}, // 47
    {"PDW.DFQual", 1.0, {{0,0,255}, {0,0,255}, {0,0,255}, {0,0,255}, {0,0,255}}, {0,0,255}}, // 48
    {"PDW.Bandwidth", 1.0, {{255,170,0}, {255,170,0}, {255,170,0}, {255,170,0}, {255,170,0}}, {255,170,0}}, // 49
};

const char* const kSetNames[CColorRepository::SetCount] = {
    "V&K Standard", "V&K Dark", "Copper", "Chalk", "Beach", "User",
};

using SharedState = CColorRepository::State;

SharedState& shared()
{
    static SharedState s;
    return s;
}

bool validSlot(int index) { return index >= 0 && index < CColorRepository::SlotCount; }

QColor fromRgb(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// The factor is formed in double so that unclamped values read from a file
// (or a non-finite contrast) cannot overflow the integer arithmetic.
int adjustFactor(double weight)
{
    const SharedState& s = shared();
    const double contrast = std::isfinite(s.contrast) ? s.contrast : 0.0;
    double e = 100.0 + double(s.brightness) - std::trunc(contrast * weight * -100.0);
    if (!(e >= 0.0))
        e = 0.0;
    if (e > 200.0)
        e = 200.0;
    return int(e);
}

} // namespace

QColor CColorRepository::presetColor(int index, bool adjust) const
{
    const SharedState& s = shared();
    QColor c(255, 255, 255);
    if (s.colorSet >= 0 && s.colorSet < UserSet) {
        if (validSlot(index))
            c = fromRgb(kSlots[index].preset[s.colorSet]);
        else
            c = s.colorSet == 0 ? QColor(250, 250, 250) : QColor(200, 200, 200);
    } else {
        const auto it = s.user.constFind(index + 1);
        if (it != s.user.constEnd())
            c = it.value();
    }
    if (!adjust)
        return c;
    const int e = adjustFactor(contrastWeight(index));
    if (e > 100)
        return c.lighter(e);
    if (e < 100)
        return c.darker(200 - e);
    return c;
}

QColor CColorRepository::getColor(int index, bool adjust) const
{
    const QColor c = presetColor(index, adjust);
    return m_print ? printColor(index, c) : c;
}

QColor CColorRepository::printColor(int index, const QColor& fallback) const
{
    if (!validSlot(index) || kSlots[index].print.r < 0)
        return fallback;
    return fromRgb(kSlots[index].print);
}

QColor CColorRepository::windowShade() const
{
    const QColor w = getColor(26, true);
    return w.value() >= 130 ? w.darker(110) : w.lighter(110);
}

int CColorRepository::colorSet() const { return shared().colorSet; }

void CColorRepository::setColorSet(int set)
{
    if (set >= 0 && set < SetCount)
        shared().colorSet = set;
}

int CColorRepository::brightness() const { return shared().brightness; }

void CColorRepository::setBrightness(int value) { shared().brightness = qBound(-100, value, 100); }

double CColorRepository::contrast() const { return shared().contrast; }

void CColorRepository::setContrast(double value)
{
    shared().contrast = std::isfinite(value) ? qBound(-1.0, value, 1.0) : 0.0;
}

void CColorRepository::setUserColor(int index, const QColor& color)
{
    auto it = shared().user.find(index + 1);
    if (it != shared().user.end())
        it.value() = color;
}

bool CColorRepository::hasUserColor(int index) const { return shared().user.contains(index + 1); }

void CColorRepository::copyPresetToUserColors()
{
    if (shared().colorSet == UserSet)
        return;
    QMap<int, QColor> fresh;
    for (int i = 0; i < SlotCount; ++i)
        fresh.insert(i + 1, presetColor(i, false));
    shared().user = fresh;
}

void CColorRepository::readColorMap(QSettings* settings)
{
    if (!settings)
        return;
    SharedState& s = shared();
    // A slot the file does not hold takes the colour it shows now (the
    // current set's, adjusted), taken before the User colours give way, so
    // never white: the previous release wrote only the slots with a User
    // colour. A text that is no colour is red, where a user looks for it.
    QMap<int, QColor> user;
    for (int i = 0; i < SlotCount; ++i) {
        const QString key = QLatin1String(kSlots[i].name);
        QColor c = presetColor(i, true);
        if (settings->contains(key)) {
            c = QColor(settings->value(key).toString());
            if (!c.isValid())
                c = QColor(255, 0, 0);
        }
        user.insert(i + 1, c);
    }
    s.user = user;
    s.brightness = settings->value(QStringLiteral("_brightness_"), 0).toInt();
    // Not clamped, as stored; only a value that is no number at all is dropped.
    const double contrast = settings->value(QStringLiteral("_contrast_"), 0.0).toDouble();
    s.contrast = std::isfinite(contrast) ? contrast : 0.0;
    const int set = settings->value(QStringLiteral("_colorset_"), 0).toInt();
    s.colorSet = (set >= 0 && set < SetCount) ? set : 0;
}

void CColorRepository::writeColorMap(QSettings* settings)
{
    if (!settings)
        return;
    const SharedState& s = shared();
    // Every slot, so that what is written is a whole set: one without a
    // User colour as the User set shows it.
    for (int i = 0; i < SlotCount; ++i) {
        const auto it = s.user.constFind(i + 1);
        const QColor c = it != s.user.constEnd() ? it.value() : QColor(255, 255, 255);
        settings->setValue(QLatin1String(kSlots[i].name), c.name());
    }
    settings->setValue(QStringLiteral("_brightness_"), s.brightness);
    settings->setValue(QStringLiteral("_contrast_"), s.contrast);
    settings->setValue(QStringLiteral("_colorset_"), s.colorSet);
}

bool CColorRepository::loadColorSet(const QString& file, filedoor::Failure* failure)
{
    SettingsFile set;
    SettingsFile::ReadRules rules;
    rules.kind = notAWholeColorSetReason;
    if (!set.load(file, rules, failure))
        return false;
    readColorMap(&set.settings());
    return true;
}

bool CColorRepository::storeColorMap(const QString& file, filedoor::Failure* failure)
{
    // Written into the file as it is now: keys this program does not know
    // (a later release's, a user's own) stay with their values.
    SettingsFile store;
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.emptyIsEmpty = true;
    if (!store.load(file, rules, failure))
        return false;
    writeColorMap(&store.settings());
    return store.save(file, failure, true);
}

bool CColorRepository::saveColorSet(const QString& file, filedoor::Failure* failure)
{
    SettingsFile set;
    writeColorMap(&set.settings());
    return set.save(file, failure);
}

QString CColorRepository::notAColorSetReason(const QSettings& s)
{
    // A slot without a colour keeps the one it had; a file without any of
    // the keys is of another kind.
    for (const char* key : {"_colorset_", "_brightness_", "_contrast_"})
        if (s.contains(QLatin1String(key)))
            return QString();
    for (int i = 0; i < SlotCount; ++i)
        if (s.contains(QLatin1String(kSlots[i].name)))
            return QString();
    return QCoreApplication::translate("CColorRepository", "it holds no colours");
}

QString CColorRepository::notAWholeColorSetReason(const QSettings& s)
{
    const QString none = notAColorSetReason(s);
    if (!none.isEmpty())
        return none;
    // Half a set would turn the colours it lacks white (text on its
    // background too): every set this program writes holds every key.
    for (int i = 0; i < SlotCount; ++i)
        if (!s.contains(QLatin1String(kSlots[i].name)))
            return QCoreApplication::translate("CColorRepository", "its key '%1' is missing").arg(QLatin1String(kSlots[i].name));
    for (const char* key : {"_colorset_", "_brightness_", "_contrast_"})
        if (!s.contains(QLatin1String(key)))
            return QCoreApplication::translate("CColorRepository", "its key '%1' is missing").arg(QLatin1String(key));
    return QString();
}

QString CColorRepository::slotName(int index)
{
    return validSlot(index) ? QLatin1String(kSlots[index].name) : QString();
}

double CColorRepository::contrastWeight(int index)
{
    return validSlot(index) ? kSlots[index].weight : 1.0;
}

QString CColorRepository::colorSetName(int set)
{
    return (set >= 0 && set < SetCount) ? QLatin1String(kSetNames[set]) : QString();
}

const char* CColorRepository::settingsOrganization() { return "Velda-Kornish/Korvane"; }

QString CColorRepository::colorSettingsPath()
{
    return SettingsFile::userFile(QLatin1String(settingsOrganization()), QStringLiteral("colors"));
}

void CColorRepository::resetSharedState() { shared() = SharedState(); }

CColorRepository::State CColorRepository::sharedState() { return shared(); }

void CColorRepository::setSharedState(const State& state) { shared() = state; }

namespace {

// The default font as a raw font, which gives the line height of the font
// asked for at other sizes: a copy at another size shares the loaded face
// and only scales it, where loading the font at that size also matches it
// against the font configuration, which was most of the cost of every size
// tried. The font asked for is the upright default one but for a style
// hint (used only where the family is missing) and kerning, so its face is
// the same; the default font is loaded for the program's texts anyway, and
// the answer is checked against the font it gives. Only on the
// GUI thread, where the raw font lives; invalid elsewhere.
QRawFont scalingFont()
{
    static QHash<QString, QRawFont> found;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return QRawFont();
    QFont standard;
    standard.setStyle(QFont::StyleNormal);
    const QString key = standard.key();
    const auto it = found.constFind(key);
    if (it != found.cend())
        return *it;
    const QRawFont raw = QRawFont::fromFont(standard);
    found.insert(key, raw);
    return raw;
}

// The largest size up to a tenth above the height whose lines fit in it.
// Line heights grow with the size, so the search starts where the top size
// scales to and steps from there.
int largestSizeThatFits(int height, const std::function<int(int)>& lineHeight)
{
    const int top = int(height * 1.1 + 0.5);
    const int topHeight = lineHeight(top);
    int n = top;
    if (topHeight > height) {
        n = top > 1 ? qBound(1, int(qint64(top) * height / qMax(1, topHeight)), top - 1) : 0;
        if (n > 0 && lineHeight(n) <= height) {
            while (n + 1 < top && lineHeight(n + 1) <= height)
                ++n;
        } else {
            --n;
            while (n > 0 && lineHeight(n) > height)
                --n;
        }
    }
    return n;
}

} // namespace

QFont fontForPixelHeight(int height)
{
    if (height < 1 || height > 512)
        return QFont();
    // Each size tried costs, and the displays ask for the same few heights
    // again and again. The default font takes part in the answer.
    static QMutex lock;
    static QHash<QPair<int, QString>, QFont> found;
    const QPair<int, QString> key(height, QFont().key());
    {
        const QMutexLocker locker(&lock);
        const auto it = found.constFind(key);
        if (it != found.cend())
            return *it;
    }
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setStyle(QFont::StyleNormal);
    f.setKerning(false);
    const auto loaded = [probe = f](int size) mutable {
        probe.setPixelSize(size);
        return QFontMetrics(probe).height();
    };
    const auto answer = [&f](int n) {
        f.setPixelSize(qMax(1, n));
        f.setStyleStrategy(n > 10 ? QFont::PreferAntialias : QFont::PreferDefault);
        return f;
    };
    QRawFont scaled = scalingFont();
    int n = -1;
    if (scaled.isValid()) {
        const auto scaledHeight = [&scaled](int size) {
            scaled.setPixelSize(size);
            // QFontMetrics::height() of the font at that size.
            return scaled.isValid() ? qRound(scaled.ascent()) + qRound(scaled.descent()) : -1;
        };
        n = largestSizeThatFits(height, scaledHeight);
        // The answer is loaded for its use anyway; where its lines are not as
        // the scaled face had them (a face that does not scale, another face
        // for the size), every size is loaded as asked.
        if (n < 1 || !scaled.isValid() || QFontMetrics(answer(n)).height() != scaledHeight(n))
            n = -1;
    }
    if (n < 0)
        n = largestSizeThatFits(height, loaded);
    const QFont result = answer(n);
    const QMutexLocker locker(&lock);
    found.insert(key, result);
    return result;
}

QFont standardFont(int kind, int* lineHeight)
{
    const double f = screenScaleFactor();
    QFont font;
    switch (kind) {
    case 0: font = fontForPixelHeight(int(22 * f)); break;
    case 1: font = fontForPixelHeight(int(15 * f)); break;
    case 2: font = fontForPixelHeight(int(14 * f)); break;
    case 3:
        font.setStyleHint(QFont::SansSerif);
        font.setStyle(QFont::StyleNormal);
        font.setPixelSize(qMax(1, int(48 * f)));
        font.setKerning(false);
        break;
    default: font = fontForPixelHeight(int(12 * f)); break;
    }
    if (lineHeight)
        *lineHeight = QFontMetrics(font).height();
    return font;
}

QFont fontForTextBox(int characters, int width, int height)
{
    if (characters < 1 || width < 1 || height < 1)
        return fontForPixelHeight(height);
    QFont font = standardFont(3);
    font.setStyleHint(QFont::SansSerif);
    font.setStyle(QFont::StyleNormal);
    const QFontMetrics fm(font);
    const double w = fm.boundingRect(QString(characters, QLatin1Char('M'))).width();
    const double h = fm.height();
    if (w <= 0.0)
        return fontForPixelHeight(height);
    const double d = h / (w / characters);
    const int e = width / characters;
    if (e < 1)
        return fontForPixelHeight(1);
    if (d > double(height) / e)
        return fontForPixelHeight(height);
    return fontForPixelHeight(int(e * d));
}
