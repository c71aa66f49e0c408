/*
 * Keeps the sensor choice and the signal frequency in step with the widgets and passes changes on
 * as signals. A scan calls clearSensorList, addSensor for what it found, then scan_finished; the
 * selection signal is cut in between, so filling the list leaves the preferred sensor alone. The
 * frequency has two sides: m_dFrequency holds the choice, while le_freq shows it inside the
 * current sensor's range. Edits arrive in rf_changed and callers use setFrequency; both clamp to
 * the limits in fields(). The edit connections and sayFrequencyHeld share m_frequencyHoldSaid, so
 * one hold is reported once.
 */
#include "mainwindow/generaldlg.h"

#include "foundation/tracer.h"
#include "resources/kvnresources.h"
#include "sensor/records/csensordb.h"

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>

namespace {

const char* const kRunningIcon = ":/22points/running.png";
const char* const kStoppedIcon = ":/22points/stopped.png";
const char* const kLogActiveIcon = ":/22points/datalog_active.png";
const char* const kLogInactiveIcon = ":/22points/datalog_inactive.png";
const char* const kGammaOnIcon = ":/22points/gamma-22-on.png";
const char* const kGammaOffIcon = ":/22points/gamma-22-off.png";
const char* const kSParaOnIcon = ":/22points/sparam-22-on.png";
const char* const kSParaOffIcon = ":/22points/sparam-22-off.png";

QPixmap icon(const char* path) { return QPixmap(QString::fromLatin1(path)); }

} // namespace

const FieldTable<GeneralNumbers, Ui_General>& GeneralDlg::fields()
{
    // The frequency chosen stays chosen while a sensor with a narrower
    // range is selected or runs.
    using E = FieldTable<GeneralNumbers, Ui_General>::Entry;
    // Built on the first call and shared from then on. Each entry ties a row's limits and default
    // to a GeneralNumbers member and a form widget, so the constructor and the clamps below read
    // the same numbers.
    static const FieldTable<GeneralNumbers, Ui_General> t(
        {E(FieldRow("Signal Frequency", "Global/misc.rf.freq", 1e9, fieldlimits::kLowestFrequency,
                    fieldlimits::kHighestFrequency, 1e9, fieldformat::hertz(3))
               .choicesWithin(fieldlimits::kLowestFrequency, fieldlimits::kHighestFrequency))
             .keptIn(&GeneralNumbers::frequency)
             .shownBy(&Ui_General::le_freq)
             .keepsChoice(),
         E(FieldRow("Level Offset", "Global/misc.rf.offset", 0, -120, 120, 1, fieldformat::decibel(3)))
             .keptIn(&GeneralNumbers::levelOffset)
             .shownBy(&Ui_General::le_offset)},
        QStringLiteral("General"));
    return t;
}

GeneralDlg::GeneralDlg(QWidget* parent)
    : QWidget(parent)
{
    // Must come before the pixmaps are loaded: a ":/" path whose resource is not registered gives
    // a null pixmap, and the status labels would stay empty.
    kvnInitResources();
    setupUi(this);
    m_sensorModel = new QStandardItemModel(this);
    cb_sensor->setModel(m_sensorModel);
    applyEnableRules();

    // The fields are set up before their signals are connected, so the starting values do not
    // reach rf_changed or the windows.
    for (const auto& e : fields()) {
        e.row.setUp(this->*e.field);
        (this->*e.field)->setKeepsChosenValue(e.choiceKept);
    }
    // Starts at the row's default, 1e9 Hz. An edit that ends at 1 GHz again equals it, and
    // rf_changed then emits nothing.
    m_dFrequency = fields().of(&GeneralNumbers::frequency).row.def;

    connectSelection();
    // The field holds the chosen sensor's range, the one the windows take:
    // its own line names what the sensor receives and the setting kept,
    // once for all the windows, which say nothing of the frequency.
    connect(le_freq, &QtNumericEdit::editLine, this, [this](const QString& line, bool choiceHeld) {
        say(line);
        // The hold it leaves is said with it.
        if (choiceHeld)
            m_frequencyHoldSaid = le_freq->heldChoiceLine();
    });
    // Once the field holds nothing back, the remembered line is dropped, so that the same hold is
    // reported again if it returns.
    connect(le_freq, &QtNumericEdit::valueUpdated, this, [this] {
        if (le_freq->heldChoiceLine().isEmpty())
            m_frequencyHoldSaid.clear();
    });
    connect(le_freq, &QtNumericEdit::valueUpdated, this, &GeneralDlg::rf_changed);
    connect(le_offset, &QtNumericEdit::valueUpdated, this, &GeneralDlg::rfofs_changed);
    connect(pb_menu, &QToolButton::clicked, this, &GeneralDlg::showCorrDlg);
    connect(pb_sqmsettings, &QToolButton::clicked, this, &GeneralDlg::showSQMDlg);
    connect(tb_manage, &QToolButton::clicked, this, &GeneralDlg::showVISAConn);

    l_runstatus->setPixmap(icon(kStoppedIcon));
    l_logstatus->setPixmap(icon(kLogInactiveIcon));
    pb_sqmsettings->hide();
    l_sqmsettings->hide();
}

void GeneralDlg::connectSelection()
{
    // Unique: a scan that did not start with clearSensorList finds it connected.
    connect(cb_sensor, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &GeneralDlg::slotSensorSelected,
            Qt::UniqueConnection);
}

// The two flags are kept apart and combined here. With m_bDimmed false and m_bSelectable false the
// number fields are on and the sensor list is off, so ending the dimming does not unlock a list
// that was locked for its own reason.
void GeneralDlg::applyEnableRules()
{
    le_freq->setEnabled(!m_bDimmed);
    le_offset->setEnabled(!m_bDimmed);
    cb_sensor->setEnabled(m_bSelectable && !m_bDimmed);
}

void GeneralDlg::SetDimSettings(bool bDimSettings)
{
    m_bDimmed = bDimSettings;
    applyEnableRules();
}

void GeneralDlg::setSensorSelectable(bool bSelectable)
{
    m_bSelectable = bSelectable;
    applyEnableRules();
}

// Disconnects before clearing, since emptying the combo box changes its current index. The
// selection stays disconnected while the rows are added; otherwise the first row, becoming
// current, would replace the preferred sensor before scan_finished could look for it.
void GeneralDlg::clearSensorList()
{
    Tracer::traceDebug(QStringLiteral("GeneralDlg::clearSensorList()"));
    disconnect(cb_sensor, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &GeneralDlg::slotSensorSelected);
    cb_sensor->clear();
}

void GeneralDlg::addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias)
{
    // One complete row: when the list was empty and the selection signal is
    // connected, the new entry becomes current inside the insertion and the
    // slot must already find its identity.
    auto* item = new QStandardItem(QIcon(), formatSensorName(sType, sSerial, sHost, sAlias));
    item->setData(sHost, hostRole);
    item->setData(sType, typeRole);
    item->setData(sSerial, serialRole);
    m_sensorModel->appendRow(item);
}

int GeneralDlg::findSensor(const QString& sType, const QString& sSerial, const QString& sHost) const
{
    for (int i = 0; i < cb_sensor->count(); ++i) {
        // With a host given, type and serial number are not compared. Without one, the entry's own
        // host is not looked at, so an entry that has a host still matches by type and serial
        // number.
        if (!sHost.isEmpty()) {
            if (cb_sensor->itemData(i, hostRole).toString() == sHost)
                return i;
        } else if (cb_sensor->itemData(i, typeRole).toString() == sType
                   && cb_sensor->itemData(i, serialRole).toString() == sSerial) {
            return i;
        }
    }
    return -1;
}

void GeneralDlg::updateAlias(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias)
{
    // Only the text changes. The identity stays in the item's roles, so later searches still find
    // the sensor; one that is not listed is ignored.
    const int index = findSensor(sType, sSerial, sHost);
    if (index >= 0)
        cb_sensor->setItemText(index, formatSensorName(sType, sSerial, sHost, sAlias));
}

void GeneralDlg::scan_finished()
{
    Tracer::traceDebug(QStringLiteral("GeneralDlg::scan_finished()"));
    // The entry chosen here is announced once, below.
    disconnect(cb_sensor, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &GeneralDlg::slotSensorSelected);
    const int index = findSensor(m_sPreferredType, m_sPreferredSerial, m_sPreferredHost);
    if (index >= 0) {
        cb_sensor->setCurrentIndex(index);
        Tracer::traceDebug(tr("  (preferred sensor %1,%2 found in list)")
                               .arg(m_sPreferredType, m_sPreferredSerial));
    } else {
        // Falls back to the first entry, which getSensor below then makes the preferred one. In an
        // empty list the index stays -1, getSensor changes nothing, and the preference survives
        // for the next scan.
        cb_sensor->setCurrentIndex(0);
        Tracer::traceDebug(tr("  (preferred sensor %1,%2 NOT found in list)")
                               .arg(m_sPreferredType, m_sPreferredSerial));
    }
    connectSelection();
    // One change: the windows select the sensor once, and say so once.
    getSensor(m_sPreferredType, m_sPreferredSerial, m_sPreferredHost);
    emit sensor_changed();
}

// The selection becomes the preferred sensor before the signal goes out, so receivers that ask for
// either get the new one, and the next scan looks for it.
void GeneralDlg::slotSensorSelected()
{
    getSensor(m_sPreferredType, m_sPreferredSerial, m_sPreferredHost);
    emit sensor_changed();
}

void GeneralDlg::getSensor(QString& sType, QString& sSerial, QString& sHost) const
{
    const int index = cb_sensor->currentIndex();
    if (index < 0)
        return;
    sType = cb_sensor->itemData(index, typeRole).toString();
    sSerial = cb_sensor->itemData(index, serialRole).toString();
    sHost = cb_sensor->itemData(index, hostRole).toString();
}

// Only stores the identity; the list's selection follows at the next scan_finished.
void GeneralDlg::setPreferredSensor(const QString& sType, const QString& sSerial, const QString& sHost)
{
    m_sPreferredType = sType;
    m_sPreferredSerial = sSerial;
    m_sPreferredHost = sHost;
}

void GeneralDlg::getPreferredSensor(QString& sType, QString& sSerial, QString& sHost) const
{
    sType = m_sPreferredType;
    sSerial = m_sPreferredSerial;
    sHost = m_sPreferredHost;
}

void GeneralDlg::rf_changed(double)
{
    // The windows get the choice: each holds it inside its own sensor's
    // range, and the range of the sensor shown only holds the field.
    const FieldRow& row = fields().of(&GeneralNumbers::frequency).row;
    // The signal's argument is not used, because the field may show a held value. If the sensor's
    // range ends at 6 GHz and 8 GHz was chosen, the field shows 6 while the choice, and what the
    // windows get, stays 8.
    double chosen = le_freq->chosenValue();
    if (chosen < row.lo || chosen > row.hi) {
        // Beyond every sensor's range no frequency is a choice; the line
        // names what was typed, not the limit that the windows then hold.
        const double typed = chosen;
        chosen = std::max(row.lo, std::min(row.hi, chosen));
        Tracer::traceInfo(QtNumericEdit::heldLine(le_freq->fieldName(), typed, row.lo, row.hi, row.format, false));
        // Without the block, setting the field here could enter this method again before
        // m_dFrequency is updated.
        const QSignalBlocker block(le_freq);
        le_freq->setVal(chosen);
    }
    // An update that moves only the shown value, as a new sensor range does, leaves the choice
    // equal and is not sent to the windows.
    if (chosen == m_dFrequency)
        return;
    // Stored before the signal, so a receiver that calls frequency() or causes another field
    // update already meets the new value.
    m_dFrequency = chosen;
    emit rffreq_changed(chosen);
}

void GeneralDlg::setFrequency(double dHz)
{
    // NaN compares false with everything, so the clamp below would turn it into the upper limit.
    if (std::isnan(dHz))
        return;
    // Beyond every sensor's range no frequency is a choice.
    const FieldRow& row = fields().of(&GeneralNumbers::frequency).row;
    // Clamps to the table's limits, not the current sensor's, so a frequency outside this sensor's
    // range is kept for another one.
    le_freq->setVal(std::max(row.lo, std::min(row.hi, dHz)));
    m_dFrequency = le_freq->chosenValue();
    sayFrequencyHeld();
}

void GeneralDlg::setLevelOffset(double dDb) { le_offset->setVal(dDb); }

double GeneralDlg::levelOffset() const { return le_offset->doubleValue(); }

// Moves only the field's limits; the chosen frequency is not written here, and a wider range can
// show it again.
void GeneralDlg::setFrequencyRange(double dMinHz, double dMaxHz)
{
    le_freq->setMinimum(dMinHz);
    le_freq->setMaximum(dMaxHz);
    sayFrequencyHeld();
}

// Compares the field's present hold with the last one said. A first hold is said, and the same
// range set again says nothing. A range that frees the frequency gives an empty line, which
// silently clears the memory, so a later hold is said anew.
void GeneralDlg::sayFrequencyHeld()
{
    const QString line = le_freq->heldChoiceLine();
    if (line == m_frequencyHoldSaid)
        return;
    m_frequencyHoldSaid = line;
    if (!line.isEmpty())
        say(line);
}

void GeneralDlg::say(const QString& line)
{
    Tracer::traceInfo(line);
    emit send_message(line);
}

void GeneralDlg::showSQMControls(bool bShow)
{
    pb_sqmsettings->setVisible(bShow);
    l_sqmsettings->setVisible(bShow);
}

void GeneralDlg::setRunStatus(bool bRunning) { l_runstatus->setPixmap(icon(bRunning ? kRunningIcon : kStoppedIcon)); }

void GeneralDlg::setLogStatus(bool bActive)
{
    l_logstatus->setPixmap(icon(bActive ? kLogActiveIcon : kLogInactiveIcon));
}

void GeneralDlg::slotGammaChanged(bool bGammaState, double dGammaMag, double dGammaPhase)
{
    Q_UNUSED(dGammaMag);
    Q_UNUSED(dGammaPhase);
    l_gamma->setPixmap(icon(bGammaState ? kGammaOnIcon : kGammaOffIcon));
}

// The index is not used: the icon follows the latest call, whichever index it came with.
void GeneralDlg::slotSParaChanged(int iIndex, bool bEnable)
{
    Q_UNUSED(iIndex);
    l_spara->setPixmap(icon(bEnable ? kSParaOnIcon : kSParaOffIcon));
}

void GeneralDlg::sensor_info_receive(const QString& sKey, const QString& sValue)
{
    Q_UNUSED(sKey);
    Q_UNUSED(sValue);
}
