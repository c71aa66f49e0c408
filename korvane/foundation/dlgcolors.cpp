/*
 * Lets the user edit the program's colours directly on the shared repository: a change is written
 * there at once and previewed, while m_inForce keeps the state to return to if it is dropped.
 * Controls that show the same value are kept in step through link and withoutSignal, which cut a
 * control's connections while code sets it, so that the change does not echo back. A radio button
 * made by addColorEntry sends its slot through the signal mapper to sel_color, which loads that
 * colour into the triangle and the number fields.
 */
#include "foundation/dlgcolors.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"
#include "ui_dlgcolors.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSignalMapper>

#include <cmath>

namespace {

// Contrast is stored as a fraction; the controls show whole percent.
int contrastPercent(double contrast)
{
    const double p = std::trunc(contrast * 100.0);
    // The negated test also catches NaN, which fails every comparison, so the cast below only sees
    // values that fit an int. A contrast of 0.257 gives 25.
    if (!(p > -1e9))
        return -1000000000;
    return p > 1e9 ? 1000000000 : int(p);
}

} // namespace

DlgColors::DlgColors(QWidget* parent)
    : FormDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_ui(new Ui_DlgColors)
    , m_mapper(new QSignalMapper(this))
{
    kvnInitResources();
    m_ui->setupUi(this);
    // The User set is taken to be the last item of the combo box, whatever its position, so set 5
    // is mapped to this index and not used as one.
    m_userItem = m_ui->cbColorSet->count() - 1;
    // Taken before the user can change anything: this is the state loadForm puts back when a
    // preview is dropped.
    m_inForce = CColorRepository::sharedState();

    const int set = m_colors.colorSet();
    m_ui->cbColorSet->setCurrentIndex(set >= 0 && set < CColorRepository::UserSet ? set
                                      : set == CColorRepository::UserSet            ? m_userItem
                                                                                      : 0);
    m_currentSlot = 26;

    const int contrast = contrastPercent(m_colors.contrast());
    m_ui->le_brightness->setupInteger(-100, 100, m_colors.brightness());
    m_ui->le_contrast->setupInteger(-100, 100, contrast);
    // The zeros are placeholders; sel_color at the end of the constructor fills in the real
    // components.
    for (QtNumericEdit* f : {m_ui->le_r, m_ui->le_g, m_ui->le_b, m_ui->le_s, m_ui->le_v})
        f->setupInteger(0, 255, 0);
    m_ui->le_h->setupInteger(0, 359, 0);
    m_ui->le_brightness->setToolTip(tr("Overall Brightness Value"));
    m_ui->le_contrast->setToolTip(tr("Overall Contrast Value"));
    m_ui->le_h->setToolTip(tr("Hue"));
    m_ui->le_s->setToolTip(tr("Saturation"));
    m_ui->le_v->setToolTip(tr("Value (Brightness)"));
    m_ui->le_r->setToolTip(tr("Red Component"));
    m_ui->le_g->setToolTip(tr("Green Component"));
    m_ui->le_b->setToolTip(tr("Blue Component"));
    m_ui->cbColorSet->setToolTip(tr("Select the Current Color Set"));
    m_ui->sb_brightness->setToolTip(tr("Set the Global Brightness"));
    m_ui->sb_contrast->setToolTip(tr("Set the Global Contrast"));
    m_ui->pb_saveas->setToolTip(tr("Use this Preset as User Color Set"));
    m_ui->pb_load->setToolTip(tr("Use this Preset as User Color Set"));

    // The range comes first because setValue clamps to the range in force: a brightness of -20
    // would be lost on a bar that starts at 0.
    m_ui->sb_brightness->setRange(-100, 100);
    m_ui->sb_contrast->setRange(-100, 100);
    m_ui->sb_brightness->setValue(m_colors.brightness());
    m_ui->sb_contrast->setValue(contrast);

    refreshColors();

    // The links are made only now that the controls hold their start values. Made earlier, filling
    // the controls would run the slots and write clamped or rounded values back to the repository.
    link(m_ui->tw_colors, [this] {
        return connect(m_ui->tw_colors, &QTabWidget::currentChanged, this, &DlgColors::tab_changed);
    });
    link(m_mapper, [this] { return connect(m_mapper, SIGNAL(mapped(int)), this, SLOT(sel_color(int))); });
    link(m_ui->sb_brightness, [this] {
        return connect(m_ui->sb_brightness, &QScrollBar::valueChanged, this,
                       QOverload<int>::of(&DlgColors::slot_brightness));
    });
    link(m_ui->le_brightness, [this] {
        return connect(m_ui->le_brightness, &QtNumericEdit::valueUpdated, this,
                       QOverload<double>::of(&DlgColors::slot_brightness));
    });
    link(m_ui->sb_contrast, [this] {
        return connect(m_ui->sb_contrast, &QScrollBar::valueChanged, this,
                       QOverload<int>::of(&DlgColors::slot_contrast));
    });
    link(m_ui->le_contrast, [this] {
        return connect(m_ui->le_contrast, &QtNumericEdit::valueUpdated, this,
                       QOverload<double>::of(&DlgColors::slot_contrast));
    });
    for (QtNumericEdit* f : {m_ui->le_r, m_ui->le_g, m_ui->le_b})
        link(f, [this, f] { return connect(f, &QtNumericEdit::valueUpdated, this, &DlgColors::slot_rgb); });
    for (QtNumericEdit* f : {m_ui->le_h, m_ui->le_s, m_ui->le_v})
        link(f, [this, f] { return connect(f, &QtNumericEdit::valueUpdated, this, &DlgColors::slot_hsv); });
    link(m_ui->w_colortriangle, [this] {
        return connect(m_ui->w_colortriangle, &QtColorTriangle::colorChanged, this,
                       &DlgColors::slot_color_changed);
    });
    link(m_ui->pb_saveas, [this] {
        return connect(m_ui->pb_saveas, &QPushButton::clicked, this, &DlgColors::slot_saveas);
    });
    link(m_ui->pb_load,
         [this] { return connect(m_ui->pb_load, &QPushButton::clicked, this, &DlgColors::slot_load); });
    link(m_ui->cbColorSet, [this] {
        return connect(m_ui->cbColorSet, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                       &DlgColors::slot_preset);
    });
    link(m_ui->btnApply, [this] {
        return connect(m_ui->btnApply, &QPushButton::clicked, this, &DlgColors::slot_apply_colors);
    });

    // Slot 26 is the window background. This call gives the triangle and the six fields their
    // first colour.
    sel_color(26);
    setFileButtonsEnabled(m_colors.colorSet() == CColorRepository::UserSet);
    fitToContents();
}

void DlgColors::fitToContents()
{
    // The form's 651 x 680 suit the usual desktop fonts; where the font
    // needs more room, open larger instead of hiding controls behind the
    // scroll bars (never larger than the screen).
    if (isVisible())
        return;
    // Applies style and font before the first show, so that the size hint below is measured with
    // the font that will be used.
    ensurePolished();
    QSize needed = m_ui->scrollAreaWidgetContents->minimumSizeHint();
    if (QScreen* s = screen())
        needed = needed.boundedTo(s->availableGeometry().size());
    // Only grows, each dimension by itself: a 651 x 680 dialog that needs 700 x 600 opens at 700 x
    // 680.
    resize(size().expandedTo(needed));
}

DlgColors::~DlgColors()
{
    // Frees only the structure of pointers; the widgets are children of the dialog and go with it.
    delete m_ui;
}

// Connects at once and keeps the function that did it, because a Qt connection that was cut cannot
// be revived, only made anew. A sender may have several links.
void DlgColors::link(QObject* sender, std::function<QMetaObject::Connection()> connect)
{
    Link l;
    l.sender = sender;
    l.connect = std::move(connect);
    l.connection = l.connect();
    m_links.append(l);
}

// Cuts only the links registered for this sender, so its other receivers still hear the change,
// which blockSignals would prevent. Don't nest calls for the same sender: the inner one would
// relink too early and the outer one would then connect a second time.
void DlgColors::withoutSignal(QObject* sender, const std::function<void()>& action)
{
    for (Link& l : m_links) {
        if (l.sender == sender)
            disconnect(l.connection);
    }
    action();
    for (Link& l : m_links) {
        if (l.sender == sender)
            l.connection = l.connect();
    }
}

void DlgColors::setFileButtonsEnabled(bool on)
{
    m_ui->pb_saveas->setEnabled(on);
    m_ui->pb_load->setEnabled(on);
}

QString DlgColors::swatchStyleSheet(const QColor& color) const
{
    // The border uses slot 32, so a change to that slot alters the frame of each swatch and not
    // just its own fill.
    return QStringLiteral("QFrame { background-color: %1; border: 2px solid %2; border-radius: 0px; }")
        .arg(color.name(), m_colors.getColor(32, true).name());
}

// Puts a caption, a swatch and a radio button in the next free row of a column. A tab is
// identified by its text and created on first use. Returns false for a column other than 1 or 2,
// and for a column that already has five entries.
bool DlgColors::addColorEntry(const QString& tab, int column, int slot, const QString& caption)
{
    if (column != 1 && column != 2)
        return false;
    QWidget* page = nullptr;
    for (int i = 0; i < m_ui->tw_colors->count() && !page; ++i) {
        if (m_ui->tw_colors->tabText(i) == tab)
            page = m_ui->tw_colors->widget(i);
    }
    if (!page) {
        page = new QWidget;
        m_ui->tw_colors->addTab(page, tab);
    }
    QPair<quint8, quint8>& counts = m_columnCounts[tab];
    quint8& counter = column == 1 ? counts.first : counts.second;
    if (counter >= 5)
        return false;
    const int n = counter;
    counter = quint8(n + 1);

    auto* label = new QLabel(caption, page);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* swatch = new QFrame(page);
    swatch->setFrameShape(QFrame::StyledPanel);
    swatch->setFrameShadow(QFrame::Raised);
    swatch->setStyleSheet(swatchStyleSheet(m_colors.getColor(slot, true)));

    auto* radio = new QRadioButton(page);
    // Uses pressed, not clicked: the press goes to the mapper, which passes the slot set below to
    // sel_color.
    connect(radio, SIGNAL(pressed()), m_mapper, SLOT(map()));
    m_mapper->setMapping(radio, slot);

    const Entry entry{swatch, slot, label, radio, column, n};
    // Captions are 120 px wide; a font that needs more widens every
    // caption, so that no caption is cut off.
    const int needed = label->fontMetrics().horizontalAdvance(caption) + 6;
    // A caption that needs 150 px moves column 2 from x = 230 to 260 on all tabs. The new entry is
    // not in m_entries yet, so it is placed separately after the loop.
    if (needed > m_captionWidth) {
        m_captionWidth = needed;
        for (const Entry& e : qAsConst(m_entries))
            placeEntry(e);
    }
    placeEntry(entry);
    // Room for the rows so far: the fifth row (n = 4) ends at y = 200 and asks for a height of
    // 220.
    page->setMinimumHeight(std::max(page->minimumHeight(), (n + 1) * 40 + 20));
    for (int i = 0; i < m_ui->tw_colors->count(); ++i) {
        QWidget* p = m_ui->tw_colors->widget(i);
        p->setMinimumWidth(std::max(p->minimumWidth(), 20 + 2 * (m_captionWidth + 90)));
    }
    fitToContents();
    // Children added to a page that is already visible stay hidden until they are shown
    // explicitly.
    label->show();
    swatch->show();
    radio->show();

    m_entries.append(entry);
    return true;
}

void DlgColors::placeEntry(const Entry& e) const
{
    // With 120 px captions: x = 20 for column 1 and 230 for column 2.
    const int x = 20 + (e.column - 1) * (m_captionWidth + 90);
    // Row 2 of column 2 with 120 px captions: caption at (230, 90), swatch at x = 355, radio
    // button at x = 390.
    const int y = e.row * 40 + 10;
    e.caption->setGeometry(x, y, m_captionWidth, 30);
    e.swatch->setGeometry(x + m_captionWidth + 5, y, 30, 30);
    e.radio->setGeometry(x + m_captionWidth + 40, y, 30, 30);
}

// Leaves one radio button checked in the whole dialog. Auto-exclusion works only among buttons
// with the same parent, so the buttons on the other tabs have to be cleared here.
void DlgColors::tab_changed(int index)
{
    QRadioButton* first = nullptr;
    for (int i = 0; i < m_ui->tw_colors->count(); ++i) {
        const QList<QRadioButton*> radios = m_ui->tw_colors->widget(i)->findChildren<QRadioButton*>();
        for (QRadioButton* r : radios) {
            // An auto-exclusive button refuses to be unchecked directly.
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
        if (i == index && !radios.isEmpty())
            first = radios.first();
    }
    if (first)
        first->animateClick(100);
}

void DlgColors::showColorInFields(const QColor& color)
{
    const QColor hsv = color.toHsv();
    const QList<QPair<QtNumericEdit*, int>> fields = {
        {m_ui->le_r, color.red()},     {m_ui->le_g, color.green()},      {m_ui->le_b, color.blue()},
        {m_ui->le_h, hsv.hsvHue()},    {m_ui->le_s, hsv.hsvSaturation()}, {m_ui->le_v, hsv.value()},
    };
    // With the links on, the first setVal could start slot_rgb or slot_hsv while the other fields
    // still hold the old colour.
    for (const auto& f : fields)
        withoutSignal(f.first, [&] { f.first->setVal(f.second); });
}

void DlgColors::sel_color(int slot)
{
    if (slot < 0 || slot >= CColorRepository::SlotCount)
        return;
    m_currentSlot = slot;
    // Read without adjustment, unlike the swatches: the user edits the stored colour, and the
    // global brightness and contrast must not be worked into it.
    const QColor c = m_colors.getColor(slot, false);
    withoutSignal(m_ui->w_colortriangle, [&] { m_ui->w_colortriangle->setColor(c); });
    m_ui->w_colortriangle->update();
    showColorInFields(c);
}

void DlgColors::slot_color_changed(const QColor& color)
{
    // A fixed set is never edited itself. The first change copies it to the User colours and
    // switches to them, so the other slots keep the look the user started from.
    if (m_colors.colorSet() != CColorRepository::UserSet) {
        m_colors.copyPresetToUserColors();
        // With the link on, slot_preset would run here and load the slot's old colour back into
        // the triangle in the middle of the edit.
        withoutSignal(m_ui->cbColorSet, [&] { m_ui->cbColorSet->setCurrentIndex(m_userItem); });
        setFileButtonsEnabled(true);
        m_colors.setColorSet(CColorRepository::UserSet);
    }
    m_colors.setUserColor(m_currentSlot, color);
    changedUnapplied();
    refreshColors();
    showColorInFields(color);
}

void DlgColors::slot_rgb(double)
{
    const QColor c(qBound(0, m_ui->le_r->intValue(), 255), qBound(0, m_ui->le_g->intValue(), 255),
                   qBound(0, m_ui->le_b->intValue(), 255), 255);
    // Also rewrites all six fields, so typing 255, 0, 0 shows hue 0, saturation 255, value 255.
    // The triangle follows separately because slot_color_changed leaves it alone, being its own
    // slot as well.
    slot_color_changed(c);
    withoutSignal(m_ui->w_colortriangle, [&] { m_ui->w_colortriangle->setColor(c); });
}

void DlgColors::slot_hsv(double)
{
    // Qt gives a grey the hue -1; the clamp turns a -1 read from the field into 0.
    const QColor c = QColor::fromHsv(qBound(0, m_ui->le_h->intValue(), 359), qBound(0, m_ui->le_s->intValue(), 255),
                                     qBound(0, m_ui->le_v->intValue(), 255), 255);
    slot_color_changed(c);
    withoutSignal(m_ui->w_colortriangle, [&] { m_ui->w_colortriangle->setColor(c); });
}

void DlgColors::slot_brightness(int value)
{
    // The field is rewritten only if it differs, so a value just typed there is left as it stands.
    if (m_ui->le_brightness->intValue() != value)
        withoutSignal(m_ui->le_brightness, [&] { m_ui->le_brightness->setVal(value); });
    m_colors.setBrightness(value);
    changedUnapplied();
    refreshColors();
}

// A typed value takes the way over the scroll bar: 30 moves the bar, whose valueChanged calls the
// int overload, and that one writes the repository. The clamp comes before the cast because a
// double outside the int range has no defined result.
void DlgColors::slot_brightness(double value)
{
    const int v = int(qBound(-1e9, value, 1e9));
    if (v != m_ui->sb_brightness->value())
        m_ui->sb_brightness->setValue(v);
}

void DlgColors::slot_contrast(int value)
{
    if (m_ui->le_contrast->intValue() != value)
        withoutSignal(m_ui->le_contrast, [&] { m_ui->le_contrast->setVal(value); });
    // The bar counts whole percent and the repository holds a fraction: 25 is stored as 0.25.
    m_colors.setContrast(value / 100.0);
    changedUnapplied();
    refreshColors();
}

void DlgColors::slot_contrast(double value)
{
    const int v = int(qBound(-1e9, value, 1e9));
    if (v != m_ui->sb_contrast->value())
        m_ui->sb_contrast->setValue(v);
}

void DlgColors::slot_preset(int item)
{
    // Items 0 to 4 are the fixed sets; any other index, -1 included, selects the User set.
    m_colors.setColorSet(item >= 0 && item < CColorRepository::UserSet ? item : int(CColorRepository::UserSet));
    setFileButtonsEnabled(m_colors.colorSet() == CColorRepository::UserSet);
    changedUnapplied();
    // Keeps the slot being edited and reloads its colour from the newly chosen set.
    sel_color(m_currentSlot);
    refreshColors();
}

void DlgColors::slot_load()
{
    const QString file = UiPrompter::current().openFileName(this, tr("Load color set"), QDir::homePath(),
                                                            tr("Color Sets(*.col)"));
    if (file.isEmpty())
        return;
    filedoor::Failure failure;
    // A refused file leaves the colours as they were, so there is nothing to redraw or mark as
    // changed.
    if (!m_colors.loadColorSet(file, &failure)) {
        UiPrompter::current().warning(this, tr("Load color set"),
                                      failure.message(tr("The color set"), tr("was not loaded")));
        return;
    }
    // Like any change: on the screen now, in force by Apply.
    changedUnapplied();
    showRepository();
}

void DlgColors::slot_saveas()
{
    const QString file = UiPrompter::current().saveFileName(this, tr("Save color set"), QDir::homePath(),
                                                            QStringLiteral("*.col"));
    if (file.isEmpty())
        return;
    filedoor::Failure failure;
    if (!m_colors.saveColorSet(file, &failure))
        UiPrompter::current().warning(this, tr("Save color set"),
                                      failure.message(tr("The color set could not be written to")));
}

void DlgColors::slot_apply_colors()
{
    apply();
}

void DlgColors::applyForm()
{
    // The repository already holds the previewed colours. Applying only makes them the state to
    // return to and tells the listeners.
    m_inForce = CColorRepository::sharedState();
    m_unapplied = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit colorsChanged();
    QApplication::restoreOverrideCursor();
}

void DlgColors::loadForm()
{
    // Dropped changes are undone from m_inForce. The snapshot is renewed only when nothing is
    // pending; otherwise a mere preview would become the state in force.
    if (m_unapplied) {
        CColorRepository::setSharedState(m_inForce);
        m_unapplied = false;
        // Windows that painted a dropped colour paint again.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // This dialog is left out because showRepository below redraws it.
            if (w != this && w->isVisible())
                w->update();
        }
    } else {
        // Another road may have changed the colours meanwhile.
        m_inForce = CColorRepository::sharedState();
    }
    showRepository();
}

void DlgColors::showRepository()
{
    const int set = m_colors.colorSet();
    // The controls are set with their links off, since they can show less than the repository
    // holds: a contrast of 0.257 appears as 25 and would come back as 0.25.
    withoutSignal(m_ui->cbColorSet, [&] {
        m_ui->cbColorSet->setCurrentIndex(set >= 0 && set < CColorRepository::UserSet ? set
                                          : set == CColorRepository::UserSet            ? m_userItem
                                                                                          : 0);
    });
    const int brightness = m_colors.brightness();
    const int contrast = contrastPercent(m_colors.contrast());
    withoutSignal(m_ui->le_brightness, [&] { m_ui->le_brightness->setVal(brightness); });
    withoutSignal(m_ui->sb_brightness, [&] { m_ui->sb_brightness->setValue(brightness); });
    withoutSignal(m_ui->le_contrast, [&] { m_ui->le_contrast->setVal(contrast); });
    withoutSignal(m_ui->sb_contrast, [&] { m_ui->sb_contrast->setValue(contrast); });
    setFileButtonsEnabled(set == CColorRepository::UserSet);
    sel_color(m_currentSlot);
    refreshColors();
}

void DlgColors::refreshColors()
{
    QPalette pal = m_ui->w_colortriangle->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(m_colors.getColor(26, true)));
    m_ui->w_colortriangle->setPalette(pal);
    m_ui->w_colortriangle->update();
    // Covers the entries on hidden tabs too, so switching tabs needs no refresh.
    for (const Entry& e : m_entries)
        e.swatch->setStyleSheet(swatchStyleSheet(m_colors.getColor(e.slot, true)));
    // The dialog's own style sheet is rebuilt as well, so the dialog itself previews the colours
    // before they are applied.
    setStyleSheet(buildApplicationStyleSheet());
}
