// Writes the plain-text report of a calibration data set.
#ifndef TAVENDRA_CALIBDATAPLAINTEXTFORMATTER_H
#define TAVENDRA_CALIBDATAPLAINTEXTFORMATTER_H

#include "tavendra/ctavendra.h"

#include <kvn_common/propertytree.h>

#include <ostream>

class CalibDataPlainTextFormatter {
public:
    explicit CalibDataPlainTextFormatter(const CTavendra& set);
    virtual ~CalibDataPlainTextFormatter();

    // Leaves the stream's locale as it was found.
    void writeTextReport(std::ostream& stream);

private:
    void writeBody(std::ostream& os);

    // Held by reference: the set must outlive the formatter.
    const CTavendra& m_set;
    // Points into the set's own tree, not owned; null without that node.
    const kvn::PropertyTree* m_properties;
};

#endif
