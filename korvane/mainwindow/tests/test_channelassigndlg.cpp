// The channel assignment window: the tree built from the known-sensor list,
// alias rules, availability icons and deletion.
#include "mainwindow/channelassigndlg.h"

#include "foundation/uiprompter.h"
#include "sensor/records/csensordb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QIcon>
#include <QSignalSpy>
#include <QTreeWidgetItem>

namespace {

// The fixture pairs a real sensor list with an open window. Tests change the list or edit the
// tree, call settle() so that the queued rebuild runs, and then compare the tree with the list.
// Row 0 starts as an available sensor and row 1 as an unavailable one with a host.
class ChannelAssignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Opened, as the user opens it.
        dlg.ensureForm();
        db.registerSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), true);
        db.registerSensor(QStringLiteral("WMX-Z81"), QStringLiteral("100081"), QStringLiteral("lab-7"), false);
        settle();
    }
    // Rebuilds follow the list's changes as queued calls.
    static void settle() { QCoreApplication::processEvents(); }

    // Fetch the row again after settle() instead of keeping the pointer, since the tree is rebuilt
    // from the list.
    QTreeWidgetItem* top(int i) const { return dlg.lv_sensors->topLevelItem(i); }
    QString alias(int index) const
    {
        QString type, serial, host, a;
        bool available = false;
        db.getEntry(index, type, serial, host, a, available);
        return a;
    }
    static QImage image(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

    // Declared before the window, which holds a pointer to it. Members are destroyed in reverse
    // order, so the list outlives the window.
    CSensorDb db;
    ChannelAssignDlg dlg{nullptr, Qt::WindowFlags(), &db};
};

} // namespace

TEST_F(ChannelAssignTest, WindowInterface)
{
    EXPECT_EQ(dlg.getName(), QStringLiteral("Channel Assignment"));
    EXPECT_FALSE(dlg.isRunning());
    EXPECT_FALSE(dlg.canStart());
    EXPECT_TRUE(dlg.hasMenuEntry());
    EXPECT_FALSE(dlg.hasToolbarEntry());
    EXPECT_FALSE(dlg.isMeasurement());
    EXPECT_TRUE(dlg.getIcon().isNull());
    // Any type is accepted here, even one that names no sensor, and canStart() is false all the
    // same.
    EXPECT_TRUE(dlg.setSensor(QStringLiteral("any"), QStringLiteral("1"), QString()));
    EXPECT_TRUE(dlg.lv_sensors->isHeaderHidden());
    EXPECT_EQ(dlg.objectName(), QStringLiteral("win_channelassign"));
}

TEST_F(ChannelAssignTest, TreeShowsTypeSerialAndAliasWithAvailability)
{
    ASSERT_EQ(dlg.lv_sensors->topLevelItemCount(), 2);
    EXPECT_EQ(top(0)->text(0), QStringLiteral("WMX-Z51  101234"));
    EXPECT_EQ(top(1)->text(0), QStringLiteral("WMX-Z81  100081")) << "the host is not shown";
    ASSERT_EQ(top(0)->childCount(), 1);
    EXPECT_EQ(top(0)->child(0)->text(0), QStringLiteral("<name>")) << "a sensor never named";
    // Only the alias line below can be edited. The sensor line is put together from type and
    // serial, with two spaces between them.
    EXPECT_FALSE(top(0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(top(0)->child(0)->flags() & Qt::ItemIsEditable);
    const QImage yes = image(QIcon(QStringLiteral(":/new/prefix1/sensor_available.png")));
    const QImage no = image(QIcon(QStringLiteral(":/new/prefix1/sensor_notavailable.png")));
    // If both icons were missing or alike, the availability checks below could not tell the two
    // states apart.
    ASSERT_NE(yes, no);
    EXPECT_EQ(image(top(0)->icon(0)), yes);
    EXPECT_EQ(image(top(1)->icon(0)), no);

    // A new scan: nothing available, then the second one found.
    db.clearAvailable();
    // The same type and serial find the existing entry again, although the host is empty this
    // time: row 1 turns available and no new entry takes its place.
    db.registerSensor(QStringLiteral("WMX-Z81"), QStringLiteral("100081"), QString(), true);
    settle();
    EXPECT_EQ(image(top(0)->icon(0)), no);
    EXPECT_EQ(image(top(1)->icon(0)), yes);
}

TEST_F(ChannelAssignTest, AliasRules)
{
    struct Case {
        QString typed;
        QString stored;
    };
    // An alias is cut to 12 characters: the 20 of the second case become "twenty chara", while
    // exactly 12 stay whole. An empty alias turns into the placeholder "<name>".
    const Case cases[] = {{QStringLiteral("Bench A"), QStringLiteral("Bench A")},
                          {QStringLiteral("twenty characters!!!"), QStringLiteral("twenty chara")},
                          {QStringLiteral("exactly12chr"), QStringLiteral("exactly12chr")},
                          {QString(), QStringLiteral("<name>")}};
    for (const Case& c : cases) {
        // A new spy for each case counts the signals of that edit alone. The count must stay at
        // one, so the rebuild that writes the text back must not pass for another edit.
        QSignalSpy aliases(&db, &CSensorDb::updateAlias);
        // Setting the text makes the tree report a changed item, as it does when the user finishes
        // an edit.
        top(0)->child(0)->setText(0, c.typed);
        settle();
        EXPECT_EQ(alias(0), c.stored) << c.typed.toStdString();
        EXPECT_EQ(top(0)->child(0)->text(0), c.stored) << "rebuilt from the list";
        ASSERT_EQ(aliases.count(), 1);
        // The alias is the fourth argument. The placeholder is stored and shown, but listeners get
        // an empty string for it.
        EXPECT_EQ(aliases.at(0).at(3).toString(), c.stored == QLatin1String("<name>") ? QString() : c.stored);
    }
    EXPECT_EQ(alias(1), QStringLiteral("<name>")) << "the other sensor keeps its alias";
}

TEST_F(ChannelAssignTest, EditOfALineWhoseSensorIsGoneChangesNothing)
{
    // Taken before the entry is emptied. The pointer stays usable because the rebuild is queued
    // and nothing runs the event loop before setText().
    QTreeWidgetItem* child = top(1)->child(0);
    db.setEntry(1, QString(), QString(), QString(), QString(), false); // removed, tree not yet rebuilt
    child->setText(0, QStringLiteral("ghost"));
    settle();
    EXPECT_EQ(dlg.lv_sensors->topLevelItemCount(), 1);
    // The typed text must not land on the remaining sensor either.
    EXPECT_EQ(alias(0), QStringLiteral("<name>"));
}

TEST_F(ChannelAssignTest, DeleteAsksAndFreesTheEntry)
{
    // Stands in for the message boxes: it answers from buttonAnswers and records each question in
    // asked.
    ScriptedUiPrompter prompter;
    // The alias line is selected, not the sensor line, yet the question names the sensor it
    // belongs to.
    dlg.lv_sensors->setCurrentItem(top(1)->child(0));
    // The answer has to be queued before the call, because delete_sensor() asks its question
    // before it returns.
    prompter.buttonAnswers << QMessageBox::No;
    dlg.delete_sensor();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Delete Entry"));
    EXPECT_EQ(prompter.asked[0].text,
              QStringLiteral("Do you want to delete\nthe following entry from the list?\n\nWMX-Z81  100081\n"));
    EXPECT_EQ(dlg.lv_sensors->topLevelItemCount(), 2) << "No keeps everything";

    dlg.lv_sensors->setCurrentItem(top(1)->child(0));
    prompter.buttonAnswers << QMessageBox::Yes;
    dlg.delete_sensor();
    settle();
    ASSERT_EQ(dlg.lv_sensors->topLevelItemCount(), 1);
    EXPECT_EQ(top(0)->text(0), QStringLiteral("WMX-Z51  101234"));
    QString type, serial, host, a;
    bool available = true;
    // Deleting empties the entry but keeps its place: index 1 can still be read, with blank
    // fields, and the tree leaves it out. The variable starts as true so that the false below must
    // come from the list.
    ASSERT_TRUE(db.getEntry(1, type, serial, host, a, available));
    EXPECT_TRUE(type.isEmpty() && serial.isEmpty() && host.isEmpty() && a.isEmpty());
    EXPECT_FALSE(available);
    // The free slot takes the next new sensor.
    db.registerSensor(QStringLiteral("WMX-Z11"), QStringLiteral("100011"), QString(), true);
    // Read from the list itself, so no settle() is needed. Index 1 shows that the freed entry was
    // used again and no new one was appended.
    ASSERT_TRUE(db.getEntry(1, type, serial, host, a, available));
    EXPECT_EQ(type, QStringLiteral("WMX-Z11"));
}

TEST_F(ChannelAssignTest, WithoutAListNothingIsShownOrChanged)
{
    // With no list, each of these calls must return without touching one, and readSettings() must
    // also accept a null store.
    ChannelAssignDlg bare(nullptr, Qt::WindowFlags(), nullptr);
    bare.ensureForm();
    bare.CreateTreeFromDb();
    bare.readSettings(nullptr);
    bare.delete_sensor();
    EXPECT_EQ(bare.lv_sensors->topLevelItemCount(), 0);
}

TEST(ChannelAssignBeforeItsForm, SensorsListedBeforeTheFormIsMadeShowInIt)
{
    CSensorDb db;
    ChannelAssignDlg dlg(nullptr, Qt::WindowFlags(), &db);
    db.registerSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), true);
    db.registerSensor(QStringLiteral("WMX-Z81"), QStringLiteral("100081"), QStringLiteral("lab-7"), false);
    // Called directly, in place of the queued rebuild. With no form there is no tree to fill, and
    // the call must not create one.
    dlg.CreateTreeFromDb();
    ASSERT_FALSE(dlg.hasForm()) << "a change of the list makes no form";

    // Making the form later fills the tree from the list as it is now, so the earlier changes are
    // not lost.
    dlg.ensureForm();
    ASSERT_EQ(dlg.lv_sensors->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.lv_sensors->topLevelItem(1)->text(0), QStringLiteral("WMX-Z81  100081"));
    EXPECT_EQ(dlg.lv_sensors->topLevelItem(1)->child(0)->text(0), QStringLiteral("<name>"));
}
