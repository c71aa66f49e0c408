#ifndef KVN_SCRIPTING_CSCRIPTRESULT_H
#define KVN_SCRIPTING_CSCRIPTRESULT_H

#include <QString>

// One value or message that a script hands to the script window, copied by
// value into and out of the API object's queue.
struct CScriptResult {
    // One bit per kind; each producer sets exactly one.
    enum Kind {
        ResultMessage = 0,
        ResultSinkValue = 1,
        ResultNumeric = 2,
        ResultTable = 4,
        ResultTrace = 8,
        ResultBars = 16,
        ResultTextField = 32,
        ResultTimeSeries = 64,
    };

    explicit CScriptResult(double timeSeconds = 0) : time(timeSeconds) {}

    QString text;        // message text (ResultMessage)
    double value = 0;    // scalar (ResultSinkValue, ResultNumeric)
    QString values;      // value-list text, or the text of a text field
    QString unit;        // unit of a numeric-field value
    QString target;      // panel entry reference as the script wrote it
    qint32 kind = ResultMessage;
    bool error = false;
    bool warning = false;
    qint32 line = -1;
    qint32 sinkChannel = 0;   // 1..8 (ResultSinkValue)
    double time = 0;          // seconds since the run started
};

#endif
