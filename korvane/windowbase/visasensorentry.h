#ifndef KVN_WINDOWBASE_VISASENSORENTRY_H
#define KVN_WINDOWBASE_VISASENSORENTRY_H

#include <QList>
#include <QString>

#include <cstdint>

// One configured VISA or LAN sensor connection. The main window holds the
// list, the connection manager fills it, the sensor scan announces the
// enabled entries.
struct VisaSensorEntry {
    enum Interface : int32_t { Lan = 0, UsbTmc = 1, Neither = 2 };

    QString name;          // LAN: host name or address
    bool enabled = false;  // takes part in the scan
    int32_t interface = Lan;
    uint16_t usbId = 0;
    QString serial;
    QString type;
    QString firmware;
    QString customName;
    QString options;
    QString comment;

    // The VISA resource; also the entry's identity when lists are merged.
    QString resourceString() const
    {
        switch (interface) {
        case Lan: return QStringLiteral("TCPIP::%1::INSTR").arg(name);
        case UsbTmc: return QStringLiteral("USB::0x1F2E::0x%1::%2::INSTR").arg(usbId, 0, 16).arg(serial);
        default: return QString();
        }
    }
};

using VisaSensorList = QList<VisaSensorEntry>;

#endif
