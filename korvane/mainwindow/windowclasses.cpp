// The one place that knows every window class of the program. A subsystem
// that adds a window adds its line here.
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

void registerBuiltInWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("SensorDlg"), [](const WindowContext& c) -> BaseDlg* {
        if (!c.sensorDb || !c.visaEntries)
            return nullptr;
        return new SensorDlg(c.parent, Qt::WindowFlags(), c.sensorDb, c.visaEntries);
    });
    registry.add(QStringLiteral("ChannelAssignDlg"), [](const WindowContext& c) -> BaseDlg* {
        if (!c.sensorDb)
            return nullptr;
        return new ChannelAssignDlg(c.parent, Qt::WindowFlags(), c.sensorDb);
    });
    registry.add(QStringLiteral("ContAvDlg"), &makeStandardWindow<ContAvDlg>);
    registry.add(QStringLiteral("OTASingleDlg"), &makeStandardWindow<OTASingleDlg>);
    registry.add(QStringLiteral("CDlgOTATrace"), &makeStandardWindow<CDlgOTATrace>);
    registry.add(QStringLiteral("TimeslotDlg"), &makeStandardWindow<TimeslotDlg>);
    registry.add(QStringLiteral("MultiDlg"), &makeStandardWindow<MultiDlg>);
    registry.add(QStringLiteral("OTAMultiDlg"), &makeStandardWindow<OTAMultiDlg>);
    registry.add(QStringLiteral("TraceDlg"), &makeStandardWindow<TraceDlg>);
    registry.add(QStringLiteral("StatisticsDlg"), &makeStandardWindow<StatisticsDlg>);
    registry.add(QStringLiteral("DlgVisaConnections"), [](const WindowContext& c) -> BaseDlg* {
        return c.visaEntries ? new DlgVisaConnections(c.parent, Qt::WindowFlags(), c.visaEntries) : nullptr;
    });
    registry.add(QStringLiteral("DlgLanSensCfg"), &makeStandardWindow<DlgLanSensCfg>);
    registry.add(QStringLiteral("FirmwareFlashDlg"), &makeStandardWindow<FirmwareFlashDlg>);
    registry.add(QStringLiteral("SParaDlg"), &makeStandardWindow<SParaDlg>);
    registry.add(QStringLiteral("DataLogDlg"), &makeStandardWindow<DataLogDlg>);
    registry.add(QStringLiteral("MonitorDlg"), &makeStandardWindow<MonitorDlg>);
    registry.add(QStringLiteral("AnalysisDlg"), &makeStandardWindow<AnalysisDlg>);
    registry.add(QStringLiteral("GaugeDlg"), &makeStandardWindow<GaugeDlg>);
    registry.add(QStringLiteral("BarChartDlg"), &makeStandardWindow<BarChartDlg>);
    registry.add(QStringLiteral("CDlgSQMSpectrum"), &makeStandardWindow<CDlgSQMSpectrum>);
    registry.add(QStringLiteral("CDlgSQMAclr"), &makeStandardWindow<CDlgSQMAclr>);
    registry.add(QStringLiteral("CDlgSQMAnalyzer"), &makeStandardWindow<CDlgSQMAnalyzer>);
    registry.add(QStringLiteral("TerminalDlg"), &makeStandardWindow<TerminalDlg>);
}
