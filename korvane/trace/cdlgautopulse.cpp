/*
 * Moves the pulse-analysis settings between one shared record and the controls of two dialogs.
 * Loading and applying run through CAutoPulseDialog, which does nothing without a record and
 * otherwise calls the dialog's loadControls() or storeControls(). Result enables are copied
 * through two tables that pair a record field with a check box, and the reference levels through
 * the table from levels(). The enable tables name different fields, but the main dialog also
 * clears the debug fields, so whichever dialog was applied last decides those.
 */
#include "trace/cdlgautopulse.h"

#include "trace/cdlgautopulsedbg.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace {

// The result enables each dialog owns, with their check boxes.
template <class Dialog>
struct EnableRow {
    bool CAutoPulseSettings::*field;
    // The boxes are members of the Ui base class; a pointer to a base member converts to one of
    // the derived dialog, so the rows can name the dialog.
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

// The main dialog's storeControls() walks this table too, using the field and not the box, so a
// row added here is also cleared there.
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

// N is deduced from the table, so an added row needs no count kept in step. A const dialog is
// enough: it makes the box pointers constant, not the boxes they point to.
template <class Dialog, size_t N>
void loadEnables(const Dialog* dialog, const CAutoPulseSettings& s, const EnableRow<Dialog> (&rows)[N])
{
    for (const auto& row : rows)
        (dialog->*row.box)->setChecked(s.*row.field);
}

template <class Dialog, size_t N>
void storeEnables(const Dialog* dialog, CAutoPulseSettings& s, const EnableRow<Dialog> (&rows)[N])
{
    for (const auto& row : rows)
        s.*row.field = (dialog->*row.box)->isChecked();
}

} // namespace

const FieldTable<CAutoPulseSettings, Ui_DlgAutopulse>& CDlgAutopulse::levels()
{
    using P = CAutoPulseSettings;
    using U = Ui_DlgAutopulse;
    // Default-constructed, so that its lo, mid and hi supply the defaults of the rows.
    const P record;
    const QtNumericEdit::Format percent = fieldformat::percent(2);
    using E = FieldTable<P, U>::Entry;
    // Built during the first call; later calls return the same table.
    static const FieldTable<P, U> t(
        {E(FieldRow("Low Ref Level (Proximal)", "ap.val.lo", record.lo, 0, 100, 1, percent)).keptIn(&P::lo).shownBy(&U::le_low),
         E(FieldRow("Mid Ref Level (Mesial)", "ap.val.mid", record.mid, 0, 100, 1, percent)).keptIn(&P::mid).shownBy(&U::le_mid),
         E(FieldRow("High Ref Level (Distal)", "ap.val.hi", record.hi, 0, 100, 1, percent))
             .keptIn(&P::hi)
             .shownBy(&U::le_high)},
        QStringLiteral("DlgAutopulse"));
    return t;
}

CAutoPulseDialog::CAutoPulseDialog(QWidget* parent, Qt::WindowFlags flags)
    : FormDialog(parent, flags)
{
}

void CAutoPulseDialog::loadForm()
{
    if (m_settings)
        loadControls(*m_settings);
}

void CAutoPulseDialog::applyForm()
{
    if (!m_settings)
        return;
    // Stored before the signal, so that a directly connected receiver finds the new values in the
    // record.
    storeControls(*m_settings);
    emit settingsChanged();
}

CDlgAutopulse::CDlgAutopulse(QWidget* parent, Qt::WindowFlags flags)
    : CAutoPulseDialog(parent, flags)
{
    // Must come first: it creates the widgets that the level rows, the buttons and fitToContents()
    // reach through member pointers.
    setupUi(this);
    for (const auto& e : levels())
        e.row.setUp(this->*e.field);
    connectButtons(pb_ok, pb_apply, pb_cancel);
    fitToContents();
}

void CDlgAutopulse::fitToContents()
{
    // The form's stored size predates the present fonts: open as large as the
    // contents want, within the screen, so that no control starts cut off
    // behind a scroll bar.
    QWidget* contents = scrollArea->widget();
    if (!contents)
        return;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    QSize want = contents->sizeHint() + QSize(2 * scrollArea->frameWidth(), 2 * scrollArea->frameWidth());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Nine tenths of the free screen area. With 1000 pixels of free height the room is 900:
        // contents wanting 950 get the bar's width added and are then cut to 900.
        const QSize room = screen->availableSize() * 9 / 10;
        // Taller than the screen: the vertical bar takes its width.
        if (want.height() > room.height())
            want.rwidth() += bar;
        want = want.boundedTo(room);
    }
    // Grows the dialog but never shrinks it, even where the present size exceeds the room worked
    // out above.
    resize(want.expandedTo(size()));
}

void CDlgAutopulse::loadControls(const CAutoPulseSettings& s)
{
    // A stored algorithm the box does not offer shows as the first.
    cb_algo->setCurrentIndex(s.algo >= 0 && s.algo < cb_algo->count() ? s.algo : 0);
    cb_highres->setChecked(s.highres);
    // One flag drives both buttons; storeControls() reads back the voltage button alone.
    rb_voltage->setChecked(s.volt);
    rb_power->setChecked(!s.volt);
    for (const auto& e : levels())
        (this->*e.field)->setVal(e.value.get(s));
    loadEnables(this, s, kMainEnables);
}

void CDlgAutopulse::storeControls(CAutoPulseSettings& s) const
{
    // Applying replaces a stored algorithm the box could not show: with three entries, a stored 5
    // was loaded as index 0 and is written back as 0.
    s.algo = cb_algo->currentIndex();
    s.highres = cb_highres->isChecked();
    s.volt = rb_voltage->isChecked();
    for (const auto& e : levels())
        e.value.real(s) = (this->*e.field)->doubleValue();
    storeEnables(this, s, kMainEnables);
    for (const auto& row : kDebugEnables)
        s.*row.field = false;
}

CDlgAutopulseDbg::CDlgAutopulseDbg(QWidget* parent, Qt::WindowFlags flags)
    : CAutoPulseDialog(parent, flags)
{
    setupUi(this);
    connectButtons(pb_ok, pb_apply, pb_cancel);
}

void CDlgAutopulseDbg::loadControls(const CAutoPulseSettings& s)
{
    loadEnables(this, s, kDebugEnables);
}

void CDlgAutopulseDbg::storeControls(CAutoPulseSettings& s) const
{
    storeEnables(this, s, kDebugEnables);
}
