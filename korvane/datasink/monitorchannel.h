#ifndef KVN_DATASINK_MONITORCHANNEL_H
#define KVN_DATASINK_MONITORCHANNEL_H

#include <QString>
#include <QTime>

// The four violation flags of one evaluation.
struct MonitorFlags {
    bool warnHigh = false;
    bool warnLow = false;
    bool errorHigh = false;
    bool errorLow = false;

    bool any() const { return warnHigh || warnLow || errorHigh || errorLow; }
    bool anyError() const { return errorHigh || errorLow; }
    bool anyWarning() const { return warnHigh || warnLow; }
    bool operator==(const MonitorFlags& o) const
    {
        return warnHigh == o.warnHigh && warnLow == o.warnLow && errorHigh == o.errorHigh && errorLow == o.errorLow;
    }
    bool operator!=(const MonitorFlags& o) const { return !(*this == o); }
};

// One watched channel of the limit monitor: what it watches, its levels in
// the channel's display unit, and the state of its last two evaluations.
struct MonitorChannel {
    enum PowerUnit { Watts = 0, DBm = 1, DBW = 2 };
    enum class Outcome { NotEvaluated, Unchanged, Changed };

    static const QString& offText(); // "OFF"

    QString measurand = offText(); // "quantity /unit" as the selector lists it
    QString alias;
    int powerUnit = Watts;
    bool warnEnabled = false;
    double warnUpper = 0;
    double warnLower = 0;
    bool errorEnabled = false;
    double errorUpper = 0;
    double errorLower = 0;

    double value = 0;
    double measTime = 0;
    QTime incidentTime; // invalid until the first evaluation of a run
    QTime lastIncident; // when the violation that lasts, or the last one, began
    MonitorFlags flags;
    MonitorFlags previous;

    bool isOff() const { return measurand == offText(); }
    bool hasLevels() const { return warnEnabled || errorEnabled; }
    // The alias, or the measurand when there is none; the second as the
    // window shows it.
    QString shownName() const { return alias.isEmpty() ? measurand : alias; }
    QString shownLabel() const { return alias.isEmpty() ? shownMeasurand(measurand) : alias; }
    // The unit of the levels and values: the measurand's unit part, none
    // for "1", and "dBm"/"dBW" for "W" by the power unit; without a
    // measurand ("OFF"), the power unit's.
    QString displayUnit() const;

    // A received value in the unit of the channel name's unit part; only
    // watts are converted, by the power unit.
    void takeValue(double raw, const QString& unitPart, double time);
    // Compares the value with the enabled levels (strictly; NaN sets no
    // flag) and dates the result; nothing happens without enabled levels.
    Outcome evaluate(const QTime& startTime);

    // "HIGH ", "LOW ", "HIGH LOW " or "OK": the error flags if any is set,
    // else the warning flags.
    QString statusText() const;
    // The LED resource of the state: red, yellow or green.
    QString ledIcon() const;
    // The incident line: time, name, state and value with the display unit
    // in fixed columns, as the log file and the client get it.
    QString incidentLine() const;
    // The same line as the window lists it: the measurand as the Data Log
    // labels it ("Pav [W]").
    QString shownIncidentLine() const;
    // A measurand key ("Pav /W") as the Data Log labels it.
    static QString shownMeasurand(const QString& key);

    // The run's start plus the whole seconds of the time stamp, wrapping at
    // midnight; invalid without a start or for a time stamp that is no number.
    static QTime incidentTimeOf(const QTime& startTime, double measTime);
    // The value as C's "%g" writes it, whatever the process locale.
    static QString formatValue(double v);

private:
    QString lineNaming(const QString& name) const;
};

#endif
