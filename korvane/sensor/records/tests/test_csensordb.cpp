/*
 * Exercises a table of 256 sensor slots: registering, finding aliases, clearing, change signals
 * and storage in QSettings. The tests read slots back through entryAt, while signal spies count
 * dataBaseUpdated and record the arguments of updateAlias. A spy counts from its construction, so
 * the place where it is created decides which signals a test expects. A sensor is found by type
 * and serial or by a host that is not empty. A newly registered sensor shows the alias "<name>",
 * which getAlias and updateAlias pass on as an empty text.
 */
#include "sensor/records/csensordb.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

struct Entry {
    QString type, serial, host, alias;
    bool available = false;
};

// Reads one slot. An index out of range fails the test but does not stop it; the caller then gets
// the defaults, empty texts and false.
Entry entryAt(const CSensorDb& db, int i)
{
    Entry e;
    EXPECT_TRUE(db.getEntry(i, e.type, e.serial, e.host, e.alias, e.available));
    return e;
}

// Turns every recorded signal into a list of texts (type, serial, host, alias), so that a whole
// sequence, its order included, is compared with one nested literal.
QList<QStringList> aliasSignals(const QSignalSpy& spy)
{
    QList<QStringList> out;
    for (const QList<QVariant>& args : spy) {
        QStringList l;
        for (const QVariant& v : args)
            l.append(v.toString());
        out.append(l);
    }
    return out;
}

TEST(SensorDb, StartsWith256FreeEntries)
{
    CSensorDb db;
    const Entry first = entryAt(db, 0);
    EXPECT_TRUE(first.type.isEmpty());
    EXPECT_FALSE(first.available);
    entryAt(db, 255);
    // The alias and the flag start with values of their own, to show that a refused index leaves
    // the output arguments untouched.
    QString t, s, h, a = QStringLiteral("keep");
    bool av = true;
    EXPECT_FALSE(db.getEntry(256, t, s, h, a, av));
    EXPECT_FALSE(db.getEntry(-1, t, s, h, a, av));
    EXPECT_EQ(a, QStringLiteral("keep"));
    EXPECT_TRUE(av);
}

TEST(SensorDb, RegisteringTwiceFillsOneEntry)
{
    CSensorDb db;
    QSignalSpy updated(&db, &CSensorDb::dataBaseUpdated);
    EXPECT_TRUE(db.registerSensor(QStringLiteral("WMX-Z51"), QStringLiteral("100"), QString(), true));
    EXPECT_EQ(updated.count(), 1);
    // The type and serial lead back to the same entry. The signal is tied to a change of the flag,
    // so the count goes 1, 1, 2 over the three calls.
    EXPECT_TRUE(db.registerSensor(QStringLiteral("WMX-Z51"), QStringLiteral("100"), QString(), true));
    EXPECT_EQ(updated.count(), 1) << "same flag, no change";
    EXPECT_TRUE(db.registerSensor(QStringLiteral("WMX-Z51"), QStringLiteral("100"), QString(), false));
    EXPECT_EQ(updated.count(), 2);

    const Entry e = entryAt(db, 0);
    EXPECT_EQ(e.alias, QStringLiteral("<name>"));
    EXPECT_FALSE(e.available);
    // Slot 1 is still free, so the three registrations shared slot 0.
    EXPECT_TRUE(entryAt(db, 1).type.isEmpty());
    // The slot holds the placeholder, but a caller asking for an alias must not get it as a name.
    EXPECT_EQ(db.getAlias(QStringLiteral("WMX-Z51"), QStringLiteral("100"), QString()), QString());
}

TEST(SensorDb, LanSensorIsFoundByItsHost)
{
    CSensorDb db;
    db.registerSensor(QStringLiteral("WMX-Z56"), QStringLiteral("7"), QStringLiteral("10.0.0.5"), false);
    // registerSensor takes no alias, so the name is given through setEntry on the slot just
    // filled.
    db.setEntry(0, QStringLiteral("WMX-Z56"), QStringLiteral("7"), QStringLiteral("10.0.0.5"),
                QStringLiteral("Bench"), false);
    // Type and serial both differ, so only the equal host can lead to slot 0. Its flag going from
    // false to true shows that this slot was taken.
    EXPECT_TRUE(db.registerSensor(QStringLiteral("WMX-Z58"), QStringLiteral("8"), QStringLiteral("10.0.0.5"), true));
    EXPECT_TRUE(entryAt(db, 0).available);
    EXPECT_TRUE(entryAt(db, 1).type.isEmpty());
    EXPECT_EQ(db.getAlias(QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("10.0.0.5")), QStringLiteral("Bench"));
    // An empty host never matches by host.
    EXPECT_EQ(db.getAlias(QStringLiteral("X"), QStringLiteral("Y"), QString()), QString());
}

TEST(SensorDb, The257thSensorIsRefused)
{
    CSensorDb db;
    // Serial i lands in slot i, which is why slot 255 must still hold serial 255 after the
    // refusal.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(db.registerSensor(QStringLiteral("T"), QString::number(i), QString(), true));
    // Created after the filling, so the 256 successful registrations are not counted and the
    // refused one must leave the count at 0.
    QSignalSpy updated(&db, &CSensorDb::dataBaseUpdated);
    EXPECT_FALSE(db.registerSensor(QStringLiteral("T"), QStringLiteral("256"), QString(), true));
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(entryAt(db, 255).serial, QStringLiteral("255"));
}

TEST(SensorDb, NewSensorTakesTheFirstFreeSlot)
{
    CSensorDb db;
    db.registerSensor(QStringLiteral("T"), QStringLiteral("1"), QString(), true);
    db.registerSensor(QStringLiteral("T"), QStringLiteral("2"), QString(), true);
    // Empty texts free slot 0 while slot 1 stays in use. The next sensor has to fill this gap and
    // not slot 2.
    db.setEntry(0, QString(), QString(), QString(), QStringLiteral("<name>"), false);
    db.registerSensor(QStringLiteral("T"), QStringLiteral("3"), QString(), true);
    EXPECT_EQ(entryAt(db, 0).serial, QStringLiteral("3"));
    EXPECT_EQ(entryAt(db, 1).serial, QStringLiteral("2"));
}

TEST(SensorDb, SetEntrySignals)
{
    CSensorDb db;
    QSignalSpy alias(&db, &CSensorDb::updateAlias);
    QSignalSpy updated(&db, &CSensorDb::dataBaseUpdated);
    // The placeholder goes out as an empty alias, so that listeners do not show it as a name.
    db.setEntry(3, QStringLiteral("T"), QStringLiteral("1"), QString(), QStringLiteral("<name>"), true);
    db.setEntry(4, QStringLiteral("T"), QStringLiteral("2"), QStringLiteral("h"), QStringLiteral("Lab"), true);
    // 256 is one past the last slot. Nothing is stored and no alias signal is sent, which is why
    // the list below has two entries for three calls.
    db.setEntry(256, QStringLiteral("T"), QStringLiteral("3"), QString(), QStringLiteral("X"), true);
    EXPECT_EQ(aliasSignals(alias),
              (QList<QStringList>{{QStringLiteral("T"), QStringLiteral("1"), QString(), QString()},
                                  {QStringLiteral("T"), QStringLiteral("2"), QStringLiteral("h"), QStringLiteral("Lab")}}));
    EXPECT_EQ(updated.count(), 3) << "also for an index out of range";
    EXPECT_EQ(entryAt(db, 4).alias, QStringLiteral("Lab"));
}

TEST(SensorDb, ClearAvailableAndClearEntries)
{
    CSensorDb db;
    db.registerSensor(QStringLiteral("T"), QStringLiteral("1"), QString(), true);
    db.registerSensor(QStringLiteral("T"), QStringLiteral("2"), QStringLiteral("h"), true);
    db.clearAvailable();
    EXPECT_FALSE(entryAt(db, 0).available);

    // Both spies start after the registrations and clearAvailable, so they see the signals of
    // clearEntries alone.
    QSignalSpy alias(&db, &CSensorDb::updateAlias);
    QSignalSpy updated(&db, &CSensorDb::dataBaseUpdated);
    db.clearEntries();
    // Each occupied slot sends its sensor with an empty alias, in slot order, and free slots send
    // nothing. The table itself is reported once for the whole clearing.
    EXPECT_EQ(aliasSignals(alias),
              (QList<QStringList>{{QStringLiteral("T"), QStringLiteral("1"), QString(), QString()},
                                  {QStringLiteral("T"), QStringLiteral("2"), QStringLiteral("h"), QString()}}));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(entryAt(db, 1).type.isEmpty());
    EXPECT_TRUE(entryAt(db, 1).host.isEmpty());
}

TEST(SensorDb, PersistenceRoundTripAndCompaction)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString ini = tmp.path() + QStringLiteral("/settings.ini");
    {
        // The settings object lives in a block of its own, because its destructor writes the file
        // that readSettings opens below.
        QSettings s(ini, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("SensorDb"));
        // The stored slots 3, 5 and 7 leave gaps. Reading closes them: 3 goes to slot 0, 5 is
        // dropped and 7 goes to slot 1.
        s.setValue(QStringLiteral("sdb.val3.type"), QStringLiteral("WMX-Z51"));
        s.setValue(QStringLiteral("sdb.val3.serial"), QStringLiteral("101"));
        s.setValue(QStringLiteral("sdb.val3.alias"), QStringLiteral("Left"));
        s.setValue(QStringLiteral("sdb.val5.type"), QStringLiteral("WMX-Z81"));  // no serial: skipped
        s.setValue(QStringLiteral("sdb.val7.type"), QStringLiteral("WMX-Z56"));
        s.setValue(QStringLiteral("sdb.val7.serial"), QStringLiteral("7"));
        s.setValue(QStringLiteral("sdb.val7.host"), QStringLiteral("lab-7"));
        s.endGroup();
    }

    CSensorDb db;
    // An entry from before the reading shows that readSettings clears the table first: its empty
    // alias is signalled ahead of the two sensors read.
    db.registerSensor(QStringLiteral("OLD"), QStringLiteral("1"), QString(), true);
    QSignalSpy alias(&db, &CSensorDb::updateAlias);
    QSignalSpy updated(&db, &CSensorDb::dataBaseUpdated);
    {
        QSettings s(ini, QSettings::IniFormat);
        db.readSettings(s);
    }
    EXPECT_EQ(aliasSignals(alias),
              (QList<QStringList>{{QStringLiteral("OLD"), QStringLiteral("1"), QString(), QString()},
                                  {QStringLiteral("WMX-Z51"), QStringLiteral("101"), QString(), QStringLiteral("Left")},
                                  {QStringLiteral("WMX-Z56"), QStringLiteral("7"), QStringLiteral("lab-7"), QString()}}));
    EXPECT_EQ(updated.count(), 2); // once by the clearing, once at the end

    const Entry e0 = entryAt(db, 0);
    EXPECT_EQ(e0.type, QStringLiteral("WMX-Z51"));
    EXPECT_EQ(e0.alias, QStringLiteral("Left"));
    // Whether a sensor is connected is not stored, so entries read from the settings start as not
    // available.
    EXPECT_FALSE(e0.available);
    const Entry e1 = entryAt(db, 1);
    EXPECT_EQ(e1.host, QStringLiteral("lab-7"));
    // Slot 7 was stored without an alias key and gets the placeholder, though its signal above
    // carried an empty text.
    EXPECT_EQ(e1.alias, QStringLiteral("<name>"));
    EXPECT_TRUE(entryAt(db, 2).type.isEmpty());

    // Written back: every slot, the available flag not at all.
    const QString out = tmp.path() + QStringLiteral("/out.ini");
    {
        QSettings s(out, QSettings::IniFormat);
        db.writeSettings(s);
    }
    QSettings check(out, QSettings::IniFormat);
    check.beginGroup(QStringLiteral("SensorDb"));
    // Type, serial, host and alias for each of the 256 slots, free ones included, make 1024 keys.
    EXPECT_EQ(check.childKeys().size(), 256 * 4);
    EXPECT_EQ(check.value(QStringLiteral("sdb.val1.serial")).toString(), QStringLiteral("7"));
    EXPECT_EQ(check.value(QStringLiteral("sdb.val1.alias")).toString(), QStringLiteral("<name>"));
    EXPECT_EQ(check.value(QStringLiteral("sdb.val255.type")).toString(), QString());
    // Back to the root, because readSettings enters the group by itself, as with the first file
    // above.
    check.endGroup();

    CSensorDb again;
    again.readSettings(check);
    EXPECT_EQ(entryAt(again, 1).host, QStringLiteral("lab-7"));
    EXPECT_EQ(again.getAlias(QStringLiteral("WMX-Z51"), QStringLiteral("101"), QString()), QStringLiteral("Left"));
}

TEST(SensorDb, FormatSensorName)
{
    // The four cases cross alias and host. The host, if there is one, replaces "type, serial" as
    // the address; an alias goes in front and puts the address in brackets.
    struct Case {
        const char* alias;
        const char* host;
        const char* expected;
    } cases[] = {
        {"", "h", "h"},
        {"", "", "T, 1"},
        {"Lab", "h", "Lab (h)"},
        {"Lab", "", "Lab (T, 1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSensorName(QStringLiteral("T"), QStringLiteral("1"), QLatin1String(c.host), QLatin1String(c.alias)),
                  QLatin1String(c.expected));
    }
}

} // namespace
