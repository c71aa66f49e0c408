// Firmware update and network configuration of the simulated sensor. A
// firmware block makes the sensor flash, leave the bus while it reboots and
// come back, all on the sensor's clock.
#include "scpisim/simulatedsensor.h"

namespace scpisim {

std::string SimulatedScpiSensor::firmwareImage() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_firmwareImage;
}

void SimulatedScpiSensor::setFirmwareTiming(int64_t flashMs, int64_t rebootMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_flashMs = flashMs;
    m_rebootMs = rebootMs;
}

void SimulatedScpiSensor::setFirmwareRejected(bool rejected)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_firmwareRejected = rejected;
}

std::string SimulatedScpiSensor::softwareBuild() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return softwareBuildLocked();
}

// An installed build is reported once the reboot is over. Until the clock reaches m_rebootUntil,
// or as long as nothing is installed, the build of the identity is returned. The caller must hold
// m_mutex.
std::string SimulatedScpiSensor::softwareBuildLocked() const
{
    if (m_installedBuild.empty() || (m_rebootUntil >= 0 && m_clock->nowMs() < m_rebootUntil))
        return m_identity.swBuild;
    return m_installedBuild;
}

bool SimulatedScpiSensor::isRebooting() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return rebootingLocked();
}

bool SimulatedScpiSensor::rebootingLocked() const
{
    if (m_rebootFrom < 0)
        return false;
    // The window is half open. With an update at clock 10000, a flash time of 3000 and a reboot
    // time of 5000, the sensor counts as rebooting from 13000 to 17999 and no longer at 18000.
    const int64_t now = m_clock->nowMs();
    return now >= m_rebootFrom && now < m_rebootUntil;
}

void SimulatedScpiSensor::installMaintenanceCommands()
{
    addCommand("SYSTem:FWUPdate", [](CommandContext& c) {
        SimulatedScpiSensor& s = c.sensor;
        if (!c.command.hasBlock || c.command.block.empty()) {
            c.error(-161, "Invalid block data");
            return;
        }
        if (s.m_firmwareRejected) {
            c.error(-200, "Execution error;firmware image rejected");
            return;
        }
        // The image is kept even when it carries no build tag; m_installedBuild then keeps its
        // former value.
        s.m_firmwareImage = c.command.block;
        static const std::string kBuildTag = "SWBUILD=";
        const std::string& image = s.m_firmwareImage;
        // compare() clamps its length to the image, so an image shorter than the tag fails to
        // match instead of throwing.
        if (image.compare(0, kBuildTag.size(), kBuildTag) == 0) {
            // For "SWBUILD=1.2\nrest" end is 11, so the build is the three characters from index
            // 8, "1.2". Without a line end everything behind the tag is taken.
            const size_t end = image.find_first_of("\r\n", kBuildTag.size());
            s.m_installedBuild = image.substr(kBuildTag.size(), end == std::string::npos ? std::string::npos
                                                                                         : end - kBuildTag.size());
        }
        // With both times zero no window is set, so the update alone does not make the sensor
        // reboot.
        if (s.m_flashMs > 0 || s.m_rebootMs > 0) {
            s.m_rebootFrom = s.m_clock->nowMs() + s.m_flashMs;
            s.m_rebootUntil = s.m_rebootFrom + s.m_rebootMs;
        }
    });
    // The quotes are part of the value, as these settings hold SCPI string data.
    const std::string name = "\"" + m_identity.model + "-" + m_identity.serialNumber + "\"";
    addSetting("SYSTem:SENSor:NAME", name);
    addSetting("SYSTem:COMMunicate:NETWork:HOSTname", "\"wmx-" + m_identity.serialNumber + "\"");
    addSetting("SYSTem:COMMunicate:NETWork:DOMain", "\"lab.example\"");
    addSetting("SYSTem:COMMunicate:NETWork:IPADdress", "\"192.168.10.20\"");
    addSetting("SYSTem:COMMunicate:NETWork:IPADdress:GATeway", "\"192.168.10.1\"");
    addSetting("SYSTem:COMMunicate:NETWork:IPADdress:SUBNet:MASK", "\"255.255.255.0\"");
    addSetting("SYSTem:COMMunicate:NETWork:IPADdress:MODE", "AUTO");
}

} // namespace scpisim
