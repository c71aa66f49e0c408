// The sink side of the data-sink channel convention: names taken apart,
// the measurement and channel selectors filled from announced names, and a
// slot's choice saved and restored.
#include "datasink/datasinkchannels.h"
#include "datasinktestsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <memory>

namespace {

// Five channels of Continuous followed by three of Trace. The order matters: tests select by
// index, and item 0 is the off entry, so index 1 is the first channel of a measurement. "Pav,rel"
// appears with two units to show that the quantity alone does not identify a channel.
const QStringList kAnnounced = {
    QStringLiteral("Continuous:Pav:W"),     QStringLiteral("Continuous:Ppk:W"),
    QStringLiteral("Continuous:Pav,rel:1"), QStringLiteral("Continuous:Pav,rel:%"),
    QStringLiteral("Continuous:Average:1"), QStringLiteral("Trace:Gate Pav:W"),
    QStringLiteral("Trace:Mkr D1 dT:s"),    QStringLiteral("Trace:Pulse Ptop:dBm"),
};

// A sink's selectors as a sink window has them: the measurement selector
// rebuilds the channel selectors when its current item changes.
class Selectors
{
public:
    // The boxes are created first because DataSinkChannels receives plain pointers to them; this
    // class keeps the ownership. The signal is connected last, so the lambda finds channels
    // already set.
    explicit Selectors(int slotCount, const QString& offQuantity = QStringLiteral("OFF"))
    {
        QList<QComboBox*> boxes;
        for (int k = 0; k < slotCount; ++k) {
            channelBoxes.push_back(std::make_unique<QComboBox>());
            boxes << channelBoxes.back().get();
        }
        channels = std::make_unique<DataSinkChannels>(&measurement, boxes, offQuantity);
        // A change of the current item, by the user or by the code, leads to selectMeasurement,
        // which rebuilds the channel boxes. The overload is named because currentIndexChanged may
        // exist with more than one signature.
        QObject::connect(&measurement, QOverload<int>::of(&QComboBox::currentIndexChanged), &measurement,
                         [this] { channels->selectMeasurement(measurement.currentText()); });
    }
    // Every name of kAnnounced, and the selectors built for one measurement.
    void announceAll(const QString& measurement)
    {
        // The parameter hides the member box of the same name. Names that arrive after the first
        // selection do not show in the channel boxes by themselves, hence the closing call, which
        // leaves the box's current item alone.
        for (const QString& n : kAnnounced)
            channels->configure(n);
        channels->selectMeasurement(measurement);
    }
    QComboBox* box(int k) { return channelBoxes.at(size_t(k)).get(); }
    // Texts of one selector in display order, the off entry included.
    QStringList items(int k)
    {
        QStringList texts;
        for (int i = 0; i < box(k)->count(); ++i)
            texts << box(k)->itemText(i);
        return texts;
    }

    // Members are destroyed in reverse order, so channels goes before the boxes it points to.
    // Moving it up would leave it with dangling pointers during destruction.
    QComboBox measurement;
    std::vector<std::unique_ptr<QComboBox>> channelBoxes;
    std::unique_ptr<DataSinkChannels> channels;
};

// Sections are separated by colons and whatever follows the third is dropped. A name is complete
// only when all three parts have text; an incomplete one still yields the parts it has, so
// ":Pav:W" gives the quantity and unit without a measurement.
TEST(DataSinkChannelName, PartsAreTheFirstThreeSections)
{
    const struct {
        const char* name;
        const char* measurement;
        const char* quantity;
        const char* unit;
        bool complete;
    } cases[] = {
        {"Continuous:Pav:W", "Continuous", "Pav", "W", true},
        {"Continuous:Pav:W:more:text", "Continuous", "Pav", "W", true},
        {"Statistics:Reading@0.1%:dB", "Statistics", "Reading@0.1%", "dB", true},
        {"Continuous::W", "Continuous", "", "W", false},
        {"Continuous:Pav", "Continuous", "Pav", "", false},
        {":Pav:W", "", "Pav", "W", false},
        {"Continuous:Pav:", "Continuous", "Pav", "", false},
        {"Continuous", "Continuous", "", "", false},
        {"::", "", "", "", false},
        {"", "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DataSinkChannelName n = DataSinkChannelName::parse(QLatin1String(c.name));
        EXPECT_EQ(n.measurement, QLatin1String(c.measurement));
        EXPECT_EQ(n.quantity, QLatin1String(c.quantity));
        EXPECT_EQ(n.unit, QLatin1String(c.unit));
        EXPECT_EQ(n.isComplete(), c.complete);
    }
}

// Measurements are listed once each in the order of their first arrival, while channels are kept
// as often as they are announced.
TEST(DataSinkChannels, MeasurementsInArrivalOrderAndSelectorsWithTextsAndRoles)
{
    Selectors s(3);
    for (const QString& n : kAnnounced)
        s.channels->configure(n);
    s.channels->configure(QStringLiteral("Continuous:Pav:W")); // a repeat is kept in the list only
    // Eight names and the repeat make nine entries; the measurement selector still has two.
    EXPECT_EQ(s.channels->channelList().size(), kAnnounced.size() + 1);
    ASSERT_EQ(s.measurement.count(), 2);
    EXPECT_EQ(s.measurement.itemText(0), QStringLiteral("Continuous"));
    EXPECT_EQ(s.measurement.itemText(1), QStringLiteral("Trace"));
    EXPECT_EQ(s.measurement.currentIndex(), 0) << "the first measurement became current";
    EXPECT_FALSE(s.measurement.itemData(0, Qt::UserRole).isValid()) << "text only";

    // The selectors were built while the names arrived; a new selection
    // brings them up to date.
    s.channels->selectMeasurement(s.measurement.currentText());
    // The off entry, the five channels and the repeated "Pav [W]" at the end make seven items. The
    // unit "1" stands for no unit in the text, so "Pav,rel" has no brackets while its percent form
    // has them.
    const QStringList continuous{"OFF", "Pav [W]", "Ppk [W]", "Pav,rel", "Pav,rel [%]", "Average", "Pav [W]"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.items(k), continuous);
        EXPECT_EQ(s.box(k)->currentIndex(), 0);
        // The limit follows the item count, since a QComboBox takes no items beyond its maxCount.
        EXPECT_EQ(s.box(k)->maxCount(), continuous.size());
    }
    QComboBox* b = s.box(1);
    // The text is for display only; quantity and unit are kept separately in the item data, and
    // there the unit "1" is present. Roles 256 and 257 used below are Qt::UserRole and the one
    // after it.
    EXPECT_EQ(b->itemData(0, Qt::UserRole).toString(), QStringLiteral("OFF"));
    EXPECT_EQ(b->itemData(0, Qt::UserRole + 1).toString(), QStringLiteral("1"));
    EXPECT_EQ(b->itemData(3, 256).toString(), QStringLiteral("Pav,rel"));
    EXPECT_EQ(b->itemData(3, 257).toString(), QStringLiteral("1"));
    EXPECT_EQ(b->itemData(4, 257).toString(), QStringLiteral("%"));

    // Goes through the connected signal, so the channel boxes are rebuilt for Trace without a
    // direct call.
    s.measurement.setCurrentIndex(1);
    EXPECT_EQ(s.items(0), (QStringList{"OFF", "Gate Pav [W]", "Mkr D1 dT [s]", "Pulse Ptop [dBm]"}));
    EXPECT_FALSE(s.channels->isActive(0));
}

// A choice is stored as text and not as an index, so it can be found again after the list has been
// rebuilt, and a channel that has disappeared can be recognised.
TEST(DataSinkChannels, ChoiceIsSavedAsQuantityAndUnitAndRestored)
{
    Selectors s(4);
    s.announceAll(QStringLiteral("Continuous"));
    // Indices 1, 5 and 4 are Pav in W, Average and the percent form of "Pav,rel". The fourth slot
    // stays at the off entry, whose choice reads "OFF:1".
    s.box(0)->setCurrentIndex(1);
    s.box(1)->setCurrentIndex(5);
    s.box(2)->setCurrentIndex(4);
    EXPECT_EQ(s.channels->choice(0), QStringLiteral("Pav:W"));
    EXPECT_EQ(s.channels->choice(1), QStringLiteral("Average:1"));
    EXPECT_EQ(s.channels->choice(2), QStringLiteral("Pav,rel:%"));
    EXPECT_EQ(s.channels->choice(3), QStringLiteral("OFF:1"));
    EXPECT_TRUE(s.channels->isActive(0));
    EXPECT_FALSE(s.channels->isActive(3));
    EXPECT_EQ(s.channels->quantityOf(2), QStringLiteral("Pav,rel"));
    EXPECT_EQ(s.channels->unitOf(2), QStringLiteral("%"));

    // The fourth entry names a channel that was never announced, as settings from an earlier setup
    // might.
    const QStringList saved{s.channels->choice(0), s.channels->choice(1), s.channels->choice(2),
                            QStringLiteral("Gone:W")};
    // Rebuilding for the same measurement also clears the slots, so a caller has to restore
    // choices after the selection and not before it.
    s.channels->selectMeasurement(QStringLiteral("Continuous"));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(s.box(k)->currentIndex(), 0) << "a rebuild sets every slot off";
    for (int k = 0; k < 4; ++k)
        s.channels->restoreChoice(k, saved.at(k));
    EXPECT_EQ(s.box(0)->currentText(), QStringLiteral("Pav [W]"));
    EXPECT_EQ(s.box(1)->currentText(), QStringLiteral("Average"));
    EXPECT_EQ(s.box(2)->currentText(), QStringLiteral("Pav,rel [%]"));
    EXPECT_EQ(s.box(3)->currentText(), QStringLiteral("OFF")) << "a feed that no longer exists";
    // Slot 0 held "Pav:W" until now. A choice that is not found switches the slot off instead of
    // leaving the previous channel in place.
    s.channels->restoreChoice(0, QStringLiteral("Pav:1"));
    EXPECT_EQ(s.box(0)->currentIndex(), 0) << "quantity and unit must both match";
}

// A measurement is restored only on an exact match. Otherwise the call returns false and the
// current one stays, unlike a channel choice, which falls back to off.
TEST(DataSinkChannels, StoredMeasurementNeverAnnouncedLeavesTheSelector)
{
    Selectors s(2);
    for (const QString& n : kAnnounced)
        s.channels->configure(n);
    // Trace is made current first, so that the failed attempts have something other than the
    // default to leave unchanged.
    s.measurement.setCurrentIndex(1);
    EXPECT_FALSE(s.channels->restoreMeasurement(QStringLiteral("OTA Multi")));
    EXPECT_FALSE(s.channels->restoreMeasurement(QStringLiteral("trace"))) << "case-sensitive";
    EXPECT_FALSE(s.channels->restoreMeasurement(QString()));
    EXPECT_EQ(s.measurement.currentText(), QStringLiteral("Trace"));
    EXPECT_TRUE(s.channels->restoreMeasurement(QStringLiteral("Continuous")));
    EXPECT_EQ(s.measurement.currentText(), QStringLiteral("Continuous"));
}

// Several slots may show the same channel; the search then reports the highest index.
TEST(DataSinkChannels, MatchingTakesQuantityAndUnitAndTheLastSlotWins)
{
    Selectors s(8);
    s.announceAll(QStringLiteral("Continuous"));
    // Slots 1 and 5 both take Pav in W and slot 6 takes Ppk, which leaves 0, 2, 3, 4 and 7 off.
    // Hence 5 for Pav and 7 for the off entry.
    s.box(1)->setCurrentIndex(1);
    s.box(5)->setCurrentIndex(1);
    s.box(6)->setCurrentIndex(2);
    EXPECT_EQ(s.channels->lastMatchingSlot(QStringLiteral("Pav"), QStringLiteral("W")), 5);
    EXPECT_TRUE(s.channels->matches(1, QStringLiteral("Pav"), QStringLiteral("W")));
    EXPECT_EQ(s.channels->lastMatchingSlot(QStringLiteral("Ppk"), QStringLiteral("W")), 6);
    EXPECT_EQ(s.channels->lastMatchingSlot(QStringLiteral("Pav"), QStringLiteral("1")), -1);
    EXPECT_EQ(s.channels->lastMatchingSlot(QStringLiteral("Never"), QStringLiteral("W")), -1);
    EXPECT_EQ(s.channels->lastMatchingSlot(QStringLiteral("OFF"), QStringLiteral("1")), 7)
        << "item 0 carries OFF:1, which no window publishes";
    // Slots run from 0 to 7, so index 8 is answered with false instead of being looked up.
    EXPECT_FALSE(s.channels->matches(8, QStringLiteral("Pav"), QStringLiteral("W")));
}

// The off quantity given to the constructor changes only the stored data; the item still reads
// OFF. With no slots at all the measurement selector is filled as usual, and a search for a
// channel finds nothing.
TEST(DataSinkChannels, BarChartOffQuantityAndSinkWithoutChannelSelectors)
{
    Selectors bar(2, QStringLiteral("Off"));
    bar.channels->configure(QStringLiteral("Continuous:Pav:W"));
    bar.channels->selectMeasurement(QStringLiteral("Continuous"));
    EXPECT_EQ(bar.box(0)->itemText(0), QStringLiteral("OFF"));
    EXPECT_EQ(bar.box(0)->itemData(0, 256).toString(), QStringLiteral("Off"));
    EXPECT_EQ(bar.channels->choice(0), QStringLiteral("Off:1"));
    EXPECT_FALSE(bar.channels->isActive(0));

    Selectors monitor(0);
    monitor.channels->configure(QStringLiteral("Multi:Ch 1:W"));
    monitor.channels->selectMeasurement(QStringLiteral("Multi"));
    EXPECT_EQ(monitor.measurement.count(), 1);
    EXPECT_EQ(monitor.channels->slotCount(), 0);
    EXPECT_EQ(monitor.channels->lastMatchingSlot(QStringLiteral("Ch 1"), QStringLiteral("W")), -1);
}

// Without any box the channels, the selection and the choices are kept;
// boxes attached later show them, and the user's choices there come back.
TEST(DataSinkChannels, KeptWithoutBoxesAndShownByBoxesAttachedLater)
{
    DataSinkChannels channels(2);
    QStringList selected;
    // Takes the place of the signal connection in Selectors: the callback itself has to call
    // selectMeasurement, or the channels of the new measurement would not be selected.
    channels.onMeasurementChanged([&](const QString& m) {
        selected << m;
        channels.selectMeasurement(m);
    });
    for (const QString& n : kAnnounced)
        channels.configure(n);
    // Exactly one call is expected. Trace arrives later but does not displace the current
    // measurement.
    EXPECT_EQ(selected, QStringList{QStringLiteral("Continuous")}) << "the first measurement became current";
    EXPECT_EQ(channels.measurements(), (QStringList{"Continuous", "Trace"}));
    EXPECT_EQ(channels.choiceIndex(0), 0);
    EXPECT_TRUE(channels.restoreMeasurement(QStringLiteral("Trace")));
    // The channel belongs to Trace, so the measurement has to be restored first for the choice to
    // be found.
    channels.restoreChoice(1, QStringLiteral("Pulse Ptop:dBm"));
    EXPECT_EQ(channels.choice(1), QStringLiteral("Pulse Ptop:dBm"));
    EXPECT_EQ(channels.choiceText(1), QStringLiteral("Pulse Ptop [dBm]"));
    EXPECT_EQ(channels.choiceText(0), QStringLiteral("OFF"));
    EXPECT_TRUE(channels.isActive(1));
    EXPECT_EQ(channels.measurementBox(), nullptr);

    QComboBox measurement;
    QComboBox first;
    QComboBox second;
    // The boxes are filled from the kept state and not the other way round: the measurement shows
    // Trace and the second box the choice restored above, at index 3.
    channels.attach(&measurement, {&first, &second});
    EXPECT_EQ(measurement.currentText(), QStringLiteral("Trace"));
    EXPECT_EQ(measurement.count(), 2);
    EXPECT_EQ(second.currentText(), QStringLiteral("Pulse Ptop [dBm]"));
    EXPECT_EQ(first.currentIndex(), 0);
    EXPECT_EQ(second.itemData(3, DataSinkChannels::kUnitRole).toString(), QStringLiteral("dBm"));

    // From here on the boxes drive the state. Index 1 of Trace becomes the choice of slot 0, and
    // the change of measurement below runs the callback, rebuilds the box and sets the slot off
    // again.
    first.setCurrentIndex(1);
    EXPECT_EQ(channels.choice(0), QStringLiteral("Gate Pav:W"));
    measurement.setCurrentIndex(0);
    EXPECT_EQ(selected.last(), QStringLiteral("Continuous"));
    EXPECT_EQ(first.itemText(1), QStringLiteral("Pav [W]"));
    EXPECT_EQ(channels.choice(0), QStringLiteral("OFF:1"));

    // The boxes are declared after channels and so are destroyed before it; detaching ends the
    // link while they still exist.
    channels.detach();
    // The box still has its items, so its index really changes, but slot 0 stays at the off entry.
    first.setCurrentIndex(2);
    EXPECT_EQ(channels.choiceIndex(0), 0) << "a detached box brings nothing back";
}

} // namespace
