#ifndef KVN_MAINWINDOW_USBTREE_H
#define KVN_MAINWINDOW_USBTREE_H

#include "kvnusbhost/usbhost.h"

#include <QDomDocument>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Reads the machine's USB tree (host controllers, hubs, ports, device and
// configuration descriptors) into a DOM document below one "USB" element.
// Messages of failed port requests are appended to errorText; a run keeps no
// state. The first form walks the real bus.
void enumerateUsbHostControllers(QString& errorText, QDomDocument& doc);
void enumerateUsbHostControllers(kvnusb::UsbHost& host, QString& errorText, QDomDocument& doc);

// The steps of the walk, each for one controller, hub or port.
uint32_t GetHostControllerData(kvnusb::UsbHost& host, QString& errorText, kvnusb::UsbHost::Handle controller,
                               const QString& devicePath, QDomElement& hcElement, QDomDocument& doc);
void GetPortData(kvnusb::UsbHost& host, QString& errorText, kvnusb::UsbHost::Handle hub, int portCount, int hubDepth,
                 QDomElement& parent, QDomDocument& doc);
uint16_t DisplayDeviceDescriptor(kvnusb::UsbHost& host, QString& errorText, kvnusb::UsbHost::Handle hub, int port,
                                 uint16_t languageId, const std::array<uint8_t, 18>& descriptor, QDomElement& element);
uint16_t DisplayConfigurationDescriptor(kvnusb::UsbHost& host, QString& errorText, kvnusb::UsbHost::Handle hub,
                                        int port, uint16_t languageId, QDomElement& configElement,
                                        QDomDocument& doc);
uint16_t DisplayStringDescriptor(kvnusb::UsbHost& host, QString& errorText, kvnusb::UsbHost::Handle hub, int port,
                                 uint16_t languageId, uint8_t index, QDomElement& element, const QString& attribute);

// Pure decoders, also fed by the fuzz target.
// A descriptor field as the tree shows it: lower-case hex, right-aligned
// in `width` characters with blanks, never cut.
QString usbHexField(unsigned value, int width);
// Text of a string descriptor: UTF-16LE from offset 2 up to the first zero
// character or the end of the bytes.
QString usbStringDescriptorText(const std::vector<uint8_t>& data);
// "Config" elements for a configuration descriptor set, one per descriptor,
// until a zero length or the end of the bytes. String attributes are
// requested through `strings` (index -> text); unknown descriptors are
// logged at debug level.
void usbDecodeConfigurationSet(const std::vector<uint8_t>& data, QDomElement& configElement, QDomDocument& doc,
                               const std::function<QString(uint8_t)>& strings);
// Name of an interface class.
QString usbInterfaceClassName(unsigned interfaceClass);

#endif
