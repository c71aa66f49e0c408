#ifndef KVN_FOUNDATION_QTNUMERICEDIT_H
#define KVN_FOUNDATION_QTNUMERICEDIT_H

#include <QLineEdit>

#include <limits>
#include <memory>

class QMenu;
struct FieldRowMark;

// One-line entry for a number with unit and SI prefix: shows 1500 Hz as
// "1.5 kHz", reads typed prefixes and a comma or point, keeps the value
// inside its limits, steps the digit left of the cursor with the arrow keys
// and the wheel and signals every change of value. Numbers are always
// written and read in the C locale.
class QtNumericEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(double doubleValue READ doubleValue)
    Q_PROPERTY(qlonglong longValue READ longValue)
    Q_PROPERTY(int intValue READ intValue)
public:
    // How numbers are written and read; the widget's own settings.
    struct Format {
        QString unit;
        bool exponentFormat = false;
        bool prefixesEnabled = true;
        bool upperCasePrefixes = false;
        int decimals = 0;
        // A whole number of the unit (a count, hertz of a clock): rounded to
        // one, and shown with every digit it has behind a prefix ("1.234567
        // M"), so that the text reads back the same number.
        bool whole = false;
    };

    explicit QtNumericEdit(QWidget* parent = nullptr);

    void setup(double min, double max, double val, int decimals, const QString& unit, bool prefixes);
    void setupFrequency(double min, double max, double val, int decimals);
    void setupInteger(qint64 min, qint64 max, qint64 val);
    void setupPercent(double min, double max, double val, int decimals);
    void setupSeconds(double min, double max, double val, int decimals);
    void setupDecibel(double min, double max, double val, int decimals);

    // With narrower limits the value is brought inside them; a field that
    // keeps its chosen value shows that value again once limits allow it.
    void setMinimum(double min);
    void setMaximum(double max);
    // Off by default: the field remembers the last value set or entered,
    // as it was given, across limit changes; the limits hold only what it
    // shows. So limits of a sensor only looked at, or of the sensor of the
    // moment at start, do not overwrite what was chosen for another.
    void setKeepsChosenValue(bool on);
    bool keepsChosenValue() const { return m_keepChosen; }
    // What to store: the kept choice, else the value shown.
    double chosenValue() const { return m_keepChosen ? m_chosen : m_value; }
    // The choice is held inside the present limits for what is shown.
    bool isChoiceLimited() const { return m_keepChosen && !isEqual(m_chosen, m_value); }
    // While it lives, values set on the field (a sensor's limits and what
    // the window derives from them) are no choice of the user's.
    class ChoiceKept
    {
    public:
        explicit ChoiceKept(QtNumericEdit* edit)
            : m_edit(edit)
        {
            ++m_edit->m_keepers;
        }
        ~ChoiceKept() { --m_edit->m_keepers; }
        ChoiceKept(const ChoiceKept&) = delete;
        ChoiceKept& operator=(const ChoiceKept&) = delete;

    private:
        QtNumericEdit* m_edit;
    };
    void setStep(double step);
    void setDecimals(int decimals);
    void setUnit(const QString& unit);
    void setExponentFormat(bool on);
    void setPrefixEnabled(bool on);
    // See Format::whole.
    void setWhole(bool on);

    double doubleValue() const { return m_value; }
    // Rounded half away from zero, saturated to the type's range.
    qlonglong longValue() const;
    int intValue() const;
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    QString unit() const { return m_format.unit; }
    int decimals() const { return m_format.decimals; }
    bool steppingEnabled() const { return m_steppingEnabled; }

    // What the form calls the field: its accessible name, which the form
    // gives it from the label the user reads, else its object name.
    QString fieldName() const;

    // The row the field was set up from, if any (see FieldRow::setUp).
    void setRowMark(std::shared_ptr<const FieldRowMark> mark) { m_rowMark = std::move(mark); }
    const FieldRowMark* rowMark() const { return m_rowMark.get(); }

    // Text typed, or put in, that no Return or focus-out has taken yet.
    bool hasPendingEdit() const { return isModified() || text() != m_lastText; }

    QString formatValue(double v) const;
    bool parseValue(const QString& text, double& value) const;
    void stepFromCursor();
    // The field's own context menu ("Clear All", "Set to Min", "Set to Max");
    // the caller owns it.
    QMenu* createContextMenu();

    // |a - b| * 1e12 <= min(|a|, |b|): 0 equals only 0.
    static bool isEqual(double a, double b);
    static QString formatNumber(double v, const Format& format, bool hasFocus);
    static bool parseNumber(const QString& text, const Format& format, double& value);
    // What a typed text is: a number the field can take (all of it read:
    // the number, a prefix, the field's unit), no number at all, a number
    // with the unit of another quantity ("2 ms" in a frequency), or one in
    // a unit of the field's quantity that it does not take ("1 min" in
    // seconds, "3 mW" in dBm). `unit`, if given, gets the unit read.
    enum class Reading { Number, NotANumber, OtherUnit, UnitNotTaken };
    static Reading readNumber(const QString& text, const Format& format, double& value, QString* unit = nullptr);
    // Why an edit was not taken as typed.
    enum class EditNote { NotANumber, OtherUnit, AboveLimit, BelowLimit, AboveSensorLimit, BelowSensorLimit, Rounded };
    // The one line that says so: the field, what was typed (the text, or
    // the value as the field writes it) and what is kept, or the value
    // that is used (a limit, the count it rounds to).
    static QString editNoteLine(EditNote note, const QString& field, const QString& typed, const QString& kept,
                                const Format& format);
    // The line for a number in a unit the field does not take: the units it
    // takes, with its limits as it writes them.
    static QString unitNotTakenLine(const QString& field, const QString& typed, const QString& unit,
                                    const QString& kept, const Format& format, double min, double max);
    // The line for a value held at a limit (the field's own, or a sensor's
    // that holds a kept choice): the value at enough digits to differ from
    // the limit, the limit as the field writes it, and, for a choice kept
    // apart from what is used (`choiceKept`), that the setting is kept: the
    // setting named where it is not the value (`kept`, a kept choice the
    // field's own limits held first). Empty when the value lies within the
    // limits.
    static QString heldLine(const QString& field, double value, double min, double max, const Format& format,
                            bool sensorLimit, const QString& kept = QString(), bool choiceKept = false);
    // Someone says the lines of its edits (editLine is connected).
    bool hasLineOwner() const;
    // A kept choice beyond the field's limits of the moment, which a sensor
    // set: the line its owner says; empty while the choice is within them.
    QString heldChoiceLine() const;
    // The field's limits of the moment are a sensor's, not its row's own
    // (a field without a row: always).
    bool hasSensorLimits() const;
    // The value of the user's last edit as typed; NaN before any.
    double typedValue() const { return m_typed; }
    // The one line of that value against the limits of the moment: held
    // at a limit, rounded, or empty where it is used as typed. Its owner
    // asks again once what the edit set off has settled (a pair of fields
    // that limit each other). `keptChoiceHeld`: a kept choice the limits
    // hold (see editLine).
    QString typedLine(bool* keptChoiceHeld = nullptr) const;
    // A whole count (setupInteger): a typed value it rounds is said.
    bool isCount() const { return m_count; }
    bool isWhole() const { return m_format.whole; }
    // What a field of that format and those limits shows for v: held inside
    // them, at the digits it shows. What a window sends as the field's value
    // without asking the field, which may not exist.
    static double shownValue(double v, double min, double max, const Format& format);

signals:
    void valueUpdated(double value);
    // The one line of the user's edit: refused, held at a limit or rounded.
    // `choiceHeld`: a kept choice that the limits of the moment hold (what
    // was typed, the value used and the setting kept). Its owner says it
    // in its own name; a field nobody listens to says it in the trace log
    // itself.
    void editLine(const QString& line, bool choiceHeld);
    // Around each edit taken (Return, focus out): its line, the new value
    // and what the owner does with it all come between the two.
    void editBegins();
    void editEnds();
    // The step of the arrow keys and the wheel changed: set, or taken from
    // the digit at the cursor (a window that stores it follows it).
    void stepChanged(double step);

public slots:
    void setVal(double dVal);
    void setVal(int iVal) { setVal(double(iVal)); }
    void setVal(long lVal) { setVal(double(lVal)); }
    void setVal(qlonglong lVal) { setVal(double(lVal)); }
    void setVal(double dMin, double dMax, double dVal);
    void setToolTip(const QString& sTT);
    void setText(const QString& text);
    void editingFinished();
    void slotClear();
    void slotToMin();
    void slotToMax();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<const FieldRowMark> m_rowMark;
    void setupCommon(double min, double max, double val, bool count = false);
    // A typed value held to the limits of a choice (its row's), if any.
    double choiceOf(double typed, bool* choiceHeld, double* least = nullptr, double* most = nullptr) const;
    // After a change of limits: the chosen value (kept) or the current one,
    // inside the new limits.
    void applyLimits();
    void updateToolTip();
    void showText(const QString& text);
    // The value as the focus of the moment writes it; no new value.
    void reshow();
    // Says the one line of an edit: through its owner where one listens,
    // else in the trace log.
    void sayEdit(const QString& line, bool keptChoiceHeld);
    void stepBy(bool up);

    Format m_format;
    QString m_toolTipText;
    bool m_steppingEnabled = false;
    double m_step = 0.0;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_value = 0.0;
    bool m_keepChosen = false;
    double m_chosen = 0.0;
    // Set while a limit change moves the value: that is no new choice.
    bool m_limiting = false;
    int m_keepers = 0;
    QString m_lastText;
    bool m_selectAllOnClick = false;
    double m_typed = std::numeric_limits<double>::quiet_NaN();
    bool m_count = false;
};

#endif
