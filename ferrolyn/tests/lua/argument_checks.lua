-- Argument count and kind checks of the module's functions: each case is a
-- call and the Lua error it must raise (nil: the call must be accepted).
local check = require "check"
local F = require "Ferrolyn"

local function count(name, required, present)
  return string.format("wrong number of arguments to '%s' (%d required, %d present)", name, required, present)
end
local function bad(n, name, message)
  return string.format("bad argument #%d to '%s' (%s)", n, name, message)
end

local P = table.pack

local cases = {
  -- Argument counts, for functions of several arities.
  { "version_info", P(1), count("version_info", 0, 1) },
  { "load_buf", P(), count("load_buf", 1, 0) },
  { "store_buf", P("x"), count("store_buf", 2, 1) },
  { "store_buf3", P("x", "3"), count("store_buf3", 3, 2) },
  { "set_s_para_device_powerlimits", P(0, 1, 2, 3), count("set_s_para_device_powerlimits", 3, 4) },
  { "patch_buf", P(nil, nil, nil), count("patch_buf", 4, 3) },
  { "load_s_para_device_data", P(0, "f"), count("load_s_para_device_data", 5, 2) },
  { "recal_s_para_buf", P(nil, nil, nil, nil, nil, nil, nil), count("recal_s_para_buf", 8, 7) },
  -- Each kind.
  { "load_buf", P({}), bad(1, "load_buf", "string required") },
  { "load_buf", P(nil), bad(1, "load_buf", "string required") },
  { "recal_abso", P(nil), bad(1, "recal_abso", "string required") },
  { "set_sensorname_buf", P(true), bad(1, "set_sensorname_buf", "string or nil required") },
  { "visualize_buf", P(nil, {}), bad(2, "visualize_buf", "string or nil required") },
  { "set_s_para_device_flags", P(0, 2.0), bad(2, "set_s_para_device_flags", "integer required") },
  { "set_s_para_device_flags", P("0", 1), bad(1, "set_s_para_device_flags", "integer required") },
  { "sensorDB_query", P(0, nil), bad(2, "sensorDB_query", "integer required") },
  { "clip_calfreqs_buf", P("abc"), bad(1, "clip_calfreqs_buf", "number required") },
  { "clip_calfreqs_buf", P(nil), bad(1, "clip_calfreqs_buf", "number required") },
  { "recal_testpower_buf", P("x"), bad(1, "recal_testpower_buf", "number or nil required") },
  { "recal_s_para_buf", P(nil, nil, nil, nil, nil, nil, false, nil),
    bad(7, "recal_s_para_buf", "number or nil required") },
  { "store_buf", P("x", nil), bad(2, "store_buf", "boolean required") },
  { "store_buf2", P(1), bad(1, "store_buf2", "boolean required") },
  { "store_buf3", P("x", "30", "1"), bad(2, "store_buf3", "string of length 1 required") },
  { "store_buf4", P("3", ""), bad(2, "store_buf4", "string of length 1 required") },
  { "store_buf4", P(nil, "0"), bad(1, "store_buf4", "string of length 1 required") },
  { "set_config", P(5), bad(1, "set_config", "table required") },
  { "setConfig", P("x"), bad(1, "setConfig", "table required") },
  { "error_text", P("x"), bad(1, "error_text", "table_required") },
  -- Accepted: numbers as strings, numeric strings as numbers, nil where allowed.
  { "error_text", P({ type = 0 }), nil },
  { "clip_calfreqs_buf", P("1e12"), nil },
  { "recal_testpower_buf", P(nil), nil },
  { "set_serialnumber_buf", P(12345), nil },
  { "get_s_para_device_flags", P(0), nil },
}

for i, case in ipairs(cases) do
  local name, args, expected = case[1], case[2], case[3]
  local ok, message = check.call(F, name, table.unpack(args, 1, args.n))
  local label = string.format("case %d (%s)", i, name)
  if expected then
    check.eq(ok, false, label .. " raises")
    -- The message follows the caller's position ("chunk:line: ").
    local text = tostring(message):gsub("^[^:]*:%d+: ", "")
    check.eq(text, expected, label)
  else
    check.eq(ok, true, label .. " accepted: " .. tostring(message))
  end
end

local function expectError(f, expected, label)
  local ok, message = pcall(f)
  check.eq(ok, false, label .. " raises")
  check.eq(tostring(message):gsub("^[^:]*:%d+: ", ""), expected, label)
end
-- Called by a C function, a function has no name to report.
expectError(function() return pcall(F.load_buf) and "" or error(select(2, pcall(F.load_buf)), 0) end,
            count("?", 1, 0), "called from C")

check.finish()
