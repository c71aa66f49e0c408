#include "mainwindow/cdlgcorrections.h"

#include "foundation/tracer.h"

#include <QSignalBlocker>

#include <cmath>

namespace {

using GammaFields = FieldTable<GammaNumbers, Ui_DlgCorrections>;

// Hand-edited settings may hold "nan" or "inf"; a measurement must never be
// corrected with such a value.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

} // namespace

const GammaFields& CDlgCorrections::fields()
{
    // Read as stored: a value beyond the limits stays the setting.
    using E = GammaFields::Entry;
    using U = Ui_DlgCorrections;
    static const GammaFields t({E(FieldRow("Magnitude", "Global/misc.gamma.mag", 0, 0, 1, 0.01,
                                           fieldformat::plain(QString(), 2, false)))
                                    .keptIn(&GammaNumbers::magnitude)
                                    .shownBy(&U::sb_gammamag),
                                E(FieldRow("Phase", "Global/misc.gamma.phase", 0, -360, 360, 1,
                                           fieldformat::plain(QStringLiteral("\u00b0"), 2, false)))
                                    .keptIn(&GammaNumbers::phase)
                                    .shownBy(&U::sb_gammaphase)},
                               QStringLiteral("DlgCorrections"));
    return t;
}

// What a gamma field shows is what gamma_changed carries, held and at the
// digits shown (fields().used); the choice changes only by the user's edit
// of that field or by setGammaState. Each value that differs from the one
// shown is said once, in the field's words: an edit held or rounded by the
// field itself, a setting beyond the limits here in setGammaState.
CDlgCorrections::CDlgCorrections(QWidget* parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
    setupUi(this);
    for (const auto& e : fields()) {
        QtNumericEdit* field = this->*e.field;
        e.row.setUp(field);
        connect(field, &QtNumericEdit::editLine, this, [this](const QString& line, bool) { say(line); });
        // Only the field edited takes its value: the other keeps its setting.
        const FieldPlace<GammaNumbers> value = e.value;
        connect(field, &QtNumericEdit::valueUpdated, this, [this, value](double v) {
            value.real(m_gamma) = v;
            slotGammaChanged();
        });
    }
    connect(cb_gamma, &QCheckBox::stateChanged, this, &CDlgCorrections::slotGammaChanged);
    connect(cb_sprofile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDlgCorrections::slotSParaChanged);
    connect(cb_sparam, &QCheckBox::stateChanged, this, &CDlgCorrections::slotSParaChanged);
}

void CDlgCorrections::say(const QString& line)
{
    if (line.isEmpty())
        return;
    const QString said = tr("Corrections") + QStringLiteral(": ") + line;
    Tracer::traceInfo(said);
    emit send_message(said);
}

void CDlgCorrections::applyEnabledStates()
{
    cb_sparam->setEnabled(m_bSParaChangeable);
    cb_sprofile->setEnabled(cb_sparam->isChecked() && m_bSParaChangeable);
    cb_gamma->setEnabled(true);
    sb_gammamag->setEnabled(cb_gamma->isChecked());
    sb_gammaphase->setEnabled(cb_gamma->isChecked());
}

int CDlgCorrections::deviceNumber(const QString& entry)
{
    bool ok = false;
    const int number = entry.section(QLatin1Char(':'), 0, 0).trimmed().toInt(&ok, 10);
    return ok ? number : 0;
}

bool CDlgCorrections::parseSParaRecord(const QString& value, SParaRecord& record, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (value.size() > maxRecordLength)
        return fail(tr("longer than %1 characters").arg(maxRecordLength));
    const QString text = value.toUpper();
    int ends[3];
    int from = 0;
    for (int& end : ends) {
        end = text.indexOf(QLatin1Char(','), from);
        if (end < 0)
            return fail(tr("fewer than four fields"));
        from = end + 1;
    }
    bool ok[3] = {false, false, false};
    const int enabled = text.leftRef(ends[0]).trimmed().toInt(&ok[0], 10);
    const int changeable = text.midRef(ends[0] + 1, ends[1] - ends[0] - 1).trimmed().toInt(&ok[1], 10);
    const int device = text.midRef(ends[1] + 1, ends[2] - ends[1] - 1).trimmed().toInt(&ok[2], 10);
    if (!ok[0] || !ok[1] || !ok[2])
        return fail(tr("a flag or the device number is not an integer"));
    // Everything after the third comma is the list, so a device name with a
    // comma in it does not cut off the devices that follow.
    const QStringRef list = text.midRef(ends[2] + 1);
    if (list.count(QLatin1Char('|')) >= maxDevices)
        return fail(tr("more than %1 devices").arg(maxDevices));

    record.enabled = enabled != 0;
    record.changeable = changeable != 0;
    record.device = device;
    record.devices = list.toString().split(QLatin1Char('|'));
    return true;
}

void CDlgCorrections::fillDeviceList(const QStringList& devices)
{
    disconnect(cb_sprofile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &CDlgCorrections::slotSParaChanged);
    cb_sprofile->clear();
    cb_sprofile->addItems(devices);
    connect(cb_sprofile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDlgCorrections::slotSParaChanged);
}

void CDlgCorrections::sensor_info_receive(const QString& key, const QString& value)
{
    if (key != QLatin1String("spara"))
        return;
    SParaRecord record;
    QString why;
    if (!parseSParaRecord(value, record, &why)) {
        // Whatever the previous sensor offered does not belong to this one.
        Tracer::traceWarning(tr("Invalid S-parameter information from the sensor (%1): '%2'. "
                                "S-parameter correction is off.")
                                 .arg(why, value.left(80)));
        fillDeviceList(QStringList());
        setSParaState(0, false, false);
        return;
    }
    Tracer::traceDebug(tr("S-Parameter index: %1").arg(record.device));
    fillDeviceList(record.devices);
    setSParaState(record.device, record.changeable, record.enabled);
}

void CDlgCorrections::setSParaState(int iDev, bool bCanChange, bool bEnabled)
{
    Tracer::traceDebug(QStringLiteral("CDlgCorrections::setSParaState( iDev=%1, bCanChange=%2, bEnabled=%3 )")
                           .arg(iDev)
                           .arg(bCanChange ? 1 : 0)
                           .arg(bEnabled ? 1 : 0));
    m_iSParaDevice = iDev;
    m_bSParaChangeable = bCanChange;

    disconnect(cb_sprofile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &CDlgCorrections::slotSParaChanged);
    disconnect(cb_sparam, &QCheckBox::stateChanged, this, &CDlgCorrections::slotGammaChanged);

    cb_sprofile->setCurrentIndex(0);
    for (int i = 0; i < cb_sprofile->count(); ++i) {
        if (deviceNumber(cb_sprofile->itemText(i)) == iDev) {
            cb_sprofile->setCurrentIndex(i);
            break;
        }
    }
    // Still connected to slotSParaChanged: a change of state here announces
    // the device just selected.
    cb_sparam->setChecked(bEnabled);

    connect(cb_sprofile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDlgCorrections::slotSParaChanged);
    connect(cb_sparam, &QCheckBox::stateChanged, this, &CDlgCorrections::slotGammaChanged);
    applyEnabledStates();
}

void CDlgCorrections::setGammaState(bool bState, double dMag, double dPhase)
{
    m_gamma = {finiteOrZero(dMag), finiteOrZero(dPhase)};
    {
        const QSignalBlocker magnitude(sb_gammamag);
        const QSignalBlocker phase(sb_gammaphase);
        const QSignalBlocker state(cb_gamma);
        for (const auto& e : fields())
            (this->*e.field)->setVal(e.value.get(m_gamma));
        cb_gamma->setChecked(bState);
    }
    applyEnabledStates();
    // A setting beyond a field's limits stays; the limit is what is shown
    // and sent.
    for (const auto& e : fields())
        say(fields().heldLine(e, m_gamma, NoFieldLimits(), (this->*e.field)->fieldName()));
}

bool CDlgCorrections::getGammaState() const { return cb_gamma->isChecked(); }

double CDlgCorrections::getGammaMag() const
{
    return fields().used(fields().of(&GammaNumbers::magnitude), m_gamma);
}

double CDlgCorrections::getGammaPhase() const
{
    return fields().used(fields().of(&GammaNumbers::phase), m_gamma);
}

void CDlgCorrections::slotGammaChanged()
{
    applyEnabledStates();
    emit gamma_changed(getGammaState(), getGammaMag(), getGammaPhase());
}

void CDlgCorrections::slotSParaChanged()
{
    emit spara_changed(deviceNumber(cb_sprofile->currentText()), cb_sparam->isChecked());
}

void CDlgCorrections::emitCorrections()
{
    emit gamma_changed(getGammaState(), getGammaMag(), getGammaPhase());
    slotSParaChanged();
}
