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

check.finish()
