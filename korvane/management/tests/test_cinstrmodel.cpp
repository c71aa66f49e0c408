// The connection list model: structure, cell texts and roles, the one
// editable cell.
#include "management/cinstrmodel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSize>

namespace {

// Builds a list entry from the four values that differ between rows. The other fields are the same
// in each entry, so the detail lines expected below differ in their resource text alone.
VisaSensorEntry entry(int interface, const char* name, const char* type, const char* serial)
{
    VisaSensorEntry e;
    e.interface = interface;
    e.name = QLatin1String(name);
    e.type = QLatin1String(type);
    e.serial = QLatin1String(serial);
    e.usbId = 0xC5;
    e.firmware = QStringLiteral("1.2");
    e.customName = QStringLiteral("bench 3");
    e.options = QStringLiteral("WMX-K1,WMX-K7");
    e.comment = QStringLiteral("Manually Added");
    e.enabled = true;
    return e;
}

class InstrModelTest : public ::testing::Test
{
protected:
    // Row 0 is a network sensor, row 1 a USB sensor, and row 2 has interface 2, no name and a type
    // of question marks, for the case where no resource can be given.
    void SetUp() override
    {
        model.setList({entry(0, "192.168.0.5", "WMX-Z56N", "101234"), entry(1, "WMX-Z51-7", "WMX-Z51", "7"),
                       entry(2, "", "???", "000000")});
    }
    CInstrModel model;
};

// The model is a tree of two levels: sensors at the top, and under the first column of each sensor
// four detail lines with a single column.
TEST_F(InstrModelTest, RowsHaveFourColumnsAndFourDetailLines)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 4);
    const QModelIndex top = model.index(1, 0);
    EXPECT_EQ(model.rowCount(top), 4);
    EXPECT_EQ(model.columnCount(top), 1);
    // The children hang on column 0, so the same row asked through column 2 has none.
    EXPECT_EQ(model.rowCount(model.index(1, 2)), 0);
    const QModelIndex detail = model.index(2, 0, top);
    ASSERT_TRUE(detail.isValid());
    // The detail line of row 1 carries the id 2, one more than its sensor's row, and parent()
    // leads from it back to that sensor.
    EXPECT_EQ(detail.internalId(), 2u);
    EXPECT_EQ(model.parent(detail), top);
    EXPECT_FALSE(model.parent(top).isValid());
    EXPECT_EQ(model.rowCount(detail), 0);
    // These go wrong in one way each: a fifth detail line, a third detail column, a child of a
    // detail line and a negative row.
    EXPECT_FALSE(model.index(4, 0, top).isValid());
    EXPECT_FALSE(model.index(0, 2, top).isValid());
    EXPECT_FALSE(model.index(0, 0, detail).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());
    // Top-level rows past the list are answered, with nothing in them.
    const QModelIndex past = model.index(7, 0);
    EXPECT_TRUE(past.isValid());
    EXPECT_FALSE(model.data(past).isValid());
    EXPECT_EQ(model.flags(past), Qt::NoItemFlags);
    EXPECT_EQ(model.span(top), QSize(120, 1));
    EXPECT_EQ(model.span(detail), QSize(1, 1));
}

TEST_F(InstrModelTest, CellsShowTheEntryAndDetailLinesItsParticulars)
{
    // The enabled state in column 1 is given as a bool under the edit role, while its display text
    // is empty. An empty QVariant as the expected value means that the model has no answer for
    // that role.
    const struct {
        int row, column, role;
        QVariant value;
    } cells[] = {
        {0, 0, Qt::DisplayRole, QStringLiteral("WMX-Z56N, 101234")},
        {0, 1, Qt::DisplayRole, QString()},
        {0, 1, Qt::EditRole, true},
        {0, 2, Qt::DisplayRole, QStringLiteral("VXI-11")},
        {1, 2, Qt::DisplayRole, QStringLiteral("USB-TMC")},
        {2, 2, Qt::DisplayRole, QStringLiteral("USB-TMC")},
        {0, 3, Qt::DisplayRole, QStringLiteral("Manually Added")},
        {0, 0, Qt::UserRole, 2},
        {0, 1, Qt::UserRole, 6},
        {0, 2, Qt::UserRole, 2},
        {0, 3, Qt::UserRole, 2},
        {0, 0, Qt::EditRole, QVariant()},
        {0, 0, Qt::ToolTipRole, QVariant()},
    };
    for (const auto& c : cells)
        EXPECT_EQ(model.data(model.index(c.row, c.column), c.role), c.value) << c.row << "," << c.column << "," << c.role;

    // The network resource is built from the entry's name, the USB one from the product id 0xC5,
    // written in lower case, and the serial number 7. Interface 2 still leaves the Resource line
    // in place, with nothing after the tab.
    const QStringList lines[] = {{"User Name\tbench 3", "Resource\tTCPIP::192.168.0.5::INSTR",
                                  "Options\tWMX-K1,WMX-K7", "Firmware\t1.2"},
                                 {"User Name\tbench 3", "Resource\tUSB::0x1F2E::0xc5::7::INSTR",
                                  "Options\tWMX-K1,WMX-K7", "Firmware\t1.2"},
                                 {"User Name\tbench 3", "Resource\t", "Options\tWMX-K1,WMX-K7", "Firmware\t1.2"}};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex top = model.index(row, 0);
        for (int line = 0; line < 4; ++line) {
            const QModelIndex d = model.index(line, 0, top);
            EXPECT_EQ(model.data(d).toString(), lines[row].at(line));
            EXPECT_EQ(model.data(d, Qt::UserRole), QVariant(2));
            EXPECT_FALSE(model.data(d, Qt::EditRole).isValid());
            // Detail lines look disabled and cannot be selected or edited.
            EXPECT_EQ(model.flags(d), Qt::NoItemFlags);
        }
    }
}

TEST_F(InstrModelTest, HeadersFlagsAndTheEnabledBox)
{
    const char* texts[] = {"Sensor", "  ", "Interface", "Comment"};
    const char* tips[] = {"Host name or device name", "Instrument is enabled", "Interface", "Optional comment"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QLatin1String(texts[c]));
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), QLatin1String(tips[c]));
        EXPECT_FALSE(model.headerData(c, Qt::Vertical).isValid());
        // Top-level rows are not selectable; only the enabled box is editable.
        EXPECT_EQ(model.flags(model.index(0, c)),
                  c == 1 ? (Qt::ItemIsEnabled | Qt::ItemIsEditable) : Qt::ItemFlags(Qt::ItemIsEnabled));
    }

    // The return value of setData and the signal are separate matters: a write can be accepted
    // with true and still change nothing, so the count is checked along with the result.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(1, 1), 0));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.list().at(1).enabled);
    EXPECT_TRUE(model.setData(model.index(1, 1), 0));
    EXPECT_EQ(changed.count(), 1) << "no change, no signal";
    // A write to the comment column, or to the enabled box under the display role, returns true
    // but sends no signal.
    EXPECT_TRUE(model.setData(model.index(1, 3), QStringLiteral("x")));
    EXPECT_TRUE(model.setData(model.index(1, 1), 1, Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 1);
    // Row 3 is one past the three entries, and here setData does return false.
    EXPECT_FALSE(model.setData(model.index(3, 1), 1));
    // A value other than 0 counts as enabled: 5 turns the box on again and brings the second
    // signal.
    EXPECT_TRUE(model.setData(model.index(1, 1), 5));
    EXPECT_TRUE(model.list().at(1).enabled);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
