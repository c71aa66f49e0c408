-- The module's roads for outside data fed the hostile corpus: deep property
-- paths, deep and malformed S-parameter files. Each gives its error, and
-- the working set keeps what it had.
-- Arguments: sensor database, data folder (unused).
local check = require "check"
local F = require "Ferrolyn"
local sensordb = assert(arg[1], "sensor database")

F.set_config { sensordb = sensordb }
check.err((F.generate_buf("FX-31")), 0, nil, "a factory set")
check.err(F.set_property_value("kept", "yes"), 0, nil, "a property")

local function path(levels)
  return "p" .. string.rep(".p", levels - 1)
end

check.err(F.set_property_value(path(254), "v"), 0, nil, "254 levels")
for _, levels in ipairs { 255, 32000, 500000 } do
  check.err(F.set_property_value(path(levels), "v"), 115, nil, levels .. " levels")
end
check.err(F.set_property_value("a.<xmlattr>", "v"), 115, nil, "an attribute mark")
local e, value = F.get_property_value("kept")
check.eq(value, "yes", "the property kept")

local head = '<s_parameter_data active_after_reset="false" state_locked="false" device_locked="false" '
  .. 'default_device="0"><device idx="0" mnemonic="m" write_protected="false"><cp>1e9 0 0 0 1 0 0 1 0 0 0 0 0'
  .. '</cp></device>'
local tail = '</s_parameter_data>'
local function nested(n) return string.rep("<a>", n) .. string.rep("</a>", n) end
local function write(name, text)
  local f = assert(io.open(name, "wb"))
  f:write(text)
  f:close()
  return name
end

check.err(F.import_s_para_buf(write("good.xml", head .. tail)), 0, nil, "a good file")
local cases = {
  ["nested 10,000"] = head .. nested(10000) .. tail,
  ["nested 30,000"] = head .. nested(30000) .. tail,
  ["nested 500,000"] = head .. nested(500000) .. tail,
  ["mismatched end tag"] = head .. "<a></b>" .. tail,
  ["NUL reference"] = head .. "<a>&#0;</a>" .. tail,
  ["entity of the document type"] = "<!DOCTYPE r [<!ENTITY e 'x'>]>" .. head .. "<a>&e;</a>" .. tail,
}
for name, text in pairs(cases) do
  check.err(F.import_s_para_buf(write("hostile.xml", text)), 107, nil, name)
end
check.eq(F.get_s_para_device_number(), 1, "the imported device kept")

-- Set buffers whose properties text does not read, under a valid checksum.
-- In V3.1 the text carries the identity and the parameter records: the load
-- fails and the working set keeps what it had. A V3.0 set loads its binary
-- records without the properties and says so in the warnings.
local function word(s, at)
  local a, b, c, d = s:byte(at + 1, at + 4)
  return a | b << 8 | c << 16 | d << 24
end
local function bytes(v)
  return string.char(v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >> 24) & 255)
end
local function crc(s)
  local r = 0xFFFFFFFF
  for i = 1, #s do
    r = r ~ s:byte(i)
    for _ = 1, 8 do r = (r >> 1) ~ (0xEDB88320 & -(r & 1)) end
  end
  return r & 0xFFFFFFFF
end
local function withPropertiesText(b, text)
  local last = 20
  while word(b, last + 4) ~= 0 do last = word(b, last + 4) end
  b = b:sub(1, last + 8) .. text
  b = b .. string.rep("\0", 8 - #b % 4)
  b = b:sub(1, 16) .. bytes(#b) .. b:sub(21)
  return b:sub(1, #b - 4) .. bytes(crc(b:sub(1, #b - 4)))
end

check.err((F.generate_buf("FX-31")), 0, nil, "a factory set again")
check.err(F.set_sensorname_buf("WMX-Z51"), 0, nil, "a sensor name")
check.err(F.set_property_value("kept", "yes"), 0, nil, "a property again")
for _, minor in ipairs { "0", "1" } do
  local e, stored = F.store_buf4("3", minor)
  check.err(e, 0, nil, "stored as 3." .. minor)
  local e, major, read = F.load_buf4(withPropertiesText(stored, "x"))
  if minor == "1" then
    check.err(e, 107, nil, "V3.1 text not XML")
    check.eq(major .. read, "xx", "no format after a failure")
    local _, value = F.get_property_value("kept")
    check.eq(value, "yes", "the working set kept")
    check.eq(F.warning_messages(), "Calibration data set refused: properties text with not well-formed XML.\n",
             "the cause of the refusal in the warnings")
  else
    check.err(e, 0, nil, "V3.0 text not XML")
    check.eq(major .. read, "30", "read as V3.0")
    local _, name = F.get_sensorname_buf()
    check.eq(name, "WMX-Z51", "the binary records loaded")
    check.ok(F.warning_messages():find("properties of the calibration data set were not read", 1, true) ~= nil,
             "the dropped text in the warnings")
    check.err((F.load_buf4(stored)), 0, nil, "the whole set again")
    check.eq(F.warning_messages(), "", "a clean load has no warnings")
  end
end

-- A V3.1 text that reads but holds no set is refused, and says why.
do
  local e, stored = F.store_buf4("3", "1")
  check.err(e, 0, nil, "stored as 3.1")
  local declaration = '<?xml version="1.0" encoding="ISO-8859-1"?>\n'
  for _, case in ipairs {
    { text = declaration .. "<other/>", cause = 'no "properties" root element, which holds the set\'s records' },
    { text = declaration .. "<properties><dgain><ch0>x</ch0></dgain></properties>",
      cause = 'a "dgain" channel whose value is not a number' },
  } do
    check.err((F.load_buf4(withPropertiesText(stored, case.text))), 113, nil, case.cause)
    check.eq(F.warning_messages(), "Calibration data set refused: properties text with " .. case.cause .. ".\n",
             "the cause in the warnings")
    local _, value = F.get_property_value("kept")
    check.eq(value, "yes", "the working set kept")
  end
end

-- A property the stores would refuse is refused by its setter.
for _, path in ipairs { "1a", "a b", "a/b", "a..b", "M\xc3\xbcller" } do
  check.err(F.set_property_value(path, "v"), 213, nil, "the name " .. path)
end
check.err(F.set_property_value("note", "a\1b"), 213, nil, "a control character")
check.err(F.set_sensorname_buf("WMX\31Z51"), 213, nil, "a control character in the sensor name")
local _, name = F.get_sensorname_buf()
check.eq(name, "WMX-Z51", "the sensor name kept")

-- Every refused setter keeps the old value and says in the warning text
-- which field it refused and why; an embedded NUL is refused, not cut.
check.err(F.set_s_para_device_number(1), 0, nil, "one S-parameter device")
check.err(F.set_s_para_device_mnemonic(0, "Att 10"), 0, nil, "a mnemonic")
local function identity(get, set, field)
  return { get = function() local _, t = F[get](); return t end,
           set = function(text) return F[set](text) end, field = field }
end
local fields = {
  identity("get_sensorname_buf", "set_sensorname_buf", "Sensor name"),
  identity("get_stocknumber_buf", "set_stocknumber_buf", "Stock number"),
  identity("get_attribute_buf", "set_attribute_buf", "Attribute"),
  identity("get_serialnumber_buf", "set_serialnumber_buf", "Serial number"),
  identity("get_serialnumber_int_buf", "set_serialnumber_int_buf", "Internal serial number"),
  identity("get_expiry_date_buf", "set_expiry_date_buf", "Expiry date"),
  identity("get_certificate_no_buf", "set_certificate_no_buf", "Certificate number"),
  { get = function() local _, t = F.get_s_para_device_mnemonic(0); return t end,
    set = function(text) return F.set_s_para_device_mnemonic(0, text) end, field = "Mnemonic of S-parameter device 0" },
  { get = function() local _, t = F.get_property_value("kept"); return t end,
    set = function(text) return F.set_property_value("kept", text) end, field = 'Property "kept"' },
}
local refused = {
  { text = "A\1B", cause = "control character 0x01 at byte 2" },
  { text = "A\0B", cause = "control character 0x00 at byte 2" },
  { text = "\0", cause = "control character 0x00 at byte 1" },
  { text = "tab\tthen\27", cause = "control character 0x1B at byte 9" },
}
for _, f in ipairs(fields) do
  local before = f.get()
  for _, r in ipairs(refused) do
    local what = string.format("%s = %q", f.field, r.text)
    check.err(f.set(r.text), 213, nil, what)
    check.eq(f.get(), before, what .. ": the old value kept")
    local warning = F.warning_messages()
    check.ok(warning:find(f.field .. " refused: " .. r.cause, 1, true) == 1, what .. ": warning " .. warning)
  end
end
local properties = #F.get_properties()
for _, p in ipairs {
  { path = "cal.1a", code = 213, warning = 'Property "cal.1a" refused: path step "1a" is no XML name (it begins with "1"' },
  { path = "a..b", code = 213, warning = 'Property "a..b" refused: path step "" is no XML name' },
  { path = ".a", code = 115, warning = 'Property ".a" refused: the path begins or ends with a dot' },
  { path = "a.<xmlattr>", code = 115, warning = 'Property "a.<xmlattr>" refused: a path step begins with \'<\'' },
  { path = "  ", code = 115, warning = "Property refused: empty path" },
  -- A NUL in the path is shown escaped, the warning whole.
  { path = "cal.a.\0x", code = 213, warning = 'Property "cal.a.\\0x" refused: path step "\\0x" is no XML name' },
} do
  check.err(F.set_property_value(p.path, "v"), p.code, nil, p.path)
  check.ok(F.warning_messages():find(p.warning, 1, true) == 1, p.path .. ": warning " .. F.warning_messages())
  check.eq(#F.get_properties(), properties, p.path .. ": no property added")
end

check.finish()
