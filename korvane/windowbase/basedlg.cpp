#include "windowbase/basedlg.h"

#include "foundation/formparts.h"

#include "foundation/qtnumericedit.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <QComboBox>
#include <QEvent>
#include <QHideEvent>
#include <QMdiSubWindow>

#include <utility>

BaseDlg::BaseDlg(QWidget* parent, Qt::WindowFlags f)
    : QWidget(parent, f)
{
    binding.saysFieldLinesBy(this);
}

BaseDlg::~BaseDlg()
{
    // The fields go after this layer (with the widget, or with the page
    // their panel is on) and may end an edit on the way, losing the focus:
    // nothing of the window hears it.
    for (const QPointer<QtNumericEdit>& field : saidFields) {
        if (field)
            disconnect(field, nullptr, this, nullptr);
    }
}

namespace {

int formsMade = 0; // GUI thread only

} // namespace

QWidget* BaseDlg::settingsPanelParent()
{
    auto* place = dynamic_cast<SettingsPanelPlace*>(parentWidget());
    QWidget* page = place ? place->takeSettingsPanelPage() : nullptr;
    return page ? page : this;
}

QWidget* BaseDlg::makeSettingsPanel()
{
    settingsPanel = new QWidget(settingsPanelParent());
    settingsPanel->installEventFilter(this);
    return settingsPanel;
}

QWidget* BaseDlg::makeSettingsPanel(const char* formName)
{
    QWidget* panel = makeSettingsPanel();
    panel->setObjectName(QLatin1String(formName));
    return panel;
}

// Shown (or laid out for showing) for the first time: the form is made
// before Qt polishes the widget and its children.
bool BaseDlg::event(QEvent* e)
{
    if (e->type() == QEvent::Polish) {
        ensureForm();
        fitComboBoxesToItems(this);
    }
    return QWidget::event(e);
}

bool BaseDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == settingsPanel && e->type() == QEvent::Polish) {
        ensureForm();
        fitComboBoxesToItems(settingsPanel);
    }
    return QWidget::eventFilter(watched, e);
}

void BaseDlg::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A frame made an icon hides its window too, and the window keeps what
    // it holds; so does the program's own icon (a spontaneous hide).
    const auto* frame = qobject_cast<const QMdiSubWindow*>(parentWidget());
    if (event->spontaneous() || (frame && frame->isMinimized()))
        return;
    dropUnappliedEdits();
}

void BaseDlg::makeFormOnFirstShow()
{
    formDeferred = true;
    // The size of the frame it was made in, as when it made its form here.
    if (parentWidget())
        resize(parentWidget()->size());
}

int BaseDlg::formsMadeOnFirstShow()
{
    return formsMade;
}

void BaseDlg::makeDeferredForm()
{
    ++formsMade;
    // The form's own size gives way to the one the window was given.
    const QSize before = size();
    const bool keep = testAttribute(Qt::WA_Resized);
    buildForm();
    if (keep)
        resize(before);
}

void BaseDlg::whenFormBuilt(const QString& name, std::function<void()> call)
{
    if (formDeferred)
        deferredForm.whenBuilt(name, std::move(call));
    else
        call();
}

void BaseDlg::meas_ack_start(long) {}

void BaseDlg::start()
{
    emit started();
}

void BaseDlg::stop()
{
    emit stopped();
}

bool BaseDlg::setSensor(QString, QString, QString)
{
    return true;
}

void BaseDlg::sensor_info_receive(QString, QString) {}

void BaseDlg::slot_addSensor(const QString&, const QString&, const QString&, const QString&, bool) {}

void BaseDlg::slot_updateAlias(const QString&, const QString&, const QString&, const QString&) {}

void BaseDlg::setOffset(double dOfs)
{
    dOffset = dOfs;
    gui_settings_changed();
}

void BaseDlg::setFreqGHz(double dFreqHz)
{
    dFreq = dFreqHz;
    gui_settings_changed();
}

void BaseDlg::slotSParaChanged(int iDevIndex, bool bEnable)
{
    bSParaEnable = bEnable;
    iSParaDevice = iDevIndex;
    gui_settings_changed();
}

void BaseDlg::slotGammaChanged(bool bState, double dMag, double dPhase)
{
    bGammaState = bState;
    dGammaMag = dMag;
    dGammaPhase = dPhase;
    gui_settings_changed();
}

void BaseDlg::updateSQMSettings()
{
    gui_settings_changed();
}

double BaseDlg::offsetWithinLimits(double dB, QString* limitText)
{
    constexpr double limit = 200.0;
    if (isBelowLimit(dB, -limit)) {
        *limitText = tr("Offset limit reached (-200.0).");
        return -limit;
    }
    if (isAboveLimit(dB, limit)) {
        *limitText = tr("Offset limit reached (+200.0).");
        return limit;
    }
    return dB;
}

// What a window says of the values it uses, once each: every value that
// changed is said in one line naming what is used (and sent), after the
// change has settled; a value used as it was typed, or as it was, is not
// said. So a sensor change (NoteHold) and a field's edit (its editBegins to
// editEnds, with what the window does with the value: a pair of fields that
// limit each other) are one change each: the lines wait for its end and are
// said against the limits it leaves, the edited field's own first. A field
// holds at its limits of the moment, whatever the sensor: those of a sensor
// the window cannot measure are never its own (it holds nothing of it). A
// line about the sensor itself (its inputs, its counts) waits for a sensor
// the window measures.
void BaseDlg::holdNote(const QString& what, std::function<void()> say)
{
    if (!heldNotes.contains(what) && !typedNotes.contains(what))
        heldOrder << what;
    heldNotes.insert(what, std::move(say));
}

void BaseDlg::releaseNotes()
{
    if (noteHolds == 0 || --noteHolds > 0)
        return;
    const QStringList order = std::exchange(heldOrder, QStringList());
    const QHash<QString, std::function<void()>> typed = std::exchange(typedNotes, {});
    const QHash<QString, std::function<void()>> notes = std::exchange(heldNotes, {});
    for (const QString& what : order) {
        if (const auto say = typed.value(what))
            say();
        if (const auto say = notes.value(what))
            say();
    }
}

void BaseDlg::sayLimited(const QString& what, bool limited, const QString& text, HeldBy by)
{
    if (noteHolds > 0) {
        holdNote(what, [this, what, limited, text, by] { sayLimited(what, limited, text, by); });
        return;
    }
    // Until a sensor is chosen the limits are no sensor's; nor are they of
    // one the window cannot measure, which it holds nothing for.
    if (!limited || (by == HeldBy::Sensor && !measuresChosenSensor())) {
        limitNotes.remove(what);
        return;
    }
    auto said = limitNotes.find(what);
    if (said != limitNotes.end() && said->said == text)
        return;
    limitNotes.insert(what, {text, QString()});
    sayLine(text);
}

void BaseDlg::sayTypedHold(const QtNumericEdit* field, const QString& line)
{
    const QString what = field->fieldName();
    auto said = limitNotes.find(what);
    if (said != limitNotes.end() && said->typed == line)
        return;
    limitNotes.insert(what, {field->heldChoiceLine(), line, field->doubleValue(), field->chosenValue()});
    sayLine(line);
}

void BaseDlg::sayLine(const QString& text)
{
    const QString line = getName() + QStringLiteral(": ") + text;
    Tracer::traceInfo(line);
    emit send_message(line);
}

void BaseDlg::sayLimited(const QtNumericEdit* field, const QString& words)
{
    const QString what = field->fieldName();
    if (noteHolds > 0) {
        // Checked when the hold ends, against the limits the field has then.
        const QPointer<const QtNumericEdit> checked(field);
        holdNote(what, [this, checked, words] {
            if (checked)
                sayLimited(checked, words);
        });
        return;
    }
    const QString line = words.isEmpty() ? field->heldChoiceLine() : words;
    // The same setting held at the same value is no news, whatever limit
    // holds it now and whatever the words name besides.
    const auto said = limitNotes.constFind(what);
    if (!line.isEmpty() && said != limitNotes.cend() && QtNumericEdit::isEqual(said->used, field->doubleValue())
        && QtNumericEdit::isEqual(said->chosen, field->chosenValue()))
        return;
    sayLimited(what, !line.isEmpty(), line, HeldBy::Window);
    if (limitNotes.contains(what)) {
        limitNotes[what].used = field->doubleValue();
        limitNotes[what].chosen = field->chosenValue();
    }
}

void BaseDlg::sayEditLine(const QtNumericEdit* field, const QString& line, bool choiceHeld)
{
    if (choiceHeld)
        sayTypedHold(field, line);
    else
        sayLine(line);
}

void BaseDlg::sayKeptHolds()
{
    const NoteHold hold(this);
    for (const QPointer<QtNumericEdit>& field : saidFields) {
        if (field && field->keepsChosenValue())
            sayLimited(field);
    }
}

void BaseDlg::sayFieldLines(QtNumericEdit* field)
{
    if (field->hasLineOwner())
        return;
    saidFields << field;
    connect(field, &QtNumericEdit::editBegins, this, [this] { holdNotes(); });
    connect(field, &QtNumericEdit::editEnds, this, [this] { releaseNotes(); });
    // The form's own showing blocks the field's signals: this is the user's
    // value (typed, stepped or picked from its menu). A typed value's line
    // waits for the edit's end and is said against the limits it leaves; a
    // refusal changes nothing and is said at once.
    connect(field, &QtNumericEdit::editLine, this, [this, field](const QString& line, bool choiceHeld) {
        if (noteHolds == 0 || line != field->typedLine()) {
            sayEditLine(field, line, choiceHeld);
            return;
        }
        const QString what = field->fieldName();
        if (!heldNotes.contains(what) && !typedNotes.contains(what))
            heldOrder << what;
        const QPointer<const QtNumericEdit> typed(field);
        typedNotes.insert(what, [this, typed, what] {
            if (!typed)
                return;
            bool held = false;
            const QString settled = typed->typedLine(&held);
            if (settled.isEmpty())
                limitNotes.remove(what);
            else
                sayEditLine(typed, settled, held);
        });
    });
    // A value the limits leave free ends what was said of it; while notes
    // are held the field is checked again when the hold ends.
    connect(field, &QtNumericEdit::valueUpdated, this, [this, field] {
        if (!field->keepsChosenValue())
            return;
        const QString line = field->heldChoiceLine();
        if (!line.isEmpty())
            return;
        if (noteHolds > 0)
            sayLimited(field);
        else
            sayLimited(field->fieldName(), false, line);
    });
}

void BaseDlg::saySensorNote(const QString& what, const QString& line)
{
    if (noteHolds > 0) {
        holdNote(what, [this, what, line] { saySensorNote(what, line); });
        return;
    }
    if (hasChosenSensor() && canStart())
        Tracer::traceInfo(line);
}

void BaseDlg::showExternalInputs(QComboBox* box, int firstSmb, bool smbInputs)
{
    static const char* const smbNames[] = {"Ext SMB 50 R", "Ext SMB 10 k"};
    for (int k = 0; k < 2 && firstSmb + k < box->count(); ++k)
        box->setItemText(firstSmb + k, smbInputs ? QLatin1String(smbNames[k]) : tr("External"));
    const int smb = box->currentIndex() - firstSmb;
    const bool held = !smbInputs && smb >= 0 && smb < 2;
    sayLimited(QStringLiteral("trigger source"), held,
               held ? tr("the trigger source %1 is not one of the sensor's inputs; External is used, the setting is "
                         "kept.")
                          .arg(QLatin1String(smbNames[smb]))
                    : QString());
}
