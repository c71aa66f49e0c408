-- Results of the module's functions: placeholders after failures, the
-- sensor database query's value types, loading one S-parameter device and
-- the unsigned flag words against the signed constant.
-- Arguments: sensor database, folder of import.s2p and import_unc.s2p.
local check = require "check"
local F = require "Ferrolyn"
local sensordb = assert(arg[1], "sensor database")
local data = assert(arg[2], "data folder")

F.set_config { sensordb = sensordb }

-- Placeholders: 'x' characters, false, 0 flags, NaN limits, empty strings.
local e, major, minor = F.load_buf3("missing.bin")
check.err(e, 1, "missing.bin", "load_buf3 of a missing file")
check.eq(major .. minor, "xx", "load_buf3 placeholders")
local e, v3 = F.load_buf("missing.bin")
check.err(e, 1, "missing.bin", "load_buf of a missing file")
check.eq(v3, false, "load_buf placeholder")
local e, major, minor = F.load_buf4("not a data set")
check.ok(e.type ~= 0, "load_buf4 of garbage fails")
check.eq(major .. minor, "xx", "load_buf4 placeholders")
local e, major, minor = F.generate_buf4("NO-SUCH-SENSOR", nil, nil)
check.err(e, 503, nil, "generate_buf4 of an unknown sensor")
check.eq(major .. minor, "xx", "generate_buf4 placeholders")
local e, v3 = F.generate_buf("NO-SUCH-SENSOR")
check.err(e, 503, nil, "generate_buf of an unknown sensor")
check.eq(v3, false, "generate_buf placeholder")

-- store_buf2 of a set that cannot be stored gives an empty string, never
-- the unwritten buffer.
check.err(F.set_s_para_device_number(0), 0, nil, "no devices")
check.err((F.generate_user_buf("FX-31", nil, nil)), 0, nil, "a user set")
local e, bytes = F.store_buf2(false)
check.ok(e.type ~= 0, "a user set cannot be stored as V2")
check.eq(bytes, "", "store_buf2 after a failure")
local e, bytes = F.store_buf4("9", "9")
check.ok(e.type ~= 0, "no format 9")
check.eq(bytes, "", "store_buf4 after a failure")

check.err((F.generate_buf("FX-31")), 0, nil, "a factory set")
check.err(F.set_s_para_device_number(0), 0, nil, "devices removed")
check.eq(F.get_s_para_device_number(), 0, "set without devices")
local e, flags = F.get_s_para_device_flags(7)
check.err(e, 105, nil, "flags of a missing device")
check.eq(flags, 0, "flags placeholder")
local e, pMin, pMax = F.get_s_para_device_powerlimits(7)
check.err(e, 105, nil, "limits of a missing device")
check.nan(pMin, "minimum placeholder")
check.nan(pMax, "maximum placeholder")
local e, mnemonic = F.get_s_para_device_mnemonic(-1)
check.err(e, 105, nil, "mnemonic of a missing device")
check.eq(mnemonic, "", "mnemonic placeholder")
check.err(F.set_s_para_device_powerlimits(3, 1, 2), 105, nil, "set limits of a missing device")
check.err(F.set_s_para_device_mnemonic(3, nil), 0, nil, "nil mnemonic changes nothing")
check.err(F.insert_s_para_device_before(3), 105, nil, "insert before a missing device")
check.err(F.delete_s_para_device(0), 105, nil, "delete a missing device")
local e, value = F.get_property_value("no.such.property")
check.err(e, 113, nil, "missing property")
check.eq(value, "", "property placeholder")
check.err(F.set_property_value("a.b", "1"), 0, nil, "a property")
local properties = F.get_properties()
local found = false
for _, p in ipairs(properties) do
  check.eq(#p, 2, "property pairs")
  if p[1] == "a.b" then found = p[2] == "1" end
end
check.ok(found, "property listed")
F.delete_properties()
check.eq(#F.get_properties(), 0, "properties deleted")
local _, name = F.get_sensorname_buf()
check.eq(name, "FX-31", "identity text")

-- Sensor database query: nothing before a parse, then each value type.
local e, value = F.sensorDB_query(F.sensorParamId.name, 0)
check.err(e, 0, nil, "query before a parse")
check.eq(value, nil, "no value before a parse")
check.err(F.sensorDB_parse("FX-31"), 0, nil, "parse")
local queries = {
  { 0, 0, "FX-31" },    -- text
  { 3, 0, 163 },        -- integer
  { 10, 0, true },      -- boolean
  { 6, 0, 1.25 },       -- number
  { 92, 1, 50e6 },      -- element of an array
}
for _, q in ipairs(queries) do
  local e, value = F.sensorDB_query(q[1], q[2])
  check.err(e, 0, nil, "query " .. q[1])
  check.eq(value, q[3], "value of id " .. q[1])
end
local e, value = F.sensorDB_query(0x100000000 + 3, 0)
check.eq(value, 163, "ids are taken as their low 32 bits")
local e, value = F.sensorDB_query(200, 0)
check.eq(value, nil, "no value for an unknown id")

-- One S-parameter device from a text file and from an S2P file.
check.err(F.set_s_para_device_number(2), 0, nil, "two devices")
check.err(F.set_s_para_device_mnemonic(1, "kept"), 0, nil, "mnemonic of device 1")
check.err(F.set_s_para_device_flags(1, 1), 0, nil, "flags of device 1")
F.set_default_s_para_device(0)
local mdf = io.open("device.mdf", "wb")
mdf:write("[SENSOR-MEAS-DATA-FILE]\nCalDataType = s_para_data\nFamily = WMX\nComponentType = \"from text\"\n",
          "DataPoints = 2\nValuesPerPoint = 13\n",
          "Value = 1e9 0.1 0.2 0.01 0.3 0.4 0.02 0.5 0.6 0.03 0.7 0.8 0.04\n",
          "        2e9 1.1 1.2 1.01 1.3 1.4 1.02 1.5 1.6 1.03 1.7 1.8 1.04 DataBlockEnd\n")
mdf:close()
check.err(F.load_s_para_device_data(0, "device.mdf", nil, nil, nil), 0, nil, "text file into device 0")
local _, mnemonic = F.get_s_para_device_mnemonic(0)
check.eq(mnemonic, "from text", "text file names the device")
local s2p = data .. "/import.s2p"
check.err(F.load_s_para_device_data(1, s2p, data .. "/import_unc.s2p", "lab", "engineer"), 0, nil,
          "S2P file into device 1")
local _, mnemonic = F.get_s_para_device_mnemonic(1)
check.eq(mnemonic, "kept", "S2P load keeps the mnemonic")
local report = F.buf_to_string()
check.ok(report:find("lab", 1, true) and report:find("engineer", 1, true), "S2P load names lab and engineer")
local _, flags = F.get_s_para_device_flags(1)
check.eq(flags, 1, "S2P load keeps the flags")
check.eq(F.get_s_para_device_number(), 2, "device count kept")
check.eq(F.get_default_s_para_device(), 0, "default device kept")
check.err(F.load_s_para_device_data(5, s2p, nil, nil, nil), 105, nil, "missing device")
check.err(F.load_s_para_device_data(0, "missing.s2p", nil, nil, nil), 1, "missing.s2p", "missing file")
local e, buffer = F.store_buf4("3", "1")
check.err(e, 0, nil, "set with both devices stores")
check.ok(#buffer > 0, "stored bytes")

-- Flag words come back unsigned; the constant is signed.
local factory = F.sParaCorr.useFactoryFlags
F.set_s_para_global_flags(factory | F.sParaCorr.deviceLocked)
local word = F.get_s_para_global_flags()
check.eq(word, 2147483652, "unsigned correction word")
check.ok(word & factory ~= 0, "bitwise test with the constant")
check.ok(word ~= factory | F.sParaCorr.deviceLocked, "equality with the signed constant fails")
check.err(F.set_s_para_device_flags(0, -1), 0, nil, "all flags")
local _, flags = F.get_s_para_device_flags(0)
check.eq(flags, 4294967295, "unsigned device flags")
F.set_s_para_global_flags(0x1FFFFFFFF)
check.eq(F.get_s_para_global_flags(), 4294967295, "integers taken as their low 32 bits")

-- recal_s_para_buf: the correction word through Lua's integer conversion.
check.err(F.recal_s_para_buf(nil, nil, nil, nil, nil, nil, 6.0, nil), 0, nil, "word 6.0")
check.eq(F.get_s_para_global_flags(), 6, "exact float word")
check.err(F.recal_s_para_buf(nil, nil, nil, nil, nil, nil, 6.5, nil), 0, nil, "word 6.5")
check.eq(F.get_s_para_global_flags(), 0, "inexact word is 0")
check.err(F.recal_s_para_buf(nil, nil, nil, nil, 1e-6, "0.25", nil, nil), 0, nil, "power limits")
local _, pMin, pMax = F.get_s_para_device_powerlimits(0)
check.ok(math.abs(pMin - 1e-6) < 1e-12 and pMin ~= 1e-6, "minimum went through single precision")
check.eq(pMax, 0.25, "maximum from a numeric string")

-- Limits that no stored set holds are refused at the call, the set unchanged.
local refused = {
  function() return F.recal_s_para_buf(nil, nil, nil, nil, 1e39, nil, nil, nil) end,
  function() return F.recal_s_para_buf(nil, nil, nil, nil, nil, -1/0, nil, nil) end,
  function() return F.set_s_para_device_powerlimits(0, 1/0, 1) end,
  function() return F.set_s_para_device_powerlimits(0, 1, -3.5e38) end,
}
for i, call in ipairs(refused) do
  check.err(call(), 214, nil, "limit beyond single precision " .. i)
  local _, lo, hi = F.get_s_para_device_powerlimits(0)
  check.eq(lo, pMin, "minimum kept " .. i)
  check.eq(hi, pMax, "maximum kept " .. i)
end
check.err(F.set_s_para_device_powerlimits(0, -3.4e38, 3.4e38), 0, nil, "limits at the float range")

check.finish()
