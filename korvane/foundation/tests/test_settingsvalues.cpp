/*
 * Reads each key of one hand-written INI file as an int, a double and a flag, and compares the
 * three results with a table of expected values.
 */
#include "foundation/settingsvalues.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

namespace {

TEST(SettingsValues, EditedFilesGiveDefaultsForWhatIsNotAFiniteNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[G]\nint=42\nneg=-7\nreal=2.5\ntext=abc\nnan=nan\ninf=inf\nhuge=1e300\nempty=\nflag=0\n"
                "flag2=3\nexp=1e3\n");
    }
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("G"));
    struct Case {
        const char* key;
        int asInt;
        double asDouble;
        bool asFlag;
    };
    // A result of 5 or 5.5 is the fallback, since no key stores those numbers. 1e300 is finite but
    // too large for an int, so only its int falls back; 2.5 read as an int gives 2.
    const Case cases[] = {
        {"int", 42, 42, true},     {"neg", -7, -7, true},   {"real", 2, 2.5, true},  {"text", 5, 5.5, true},
        {"nan", 5, 5.5, true},     {"inf", 5, 5.5, true},   {"huge", 5, 1e300, true}, {"empty", 5, 5.5, true},
        {"flag", 0, 0, false},     {"flag2", 3, 3, true},   {"exp", 1000, 1000, true}, {"missing", 5, 5.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settingsInt(&s, QLatin1String(c.key), 5), c.asInt);
        EXPECT_DOUBLE_EQ(settingsDouble(&s, QLatin1String(c.key), 5.5), c.asDouble);
        EXPECT_EQ(settingsFlag(&s, QLatin1String(c.key), true), c.asFlag);
    }
    // Without a settings object the fallback comes back, here 9.
    EXPECT_EQ(settingsInt(nullptr, QStringLiteral("int"), 9), 9);
}

} // namespace
