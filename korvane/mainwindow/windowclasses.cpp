// The one place that knows every window class of the program, in the order
// the main window creates them, with the module that switches each. A
// subsystem that adds a window adds its line here.
#include "mainwindow/windowregistry.h"

#include "average/contavdlg.h"
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/datalogdlg.h"
#include "datasink/gaugedlg.h"
#include "datasink/monitordlg.h"
#include "mainwindow/channelassigndlg.h"
#include "mainwindow/sensordlg.h"
#include "management/dlglansenscfg.h"
#include "management/dlgvisaconnections.h"
#include "management/firmwareflashdlg.h"
#include "management/sparadlg.h"
#include "scripting/terminaldlg.h"
#include "sqm/cdlgsqmaclr.h"
#include "sqm/cdlgsqmanalyzer.h"
#include "sqm/cdlgsqmspectrum.h"
#include "trace/cdlgotatrace.h"
#include "trace/statisticsdlg.h"
#include "trace/tracedlg.h"

// Stores a factory per window and creates none itself. Windows that need the sensor database or
// the VISA entries have a lambda that checks for them; the others use makeStandardWindow. An entry
// without a third argument names no module.
void registerBuiltInWindows(WindowRegistry& registry)
{
    // Names the module and leaves the second member of WindowModule at its default; only the
    // firmware window below sets it.
    const auto module = [](const char* name) { return WindowModule{QLatin1String(name)}; };
    // The return type must be spelled out, because nullptr and a SensorDlg pointer would not
    // deduce to one type. A null result means that the context lacks something the window needs,
    // so whoever calls the factory has to expect it.
    registry.add(QStringLiteral("SensorDlg"), [](const WindowContext& c) -> BaseDlg* {
        if (!c.sensorDb || !c.visaEntries)
            return nullptr;
        return new SensorDlg(c.parent, Qt::WindowFlags(), c.sensorDb, c.visaEntries);
    });
    // Needs the sensor database only, so it can be created in a context without VISA entries.
    registry.add(QStringLiteral("ChannelAssignDlg"), [](const WindowContext& c) -> BaseDlg* {
        if (!c.sensorDb)
            return nullptr;
        return new ChannelAssignDlg(c.parent, Qt::WindowFlags(), c.sensorDb);
    });
    registry.add(QStringLiteral("DlgVisaConnections"), [](const WindowContext& c) -> BaseDlg* {
        return c.visaEntries ? new DlgVisaConnections(c.parent, Qt::WindowFlags(), c.visaEntries) : nullptr;
    });
    // The name and the template argument are written separately and the compiler does not compare
    // them, so both must be changed together when a class is renamed.
    registry.add(QStringLiteral("DlgLanSensCfg"), &makeStandardWindow<DlgLanSensCfg>);
    registry.add(QStringLiteral("ContAvDlg"), &makeStandardWindow<ContAvDlg>);
    registry.add(QStringLiteral("TraceDlg"), &makeStandardWindow<TraceDlg>, module("TRACE"));
    registry.add(QStringLiteral("StatisticsDlg"), &makeStandardWindow<StatisticsDlg>, module("STATISTICS"));
    registry.add(QStringLiteral("TimeslotDlg"), &makeStandardWindow<TimeslotDlg>, module("TIMESLOT"));
    registry.add(QStringLiteral("MultiDlg"), &makeStandardWindow<MultiDlg>, module("MULTI"));
    // Three windows share the module name "OTA", and the three after them share "SQM". The name is
    // repeated on each line, so a change has to reach all three.
    registry.add(QStringLiteral("OTASingleDlg"), &makeStandardWindow<OTASingleDlg>, module("OTA"));
    registry.add(QStringLiteral("CDlgOTATrace"), &makeStandardWindow<CDlgOTATrace>, module("OTA"));
    registry.add(QStringLiteral("OTAMultiDlg"), &makeStandardWindow<OTAMultiDlg>, module("OTA"));
    registry.add(QStringLiteral("CDlgSQMSpectrum"), &makeStandardWindow<CDlgSQMSpectrum>, module("SQM"));
    registry.add(QStringLiteral("CDlgSQMAclr"), &makeStandardWindow<CDlgSQMAclr>, module("SQM"));
    registry.add(QStringLiteral("CDlgSQMAnalyzer"), &makeStandardWindow<CDlgSQMAnalyzer>, module("SQM"));
    // Nobody flashes a sensor by accident: only with "--WITH-FWUPDATE".
    registry.add(QStringLiteral("FirmwareFlashDlg"), &makeStandardWindow<FirmwareFlashDlg>,
                 WindowModule{QStringLiteral("FWUPDATE"), true});
    // From here to the end each window has a module name that no other entry uses.
    registry.add(QStringLiteral("SParaDlg"), &makeStandardWindow<SParaDlg>, module("SPARAM"));
    registry.add(QStringLiteral("TerminalDlg"), &makeStandardWindow<TerminalDlg>, module("SCRIPTING"));
    registry.add(QStringLiteral("DataLogDlg"), &makeStandardWindow<DataLogDlg>, module("DATALOG"));
    registry.add(QStringLiteral("AnalysisDlg"), &makeStandardWindow<AnalysisDlg>, module("ANALYSIS"));
    registry.add(QStringLiteral("GaugeDlg"), &makeStandardWindow<GaugeDlg>, module("GAUGES"));
    registry.add(QStringLiteral("BarChartDlg"), &makeStandardWindow<BarChartDlg>, module("BARCHART"));
    registry.add(QStringLiteral("MonitorDlg"), &makeStandardWindow<MonitorDlg>, module("MONITOR"));
}
