/*
 * Shows the sensor database as a two-level tree and writes alias edits and deletions back to it.
 * The items carry no database index: the top-level text, made of type, two blanks and serial, is
 * the key by which findEntry searches the database again for each edit or deletion. Updates of the
 * database come back as a queued rebuild, which replaces all items, so no item pointer may be kept
 * across one.
 */
#include "mainwindow/channelassigndlg.h"

#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"
#include "sensor/records/csensordb.h"

#include <QIcon>
#include <QTreeWidgetItem>

namespace {

ToolWindowProfile channelAssignProfile()
{
    ToolWindowProfile p;
    p.context = "ChannelAssignDlg";
    p.name = QT_TRANSLATE_NOOP("ChannelAssignDlg", "Channel Assignment");
    p.quietStartStop = true;
    p.formOnFirstShow = true;
    return p;
}

} // namespace

ChannelAssignDlg::ChannelAssignDlg(QWidget* parent, Qt::WindowFlags f, CSensorDb* db)
    : ToolWindow(parent, f, channelAssignProfile())
    , Ui_win_channelassign()
    , sensorDb(db)
{
    kvnInitResources();
    // Queued also in the GUI thread: an alias edit changes the list from
    // inside the tree's own item signal, and the rebuild deletes that item.
    if (sensorDb)
        connect(sensorDb, &CSensorDb::dataBaseUpdated, this, &ChannelAssignDlg::CreateTreeFromDb,
                Qt::QueuedConnection);
}

void ChannelAssignDlg::buildForm()
{
    setupUi(this);
    connect(pb_delete, &QPushButton::clicked, this, &ChannelAssignDlg::delete_sensor);
    lv_sensors->header()->hide();
    // The tree is the database as it is, made anew at each change; the
    // tree's own signals are blocked meanwhile.
    binding.view(lv_sensors, [this] {
        showSensorTree();
        return true;
    });
    connect(lv_sensors, &QTreeWidget::itemChanged, this, &ChannelAssignDlg::SensorsItemChanged);
    binding.showAll();
}

ChannelAssignDlg::~ChannelAssignDlg() = default;

void ChannelAssignDlg::readSettings(QSettings*)
{
    // No setting is read here; the call just refreshes the tree.
    CreateTreeFromDb();
}

void ChannelAssignDlg::CreateTreeFromDb()
{
    // The filling itself is done by showSensorTree, through the view that buildForm registers with
    // the binding.
    const auto edit = binding.edit();
}

void ChannelAssignDlg::showSensorTree()
{
    lv_sensors->clear();
    if (!sensorDb)
        return;
    const QIcon available(QPixmap(QStringLiteral(":/new/prefix1/sensor_available.png")));
    const QIcon notAvailable(QPixmap(QStringLiteral(":/new/prefix1/sensor_notavailable.png")));
    QString type, serial, host, alias;
    bool isAvailable = false;
    for (int i = 0; sensorDb->getEntry(i, type, serial, host, alias, isAvailable); ++i) {
        // delete_sensor empties an entry instead of removing it, so a blank one is passed over and
        // the loop goes on to those behind it.
        if (type.isEmpty() || serial.isEmpty())
            continue;
        auto* top = new QTreeWidgetItem(lv_sensors);
        top->setText(0, type + QStringLiteral("  ") + serial);
        top->setIcon(0, isAvailable ? available : notAvailable);
        // Without the editable flag the sensor's own line, which serves as the key, cannot be
        // changed in place; only the alias line below it can.
        top->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        auto* child = new QTreeWidgetItem(top);
        child->setText(0, alias);
        child->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    }
}

int ChannelAssignDlg::findEntry(const QString& key) const
{
    QString type, serial, host, alias;
    bool isAvailable = false;
    for (int i = 0; sensorDb->getEntry(i, type, serial, host, alias, isAvailable); ++i) {
        // The text must be put together exactly as in showSensorTree, two blanks included, or
        // edits and deletions no longer find their entry.
        if (!type.isEmpty() && !serial.isEmpty() && type + QStringLiteral("  ") + serial == key)
            return i;
    }
    return -1;
}

// Takes the new alias from the edited line and stores it with the sensor named by the parent line.
// A top-level item has no parent, so nothing is written for it and only the rebuild follows.
void ChannelAssignDlg::SensorsItemChanged(QTreeWidgetItem* item, int column)
{
    if (!sensorDb || !item)
        return;
    QString newAlias = item->text(column);
    if (newAlias.isEmpty())
        newAlias = CSensorDb::noAlias;
    // Cuts after the empty text has been replaced, so the limit holds for noAlias as well.
    // "ABCDEFGHIJKLMNOP" is stored as "ABCDEFGHIJKL".
    newAlias.truncate(maxAliasLength);
    if (QTreeWidgetItem* parentLine = item->parent()) {
        const int index = findEntry(parentLine->text(0));
        QString type, serial, host, alias;
        bool isAvailable = false;
        // The entry is read first so that all but the alias is written back as it was. If the
        // sensor is no longer in the database, the edit is dropped and the rebuild shows the
        // present state.
        if (index >= 0 && sensorDb->getEntry(index, type, serial, host, alias, isAvailable))
            sensorDb->setEntry(index, type, serial, host, newAlias, isAvailable);
    }
    // The edited item goes with the rebuild; finish with it first.
    QMetaObject::invokeMethod(this, &ChannelAssignDlg::CreateTreeFromDb, Qt::QueuedConnection);
}

void ChannelAssignDlg::delete_sensor()
{
    QTreeWidgetItem* current = lv_sensors->currentItem();
    if (!sensorDb || !current)
        return;
    // With an alias line selected, its sensor is meant. The key is copied as text before the
    // question because a rebuild during it would delete the item; for the same reason the index is
    // looked up only after the answer.
    const QString key = current->parent() ? current->parent()->text(0) : current->text(0);
    const QMessageBox::StandardButton answer = UiPrompter::current().message(
        this, QMessageBox::Question, tr("Delete Entry"),
        tr("Do you want to delete\nthe following entry from the list?\n\n") + key + QStringLiteral("\n"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const int index = findEntry(key);
    if (index >= 0)
        sensorDb->setEntry(index, QString(), QString(), QString(), QString(), false);
    // A direct call will do here: the slot is connected to the button, not to a signal of an item
    // that the rebuild deletes.
    CreateTreeFromDb();
}
