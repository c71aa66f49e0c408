-- The module through require with the distribution's interpreter: its
-- shape, the configuration, a generated set changed and round-tripped
-- through the buffer and file stores, and the error texts.
-- Arguments: sensor database.
local check = require "check"
local F = require "Ferrolyn"
local sensordb = assert(arg[1], "sensor database")

-- Shape: 74 functions (two pairs share one function) and four tables.
local functions, tables, others = 0, {}, 0
for name, value in pairs(F) do
  if type(value) == "function" then functions = functions + 1
  elseif type(value) == "table" then tables[#tables + 1] = name
  else others = others + 1 end
end
table.sort(tables)
check.eq(functions, 74, "functions")
check.eq(table.concat(tables, " "), "errorType sParaCorr sParaDev sensorParamId", "tables")
check.eq(others, 0, "other entries")
check.ok(F.get_config == F.getConfig and F.set_config == F.setConfig, "two names of one function")
check.ok(package.loaded.Ferrolyn == F, "registered as loaded")

local function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
-- Constant tables: their sizes and entries at both ends and in between.
local constants = {
  { "sParaCorr", 4, { activeAfterReset = 1, stateLocked = 2, deviceLocked = 4, useFactoryFlags = -2147483648 } },
  { "sParaDev", 1, { writeProtected = 1 } },
  { "sensorParamId", 101, { name = 0, calfreqs = 92, linlevels4test = 98,
                            numberOfUnindexedSensorParamIDs = 55, numberOfSensorParamIDs = 99 } },
  { "errorType", 64, { no_error = 0, argument_error = 104, tvd_checksum_error = 207, regex_error_stack = 902 } },
}
for _, c in ipairs(constants) do
  local name, size, entries = c[1], c[2], c[3]
  check.eq(count(F[name]), size, name .. " entries")
  for key, value in pairs(entries) do check.eq(F[name][key], value, name .. "." .. key) end
end
check.ok(require("Ferrolyn") == F, "a second require gives the loaded table")

check.eq(F.version_info(), 309, "interface version")
local e, v = F.get_version_info()
check.err(e, 0, nil, "get_version_info")
check.ok(math.type(v.major) == "integer" and math.type(v.revision) == "integer", "version fields")

-- Configuration: a table without testflags switches every flag off.
F.set_config { sensordb = sensordb, testflags = { suppressFixedPointError = true, enableLogging = false } }
local c = F.getConfig()
check.eq(c.sensordb, sensordb, "sensordb set")
check.eq(c.testflags.suppressFixedPointError, true, "flag on")
check.eq(c.testflags.suppressUnmatchedError, false, "flag off")
F.setConfig {}
c = F.get_config()
check.eq(c.sensordb, sensordb, "sensordb kept")
check.eq(c.testflags.suppressFixedPointError, false, "missing flag is false")

-- Generate a set and change it.
local e, v3 = F.generate_buf("FX-31")
check.err(e, 0, nil, "generate_buf")
check.eq(v3, true, "format 3")
local e, major, minor = F.generate_buf4("FX-31", nil, nil)
check.err(e, 0, nil, "generate_buf4")
check.eq(major .. minor, "31", "format characters")
check.err(F.set_serialnumber_buf("100042"), 0, nil, "set serial number")
check.err(F.set_sensorname_buf(nil), 0, nil, "nil changes nothing")
local e, name = F.get_sensorname_buf()
check.eq(name, "FX-31", "sensor name")
check.err(F.set_property_value("site.lab", "north"), 0, nil, "set property")
check.err(F.set_s_para_device_number(2), 0, nil, "two devices")
check.err(F.set_s_para_device_mnemonic(1, "second"), 0, nil, "mnemonic")
check.err(F.set_s_para_device_powerlimits(1, 1e-9, 0.5), 0, nil, "power limits")
check.err(F.set_s_para_device_flags(1, F.sParaDev.writeProtected), 0, nil, "device flags")
F.set_default_s_para_device(1)
F.set_s_para_global_flags(F.sParaCorr.activeAfterReset | F.sParaCorr.stateLocked)

local function expectChanged(label)
  local _, serial = F.get_serialnumber_buf()
  check.eq(serial, "100042", label .. ": serial number")
  local _, value = F.get_property_value("site.lab")
  check.eq(value, "north", label .. ": property")
  check.eq(F.get_s_para_device_number(), 2, label .. ": devices")
  local _, mnemonic = F.get_s_para_device_mnemonic(1)
  check.eq(mnemonic, "second", label .. ": mnemonic")
  local _, pMin, pMax = F.get_s_para_device_powerlimits(1)
  check.ok(math.abs(pMin - 1e-9) < 1e-15 and math.abs(pMax - 0.5) < 1e-7, label .. ": power limits")
  local _, flags = F.get_s_para_device_flags(1)
  check.eq(flags, 1, label .. ": device flags")
  check.eq(F.get_default_s_para_device(), 1, label .. ": default device")
  check.eq(F.get_s_para_global_flags(), 3, label .. ": correction word")
end
expectChanged("changed")

-- Empty the device list's second entry from the other side: swap, check, swap back.
check.err(F.swap_s_para_devices(0, 1), 0, nil, "swap")
local _, first = F.get_s_para_device_mnemonic(0)
check.eq(first, "second", "swapped")
check.err(F.swap_s_para_devices(0, 1), 0, nil, "swap back")

-- A device needs points before a set with devices can be stored: load the
-- text file into both.
local mdf = io.open("device.mdf", "wb")
mdf:write("[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\nComponentType = \"second\"\n",
          "DataPoints = 1\nValuesPerPoint = 13\nValue = 1e9 0.1 0.2 0.01 0.3 0.4 0.02 0.5 0.6 0.03 0.7 0.8 0.04 DataBlockEnd\n")
mdf:close()
check.err(F.load_s_para_device_data(0, "device.mdf", nil, nil, nil), 0, nil, "device 0 data")
check.err(F.load_s_para_device_data(1, "device.mdf", nil, nil, nil), 0, nil, "device 1 data")

-- Round trip through the V3.1 buffer.
local e, buffer = F.store_buf4("3", "1")
check.err(e, 0, nil, "store_buf4")
check.ok(#buffer > 0, "buffer bytes")
local report = F.buf_to_string()
check.ok(report:find("FX-31", 1, true) ~= nil, "report names the sensor")
check.err(F.generate_buf2("FX-31", nil), 0, nil, "fresh set")
local e, major, minor = F.load_buf4(buffer)
check.err(e, 0, nil, "load_buf4")
check.eq(major .. minor, "31", "loaded version")
expectChanged("after buffer round trip")
check.eq(F.buf_to_string(), "Source Calibration Data Set Version: 3.1\r\n\r\n" .. report,
         "same report after buffer round trip, with the version read")

-- Round trip through a V3.0 file.
check.err(F.store_buf3("set.bin", "3", "0"), 0, nil, "store_buf3")
check.err(F.generate_buf("FX-31"), 0, nil, "fresh set again")
local e, major, minor = F.load_buf3("set.bin")
check.err(e, 0, nil, "load_buf3")
check.eq(major .. minor, "30", "file version")
expectChanged("after file round trip")

-- Error texts.
check.eq(F.error_text { type = 104 }, "Missing or wrong argument(s)!", "text without file")
check.eq(F.error_text { type = 1, file = "a.cal" }, "\"a.cal\": File read access failed!", "text with file")
check.eq(F.error_text { type = F.errorType.tvd_checksum_error }, "Calibration data set checksum test failed!", "checksum")
check.eq(F.error_text((F.load_buf3("missing.bin"))), "\"missing.bin\": File read access failed!", "text of a result")
check.eq(F.warning_messages(), "", "no warnings")

check.finish()
