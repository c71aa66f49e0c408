// The frequency-selective sensor: its filter, attenuation, clock and tracking
// settings, one acquisition at a time (ACLR values, a magnitude spectrum or an
// I/Q record) and the sensor status.
#include "scpisim/simulatedsensor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace scpisim {


void SimulatedScpiSensor::installSqmCommands()
{
    // Acquisitions run on the measurement commands' start, stop and event
    // registers.

    addSetting("[SENSe:]FUNCtion", "\"POW:AVG\"");
    addSetting("[SENSe:]CORRection:OFFSet", "0");
    addSetting("[SENSe:]CORRection:OFFSet:STATe", "OFF");
    addSetting("[SENSe:]INPut:ATTenuation:AUTO", "ON");
    addSetting("[SENSe:]INPut:ATTenuation", "0");
    addSetting("[SENSe:]ROSCillator:SOURce", "INT");
    addSetting("[SENSe:]ROSCillator:REFerence:FREQuency", "10000000");
    addSetting("[SENSe:]BANDwidth:RESolution:TYPE:AUTO:STATe", "ON");
    addSetting("[SENSe:]BANDwidth:RESolution:TYPE", "NORM");
    addSetting("[SENSe:]BANDwidth:RESolution", "1000000");
    addCommand("[SENSe:]BANDwidth:RESolution:CUValue?",
               [](CommandContext& c) { c.reply(c.sensor.m_settings["[SENSe:]BANDwidth:RESolution"]); });
    addSetting("[SENSe:]FREQuency:TRACking", "OFF");
    addCommand("[SENSe:]FREQuency:TRACking:CUValue:STATe?", [](CommandContext& c) {
        c.reply(isOn(c.sensor.m_settings["[SENSe:]FREQuency:TRACking"]) ? "1" : "0");
    });
    addCommand("[SENSe:]FREQuency:TRACking:FREQuency?",
               [](CommandContext& c) { c.reply(c.sensor.m_settings["[SENSe:]FREQuency"]); });
    addSetting("[SENSe:]AVERage:TYPE", "POW");
    addSetting("[SENSe:]TRACe:IQ:DATA:FORMat", "IQP");
    addLimitedNumber("[SENSe:]TRACe:IQ:RLENgth", 1024, 1, 100000);
    addCommand("[SENSe:]TRACe:SRATe?", [](CommandContext& c) { c.reply("12288000"); });
    addSetting("STATus:OPERation:TRIGger:NTRansition", "0");
    addSetting("STATus:OPERation:TRIGger:PTRansition", "0");
    addSetting("TRIGger:ATRigger:STATe", "OFF");
    addSetting("TRIGger:SOURce", "INT");
    addSetting("TRIGger:EXTernal#:IMPedance", "HIGH");
    addSetting("TRIGger:SLOPe", "POS");
    addSetting("TRIGger:COUNt", "1");
    addSetting("TRIGger:DELay", "0");
    addSetting("TRIGger:DTIMe", "0");
    addSetting("TRIGger:HOLDoff", "0");
    addSetting("TRIGger:HYSTeresis", "0");

    addCommand("FETCh?", [](CommandContext& c) {
        if (toUpper(c.sensor.m_settings["[SENSe:]FUNCtion"]).find("ACLR") != std::string::npos)
            // Powers in W: channel 0 dBm, adjacent channels near -40 dBm,
            // alternate channels near -60 dBm.
            c.reply("0.001,1.25e-07,9.5e-08,1.5e-09,8e-10");
        else
            c.reply(c.sensor.fetchLocked());
    });

    // I/Q record: a tone at an eighth of the sample rate.
    addCommand("[SENSe:]TRACe:IQ:DATA?", [](CommandContext& c) {
        const int n = std::atoi(c.sensor.m_settings["[SENSe:]TRACe:IQ:RLENgth"].c_str());
        std::string data;
        for (int i = 0; i < n; ++i) {
            appendFloat(data, float(0.01 * std::cos(i * M_PI / 4)));
            appendFloat(data, float(0.01 * std::sin(i * M_PI / 4)));
        }
        c.replyBlock(data);
    });
    // Magnitude spectrum in W: -60 dBm floor, 0 dBm in the middle bin.
    addCommand("[SENSe:]TRACe:IQ:FFT:SPECtrum:ABSolute:DATA?", [](CommandContext& c) {
        const int n = std::atoi(c.sensor.m_settings["[SENSe:]TRACe:IQ:RLENgth"].c_str());
        std::string data;
        for (int i = 0; i < n; ++i)
            appendFloat(data, i == n / 2 ? 1e-3f : 1e-9f);
        c.replyBlock(data);
    });
}

} // namespace scpisim
