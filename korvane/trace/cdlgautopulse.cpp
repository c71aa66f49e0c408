#include "trace/cdlgautopulse.h"

#include "trace/cdlgautopulsedbg.h"

namespace {

// The result enables each dialog owns, with their check boxes.
template <class Dialog>
struct EnableRow {
    bool CAutoPulseSettings::*field;
    QCheckBox* Dialog::*box;
};

const EnableRow<CDlgAutopulse> kMainEnables[] = {
    {&CAutoPulseSettings::rise, &CDlgAutopulse::cb_rise},
    {&CAutoPulseSettings::pw, &CDlgAutopulse::cb_width},
    {&CAutoPulseSettings::fall, &CDlgAutopulse::cb_fall},
    {&CAutoPulseSettings::period, &CDlgAutopulse::cb_period},
    {&CAutoPulseSettings::max, &CDlgAutopulse::cb_max},
    {&CAutoPulseSettings::top, &CDlgAutopulse::cb_toppow},
    {&CAutoPulseSettings::aver, &CDlgAutopulse::cb_averpow},
    {&CAutoPulseSettings::rover, &CDlgAutopulse::cb_rise_overshot},
    {&CAutoPulseSettings::funder, &CDlgAutopulse::cb_fall_undershot},
};

const EnableRow<CDlgAutopulseDbg> kDebugEnables[] = {
    {&CAutoPulseSettings::duty, &CDlgAutopulseDbg::cb_duty},
    {&CAutoPulseSettings::rpos, &CDlgAutopulseDbg::cb_rise_pos},
    {&CAutoPulseSettings::fpos, &CDlgAutopulseDbg::cb_fall_pos},
    {&CAutoPulseSettings::min, &CDlgAutopulseDbg::cb_min},
    {&CAutoPulseSettings::base, &CDlgAutopulseDbg::cb_base},
    {&CAutoPulseSettings::loref, &CDlgAutopulseDbg::cb_proximalpow},
    {&CAutoPulseSettings::midref, &CDlgAutopulseDbg::cb_medialpow},
    {&CAutoPulseSettings::hiref, &CDlgAutopulseDbg::cb_distalpow},
};

template <class Dialog, size_t N>
void showEnables(Dialog* dialog, const CAutoPulseSettings& s, const EnableRow<Dialog> (&rows)[N])
{
    for (const auto& row : rows)
        (dialog->*row.box)->setChecked(s.*row.field);
}

template <class Dialog, size_t N>
void takeEnables(const Dialog* dialog, CAutoPulseSettings& s, const EnableRow<Dialog> (&rows)[N])
{
    for (const auto& row : rows)
        s.*row.field = (dialog->*row.box)->isChecked();
}

template <class Dialog>
void connectButtons(Dialog* dialog)
{
    QObject::connect(dialog->pb_ok, &QPushButton::clicked, dialog, &Dialog::ok);
    QObject::connect(dialog->pb_apply, &QPushButton::clicked, dialog, &Dialog::apply);
    QObject::connect(dialog->pb_cancel, &QPushButton::clicked, dialog, &Dialog::cancel);
}

} // namespace

CDlgAutopulse::CDlgAutopulse(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    le_low->setupPercent(0, 100, 10, 2);
    le_mid->setupPercent(0, 100, 50, 2);
    le_high->setupPercent(0, 100, 90, 2);
    connectButtons(this);
}

void CDlgAutopulse::showSettings()
{
    if (!m_settings)
        return;
    const CAutoPulseSettings& s = *m_settings;
    cb_algo->setCurrentIndex(s.algo);
    cb_highres->setChecked(s.highres);
    rb_voltage->setChecked(s.volt);
    rb_power->setChecked(!s.volt);
    le_low->setVal(s.lo);
    le_mid->setVal(s.mid);
    le_high->setVal(s.hi);
    showEnables(this, s, kMainEnables);
}

void CDlgAutopulse::apply()
{
    if (!m_settings)
        return;
    CAutoPulseSettings& s = *m_settings;
    s.algo = cb_algo->currentIndex();
    s.highres = cb_highres->isChecked();
    s.volt = rb_voltage->isChecked();
    s.lo = le_low->doubleValue();
    s.mid = le_mid->doubleValue();
    s.hi = le_high->doubleValue();
    takeEnables(this, s, kMainEnables);
    for (const auto& row : kDebugEnables)
        s.*row.field = false;
    emit settingsChanged();
}

void CDlgAutopulse::ok()
{
    apply();
    accept();
}

void CDlgAutopulse::cancel()
{
    showSettings();
    reject();
}

CDlgAutopulseDbg::CDlgAutopulseDbg(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    connectButtons(this);
}

void CDlgAutopulseDbg::showSettings()
{
    if (m_settings)
        showEnables(this, *m_settings, kDebugEnables);
}

void CDlgAutopulseDbg::apply()
{
    if (!m_settings)
        return;
    takeEnables(this, *m_settings, kDebugEnables);
    emit settingsChanged();
}

void CDlgAutopulseDbg::ok()
{
    apply();
    accept();
}

void CDlgAutopulseDbg::cancel()
{
    showSettings();
    reject();
}
