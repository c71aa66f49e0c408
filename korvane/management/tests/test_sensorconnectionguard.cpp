// Every way the program opens a connection to a sensor, called on the GUI
// thread on purpose: each fails the case, naming its entry. A new way that
// forgets the guard shows here as a case that passes where it must fail.
#include "managementtestsupport.h"

#include "sensor/legacy/vkwmxz.h"
#include "sensor/visa/visadevice.h"

#include <gtest/gtest-spi.h>

#include <functional>

namespace {

TEST(SensorConnectionGuard, EveryConnectionMadeOnTheGuiThreadFailsTheCase)
{
    // Nobody answers at these: each call fails at once after its guard.
    const QString noUsbSensor = QStringLiteral("USB0::0x1F2E::0x0051::000001::INSTR");
    QtInstrumentScan::IdentifyJob job;
    VxiInstr nobody;
    nobody.address = QHostAddress(QHostAddress::LocalHost);
    nobody.port = 1;
    job.instruments << nobody;
    job.replyTimeoutMs = 100;
    const struct {
        const char* entry;
        std::function<void()> call;
    } roads[] = {
        {"VisaDevice::open", [&] { VisaDevice().open(noUsbSensor, false); }},
        {"VisaDevice::isResourcePresent", [&] { VisaDevice().isResourcePresent(noUsbSensor); }},
        {"VisaDevice::findResources",
         [] {
             QList<VisaDevice*> found;
             VisaDevice().findResources(found, 1);
             qDeleteAll(found);
         }},
        {"QtInstrumentScan::identify", [&] { QtInstrumentScan::identify(job); }},
        {"vkwmxz_kvn_init",
         [] {
             int32_t session = 0;
             if (vkwmxz_kvn_init("USB::0x1f2e::0x0081::000001", 0, 0, &session, nullptr) == 0)
                 vkwmxz_close(session);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.entry);
        EXPECT_NONFATAL_FAILURE(road.call(), (std::string("Device I/O on the GUI thread: ") + road.entry).c_str());
    }
    EXPECT_TRUE(job.instruments.isEmpty()) << "nothing answered the identification";
}

} // namespace
